#include "ravok_object_model/batch/planner.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "ravok_object_model/batch/interpolation.hpp"
#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/batch/runtime.hpp"
#include "ravok_object_model/core/base/digest.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/wildcard.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/paths/parser.hpp"
#include "ravok_object_model/page_properties.hpp"

namespace ravok_object_model::batch {

namespace {

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

enum class Order { Less, Equal, Greater };

template <class T>
Order order_of(const T& a, const T& b) {
  if (a < b) return Order::Less;
  if (b < a) return Order::Greater;
  return Order::Equal;
}

// Ordering of two values, or nullopt when they cannot be ordered. Lists are
// decided by their first pair of unequal items, else by their lengths.
std::optional<Order> compare(const Json& a, const Json& b) {
  if (core::py_is_number(a) && core::py_is_number(b)) {
    return order_of(core::py_number_value(a), core::py_number_value(b));
  }
  if (a.is_string() && b.is_string()) {
    // Byte order of UTF-8 is code-point order.
    return order_of(a.get_ref<const std::string&>(), b.get_ref<const std::string&>());
  }
  if (a.is_array() && b.is_array()) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!core::py_equal(a[i], b[i])) return compare(a[i], b[i]);
    }
    return order_of(a.size(), b.size());
  }
  return std::nullopt;
}

bool ordered(const Json& left, const Json& right, bool (*accept)(Order)) {
  if (left.is_null() || right.is_null()) return false;
  std::optional<Order> order = compare(left, right);
  return order && accept(*order);
}

std::string lowered_text(const Json& value) { return core::to_lower(core::py_str(value)); }

std::string lowered_left(const Json& left) { return core::py_truthy(left) ? lowered_text(left) : std::string(); }

bool contains_item(const Json& list, const Json& item) {
  if (!list.is_array()) return false;
  for (const auto& candidate : list) {
    if (core::py_equal(candidate, item)) return true;
  }
  return false;
}

template <class Leaf>
bool evaluate_tree(const SelectorPredicateTree* tree, const Leaf& leaf_result) {
  if (tree == nullptr) return true;
  if (tree->leaf) return leaf_result(*tree->leaf);
  if (tree->all) {
    for (const auto& child : *tree->all) {
      if (!evaluate_tree(&child, leaf_result)) return false;
    }
    return true;
  }
  if (tree->any) {
    for (const auto& child : *tree->any) {
      if (evaluate_tree(&child, leaf_result)) return true;
    }
    return false;
  }
  if (tree->not_) return !evaluate_tree(&**tree->not_, leaf_result);
  return true;
}

}  // namespace

Json _target_value(const PlannedTarget& target, std::string_view field_name) {
  if (field_name == "raw") return target.raw;
  if (field_name == "path_type") return target.path_type;
  if (field_name == "report_name") return optional_json(target.report_name);
  if (field_name == "page_name") return optional_json(target.page_name);
  if (field_name == "visual_name") return optional_json(target.visual_name);
  if (field_name == "filter_name") return optional_json(target.filter_name);
  if (field_name == "bookmark_name") return optional_json(target.bookmark_name);
  if (field_name == "visual_type") return optional_json(target.visual_type);
  if (field_name == "x") return optional_json(target.x);
  if (field_name == "y") return optional_json(target.y);
  if (field_name == "width") return optional_json(target.width);
  if (field_name == "height") return optional_json(target.height);
  if (field_name == "z") return optional_json(target.z);
  if (field_name == "has_bindings") return optional_json(target.has_bindings);
  if (field_name == "has_conditional_formatting") return optional_json(target.has_conditional_formatting);
  return nullptr;
}

