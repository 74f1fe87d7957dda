#pragma once
// Copying pages and visuals between report folders, or within one. Every
// copy gets fresh identities, carries the resource files it refers to, and
// either lands whole in the target or leaves the target as it was.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::io::copier {

/// What a copy operation returns. `success` is false only for an item skipped
/// because the target already holds it; refusals are raised.
struct CopyResult {
  bool success;
  std::string new_id;
  std::string artifact_type{};
  std::string source_name{};
  std::string target_name{};

  bool operator==(const CopyResult&) const = default;
};

/// One resource file a copy must write: the source file and where its copy
/// goes in the target report (both joined as written, not resolved).
struct PageResourcePlan {
  std::filesystem::path source_path;
  std::filesystem::path target_path;

  bool operator==(const PageResourcePlan&) const = default;
};

/// (package name, item name) as a reference names them, to the item name the
/// target report holds that file under.
using ResourceNameMap = std::map<std::pair<std::string, std::string>, std::string>;

struct ResourcePlanning {
  std::vector<PageResourcePlan> plans;
  ResourceNameMap name_map;
};

struct CopyVisualOptions {
  /// Folder name of the copy (a trailing ".Visual" is cut off); none or empty
  /// gives "<visual type>_<first 8 characters of the new id>".
  std::optional<std::string> new_folder_name{};
  /// Replace an existing target folder of that name.
  bool force = false;
};

/// The random draws of the copier, which tests can script.
enum class CopyDraw {
  page_id,    ///< 16 hex characters
  visual_id,  ///< 16 hex characters
  filter_id,  ///< 20 hex characters: filters, page bindings, binding parameters
  marker,     ///< 8 hex characters: staging folder names and resource markers
  theme_suffix,  ///< 16 hex characters: the tail of a theme file name
  bookmark_id,   ///< 20 hex characters
};
using CopyDrawSource = std::function<std::string(CopyDraw)>;

/// A report's theme: its content and file name, both absent when the report
/// has none.
using ExtractedTheme = std::pair<std::optional<Json>, std::optional<std::string>>;

/// Where a visual calculation sits in a visual's query: its projection (a
/// pointer into the document it was collected from), "Select" or
/// "queryState", and the data role for "queryState".
struct VisualCalculationBinding {
  Json* projection;
  std::string location;
  std::optional<std::string> role;
};

/// Called just before each step that changes the target (and before moving a
/// replaced visual back during a rollback); what it raises fails that step.
/// Steps: "page", "resource", "report.json", "pages.json", "previous",
/// "visual", "restore previous".
using CopyFault = std::function<void(std::string_view step, const std::filesystem::path& target)>;

class ReportCopier {
public:
  ReportCopier() = delete;

  /// Copies the page folder `source_page_id` of `source_report_dir` into
  /// `target_report_dir` (which may be the same report) under a new page id,
  /// with new names for its visuals, filters, page binding and binding
  /// parameters, its resource files, and the custom visual types it uses;
  /// appends it to the target's `pages.json`. Everything is checked before
  /// the first write; a failure later leaves the target as it was.
  /// ValueError, FileNotFoundError or FileExistsError on refusal.
  static CopyResult copy_page(const std::filesystem::path& source_report_dir, std::string_view source_page_id,
                              const std::filesystem::path& target_report_dir,
                              const std::optional<std::string>& new_display_name = std::nullopt);

  /// Resolves every resource reference in `refs` against the source report's
  /// registry and decides, per distinct (package, item), whether the target
  /// already holds the same bytes (reused) or which free name and path a copy
  /// takes there; new packages and items are registered in
  /// `target_report_data` at once. Reads files, writes none.
  static ResourcePlanning _plan_page_resources(const std::filesystem::path& source_report_dir,
                                               const std::filesystem::path& target_report_dir,
                                               const Json& source_report_data, Json& target_report_data,
                                               const std::vector<Json*>& refs);

