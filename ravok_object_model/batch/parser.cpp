#include "ravok_object_model/batch/parser.hpp"

#include <algorithm>
#include <filesystem>

#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/schemas/json_schema/validator.hpp"

namespace ravok_object_model::batch {

namespace fs = std::filesystem;
namespace js = schemas::json_schema;

namespace {

// Built by appending: GCC 12 at -O3 warns falsely about "literal" + string&&.
std::string named(std::string_view field_name) {
  std::string out = "'";
  out.append(field_name);
  out.push_back('\'');
  return out;
}

[[noreturn]] void fail(std::string message) { throw BatchValidationError(std::move(message)); }

template <class Names>
bool contains(const Names& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The keys of `object` outside `allowed`, sorted by code point and joined by
// ", "; empty when there are none.
template <class Allowed>
std::string extra_keys(const Json& object, const Allowed& allowed) {
  std::vector<std::string> extra;
  for (const auto& [key, value] : object.items()) {
    if (!contains(allowed, key)) extra.push_back(key);
  }
  std::sort(extra.begin(), extra.end());
  return core::join(extra, ", ");
}

std::string join_names(const std::vector<std::string_view>& names) {
  std::vector<std::string> parts(names.begin(), names.end());
  return core::join(parts, ", ");
}

std::string indexed(std::string_view field_name, std::size_t index) {
  return std::string(field_name) + "[" + std::to_string(index) + "]";
}

const std::vector<std::string_view> kTreeKeys = {"all", "any", "not"};
const std::vector<std::string_view> kAssertionLeafKeys = {"left", "op", "right"};
const std::vector<std::string_view> kPredicateLeafKeys = {"field", "op", "value"};
const std::vector<std::string_view> kTopLevelKeys = {"version", "name", "root", "stop_on_error", "defaults", "steps"};
const std::vector<std::string_view> kDefaultsKeys = {"select", "where", "max_targets", "require_plan_hash"};

// A version as the message shows it: a string unchanged, absent or null as
// None, booleans as True and False, numbers in decimal.
std::string version_text(const Json* version) {
  if (version == nullptr) return "None";
  return core::py_str(*version);
}

// Equal to 2 as a number: 2 and 2.0 pass, the text "2" and true do not.
bool is_supported_version(const Json* version) {
  return version != nullptr && version->is_number() && core::py_equal(*version, Json(SUPPORTED_VERSION));
}

fs::path batch_data_folder() { return core::data_dir() / "schemas" / "batch" / "v2"; }

}  // namespace

// ---- field checks ---------------------------------------------------------------

const Json& _ensure_dict(const Json* value, std::string_view field_name) {
  if (value == nullptr || !value->is_object()) fail(named(field_name) + " must be an object");
  return *value;
}

bool _ensure_bool(const Json* value, std::string_view field_name) {
  if (value == nullptr || !value->is_boolean()) fail(named(field_name) + " must be a boolean");
  return value->get<bool>();
}

std::int64_t _ensure_int(const Json* value, std::string_view field_name) {
  if (value != nullptr && value->is_number_integer()) {
    // Integers beyond 64 bits never reach here: the reader refuses them.
    if (value->is_number_unsigned()) {
      auto u = value->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    } else {
      return value->get<std::int64_t>();
    }
  }
  fail(named(field_name) + " must be an integer");
}

std::string _ensure_str(const Json* value, std::string_view field_name) {
  if (value == nullptr || !value->is_string()) fail(named(field_name) + " must be a non-empty string");
  std::string trimmed = core::strip(value->get_ref<const std::string&>());
  if (trimmed.empty()) fail(named(field_name) + " must be a non-empty string");
  return trimmed;
}

std::vector<std::string> _ensure_string_list(const Json* value, std::string_view field_name) {
  if (value != nullptr && value->is_string()) return {_ensure_str(value, field_name)};
  if (value == nullptr || !value->is_array()) fail(named(field_name) + " must be a string or list of strings");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < value->size(); ++i) out.push_back(_ensure_str(&(*value)[i], indexed(field_name, i)));
  return out;
}

// ---- vocabulary -------------------------------------------------------------------

const std::vector<OpSpec>& op_table() {
  static const std::vector<OpSpec> table = {
      {"backup", {"message"}},
      {"validate_report", {"fields", "qa", "schema", "strict_fields", "strict_qa", "structure"}},
      {"assert", {"assert"}, {"assert"}},
      {"set", {"set"}, {"set"}},
      {"bind", {"add", "clear", "field_type", "remove"}, {}, {"add", "clear", "remove"}},
      {"cf",
       {"copy_from", "measure", "remove", "remove_all", "set_color", "target_field", "theme_colors", "to_measure"},
       {},
       {"copy_from", "measure", "remove", "remove_all", "set_color", "theme_colors", "to_measure"}},
      {"clear_formatting", {"keep_cf", "only_containers", "only_objects"}},
      {"preset", {"name"}, {"name"}},
      {"clone_visual", {"force", "new_name", "source"}, {"source"}},
      {"audit", {"summary"}},
      {"move", {"dx", "dy", "x", "y"}, {}, {"dx", "dy", "x", "y"}},
      {"resize", {"dheight", "dwidth", "height", "width"}, {}, {"dheight", "dwidth", "height", "width"}},
      {"align", {"mode"}},
      {"distribute", {"axis", "mode"}, {"axis", "mode"}},
      {"layout_grid", {"cell_height", "cell_width", "columns", "gutter_x", "gutter_y", "order", "start_x", "start_y"}},
      {"zorder", {"action"}},
      {"create_visual",
       {"bindings", "format", "height", "name", "title", "visual_type", "width", "x", "y"},
       {"visual_type"}},
      {"remove", {}},
      {"rename", {"new_name"}, {"new_name"}},
      {"clone_page", {"new_name"}},
      {"filter_add", {"filter"}, {"filter"}},
      {"filter_update",
       {"display_name", "filter", "filter_name", "hidden", "locked"},
       {"filter_name"},
       {"display_name", "filter", "hidden", "locked"}},
      {"filter_remove", {"filter_name"}, {"filter_name"}},
      {"filter_set_hidden", {"filter_name", "hidden"}, {"filter_name"}},
      {"filter_set_locked", {"filter_name", "locked"}, {"filter_name"}},
      {"bookmark_create",
       {"captures_current_page", "captures_data", "captures_display", "display_name", "target_visual_names"},
       {"display_name"}},
      {"bookmark_update",
       {"bookmark_name", "captures_current_page", "captures_data", "captures_display", "new_name",
        "target_visual_names"},
       {"bookmark_name"},
       {"captures_current_page", "captures_data", "captures_display", "new_name", "target_visual_names"}},
      {"annotation_set", {"name", "value"}, {"name", "value"}},
      {"annotation_remove", {"name"}, {"name"}},
      {"field_replace", {"from", "is_extension", "to"}, {"from", "to"}},
      {"measure_add",
       {"data_category", "data_type", "description", "display_folder", "expression", "format_string", "hidden", "name",
        "table"},
       {"data_type", "expression", "name", "table"}},
      {"measure_update",
       {"data_category", "data_type", "description", "display_folder", "expression", "format_string", "hidden", "name",
        "table"},
       {"expression", "name", "table"}},
      {"measure_rename", {"new_name", "old_name", "table"}, {"new_name", "old_name", "table"}},
      {"measure_remove", {"name", "table"}, {"name", "table"}},
      {"page_background", {"clear", "display_name", "scaling", "source", "transparency"}, {}, {"clear", "source"}},
      {"page_set_tooltip", {"height", "width"}},
      {"page_set_drillthrough", {"clear", "cross_report", "fields"}, {}, {"clear", "fields"}},
      {"theme_apply", {"source", "theme_name"}, {"source"}},
      {"theme_set_colors",
       {"colors", "data_colors", "data_colors_limit"},
       {},
       {"colors", "data_colors", "data_colors_limit"}},
      {"format_copy", {"exclude_containers", "include_containers", "include_title_text", "source"}, {"source"}},
  };
  return table;
}

const OpSpec* find_op(std::string_view op) {
  for (const auto& spec : op_table()) {
    if (spec.op == op) return &spec;
  }
  return nullptr;
}

const std::vector<std::string_view>& COMMON_STEP_FIELDS() {
  static const std::vector<std::string_view> fields = {"id",         "op",     "select", "exclude", "where",
                                                       "max_targets", "expect", "continue_on_error"};
  return fields;
}

const std::vector<std::string_view>& SELECTOR_FIELDS() {
  static const std::vector<std::string_view> fields = {
      "path_type", "report_name", "page_name", "visual_name",  "visual_type",
      "x",         "y",           "z",         "width",        "height",
      "has_bindings", "has_conditional_formatting"};
  return fields;
}

const std::vector<std::string_view>& PREDICATE_OPERATORS() {
  static const std::vector<std::string_view> ops = {"eq", "ne",  "contains", "starts_with", "ends_with",
                                                    "in", "not_in", "gt", "gte", "lt", "lte", "between",
                                                    "is_true", "is_false"};
  return ops;
}

// ---- trees ------------------------------------------------------------------------

Json _validate_operator_operand(std::string_view op, const Json& data, std::string_view field_name,
                                std::string_view operand_name) {
  const Json* operand = core::find(data, operand_name);
  if (op == "is_true" || op == "is_false") return operand ? *operand : Json(nullptr);
  std::string name = std::string(field_name) + "." + std::string(operand_name);
  std::string for_op = " for operator '" + std::string(op) + "'";
  if (operand == nullptr) fail(named(name) + " is required" + for_op);
  if (op == "between" && !(operand->is_array() && operand->size() == 2)) {
    fail(named(name) + " must be a two-item list" + for_op);
  }
  if ((op == "in" || op == "not_in") && !operand->is_array()) fail(named(name) + " must be a list" + for_op);
  return *operand;
}

namespace {

std::vector<SelectorPredicateTree> parse_children(const Json& data, std::string_view key, std::string_view field_name,
                                                  bool assertion) {
  std::string name = std::string(field_name) + "." + std::string(key);
  const Json* children = core::find(data, key);
  if (children == nullptr || !children->is_array() || children->empty()) {
    fail(named(name) + " must be a non-empty list");
  }
  std::vector<SelectorPredicateTree> out;
  for (std::size_t i = 0; i < children->size(); ++i) {
    out.push_back(_parse_required_selector_tree(&(*children)[i], indexed(name, i), assertion));
  }
  return out;
}

SelectorPredicate parse_assertion_leaf(const Json& data, std::string_view field_name) {
  if (std::string extra = extra_keys(data, kAssertionLeafKeys); !extra.empty()) {
    fail("Unsupported assertion field(s) in " + named(field_name) + ": " + extra);
  }
  std::string op = _ensure_str(core::find(data, "op"), std::string(field_name) + ".op");
  if (!contains(ASSERT_OPERATORS(), op)) {
    fail("Unsupported assertion operator '" + op + "' in " + named(field_name));
  }
  const Json* left = core::find(data, "left");
  if (left == nullptr) fail(named(std::string(field_name) + ".left") + " is required");
  Json right = _validate_operator_operand(op, data, field_name, "right");
  return {.field = "left", .op = op, .value = Json{{"left", *left}, {"right", std::move(right)}}};
}

SelectorPredicate parse_predicate_leaf(const Json& data, std::string_view field_name) {
  if (std::string extra = extra_keys(data, kPredicateLeafKeys); !extra.empty()) {
    fail("Unsupported predicate field(s) in " + named(field_name) + ": " + extra);
  }
  std::string field = _ensure_str(core::find(data, "field"), std::string(field_name) + ".field");
  if (!contains(SELECTOR_FIELDS(), field)) {
    fail("Unsupported selector field '" + field + "' in " + named(field_name));
  }
  std::string op = _ensure_str(core::find(data, "op"), std::string(field_name) + ".op");
  if (!contains(PREDICATE_OPERATORS(), op)) {
    fail("Unsupported selector operator '" + op + "' in " + named(field_name));
  }
  Json value = _validate_operator_operand(op, data, field_name, "value");
  return {.field = field, .op = op, .value = std::move(value)};
}

}  // namespace

std::optional<SelectorPredicateTree> _parse_selector_tree(const Json* raw, std::string_view field_name,
                                                          bool assertion) {
  if (raw == nullptr) return std::nullopt;
  const Json& data = _ensure_dict(raw, field_name);
  bool boolean_node = false;
  for (auto key : kTreeKeys) boolean_node = boolean_node || core::find(data, key) != nullptr;
  SelectorPredicateTree tree;
  if (boolean_node) {
    if (!extra_keys(data, kTreeKeys).empty()) {
      fail(named(field_name) + " cannot mix boolean tree keys with leaf fields");
    }
    // The first present key defines the node; the others are not read.
    if (core::find(data, "all") != nullptr) {
      tree.all = parse_children(data, "all", field_name, assertion);
    } else if (core::find(data, "any") != nullptr) {
      tree.any = parse_children(data, "any", field_name, assertion);
    } else {
      tree.not_ = _parse_required_selector_tree(core::find(data, "not"), std::string(field_name) + ".not", assertion);
    }
    return tree;
  }
  tree.leaf = assertion ? parse_assertion_leaf(data, field_name) : parse_predicate_leaf(data, field_name);
  return tree;
}

SelectorPredicateTree _parse_required_selector_tree(const Json* raw, std::string_view field_name, bool assertion) {
  std::optional<SelectorPredicateTree> tree = _parse_selector_tree(raw, field_name, assertion);
  if (!tree) fail(named(field_name) + " must be an object");
  return std::move(*tree);
}

// ---- schema and examples ----------------------------------------------------------

Json load_batch_schema(std::int64_t version) {
  if (version != SUPPORTED_VERSION) {
    fail("Unsupported batch schema version '" + std::to_string(version) + "'. Expected 2");
  }
  return core::read_json_file(batch_data_folder() / "schema.json");
}

Json load_batch_example(std::string_view name) {
  std::string unknown = "Unknown batch example: " + std::string(name);
  // Only files directly inside the examples folder are examples.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) fail(unknown);
  try {
    return core::read_json_file(batch_data_folder() / "examples" / (std::string(name) + ".json"));
  } catch (const core::FileNotFoundError&) {
    BatchValidationError error(unknown);
    error.set_cause(std::current_exception());
    throw error;
  }
}

std::vector<std::string> list_batch_examples() {
  fs::path folder = batch_data_folder() / "examples";
  std::vector<std::string> names;
  try {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string file = entry.path().filename().string();
      if (core::ends_with(file, ".json")) names.push_back(file.substr(0, file.size() - 5));
    }
  } catch (const fs::filesystem_error& e) {
    core::raise_filesystem_error(e);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- specification ----------------------------------------------------------------

BatchDefaults _parse_defaults(const Json* raw) {
  if (raw == nullptr || raw->is_null()) return {};
  const Json& data = _ensure_dict(raw, "defaults");
  if (std::string extra = extra_keys(data, kDefaultsKeys); !extra.empty()) {
    fail("Unsupported defaults field(s): " + extra);
  }
  BatchDefaults defaults;
  if (const Json* select = core::find(data, "select")) defaults.select = _ensure_string_list(select, "defaults.select");
  defaults.where = _parse_selector_tree(core::find(data, "where"), "defaults.where");
  if (const Json* max = core::find(data, "max_targets")) {
    defaults.max_targets = _ensure_int(max, "defaults.max_targets");
  }
  if (const Json* hash = core::find(data, "require_plan_hash")) {
    defaults.require_plan_hash = _ensure_bool(hash, "defaults.require_plan_hash");
  }
  return defaults;
}

BatchStep _parse_step(std::size_t index, const Json& raw) {
  std::string prefix = indexed("steps", index);
  auto name = [&](std::string_view key) { return prefix + "." + std::string(key); };
  const Json& data = _ensure_dict(&raw, prefix);
  BatchStep step;
  step.step_id = _ensure_str(core::find(data, "id"), name("id"));
  step.op = _ensure_str(core::find(data, "op"), name("op"));
  const OpSpec* spec = find_op(step.op);
  if (spec == nullptr) {
    std::vector<std::string> valid;
    for (const auto& entry : op_table()) valid.emplace_back(entry.op);
    std::sort(valid.begin(), valid.end());
    fail("Unsupported op '" + step.op + "' in step '" + step.step_id + "'. Valid: " + core::join(valid, ", "));
  }
  std::vector<std::string_view> allowed = COMMON_STEP_FIELDS();
  allowed.insert(allowed.end(), spec->fields.begin(), spec->fields.end());
  if (std::string extra = extra_keys(data, allowed); !extra.empty()) {
    fail("Unsupported field(s) in step '" + step.step_id + "': " + extra);
  }
  std::vector<std::string_view> missing;
  for (auto field : spec->required) {
    if (core::find(data, field) == nullptr) missing.push_back(field);
  }
  if (!missing.empty()) fail("Step '" + step.step_id + "' requires field(s): " + join_names(missing));
  if (!spec->one_of.empty() && std::none_of(spec->one_of.begin(), spec->one_of.end(),
                                            [&](std::string_view f) { return core::find(data, f) != nullptr; })) {
    fail("Step '" + step.step_id + "' requires at least one of: " + join_names(spec->one_of));
  }

  if (const Json* v = core::find(data, "select")) step.select = _ensure_string_list(v, name("select"));
  if (const Json* v = core::find(data, "exclude")) step.exclude = _ensure_string_list(v, name("exclude"));
  step.where = _parse_selector_tree(core::find(data, "where"), name("where"));
  if (const Json* v = core::find(data, "max_targets")) step.max_targets = _ensure_int(v, name("max_targets"));
  step.expect = _parse_selector_tree(core::find(data, "expect"), name("expect"), true);
  if (const Json* v = core::find(data, "continue_on_error")) {
    step.continue_on_error = _ensure_bool(v, name("continue_on_error"));
  }
  for (auto field : spec->fields) {
    if (const Json* v = core::find(data, field)) step.config[std::string(field)] = *v;
  }

  if (step.op == "assert") {
    step.config["assert"] = _parse_required_selector_tree(core::find(data, "assert"), name("assert"), true).to_dict();
  }
  auto holds_any = [&](std::initializer_list<std::string_view> keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](std::string_view key) { return core::find(step.config, key) != nullptr; });
  };
  if ((step.op == "move" && holds_any({"x", "y"}) && holds_any({"dx", "dy"})) ||
      (step.op == "resize" && holds_any({"width", "height"}) && holds_any({"dwidth", "dheight"}))) {
    fail("Step '" + step.step_id + "' cannot mix absolute and delta modes for '" + step.op + "'");
  }
  if (step.op == "page_background" && holds_any({"source"}) && holds_any({"clear"})) {
    fail("Step '" + step.step_id + "' cannot mix source and clear for 'page_background'");
  }
  return step;
}