bool _evaluate_operator(const Json& left, std::string_view op, const Json& right) {
  if (op == "eq") return core::py_equal(left, right);
  if (op == "ne") return !core::py_equal(left, right);
  if (op == "contains") return lowered_left(left).find(lowered_text(right)) != std::string::npos;
  if (op == "starts_with") return core::starts_with(lowered_left(left), lowered_text(right));
  if (op == "ends_with") return core::ends_with(lowered_left(left), lowered_text(right));
  if (op == "in") return core::py_truthy(right) && contains_item(right, left);
  if (op == "not_in") return !(core::py_truthy(right) && contains_item(right, left));
  if (op == "gt") return ordered(left, right, [](Order o) { return o == Order::Greater; });
  if (op == "gte") return ordered(left, right, [](Order o) { return o != Order::Less; });
  if (op == "lt") return ordered(left, right, [](Order o) { return o == Order::Less; });
  if (op == "lte") return ordered(left, right, [](Order o) { return o != Order::Greater; });
  if (op == "between") {
    if (!right.is_array() || right.size() != 2) throw BatchValidationError("'between' expects a two-item list");
    const Json& lower = right[0];
    const Json& upper = right[1];
    auto at_most = [](Order o) { return o != Order::Greater; };
    if (left.is_null() || lower.is_null() || upper.is_null()) return false;
    return ordered(lower, left, at_most) && ordered(left, upper, at_most);
  }
  if (op == "is_true") return core::py_truthy(left);
  if (op == "is_false") return !core::py_truthy(left);
  throw BatchValidationError("Unsupported operator '" + std::string(op) + "'");
}

bool _evaluate_target_predicate(const PlannedTarget& target, const SelectorPredicateTree* tree) {
  return evaluate_tree(tree, [&](const SelectorPredicate& leaf) {
    return _evaluate_operator(_target_value(target, leaf.field), leaf.op, leaf.value);
  });
}

bool _evaluate_assertion_tree(const SelectorPredicateTree* tree, const Json& context) {
  return evaluate_tree(tree, [&](const SelectorPredicate& leaf) {
    static const Json kEmpty = Json::object();
    const Json& payload = core::py_truthy(leaf.value) ? leaf.value : kEmpty;
    Json left = interpolate_value(core::get_or_null(payload, "left"), context);
    Json right = interpolate_value(core::get_or_null(payload, "right"), context);
    return _evaluate_operator(left, leaf.op, right);
  });
}

// ---- planning -------------------------------------------------------------------------

std::optional<std::string> _normalize_root(const std::optional<std::string>& root,
                                           const std::optional<std::string>& root_override) {
  if (root_override) {
    std::string trimmed = core::strip(*root_override);
    if (!trimmed.empty()) return trimmed;
  }
  return root;
}

std::string _qualify_selector(const std::string& selector, const std::optional<std::string>& root) {
  if (selector == "." || selector == "./") {
    if (!root) throw BatchValidationError("Relative selector '.' requires a batch root");
    return *root;
  }
  if (selector.find(".Report") != std::string::npos || core::ends_with(selector, ".pbix") || !root) return selector;
  std::string base = *root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::size_t start = selector.find_first_not_of('/');
  return base + "/" + (start == std::string::npos ? std::string() : selector.substr(start));
}

bool _has_glob(std::string_view pattern) noexcept { return core::has_wildcard(pattern); }

bool _match_pattern(std::string_view pattern, std::string_view target) {
  return core::wildcard_match(pattern, target, {.fold_case = true, .slash_as_backslash = true});
}

std::vector<PlannedTarget> _resolve_selector_targets(const std::string& selector, const std::optional<std::string>& root,
                                                     const std::vector<PlannedTarget>& candidates) {
  const std::string qualified = _qualify_selector(selector, root);
  std::vector<PlannedTarget> result;
  if (_has_glob(qualified)) {
    for (const auto& candidate : candidates) {
      if (_match_pattern(qualified, candidate.raw)) result.push_back(candidate);
    }
    return result;
  }
  std::optional<core::ReportPath> parsed;
  try {
    parsed = core::ReportPath::parse(qualified);
  } catch (const std::exception& e) {
    BatchValidationError error("Invalid selector '" + selector + "': " + e.what());
    error.set_cause(std::current_exception());
    throw error;
  }
  // A filter or bookmark selector names that object alone; any other also
  // names the report, page or visual its canonical text reaches.
  const bool own_object_only =
      parsed->path_type == core::PathType::FILTER || parsed->path_type == core::PathType::BOOKMARK;
  const std::string canonical = own_object_only ? std::string() : parsed->full_path();
  for (const auto& candidate : candidates) {
    if (candidate.raw == qualified || (!own_object_only && candidate.raw == canonical)) result.push_back(candidate);
  }
  return result;
}

std::optional<SelectorPredicateTree> _merge_selector_tree(const std::optional<SelectorPredicateTree>& default_tree,
                                                          const std::optional<SelectorPredicateTree>& step_tree) {
  if (default_tree && step_tree) {
    return SelectorPredicateTree{.all = std::vector<SelectorPredicateTree>{*default_tree, *step_tree}};
  }
  return default_tree ? default_tree : step_tree;
}

