#include "ravok_object_model/batch/executor.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "ravok_object_model/batch/interpolation.hpp"
#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/batch/planner.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/formatting/config_values.hpp"
#include "ravok_object_model/core/paths/parser.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/page_properties.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::batch {

namespace {

constexpr std::string_view kVisualGroupOps[] = {"move", "resize", "align", "distribute", "layout_grid", "zorder"};

bool is_one_of(std::string_view op, const auto& names) {
  return std::find(std::begin(names), std::end(names), op) != std::end(names);
}

[[noreturn]] void not_built(std::string_view op) {
  throw core::NotImplementedError("Batch operation '" + std::string(op) + "' is not available in this build");
}

TargetStepHandler not_built_handler(std::string op) {
  return [op](const BatchRuntime&, const PlannedTarget&, const std::string&, const Json&, bool) -> Json {
    not_built(op);
  };
}

// The rows of the dispatch that hand the whole target to a handler, in
// dispatch order.
constexpr std::string_view kHandlerRows[] = {
    "cf",           "clone_visual",   "filter_add",        "filter_update",     "filter_remove",
    "filter_set_hidden", "filter_set_locked", "create_visual", "remove",         "rename",
    "clone_page",   "page_set_tooltip", "page_set_drillthrough", "theme_apply", "theme_set_colors",
    "format_copy",  "bookmark_create", "bookmark_update",  "annotation_set",    "annotation_remove",
    "field_replace", "measure_add",   "measure_update",    "measure_rename",    "measure_remove",
    "page_background"};

}  // namespace

ExecutorHandlers default_executor_handlers() {
  ExecutorHandlers handlers;
  for (std::string_view op : kHandlerRows) handlers.target_ops.emplace(std::string(op), not_built_handler(std::string(op)));
  handlers.preflight_create_visual = not_built_handler("create_visual");
  handlers.apply_bindings = [](Visual&, const Json&) { not_built("bind"); };
  handlers.clear_formatting = [](Visual&, bool, bool, bool) -> Json { not_built("clear_formatting"); };
  handlers.apply_preset = [](Visual&, const std::string&) -> std::int64_t { not_built("preset"); };
  handlers.backup_reports = [](const BatchRuntime&, const std::vector<PlannedTarget>&, const std::optional<Json>&,
                               bool) -> Json { not_built("backup"); };
  handlers.validate_reports = [](const BatchRuntime&, const std::vector<PlannedTarget>&, const Json&) -> Json {
    not_built("validate_report");
  };
  handlers.summarize_targets = [](const BatchRuntime&, const std::vector<PlannedTarget>&) -> Json {
    not_built("audit");
  };
  handlers.execute_visual_group_op = [](const BatchRuntime&, const std::vector<std::string>&, const std::string& op,
                                        const Json&, bool) -> Json { not_built(op); };
  return handlers;
}

ExecutorHandlers& executor_handlers() {
  static ExecutorHandlers handlers = default_executor_handlers();
  return handlers;
}

// ---- loading and path resolution ----------------------------------------------------------

std::shared_ptr<Report> _load_report(const BatchRuntime& source, const PlannedTarget& target) {
  return source.load_report(target);
}
std::shared_ptr<Report> _load_report(const fs::path& source, const PlannedTarget& target) {
  return _load_report(BatchRuntime(BatchRuntimeArgs{.base_dir = source}), target);
}

std::pair<std::shared_ptr<Report>, std::shared_ptr<Page>> _load_page(const BatchRuntime& source,
                                                                     const PlannedTarget& target) {
  return source.load_page(target);
}
std::pair<std::shared_ptr<Report>, std::shared_ptr<Page>> _load_page(const fs::path& source,
                                                                     const PlannedTarget& target) {
  return _load_page(BatchRuntime(BatchRuntimeArgs{.base_dir = source}), target);
}

