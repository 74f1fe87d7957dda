#pragma once
// Finding the reports in a folder tree and telling their container format:
// a PBIR `.Report` folder, a PBIP project (a `.Report` folder named by a
// `.pbip` beside it) or a `.pbix` package. Legacy-layout reports are kept
// apart. Nothing here writes or keeps state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

enum class ReportFormat { PBIR, PBIP, PBIX };

/// "pbir", "pbip" or "pbix".
std::string_view report_format_value(ReportFormat format) noexcept;

struct DiscoveredReport {
  /// Without extension (every ".Report" removed from a folder's name).
  std::string name;
  /// The base folder as passed, joined with the names below it; not resolved.
  /// A PBIP project is reported by its `.Report` folder.
  std::filesystem::path path;
  ReportFormat format = ReportFormat::PBIR;
  /// The folder holding the report relative to the base folder; "." at the top.
  std::string location = ".";

  /// {"name", "path", "format", "location"}, the format as its value.
  Json to_dict() const;

  bool operator==(const DiscoveredReport&) const = default;
};

/// The format of one path: PBIX or PBIP by extension (any case, without
/// touching the disk); an existing folder ending in ".Report" is PBIP when a
/// `.pbip` beside it lists it as a report artifact, else PBIR. With
/// `allowed_root`, a folder whose parent lies outside it is PBIR unread.
ReportFormat detect_format(const std::filesystem::path& path,
                           const std::optional<std::filesystem::path>& allowed_root = std::nullopt);

struct FindReportsOptions {
  bool recursive = true;
  bool include_legacy = false;
};

/// Every report under `base_dir` (one walk, never entering `.Report`
/// folders), legacy ones only when asked, sorted by lower-cased name. Links
/// leading out of the tree are ignored; one real folder reached twice gives
/// one record.
std::vector<DiscoveredReport> find_reports(const std::filesystem::path& base_dir,
                                           const FindReportsOptions& options = {});

/// The legacy reports under `base_dir` only, sorted by lower-cased name.
std::vector<DiscoveredReport> find_legacy_reports(const std::filesystem::path& base_dir, bool recursive = true);

/// The folder holding `report.path` relative to `base_dir`, "." at the top or
/// when the report lies outside it.
std::string get_report_location(const DiscoveredReport& report, const std::filesystem::path& base_dir);

/// True when `report_dir` lies inside another `.Report` folder below
/// `base_dir` (lexically; neither path itself is examined).
bool is_nested_report(const std::filesystem::path& report_dir, const std::filesystem::path& base_dir);

/// The candidates of one walk: `.Report` folders and `.pbix` files.
struct ReportCandidates {
  std::vector<std::filesystem::path> report_dirs;
  std::vector<std::filesystem::path> pbix_files;
};
ReportCandidates _scan_report_candidates(const std::filesystem::path& base_dir, bool recursive);

/// `path` equals `root` or lies below it (whole components, no disk access).
bool _is_relative_to(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace ravok_object_model::core