Json _targets_context(const std::vector<PlannedTarget>& targets) {
  Json path_types = Json::object();
  Json dicts = Json::array();
  for (const auto& target : targets) {
    Json* count = core::find(path_types, target.path_type);
    if (count == nullptr) {
      path_types[target.path_type] = 1;
    } else {
      *count = count->get<std::int64_t>() + 1;
    }
    dicts.push_back(target.to_dict());
  }
  Json context = Json::object();
  context["target_count"] = static_cast<std::int64_t>(targets.size());
  context["path_types"] = std::move(path_types);
  context["targets"] = std::move(dicts);
  return context;
}

std::vector<std::vector<std::string>> _compute_page_groups(std::string_view step_op,
                                                           const std::vector<PlannedTarget>& targets) {
  std::vector<std::vector<std::string>> groups;
  if (std::find(std::begin(GROUPED_OPS), std::end(GROUPED_OPS), step_op) == std::end(GROUPED_OPS)) return groups;
  std::vector<std::string> pages;
  for (const auto& target : targets) {
    if (target.path_type != "Visual") continue;
    std::size_t slash = target.raw.rfind('/');
    std::string page = slash == std::string::npos ? std::string() : target.raw.substr(0, slash);
    auto at = std::find(pages.begin(), pages.end(), page);
    if (at == pages.end()) {
      pages.push_back(page);
      groups.emplace_back();
      at = pages.end() - 1;
    }
    groups[static_cast<std::size_t>(at - pages.begin())].push_back(target.raw);
  }
  return groups;
}

std::string _normalize_plan_payload(const BatchSpec& spec, const std::optional<std::string>& root,
                                    const std::vector<PlannedStep>& steps) {
  Json targets = Json::object();
  for (const auto& planned : steps) {
    std::vector<std::string> raws;
    for (const auto& target : planned.targets) raws.push_back(target.raw);
    // Byte order of UTF-8 is code-point order.
    std::sort(raws.begin(), raws.end());
    targets[planned.step.step_id] = raws;
  }
  Json payload = Json::object();
  payload["spec"] = spec.to_dict();
  payload["root"] = optional_json(root);
  payload["targets"] = std::move(targets);
  return core::dumps_json(payload, {.indent = std::nullopt,
                                    .ensure_ascii = true,
                                    .sort_keys = true,
                                    .item_separator = ",",
                                    .key_separator = ":"});
}

namespace {

std::vector<PlannedTarget> select_targets(const std::vector<std::string>& selectors,
                                          const std::optional<std::string>& root,
                                          const std::vector<PlannedTarget>& candidates) {
  std::vector<PlannedTarget> selected;
  std::set<std::string> seen;
  for (const auto& selector : selectors) {
    for (auto& target : _resolve_selector_targets(selector, root, candidates)) {
      if (seen.insert(target.raw).second) selected.push_back(std::move(target));
    }
  }
  return selected;
}

void check_page_properties(const BatchStep& step, const std::vector<PlannedTarget>& targets) {
  if (step.op != "set") return;
  if (std::none_of(targets.begin(), targets.end(), [](const auto& t) { return t.path_type == "Page"; })) return;
  const Json* values = core::find(step.config, "set");
  if (values == nullptr || !values->is_object()) return;
  for (const auto& [name, value] : values->items()) {
    try {
      page_properties::resolve_writable_page_property(name);
    } catch (const core::ValueError& e) {
      BatchValidationError error("Step '" + step.step_id + "': " + e.what());
      error.set_cause(std::current_exception());
      throw error;
    }
  }
}

}  // namespace