  /// Copies the visual folder `source_visual_folder` (".Visual" suffix
  /// optional) of the page folder `source_page_dir` to the page folder
  /// `target_page_dir` of the same or another report, with a new visual name
  /// and new filter names, its resource files and its custom visual type.
  /// With `force` an existing target folder is replaced, and put back when
  /// the copy fails.
  static CopyResult copy_visual(const std::filesystem::path& source_page_dir, std::string_view source_visual_folder,
                                const std::filesystem::path& target_page_dir, const CopyVisualOptions& options = {});

  /// The theme `report_dir` uses: its registered custom theme, else a
  /// built-in one among its shared resources, else its base theme. A theme
  /// name that is no safe file name is refused.
  static ExtractedTheme extract_theme(const std::filesystem::path& report_dir);

  /// Drops a `$schema` that is no web address; `theme_content` is changed in
  /// place and returned.
  static Json& _clean_theme_content(Json& theme_content);

  /// Writes `theme_content` into the target report as
  /// "<theme_name without white space><16 hex>.json" and registers it as the
  /// report's only custom theme. The target `report.json` is read and checked
  /// first, so a refused apply writes nothing.
  static CopyResult apply_theme(const Json& theme_content, const std::filesystem::path& target_report_dir,
                                std::string_view theme_name);

  /// Applies the theme of the source report to the target; without a name,
  /// the source folder's name less ".Report" and blanks.
  static CopyResult copy_theme(const std::filesystem::path& source_report_dir,
                               const std::filesystem::path& target_report_dir,
                               const std::optional<std::string>& theme_name = std::nullopt);

  /// The filter list of a report, page or visual file (`filterConfig.filters`,
  /// else a top-level `filters`); none when the file is missing.
  static std::vector<Json> _load_filters_from_json(const std::filesystem::path& json_path);

  /// Stores `filters` under `filterConfig.filters` of the file as it is on
  /// disk now, drops a top-level `filters` and an emptied `filterConfig`.
  static void _save_filters_to_json(const std::filesystem::path& json_path, const std::vector<Json>& filters);

  /// Appends copies of the source file's filters (those whose name, else
  /// display name, is requested; all when none are) to the target file's
  /// list under fresh names.
  static std::vector<CopyResult> copy_filters(
      const std::filesystem::path& source_json_path, const std::filesystem::path& target_json_path,
      const std::optional<std::vector<std::string>>& filter_names = std::nullopt);

  /// Copies bookmark files (by file stem, else by display name or name; all
  /// when none are requested) into the target report under fresh names and
  /// lists them at the top level of its `bookmarks.json`.
  static std::vector<CopyResult> copy_bookmarks(
      const std::filesystem::path& source_report_dir, const std::filesystem::path& target_report_dir,
      const std::optional<std::vector<std::string>>& bookmark_names = std::nullopt);

  /// Copies report-level measures into the same tables of the target report;
  /// a name the target table holds is skipped. The target is saved only when
  /// something was copied.
  static std::vector<CopyResult> copy_extension_measures(
      const std::filesystem::path& source_report_dir, const std::filesystem::path& target_report_dir,
      const std::optional<std::string>& table_name = std::nullopt,
      const std::optional<std::vector<std::string>>& measure_names = std::nullopt);

  /// Appends the source visual's calculations to the same places of the
  /// target visual's query; a name the target visual holds is skipped.
  static std::vector<CopyResult> copy_visual_calculations(
      const std::filesystem::path& source_visual_dir, const std::filesystem::path& target_visual_dir,
      const std::optional<std::vector<std::string>>& calc_names = std::nullopt);

  /// Replaces the copier's random draws (empty restores the secure source);
  /// returns the previous replacement.
  static CopyDrawSource _set_draw_source(CopyDrawSource source);
  /// Installs a fault for the promotion steps (empty removes it); returns the
  /// previous one.
  static CopyFault _set_copy_fault(CopyFault fault);
};

}  // namespace ravok_object_model::io::copier

namespace ravok_object_model::io {
using copier::CopyResult;
using copier::ReportCopier;
}  // namespace ravok_object_model::io