std::string _format_schema_path(const js::Path& path) {
  if (path.empty()) return "spec";
  std::vector<std::string> parts;
  for (const auto& element : path) {
    if (const auto* key = std::get_if<std::string>(&element)) {
      parts.push_back(*key);
    } else {
      std::string item = "[";
      item += std::to_string(std::get<std::size_t>(element));
      item += "]";
      if (parts.empty()) {
        parts.push_back(item);
      } else {
        parts.back() += item;
      }
    }
  }
  return core::join(parts, ".");
}

namespace {

// Higher is more relevant: a shorter instance path, then any keyword but a
// combinator.
std::pair<long, bool> relevance(const js::ValidationError& error) {
  bool weak = error.keyword == "anyOf" || error.keyword == "oneOf";
  return {-static_cast<long>(error.instance_path.size()), !weak};
}

}  // namespace

std::optional<js::ValidationError> best_match(const std::vector<js::ValidationError>& errors) {
  if (errors.empty()) return std::nullopt;
  const js::ValidationError* best = &errors.front();
  for (const auto& error : errors) {
    if (relevance(error) > relevance(*best)) best = &error;
  }
  // Inside a failed combinator, the deepest error of its alternatives.
  while (!best->context.empty()) {
    const js::ValidationError* deepest = &best->context.front();
    for (const auto& error : best->context) {
      if (relevance(error) < relevance(*deepest)) deepest = &error;
    }
    best = deepest;
  }
  return *best;
}