PlannedStep _plan_step(const BatchSpec& spec, std::size_t step_index, const std::optional<std::string>& root,
                       const std::vector<PlannedTarget>& candidates, Json& step_context) {
  const BatchStep& step = spec.steps.at(step_index);

  std::set<std::string> missing = referenced_step_ids(step.config);
  for (std::size_t i = 0; i < step_index; ++i) missing.erase(spec.steps[i].step_id);
  if (!missing.empty()) {
    const std::string& ref = *missing.begin();
    throw BatchValidationError("Step '" + step.step_id + "' references '${steps." + ref +
                               "...}' but no earlier step has id '" + ref + "'");
  }

  std::vector<std::string> select = step.select;
  if (select.empty()) select = spec.defaults.select;
  if (select.empty() && root && !root->empty()) select = {"."};
  const std::vector<std::string>& exclude = step.exclude;

  std::vector<PlannedTarget> selected = select_targets(select, root, candidates);
  std::set<std::string> excluded;
  for (const auto& selector : exclude) {
    for (const auto& target : _resolve_selector_targets(selector, root, candidates)) excluded.insert(target.raw);
  }
  const std::optional<SelectorPredicateTree> where = _merge_selector_tree(spec.defaults.where, step.where);
  std::vector<PlannedTarget> targets;
  for (auto& target : selected) {
    if (excluded.count(target.raw) != 0) continue;
    if (!_evaluate_target_predicate(target, where ? &*where : nullptr)) continue;
    targets.push_back(std::move(target));
  }

  const std::optional<std::int64_t> limit = step.max_targets ? step.max_targets : spec.defaults.max_targets;
  if (limit && static_cast<std::int64_t>(targets.size()) > *limit) {
    throw BatchValidationError("Step '" + step.step_id + "' resolved " + std::to_string(targets.size()) +
                               " targets which exceeds max_targets=" + std::to_string(*limit));
  }

  check_page_properties(step, targets);

  Json target_dicts = Json::array();
  for (const auto& target : targets) target_dicts.push_back(target.to_dict());
  Json context = Json::object();
  context["batch"] = Json{{"name", spec.name}, {"root", optional_json(root)}};
  context["step"] = Json{{"id", step.step_id},
                         {"op", step.op},
                         {"target_count", static_cast<std::int64_t>(targets.size())},
                         {"targets", std::move(target_dicts)}};
  if (!step_context.is_object()) step_context = Json::object();
  if (!step_context.contains("steps") || !step_context["steps"].is_object()) step_context["steps"] = Json::object();
  context["steps"] = step_context["steps"];
  const bool expectation_ok = _evaluate_assertion_tree(step.expect ? &*step.expect : nullptr, context);
  if (!expectation_ok) throw BatchValidationError("Step '" + step.step_id + "' expectation failed");

  PlannedStep planned{.step = step};
  for (const auto& selector : select) planned.resolved_select.push_back(_qualify_selector(selector, root));
  for (const auto& selector : exclude) planned.resolved_exclude.push_back(_qualify_selector(selector, root));
  planned.page_groups = _compute_page_groups(step.op, targets);
  planned.expectation_ok = expectation_ok;
  planned.expectation_context = std::move(context);
  step_context["steps"][step.step_id] = _targets_context(targets);
  planned.targets = std::move(targets);
  return planned;
}

BatchPlan plan_batch(const BatchSpec& spec, const PlanBatchOptions& options) {
  std::optional<std::string> root = _normalize_root(spec.root, options.root_override);
  std::optional<std::filesystem::path> base_dir = options.base_dir;
  std::optional<std::filesystem::path> asset_base_dir = options.asset_base_dir;
  std::optional<std::filesystem::path> report_dir;
  if (!options.report) {
    AnchoredRoot anchored = anchor_batch_root(root, base_dir, asset_base_dir);
    root = std::move(anchored.root);
    base_dir = std::move(anchored.base_dir);
    asset_base_dir = std::move(anchored.asset_base_dir);
    report_dir = std::move(anchored.report_dir);
  }
  BatchRuntime runtime(BatchRuntimeArgs{.base_dir = base_dir,
                                        .report = options.report,
                                        .report_path = options.report_path,
                                        .asset_base_dir = asset_base_dir,
                                        .report_dir = report_dir});
  const std::vector<PlannedTarget> candidates = runtime.list_candidates();
  Json step_context = Json{{"steps", Json::object()}};
  std::vector<PlannedStep> steps;
  for (std::size_t i = 0; i < spec.steps.size(); ++i) steps.push_back(_plan_step(spec, i, root, candidates, step_context));
  return BatchPlan{.version = spec.version,
                   .name = spec.name,
                   .root = root,
                   .stop_on_error = spec.stop_on_error,
                   .defaults = spec.defaults,
                   .plan_digest = core::sha256_hex(_normalize_plan_payload(spec, root, steps)),
                   .steps = std::move(steps)};
}

}  // namespace ravok_object_model::batch