std::tuple<std::shared_ptr<Report>, std::shared_ptr<Page>, std::shared_ptr<Visual>> _load_visual(
    const BatchRuntime& source, const PlannedTarget& target) {
  return source.load_visual(target);
}
std::tuple<std::shared_ptr<Report>, std::shared_ptr<Page>, std::shared_ptr<Visual>> _load_visual(
    const fs::path& source, const PlannedTarget& target) {
  return _load_visual(BatchRuntime(BatchRuntimeArgs{.base_dir = source}), target);
}

std::shared_ptr<core::DirtyTracker> _load_target_object(const BatchRuntime& source, const PlannedTarget& target) {
  return source.load_target_object(target);
}
std::shared_ptr<core::DirtyTracker> _load_target_object(const fs::path& source, const PlannedTarget& target) {
  return _load_target_object(BatchRuntime(BatchRuntimeArgs{.base_dir = source}), target);
}

PlannedTarget _hydrate_target(const PlannedTarget& target) {
  const core::ReportPath parsed = core::ReportPath::parse(target.raw);
  return PlannedTarget{.raw = target.raw,
                       .path_type = std::string(core::path_type_value(parsed.path_type)),
                       .report_name = parsed.report_name,
                       .page_name = parsed.page_name,
                       .visual_name = parsed.visual_name,
                       .filter_name = parsed.filter_name,
                       .bookmark_name = parsed.bookmark_name};
}

std::string _resolve_path(const std::string& path, const PlannedTarget& target) {
  std::string lowered = path;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lowered.find(".report") != std::string::npos || lowered.find(".pbix") != std::string::npos) return path;
  if (!target.report_name) return path;
  const std::size_t start = path.find_first_not_of('/');
  return *target.report_name + ".Report/" + (start == std::string::npos ? std::string() : path.substr(start));
}

fs::path _resolve_local_path(const BatchRuntime& base_dir, const std::string& path_value) {
  return base_dir.resolve_local_path(path_value);
}

fs::path _resolve_local_path(const fs::path& base_dir, const std::string& path_value) {
  const fs::path path(path_value);
  if (path.is_absolute()) return path;
  return fs::weakly_canonical(fs::absolute(base_dir / path));
}

void _save_owner(core::DirtyTracker& owner) {
  if (auto* report = dynamic_cast<Report*>(&owner)) return report->save();
  if (auto* page = dynamic_cast<Page*>(&owner)) return page->save();
  if (auto* visual = dynamic_cast<Visual*>(&owner)) return visual->save();
  throw core::TypeError("Cannot save an object that is not a report, page or visual");
}

void _require_report_target(const PlannedTarget& target, std::string_view op) {
  if (target.path_type != core::path_type_value(core::PathType::REPORT)) {
    throw core::ValueError(std::string(op) + " supports report targets only");
  }
}

void _require_page_target(const PlannedTarget& target, std::string_view op) {
  if (target.path_type != core::path_type_value(core::PathType::PAGE)) {
    throw core::ValueError(std::string(op) + " supports page targets only");
  }
}

// ---- set --------------------------------------------------------------------------------------

void _save_property_target(const BatchRuntime& base_dir, const PlannedTarget& target, const Json& properties,
                           bool persist) {
  if (target.path_type == core::path_type_value(core::PathType::VISUAL)) {
    auto [report, page, visual] = _load_visual(base_dir, target);
    for (const auto& [key, value] : properties.items()) visual->set_property(key, value);
    if (persist) visual->save();
    return;
  }
  if (target.path_type == core::path_type_value(core::PathType::PAGE)) {
    auto [report, page] = _load_page(base_dir, target);
    for (const auto& [key, value] : properties.items()) {
      const std::string attribute = page_properties::resolve_writable_page_property(key);
      page->set_attribute(attribute, page_properties::convert_page_property_value(attribute, value));
    }
    if (persist) report->save();
    return;
  }
  if (target.path_type == core::path_type_value(core::PathType::REPORT)) {
    std::shared_ptr<Report> report = _load_report(base_dir, target);
    for (const auto& [key, value] : properties.items()) {
      const auto* row = std::find_if(std::begin(_REPORT_PROPERTIES), std::end(_REPORT_PROPERTIES),
                                     [&key](const auto& entry) { return entry.first == key; });
      if (row != std::end(_REPORT_PROPERTIES)) {
        report->set_display_name(core::config_text(value));
      } else if (key.starts_with("settings.")) {
        report->set_setting(std::string_view(key).substr(std::string_view("settings.").size()), value);
      } else {
        throw core::ValueError("Unknown report property '" + key + "'");
      }
    }
    if (persist) report->save();
    return;
  }
  throw core::ValueError("Unsupported target type for set: " + target.path_type);
}