void _validate_against_schema(const Json& payload) {
  js::Validator validator(load_batch_schema(SUPPORTED_VERSION));
  std::optional<js::ValidationError> error = best_match(validator.errors(payload));
  if (!error) return;
  std::string path = _format_schema_path(error->instance_path);
  if (path == "spec") fail("Schema validation failed: " + error->message);
  fail("Schema validation failed at '" + path + "': " + error->message);
}

BatchSpec parse_batch_spec(const Json& payload) {
  const Json& data = _ensure_dict(&payload, "spec");
  if (std::string extra = extra_keys(data, kTopLevelKeys); !extra.empty()) {
    fail("Unsupported top-level field(s): " + extra);
  }
  const Json* version = core::find(data, "version");
  if (!is_supported_version(version)) {
    fail("Unsupported spec version '" + version_text(version) + "'. Expected 2");
  }
  const Json* steps = core::find(data, "steps");
  if (steps == nullptr || !steps->is_array() || steps->empty()) fail("'steps' must be a non-empty list");

  BatchSpec spec{
      .version = SUPPORTED_VERSION, .name = {}, .root = {}, .stop_on_error = true, .defaults = {}, .steps = {}};
  spec.name = _ensure_str(core::find(data, "name"), "name");
  if (const Json* root = core::find(data, "root"); root != nullptr && !root->is_null()) {
    spec.root = _ensure_str(root, "root");
  }
  if (const Json* stop = core::find(data, "stop_on_error")) spec.stop_on_error = _ensure_bool(stop, "stop_on_error");
  spec.defaults = _parse_defaults(core::find(data, "defaults"));
  for (std::size_t i = 0; i < steps->size(); ++i) spec.steps.push_back(_parse_step(i, (*steps)[i]));
  _validate_against_schema(payload);
  return spec;
}

}  // namespace ravok_object_model::batch
