#pragma once
// The one adapter through which batch planning and execution reach reports:
// a base folder of report folders read from disk on demand (filesystem mode)
// or one report the caller holds loaded (report mode). It lists the candidate
// targets of its source, loads what a planned target names and resolves the
// asset paths that operations give. `isolated_report_runtime` gives
// report-mode dry runs a disposable copy to write into.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ravok_object_model/batch/models.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Report;
class Page;
class Visual;
class Filter;
namespace core {
class DirtyTracker;
}
}  // namespace ravok_object_model

namespace ravok_object_model::batch {

/// Resolves an asset path given in an operation to a file-system path.
using LocalPathResolver = std::function<std::filesystem::path(const std::string&)>;

/// Whether this build runs on Windows: file-name sorting and globbing then
/// ignore letter case.
#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

/// What `anchor_batch_root` gives: the root, the base folder, the asset base
/// folder and the single report folder that scopes candidate listing.
struct AnchoredRoot {
  std::optional<std::string> root;
  std::optional<std::filesystem::path> base_dir;
  std::optional<std::filesystem::path> asset_base_dir;
  std::optional<std::filesystem::path> report_dir;

  bool operator==(const AnchoredRoot&) const = default;
};

/// A root naming an existing "<Name>.Report" folder (suffix compared
/// case-sensitively) becomes that folder's name, with its resolved parent as
/// base folder, the given asset base (else the unresolved base) and the
/// resolved folder as report folder. Any other root passes through.
AnchoredRoot anchor_batch_root(const std::optional<std::string>& root,
                               const std::optional<std::filesystem::path>& base_dir,
                               const std::optional<std::filesystem::path>& asset_base_dir = std::nullopt);

/// Named arguments of `BatchRuntime`.
struct BatchRuntimeArgs {
  std::optional<std::filesystem::path> base_dir = std::nullopt;
  std::shared_ptr<Report> report = nullptr;
  std::optional<std::string> report_path = std::nullopt;
  std::optional<std::filesystem::path> asset_base_dir = std::nullopt;
  LocalPathResolver local_path_resolver = nullptr;
  std::optional<std::filesystem::path> report_dir = std::nullopt;
};

/// One execution source, fixed at construction.
class BatchRuntime {
public:
  /// Raises `BatchValidationError` unless exactly one of `base_dir` and
  /// `report` is given, when a report comes without a report path, or when
  /// that path names anything below a report.
  explicit BatchRuntime(BatchRuntimeArgs args);

  bool is_report_mode() const noexcept { return report_ != nullptr; }
  const std::optional<std::filesystem::path>& base_dir() const noexcept { return base_dir_; }
  const std::shared_ptr<Report>& report() const noexcept { return report_; }
  const std::optional<std::string>& report_path() const noexcept { return report_path_; }
  const std::optional<std::filesystem::path>& asset_base_dir() const noexcept { return asset_base_dir_; }
  const LocalPathResolver& local_path_resolver() const noexcept { return local_path_resolver_; }

  /// Every report, filter, bookmark, page and visual of the source, in the
  /// fixed enumeration order; enumerated anew on every call.
  std::vector<PlannedTarget> list_candidates() const;
  std::vector<PlannedTarget> _iter_filesystem_candidates(const std::filesystem::path& base_dir) const;
  std::vector<PlannedTarget> _iter_loaded_report_candidates() const;

  /// The report the target belongs to: the held report in report mode (the
  /// same object every time), a fresh load from disk in filesystem mode.
  std::shared_ptr<Report> load_report(const PlannedTarget& target) const;
  std::pair<std::shared_ptr<Report>, std::shared_ptr<Page>> load_page(const PlannedTarget& target) const;
  std::tuple<std::shared_ptr<Report>, std::shared_ptr<Page>, std::shared_ptr<Visual>> load_visual(
      const PlannedTarget& target) const;
  /// The report, page or visual the target itself names.
  std::shared_ptr<core::DirtyTracker> load_target_object(const PlannedTarget& target) const;

  /// The resolver's answer when one is set; an absolute path unchanged;
  /// otherwise the path under the asset base (else the base) folder, made
  /// absolute with "..", "." and links resolved.
  std::filesystem::path resolve_local_path(const std::string& path_value) const;

private:
  std::optional<std::filesystem::path> base_dir_;
  std::shared_ptr<Report> report_;
  std::optional<std::filesystem::path> asset_base_dir_;
  LocalPathResolver local_path_resolver_;
  std::optional<std::filesystem::path> report_dir_;
  std::optional<std::string> report_path_;
  std::optional<std::string> report_name_;
};

/// The decoded JSON document of one file (`read_json_file`).
Json _read_json(const std::filesystem::path& path);

/// The segment naming one "filterConfig.filters" entry on disk: the column's,
/// else the measure's "Entity.Property", else its display name, else its
/// name; nullopt when it has none of them.
std::optional<std::string> _filter_field_path(const Json& filter_json);

/// The name of a loaded filter: its display name, else its name, else its
/// field's "Entity.Property"; nullopt when it has none of them.
std::optional<std::string> _filter_runtime_name(Filter& filter_obj);

/// Whether a visual's "visual.objects" store holds a conditional-format
/// entry. Containers that are not lists and items that are not objects are
/// passed over; "visualContainerObjects" is never looked at.
bool has_conditional_formatting(const Json& visual_data, std::string_view visual_type);

/// The key that orders file-system paths: their components, lower-cased
/// when `windows` is set.
std::vector<std::string> _path_sort_key(const std::filesystem::path& path, bool windows);
/// Sorts `paths` by `_path_sort_key`.
void _sort_paths(std::vector<std::filesystem::path>& paths, bool windows);

/// Named arguments of `isolated_report_runtime`.
struct IsolatedRuntimeOptions {
  std::optional<std::filesystem::path> asset_base_dir = std::nullopt;
  LocalPathResolver local_path_resolver = nullptr;
};

/// Copies the report's folder into a new temporary workspace
/// ("ravok-batch-runtime-..."), at the report path inside it, loads the copy
/// and runs `body` with a report-mode runtime over it. The workspace is
/// removed on every exit, before any failure propagates. The runtime keeps
/// the source runtime's report path and asset base, so relative asset paths
/// resolve beside the source report.
void isolated_report_runtime(const std::shared_ptr<Report>& report, const std::string& report_path,
                             const std::function<void(BatchRuntime&)>& body,
                             const IsolatedRuntimeOptions& options = {});

}  // namespace ravok_object_model::batch
