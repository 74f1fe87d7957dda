#include "ravok_object_model/batch/models.hpp"

#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::batch {

namespace {

// Records compare their JSON members as values: key order does not matter and
// 1 equals 1.0, as two equal dictionaries would.
bool same(const Json& a, const Json& b) { return core::py_equal(a, b); }

bool same(const std::optional<Json>& a, const std::optional<Json>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json string_list(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

template <class Record>
Json record_list(const std::vector<Record>& records) {
  Json out = Json::array();
  for (const auto& record : records) out.push_back(record_fields(record));
  return out;
}

template <class Record>
Json dict_list(const std::vector<Record>& records) {
  Json out = Json::array();
  for (const auto& record : records) out.push_back(record.to_dict());
  return out;
}

Json tree_form_list(const std::vector<SelectorPredicateTree>& trees) {
  Json out = Json::array();
  for (const auto& tree : trees) out.push_back(tree.to_dict());
  return out;
}

Json optional_tree_form(const std::optional<SelectorPredicateTree>& tree) {
  return tree ? tree->to_dict() : Json(nullptr);
}

bool is_empty_list(const Json& value) { return value.is_array() && value.empty(); }

}  // namespace

Json _normalize_value(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) {
      if (item.is_null() || is_empty_list(item)) continue;
      out[key] = _normalize_value(item);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(_normalize_value(item));
    return out;
  }
  return value;
}

// ---- record forms -------------------------------------------------------------

Json record_fields(const BatchErrorDetail& r) {
  return Json{{"code", r.code},
              {"message", r.message},
              {"step_id", optional_json(r.step_id)},
              {"target_path", optional_json(r.target_path)},
              {"details", optional_json(r.details)}};
}

Json record_fields(const SelectorPredicate& r) {
  return Json{{"field", r.field}, {"op", r.op}, {"value", r.value}};
}

Json record_fields(const SelectorPredicateTree& r) {
  Json out = Json::object();
  out["all"] = r.all ? record_list(*r.all) : Json(nullptr);
  out["any"] = r.any ? record_list(*r.any) : Json(nullptr);
  out["not_"] = r.not_ ? record_fields(**r.not_) : Json(nullptr);
  out["leaf"] = r.leaf ? record_fields(*r.leaf) : Json(nullptr);
  return out;
}

Json record_fields(const BatchDefaults& r) {
  Json out = Json::object();
  out["select"] = string_list(r.select);
  out["where"] = r.where ? record_fields(*r.where) : Json(nullptr);
  out["max_targets"] = optional_json(r.max_targets);
  out["require_plan_hash"] = r.require_plan_hash;
  return out;
}

Json record_fields(const BatchStep& r) {
  Json out = Json::object();
  out["step_id"] = r.step_id;
  out["op"] = r.op;
  out["select"] = string_list(r.select);
  out["exclude"] = string_list(r.exclude);
  out["where"] = r.where ? record_fields(*r.where) : Json(nullptr);
  out["max_targets"] = optional_json(r.max_targets);
  out["expect"] = r.expect ? record_fields(*r.expect) : Json(nullptr);
  out["continue_on_error"] = optional_json(r.continue_on_error);
  out["config"] = r.config;
  return out;
}

Json record_fields(const BatchSpec& r) {
  Json out = Json::object();
  out["version"] = r.version;
  out["name"] = r.name;
  out["root"] = optional_json(r.root);
  out["stop_on_error"] = r.stop_on_error;
  out["defaults"] = record_fields(r.defaults);
  out["steps"] = record_list(r.steps);
  return out;
}

Json record_fields(const PlannedTarget& r) {
  Json out = Json::object();
  out["raw"] = r.raw;
  out["path_type"] = r.path_type;
  out["report_name"] = optional_json(r.report_name);
  out["page_name"] = optional_json(r.page_name);
  out["visual_name"] = optional_json(r.visual_name);
  out["filter_name"] = optional_json(r.filter_name);
  out["bookmark_name"] = optional_json(r.bookmark_name);
  out["visual_type"] = optional_json(r.visual_type);
  out["x"] = optional_json(r.x);
  out["y"] = optional_json(r.y);
  out["width"] = optional_json(r.width);
  out["height"] = optional_json(r.height);
  out["z"] = optional_json(r.z);
  out["has_bindings"] = optional_json(r.has_bindings);
  out["has_conditional_formatting"] = optional_json(r.has_conditional_formatting);
  return out;
}

Json record_fields(const PlannedStep& r) {
  Json groups = Json::array();
  for (const auto& group : r.page_groups) groups.push_back(string_list(group));
  Json out = Json::object();
  out["step"] = record_fields(r.step);
  out["resolved_select"] = string_list(r.resolved_select);
  out["resolved_exclude"] = string_list(r.resolved_exclude);
  out["targets"] = record_list(r.targets);
  out["page_groups"] = std::move(groups);
  out["expectation_ok"] = r.expectation_ok;
  out["expectation_context"] = r.expectation_context;
  return out;
}

Json record_fields(const BatchPlan& r) {
  Json out = Json::object();
  out["version"] = r.version;
  out["name"] = r.name;
  out["root"] = optional_json(r.root);
  out["stop_on_error"] = r.stop_on_error;
  out["defaults"] = record_fields(r.defaults);
  out["plan_digest"] = r.plan_digest;
  out["steps"] = record_list(r.steps);
  return out;
}

Json record_fields(const StepFailure& r) {
  return Json{{"code", r.code},
              {"message", r.message},
              {"step_id", r.step_id},
              {"target_path", optional_json(r.target_path)},
              {"details", optional_json(r.details)}};
}

Json record_fields(const StepRunResult& r) {
  Json out = Json::object();
  out["step_id"] = r.step_id;
  out["op"] = r.op;
  out["status"] = r.status;
  out["target_count"] = r.target_count;
  out["timing_ms"] = r.timing_ms;
  out["result"] = r.result;
  out["failures"] = record_list(r.failures);
  return out;
}

Json record_fields(const BatchRunResult& r) {
  Json out = Json::object();
  out["version"] = r.version;
  out["name"] = r.name;
  out["root"] = optional_json(r.root);
  out["dry_run"] = r.dry_run;
  out["stop_on_error"] = r.stop_on_error;
  out["plan_digest_used"] = r.plan_digest_used;
  out["steps"] = record_list(r.steps);
  out["failures"] = record_list(r.failures);
  return out;
}

// ---- JSON forms ----------------------------------------------------------------

Json BatchErrorDetail::to_dict() const { return _normalize_value(*this); }
Json SelectorPredicate::to_dict() const { return _normalize_value(*this); }
Json BatchDefaults::to_dict() const { return _normalize_value(*this); }
Json PlannedTarget::to_dict() const { return _normalize_value(*this); }
Json StepFailure::to_dict() const { return _normalize_value(*this); }

Json SelectorPredicateTree::to_dict() const {
  Json out = Json::object();
  if (all) out["all"] = tree_form_list(*all);
  if (any) out["any"] = tree_form_list(*any);
  if (not_) out["not"] = (*not_)->to_dict();
  if (leaf) {
    if (leaf->field == "left" && leaf->value.is_object()) {
      out["left"] = core::get_or_null(leaf->value, "left");
      out["op"] = leaf->op;
      out["right"] = core::get_or_null(leaf->value, "right");
    } else {
      out["field"] = leaf->field;
      out["op"] = leaf->op;
      if (!leaf->value.is_null() && !is_empty_list(leaf->value)) out["value"] = leaf->value;
    }
  }
  return out;
}

Json BatchStep::to_dict() const {
  Json out = Json::object();
  out["id"] = step_id;
  out["op"] = op;
  out["select"] = string_list(select);
  out["exclude"] = string_list(exclude);
  out["where"] = optional_tree_form(where);
  out["max_targets"] = optional_json(max_targets);
  out["expect"] = optional_tree_form(expect);
  out["continue_on_error"] = optional_json(continue_on_error);
  // An entry named like one of the step's own keys replaces it where it stands.
  if (config.is_object()) {
    for (const auto& [key, value] : config.items()) out[key] = value;
  }
  return _normalize_value(out);
}

Json BatchSpec::to_dict() const {
  Json out = Json::object();
  out["version"] = version;
  out["name"] = name;
  out["root"] = optional_json(root);
  out["stop_on_error"] = stop_on_error;
  out["defaults"] = defaults.to_dict();
  out["steps"] = dict_list(steps);
  return _normalize_value(out);
}

Json PlannedStep::to_dict(const PlanDictOptions& options) const {
  Json groups = Json::array();
  for (const auto& group : page_groups) groups.push_back(string_list(group));
  Json out = Json::object();
  out["id"] = step.step_id;
  out["op"] = step.op;
  out["select"] = string_list(resolved_select);
  out["exclude"] = string_list(resolved_exclude);
  out["target_count"] = static_cast<std::int64_t>(targets.size());
  out["page_groups"] = std::move(groups);
  out["expectation_ok"] = expectation_ok;
  if (options.include_targets) out["targets"] = dict_list(targets);
  return _normalize_value(out);
}

Json BatchPlan::to_dict(const PlanDictOptions& options) const {
  Json step_forms = Json::array();
  for (const auto& step : steps) step_forms.push_back(step.to_dict(options));
  Json out = Json::object();
  out["version"] = version;
  out["name"] = name;
  out["root"] = optional_json(root);
  out["stop_on_error"] = stop_on_error;
  out["defaults"] = defaults.to_dict();
  out["plan_digest"] = plan_digest;
  out["steps"] = std::move(step_forms);
  return _normalize_value(out);
}

Json StepRunResult::to_dict() const {
  Json out = Json::object();
  out["id"] = step_id;
  out["op"] = op;
  out["status"] = status;
  out["target_count"] = target_count;
  out["timing_ms"] = timing_ms;
  out["result"] = result;
  out["failures"] = dict_list(failures);
  return _normalize_value(out);
}

Json BatchRunResult::to_dict() const {
  Json out = Json::object();
  out["version"] = version;
  out["name"] = name;
  out["root"] = optional_json(root);
  out["dry_run"] = dry_run;
  out["stop_on_error"] = stop_on_error;
  out["plan_digest_used"] = plan_digest_used;
  out["steps"] = dict_list(steps);
  out["failures"] = dict_list(failures);
  return _normalize_value(out);
}

// ---- equality ------------------------------------------------------------------

bool BatchErrorDetail::operator==(const BatchErrorDetail& o) const {
  return code == o.code && message == o.message && step_id == o.step_id && target_path == o.target_path &&
         same(details, o.details);
}

bool SelectorPredicate::operator==(const SelectorPredicate& o) const {
  return field == o.field && op == o.op && same(value, o.value);
}

bool SelectorPredicateTree::operator==(const SelectorPredicateTree& o) const {
  return all == o.all && any == o.any && not_ == o.not_ && leaf == o.leaf;
}

bool BatchStep::operator==(const BatchStep& o) const {
  return step_id == o.step_id && op == o.op && select == o.select && exclude == o.exclude && where == o.where &&
         max_targets == o.max_targets && expect == o.expect && continue_on_error == o.continue_on_error &&
         same(config, o.config);
}

bool PlannedStep::operator==(const PlannedStep& o) const {
  return step == o.step && resolved_select == o.resolved_select && resolved_exclude == o.resolved_exclude &&
         targets == o.targets && page_groups == o.page_groups && expectation_ok == o.expectation_ok &&
         same(expectation_context, o.expectation_context);
}

bool StepFailure::operator==(const StepFailure& o) const {
  return code == o.code && message == o.message && step_id == o.step_id && target_path == o.target_path &&
         same(details, o.details);
}

bool StepRunResult::operator==(const StepRunResult& o) const {
  return step_id == o.step_id && op == o.op && status == o.status && target_count == o.target_count &&
         timing_ms == o.timing_ms && same(result, o.result) && failures == o.failures;
}

}  // namespace ravok_object_model::batch
