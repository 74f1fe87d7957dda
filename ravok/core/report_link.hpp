#pragma once
// Links from local report folders to their published reports, kept in the
// configuration's `report_links` under each folder's canonical path.

#include <filesystem>
#include <optional>
#include <string>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok::core {

using Json = ravok_object_model::Json;

/// A local report's published identity.
struct ReportLink {
  std::optional<std::string> workspace_name;
  std::optional<std::string> workspace_id;
  std::optional<std::string> report_name;
  std::optional<std::string> report_id;

  /// Each field from the member of the same name; missing or non-text
  /// members give none, other members are ignored.
  static ReportLink from_dict(const Json& entry);
  /// The stored form: all four keys, null where unknown.
  Json to_dict() const;

  bool operator==(const ReportLink&) const = default;
};

/// The folder's canonical absolute path ("." and ".." and symbolic links
/// resolved), the key of its link.
std::string link_key(const std::filesystem::path& report_dir);

/// The report's published display name from `.platform`, else the folder's
/// last component less one trailing ".Report" (case-sensitive).
std::string report_display_name(const std::filesystem::path& report_dir);

/// The folder's link; nothing when there is no entry or it is an empty object.
std::optional<ReportLink> get_link(const std::filesystem::path& report_dir);

/// Stores `link` under the folder's key (replacing an entry) and saves.
void save_link(const std::filesystem::path& report_dir, const ReportLink& link);

/// Moves the entry of the old folder, unchanged, to the new folder's key and
/// saves. False (nothing written) when the old folder had no entry.
bool move_link(const std::filesystem::path& old_report_dir, const std::filesystem::path& new_report_dir);

/// Removes the folder's entry and saves; false (nothing written) without one.
bool clear_link(const std::filesystem::path& report_dir);

struct StampLinkOptions {
  bool announce = true;
};

/// Resolves the workspace and report ids through the service (each lookup
/// failing with a FabricError leaves its id none), saves the link with the
/// names given and the ids found, announces it and returns it.
ReportLink stamp_link(const std::filesystem::path& report_dir, const std::string& report_label,
                      const std::string& workspace_name, const std::string& report_name,
                      const StampLinkOptions& options = {});

/// Prints the link and the commands that re-point or remove it; names are
/// escaped for markup. `saved` picks "Linked report to" over "Report linked to".
void announce_link(const std::string& report_label, const ReportLink& link, bool saved);

}  // namespace ravok::core