// ---- dispatch ---------------------------------------------------------------------------------

namespace {

const Json& config_entry(const Json& config, const char* key) {
  if (!config.is_object() || !config.contains(key)) throw core::KeyError(key);
  return config.at(key);
}

bool config_flag(const Json& config, const char* key) {
  return config.is_object() && config.contains(key) && core::config_truth(config.at(key));
}

}  // namespace

Json _execute_target_step(const BatchRuntime& base_dir, const PlannedTarget& target, const std::string& op,
                          const Json& config, bool persist) {
  ExecutorHandlers& handlers = executor_handlers();
  if (op == "set") {
    const Json properties = config_entry(config, "set");
    _save_property_target(base_dir, target, properties, persist);
    return Json{{"modified", 1}};
  }
  if (op == "bind") {
    auto visual = std::get<2>(_load_visual(base_dir, target));
    handlers.apply_bindings(*visual, config);
    if (persist) visual->save();
    return Json{{"modified", 1}};
  }
  if (op == "clear_formatting") {
    auto visual = std::get<2>(_load_visual(base_dir, target));
    Json result = handlers.clear_formatting(*visual, config_flag(config, "keep_cf"), config_flag(config, "only_containers"),
                                            config_flag(config, "only_objects"));
    if (persist) visual->save();
    return result;
  }
  if (op == "preset") {
    auto visual = std::get<2>(_load_visual(base_dir, target));
    const std::int64_t applied = handlers.apply_preset(*visual, core::config_text(config_entry(config, "name")));
    if (persist) visual->save();
    return Json{{"applied", applied}};
  }
  if (op == "create_visual" && !persist) return handlers.preflight_create_visual(base_dir, target, op, config, persist);
  if (auto row = handlers.target_ops.find(op); row != handlers.target_ops.end()) {
    return row->second(base_dir, target, op, config, persist);
  }
  throw core::ValueError("Unsupported target step op: " + op);
}

// ---- driver -----------------------------------------------------------------------------------

Json _assert_step(const Json& assert_tree, const Json& runtime_context) {
  const std::optional<SelectorPredicateTree> tree = _parse_selector_tree(&assert_tree, "assert", true);
  if (!_evaluate_assertion_tree(tree ? &*tree : nullptr, runtime_context)) throw core::ValueError("Assertion failed");
  return Json{{"asserted", true}};
}

std::string _failure_message(const std::exception& error) {
  if (const auto* key_error = dynamic_cast<const core::KeyError*>(&error);
      key_error != nullptr && dynamic_cast<const UnresolvedInterpolationError*>(&error) == nullptr) {
    return core::py_repr(key_error->message());
  }
  return error.what();
}

namespace {

bool continues(const BatchStep& step, const BatchSpec& spec) {
  return step.continue_on_error ? *step.continue_on_error : !spec.stop_on_error;
}

class StepLoop {
public:
  StepLoop(const BatchSpec& spec, const BatchPlan& plan, bool dry_run, Json& runtime_context,
           std::vector<StepRunResult>& step_results, std::vector<BatchErrorDetail>& failures)
      : spec_(spec), plan_(plan), dry_run_(dry_run), runtime_context_(runtime_context), step_results_(step_results),
        failures_(failures) {}

