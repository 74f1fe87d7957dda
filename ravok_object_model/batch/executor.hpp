#pragma once
// The batch executor: the step loop of a run, the dispatch of per-target
// operations to their handlers, the loaders through which every handler
// reaches report objects, and the `set` operation. Operations that are not
// built yet sit in `executor_handlers()` as entries that raise
// NotImplementedError naming the operation; a later handler (or a test)
// replaces its entry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ravok_object_model/batch/batch.hpp"
#include "ravok_object_model/batch/models.hpp"
#include "ravok_object_model/batch/runtime.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Report;
class Page;
class Visual;
namespace core {
class DirtyTracker;
}
}  // namespace ravok_object_model

namespace ravok_object_model::batch {

/// The operations after whose success later steps are planned again.
inline constexpr std::string_view _TARGET_NAMESPACE_OPS[] = {
    "create_visual", "clone_visual",  "clone_page",    "rename",       "remove",         "bookmark_create",
    "filter_add",    "filter_update", "filter_remove", "measure_add", "measure_rename", "measure_remove"};

/// Report keys of `set` that name a report attribute, with that attribute.
inline constexpr std::pair<std::string_view, std::string_view> _REPORT_PROPERTIES[] = {
    {"displayName", "display_name"}, {"display_name", "display_name"}};

/// A per-target handler: source, target, operation name, configuration,
/// persist. Only the filter handler reads the operation name.
using TargetStepHandler =
    std::function<Json(const BatchRuntime&, const PlannedTarget&, const std::string&, const Json&, bool)>;

/// The handlers the driver and the dispatch call. Every entry is set; the
/// ones of operations this build lacks raise NotImplementedError.
struct ExecutorHandlers {
  /// Per-target handlers by operation name (every dispatch row except "set",
  /// "bind", "clear_formatting" and "preset"; "create_visual" is the
  /// persisting handler).
  std::map<std::string, TargetStepHandler, std::less<>> target_ops;
  /// "create_visual" without persist.
  TargetStepHandler preflight_create_visual;
  /// The visual routines the dispatch runs itself.
  std::function<void(Visual&, const Json& config)> apply_bindings;
  std::function<Json(Visual&, bool keep_cf, bool only_containers, bool only_objects)> clear_formatting;
  std::function<std::int64_t(Visual&, const std::string& name)> apply_preset;
  /// Report-wide operations.
  std::function<Json(const BatchRuntime&, const std::vector<PlannedTarget>&, const std::optional<Json>& message,
                     bool persist)>
      backup_reports;
  std::function<Json(const BatchRuntime&, const std::vector<PlannedTarget>&, const Json& config)> validate_reports;
  std::function<Json(const BatchRuntime&, const std::vector<PlannedTarget>&)> summarize_targets;
  /// One page group of visuals.
  std::function<Json(const BatchRuntime&, const std::vector<std::string>& group, const std::string& op,
                     const Json& config, bool persist)>
      execute_visual_group_op;
};

/// The process-wide handler table, built on first use.
ExecutorHandlers& executor_handlers();
/// A fresh table holding only the built handlers and the not-built entries.
ExecutorHandlers default_executor_handlers();

// ---- loading and path resolution ----------------------------------------------------------

std::shared_ptr<Report> _load_report(const BatchRuntime& source, const PlannedTarget& target);
std::shared_ptr<Report> _load_report(const std::filesystem::path& source, const PlannedTarget& target);
std::pair<std::shared_ptr<Report>, std::shared_ptr<Page>> _load_page(const BatchRuntime& source,
                                                                     const PlannedTarget& target);
std::pair<std::shared_ptr<Report>, std::shared_ptr<Page>> _load_page(const std::filesystem::path& source,
                                                                     const PlannedTarget& target);
std::tuple<std::shared_ptr<Report>, std::shared_ptr<Page>, std::shared_ptr<Visual>> _load_visual(
    const BatchRuntime& source, const PlannedTarget& target);
std::tuple<std::shared_ptr<Report>, std::shared_ptr<Page>, std::shared_ptr<Visual>> _load_visual(
    const std::filesystem::path& source, const PlannedTarget& target);
std::shared_ptr<core::DirtyTracker> _load_target_object(const BatchRuntime& source, const PlannedTarget& target);
std::shared_ptr<core::DirtyTracker> _load_target_object(const std::filesystem::path& source,
                                                        const PlannedTarget& target);

/// A target whose path type and names come from parsing `target.raw`.
PlannedTarget _hydrate_target(const PlannedTarget& target);
/// A configuration's object path completed with the target's report, unless
/// it already names a report (".report" or ".pbix" anywhere, any case).
std::string _resolve_path(const std::string& path, const PlannedTarget& target);
std::filesystem::path _resolve_local_path(const BatchRuntime& base_dir, const std::string& path_value);
/// An absolute path unchanged; a relative one under `base_dir`, made
/// absolute and normalised with links followed.
std::filesystem::path _resolve_local_path(const std::filesystem::path& base_dir, const std::string& path_value);
void _save_owner(core::DirtyTracker& owner);
/// ValueError "<op> supports report targets only".
void _require_report_target(const PlannedTarget& target, std::string_view op);
/// ValueError "<op> supports page targets only".
void _require_page_target(const PlannedTarget& target, std::string_view op);

// ---- operations -----------------------------------------------------------------------------

/// Applies the `set` entries in order to the target's report, page or
/// visual and saves when `persist` is on (a visual always, a report only
/// when something changed).
void _save_property_target(const BatchRuntime& base_dir, const PlannedTarget& target, const Json& properties,
                           bool persist = true);

/// Runs one per-target operation on one target and returns its result map.
Json _execute_target_step(const BatchRuntime& base_dir, const PlannedTarget& target, const std::string& op,
                          const Json& config, bool persist = true);

/// {"asserted": true}, or ValueError "Assertion failed".
Json _assert_step(const Json& assert_tree, const Json& runtime_context);

/// The text a failure is recorded with: a key error's argument quoted,
/// every other error's message.
std::string _failure_message(const std::exception& error);

}  // namespace ravok_object_model::batch
