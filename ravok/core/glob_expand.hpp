#pragma once
// Glob patterns over report object paths ("Sales.Report/**/*.Visual"): the
// pattern language and the lazy walk that turns a pattern into the report,
// page and visual paths it selects below a folder.
//
// Patterns are matched against path texts built from what is on disk: the
// report's name with ".Report" or ".pbix", the page's display name with
// ".Page" and the visual's folder name with ".Visual", never against file
// paths. Items that fail to read with an expected error (a value error or an
// operating-system error) are skipped and, when asked, recorded.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/paths/parser.hpp"

namespace ravok::core {

/// Whether path texts follow the Windows rule: letter case ignored, "/" and
/// "\" alike, drive and UNC roots absolute.
#ifdef _WIN32
inline constexpr bool kWindowsGlob = true;
#else
inline constexpr bool kWindowsGlob = false;
#endif

/// One item skipped during a scan: the report folder or package, pages
/// folder or page folder, and the error's text.
struct GlobExpansionFailure {
  std::filesystem::path target;
  std::string message;

  bool operator==(const GlobExpansionFailure&) const = default;
};

/// Everything one scan produced, in walk order, and every item it skipped.
struct GlobExpansionResult {
  std::vector<ravok_object_model::core::ReportPath> matches;
  std::vector<GlobExpansionFailure> failures;
};

/// True when `pattern` holds "*", "?" or "[".
bool has_glob(std::string_view pattern) noexcept;

/// (relative pattern, search folder). An absolute pattern is cut before its
/// report segment (or its first segment with a wildcard); a relative one
/// comes back as given, with `base_dir`.
std::pair<std::string, std::filesystem::path> split_absolute_pattern(std::string_view pattern,
                                                                     const std::filesystem::path& base_dir,
                                                                     bool windows = kWindowsGlob);

/// Whether the path text `path` is selected by `pattern`, "**" included.
bool _matches_pattern(std::string_view pattern, std::string_view path, bool windows = kWindowsGlob);

/// Whether a path text that starts with `prefix` can still be selected.
bool _could_match_prefix(std::string_view pattern, std::string_view prefix, bool windows = kWindowsGlob);

/// The exact "<name>.Page" second segment of a pattern whose first segment
/// selects `report_path`, else none.
std::optional<std::string> _literal_page_segment(std::string_view pattern, std::string_view report_path,
                                                 bool windows = kWindowsGlob);

/// The first item of a pages folder that does not read: the folder itself
/// when it cannot be listed, else the first page folder whose page.json fails
/// to read or holds no JSON object; with the error's text.
std::optional<std::pair<std::filesystem::path, std::string>> _first_unreadable_page(
    const std::filesystem::path& pages_dir);

/// The walk as a pull sequence. Nothing is read until the first `next`;
/// skipped items are appended to `failures` when one is given.
class GlobWalk {
public:
  GlobWalk(std::string pattern, std::filesystem::path base_dir,
           std::optional<ravok_object_model::core::PathType> target_type = std::nullopt,
           ravok_object_model::core::PbixAccessMode pbix_access = ravok_object_model::core::PbixAccessMode::READ,
           std::vector<GlobExpansionFailure>* failures = nullptr);

  /// The next selected path, or none when the walk is over.
  std::optional<ravok_object_model::core::ReportPath> next();

private:
  void start();
  void open_report(const ravok_object_model::Json& item);
  void open_page(const std::filesystem::path& page_dir);
  void step_visual();
  void record_failure(const std::filesystem::path& target, const std::string& message);
  bool admits(ravok_object_model::core::PathType kind) const;
  void produce(const std::string& path_str);

  std::string pattern_;
  std::filesystem::path base_dir_;
  std::optional<ravok_object_model::core::PathType> target_type_;
  ravok_object_model::core::PbixAccessMode pbix_access_;
  std::vector<GlobExpansionFailure>* failures_;

  bool started_ = false;
  std::string yield_prefix_;
  std::optional<ravok_object_model::core::ReportFilesystem> fs_;
  std::vector<ravok_object_model::Json> reports_;
  std::size_t report_index_ = 0;
  std::vector<std::filesystem::path> page_dirs_;
  std::size_t page_index_ = 0;
  bool in_visuals_ = false;
  std::string report_path_str_;
  std::filesystem::path page_dir_;
  std::filesystem::path visuals_dir_;
  std::string page_path_str_;
  std::filesystem::directory_iterator visual_it_;
  std::deque<ravok_object_model::core::ReportPath> pending_;
};

/// The walk without failure recording.
GlobWalk expand_glob(std::string_view pattern, const std::filesystem::path& base_dir,
                     std::optional<ravok_object_model::core::PathType> target_type = std::nullopt,
                     ravok_object_model::core::PbixAccessMode pbix_access =
                         ravok_object_model::core::PbixAccessMode::READ);

/// The walk run to its end with a fresh failure list.
GlobExpansionResult expand_glob_result(std::string_view pattern, const std::filesystem::path& base_dir,
                                       std::optional<ravok_object_model::core::PathType> target_type = std::nullopt,
                                       ravok_object_model::core::PbixAccessMode pbix_access =
                                           ravok_object_model::core::PbixAccessMode::READ);

/// Everything `expand_glob` produces, in order.
std::vector<ravok_object_model::core::ReportPath> expand_glob_list(
    std::string_view pattern, const std::filesystem::path& base_dir,
    std::optional<ravok_object_model::core::PathType> target_type = std::nullopt,
    ravok_object_model::core::PbixAccessMode pbix_access = ravok_object_model::core::PbixAccessMode::READ);

}  // namespace ravok::core