  void run(const BatchRuntime& active_runtime, bool isolated_dry_run) {
    ExecutorHandlers& handlers = executor_handlers();
    bool targets_created = false;
    // The targets context of every step so far, so that a step planned again
    // can still check expectations that name earlier steps.
    Json step_context = Json{{"steps", Json::object()}};
    for (std::size_t index = 0; index < plan_.steps.size(); ++index) {
      const auto started = std::chrono::steady_clock::now();
      PlannedStep planned = plan_.steps[index];
      if (targets_created) {
        planned = _plan_step(spec_, index, plan_.root, active_runtime.list_candidates(), step_context);
      } else {
        step_context["steps"][planned.step.step_id] = _targets_context(planned.targets);
      }
      const BatchStep& step = planned.step;
      Json config;
      try {
        config = interpolate_value(step.config, runtime_context_);
      } catch (const UnresolvedInterpolationError& error) {
        BatchValidationError wrapped("Step '" + step.step_id + "': " + error.message());
        wrapped.set_cause(std::current_exception());
        throw wrapped;
      }

      std::vector<StepFailure> step_failures;
      Json payload = Json::object();
      std::string status = dry_run_ ? "dry-run" : "ok";
      const bool persist = !dry_run_ || (isolated_dry_run && step.op != "backup");
      try {
        if (step.op == "backup") {
          std::optional<Json> message;
          if (config.contains("message")) message = config.at("message");
          payload = handlers.backup_reports(active_runtime, planned.targets, message, persist);
        } else if (step.op == "validate_report") {
          payload = handlers.validate_reports(active_runtime, planned.targets, config);
        } else if (step.op == "assert") {
          payload = _assert_step(config.contains("assert") ? config.at("assert") : Json(nullptr), runtime_context_);
        } else if (step.op == "audit") {
          const Json summary = handlers.summarize_targets(active_runtime, planned.targets);
          Json names = config.contains("summary") ? config.at("summary") : Json::array();
          if (!names.is_array()) names = Json::array({names});
          Json selected = Json::object();
          for (const Json& name : names) {
            const std::string key = core::config_text(name);
            if (!summary.is_object() || !summary.contains(key)) throw core::KeyError(key);
            selected[key] = summary.at(key);
          }
          payload = Json{{"summary", selected}};
        } else if (is_one_of(step.op, kVisualGroupOps)) {
          Json groups = Json::array();
          for (const auto& group : planned.page_groups) {
            groups.push_back(handlers.execute_visual_group_op(active_runtime, group, step.op, config, persist));
          }
          payload = Json{{"groups", groups}};
        } else {
          payload = Json{{"targets", Json::array()}};
          for (const PlannedTarget& target : planned.targets) {
            try {
              payload["targets"].push_back(_execute_target_step(active_runtime, target, step.op, config, persist));
            } catch (const std::exception& error) {
              step_failures.push_back(StepFailure{.code = "target_execution_failed",
                                                  .message = _failure_message(error),
                                                  .step_id = step.step_id,
                                                  .target_path = target.raw});
              if (!continues(step, spec_)) throw;
            }
          }
          if (!step_failures.empty()) status = "error";
        }
      } catch (const std::exception& error) {
        if (step_failures.empty()) {
          step_failures.push_back(
              StepFailure{.code = "step_execution_failed", .message = _failure_message(error), .step_id = step.step_id});
        }
        status = "error";
      }

      const auto elapsed = std::chrono::steady_clock::now() - started;
      StepRunResult result{
          .step_id = step.step_id,
          .op = step.op,
          .status = status,
          .target_count = static_cast<std::int64_t>(planned.targets.size()),
          .timing_ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
          .result = payload,
          .failures = step_failures};
      runtime_context_["steps"][step.step_id] = result.to_dict();
      step_results_.push_back(std::move(result));
      if (status != "error" && is_one_of(step.op, _TARGET_NAMESPACE_OPS)) targets_created = true;
      if (status == "error") {
        for (const StepFailure& failure : step_failures) {
          failures_.push_back(BatchErrorDetail{.code = failure.code,
                                               .message = failure.message,
                                               .step_id = failure.step_id,
                                               .target_path = failure.target_path,
                                               .details = failure.details});
        }
        if (!continues(step, spec_)) break;
      }
    }
  }

private:
  const BatchSpec& spec_;
  const BatchPlan& plan_;
  bool dry_run_;
  Json& runtime_context_;
  std::vector<StepRunResult>& step_results_;
  std::vector<BatchErrorDetail>& failures_;
};

}  // namespace

BatchRunResult run_batch(const BatchSpec& spec, const RunBatchOptions& options) {
  std::optional<std::string> root = options.root_override;
  std::optional<fs::path> base_dir = options.base_dir;
  std::optional<fs::path> asset_base_dir = options.asset_base_dir;
  std::optional<fs::path> report_dir;
  if (!options.report) {
    AnchoredRoot anchored = anchor_batch_root(_normalize_root(spec.root, options.root_override), base_dir, asset_base_dir);
    root = std::move(anchored.root);
    base_dir = std::move(anchored.base_dir);
    asset_base_dir = std::move(anchored.asset_base_dir);
    report_dir = std::move(anchored.report_dir);
  }
  BatchRuntime runtime(BatchRuntimeArgs{.base_dir = base_dir,
                                        .report = options.report,
                                        .report_path = options.report_path,
                                        .asset_base_dir = asset_base_dir,
                                        .local_path_resolver = options.local_path_resolver,
                                        .report_dir = report_dir});
  const BatchPlan plan = plan_batch(spec, PlanBatchOptions{.base_dir = base_dir,
                                                           .report = options.report,
                                                           .report_path = options.report_path,
                                                           .asset_base_dir = asset_base_dir,
                                                           .root_override = root});
  if (spec.defaults.require_plan_hash && !options.plan_digest) {
    throw BatchValidationError("This spec requires a matching plan_digest");
  }
  if (options.plan_digest && *options.plan_digest != plan.plan_digest) {
    throw BatchValidationError("Plan digest mismatch. Expected '" + *options.plan_digest + "', resolved '" +
                               plan.plan_digest + "'");
  }

  std::vector<StepRunResult> step_results;
  std::vector<BatchErrorDetail> failures;
  Json runtime_context = Json{
      {"batch", Json{{"name", spec.name}, {"root", plan.root ? Json(*plan.root) : Json(nullptr)}, {"plan_digest", plan.plan_digest}}},
      {"steps", Json::object()}};
  StepLoop loop(spec, plan, options.dry_run, runtime_context, step_results, failures);
  const IsolatedRuntimeOptions isolated{.asset_base_dir = options.asset_base_dir,
                                        .local_path_resolver = options.local_path_resolver};
  const auto run_isolated = [&loop](BatchRuntime& copy) { loop.run(copy, true); };
  if (options.dry_run && runtime.is_report_mode()) {
    isolated_report_runtime(options.report, *options.report_path, run_isolated, isolated);
  } else if (options.dry_run && report_dir && plan.root) {
    isolated_report_runtime(Report::load_from_dir(*report_dir), *plan.root, run_isolated,
                            IsolatedRuntimeOptions{.asset_base_dir = asset_base_dir,
                                                   .local_path_resolver = options.local_path_resolver});
  } else {
    loop.run(runtime, false);
  }
  return BatchRunResult{.version = spec.version,
                        .name = spec.name,
                        .root = plan.root,
                        .dry_run = options.dry_run,
                        .stop_on_error = spec.stop_on_error,
                        .plan_digest_used = plan.plan_digest,
                        .steps = std::move(step_results),
                        .failures = std::move(failures)};
}

}  // namespace ravok_object_model::batch
