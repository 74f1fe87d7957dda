#include "ravok_object_model/_visual/measure_formats.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "ravok_object_model/_visual/conditional_format_entries.hpp"
#include "ravok_object_model/_visual/conditional_formatting.hpp"
#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/conditional_formatting/capability.hpp"
#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/selectors.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::conditional_formatting {

namespace {

namespace cf = ::ravok_object_model::conditional_formatting;
using core::find;

std::string first_ten(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 10; ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  if (names.size() > 10) out += "...";
  return out;
}

Json measure_value(std::string_view entity, std::string_view schema, std::string_view property) {
  Json source = Json::object();
  source["Entity"] = entity;
  if (!schema.empty()) source["Schema"] = schema;
  Json measure = Json::object();
  measure["Expression"] = Json{{"SourceRef", std::move(source)}};
  measure["Property"] = property;
  return Json{{"expr", Json{{"Measure", std::move(measure)}}}};
}

Json wrap_color(Json value, bool is_color) {
  if (!is_color) return value;
  return Json{{"solid", Json{{"color", std::move(value)}}}};
}

/// The document's "visual", created as {"visualType": ...} when missing and
/// given its "visualType" when that is missing.
Json& prepared_visual(Visual& visual) {
  Json& document = visual._data();
  if (find(document, "visual") == nullptr) document["visual"] = Json::object();
  Json& vis = *find(document, "visual");
  if (!vis.is_object()) throw core::TypeError("'visual' must be a JSON object");
  if (find(vis, "visualType") == nullptr) vis["visualType"] = visual.visual_type();
  return vis;
}

/// The container array of a store, looked up by name from the document.
Json& container_array(Visual& visual, std::string_view store, std::string_view container) {
  Json& vis = *find(visual._data(), "visual");
  Json& location = *find(vis, store);
  Json* items = find(location, container);
  if (items == nullptr || !items->is_array()) {
    location[std::string(container)] = Json::array();
    items = find(location, container);
  }
  return *items;
}

/// The wording of the two schema refusals, which differ between the writers.
struct SchemaWording {
  std::string_view container_word, type_prefix, containers_label, properties_label;
};

void check_schema_target(const Visual& visual, std::string_view container, std::string_view prop,
                         const SchemaWording& wording) {
  const std::string type = visual.visual_type();
  if (!core::SchemaLoader::has_container(type, container)) {
    throw core::ValueError("Invalid " + std::string(wording.container_word) + " '" + std::string(container) +
                           "' for " + std::string(wording.type_prefix) + type + "'. " +
                           std::string(wording.containers_label) + first_ten(core::SchemaLoader::list_containers(type)));
  }
  if (!core::SchemaLoader::has_property(type, container, prop)) {
    throw core::ValueError("Invalid property '" + std::string(prop) + "' in '" + std::string(container) + "' for '" +
                           type + "'. " + std::string(wording.properties_label) +
                           first_ten(core::SchemaLoader::list_properties(type, container)));
  }
}

Json& store_by_name(Visual& visual, std::string_view store) { return *find(*find(visual._data(), "visual"), store); }

}  // namespace

void _validate_target(const Visual& visual, std::string_view container, std::string_view prop) {
  check_schema_target(visual, container, prop, {"object", "visual type '", "Valid objects: ", "Valid properties: "});
  const std::string type = visual.visual_type();
  if (cf::capability::is_semantic_field_slot(type, container, prop)) {
    throw core::ValueError("'" + type + "." + std::string(container) + "." + std::string(prop) +
                           "' is a semantic field slot, not conditional formatting");
  }
}

Json build_measure_conditional_property_value(const Field& field, bool is_color) {
  return wrap_color(measure_value(field.entity, field.schema.value_or(""), field.property), is_color);
}

std::optional<Json> default_measure_conditional_selector(const Visual& visual, std::string_view container,
                                                         const SelectorOptions& options) {
  const auto& names = object_store::CONTAINER_OBJECT_NAMES;
  if (std::find(names.begin(), names.end(), container) != names.end()) return std::nullopt;
  cf::selectors::ResolveOptions resolve_options;
  resolve_options.metadata = options.metadata;
  resolve_options.state = options.state;
  resolve_options.prop = options.prop;
  return cf::selectors::resolve(visual.visual_type(), container, resolve_options);
}

namespace {

/// Appends `entry` to the container's entries, or starts the list with it;
/// a scoped first entry follows a bare one.
void append_entry(Json& location, std::string_view container, Json entry, bool scoped) {
  Json* items = find(location, container);
  if (items != nullptr && items->is_array() && !items->empty()) {
    items->push_back(std::move(entry));
    return;
  }
  Json fresh = Json::array();
  if (scoped) fresh.push_back(Json{{"properties", Json::object()}});
  fresh.push_back(std::move(entry));
  location[std::string(container)] = std::move(fresh);
}

}  // namespace

void add_conditional_format(Visual& visual, std::string_view object_name, std::string_view property_name,
                            std::string_view measure_entity, std::string_view measure_property,
                            const std::optional<Json>& selector, std::string_view schema, bool is_color) {
  _validate_target(visual, object_name, property_name);
  warn_if_not_cf_capable(visual, object_name, property_name);
  visual._capture_original_state_if_needed();
  // One undo step over both stores, whatever the write created.
  object_store::with_store_undo(visual, [&] {
    const std::string store = object_store::resolve_objects_location(visual, object_name, property_name);
    Json value = wrap_color(measure_value(measure_entity, schema, measure_property), is_color);
    std::optional<Json> chosen = selector;
    if (!chosen) chosen = default_measure_conditional_selector(visual, object_name, {.prop = std::string(property_name)});
    const bool scoped = chosen && core::py_truthy(*chosen);
    const std::optional<Json> match = scoped ? chosen : std::nullopt;
    Json entry = _entry(Json{{std::string(property_name), value}}, match);

    Json& location = store_by_name(visual, store);
    Json* items = find(location, object_name);
    const bool listed = items != nullptr && items->is_array() && !items->empty();
    if (!listed || !_replace_matching_property(*items, match, property_name, value)) {
      append_entry(location, object_name, std::move(entry), scoped);
    }
    visual.mark_dirty(store + "." + std::string(object_name) + "." + std::string(property_name));
  });
}

void set_conditional_format(Visual& visual, const Field& field, std::string_view target, std::string_view container,
                            const std::optional<Json>& selector, const std::optional<std::string>& target_field) {
  _validate_target(visual, container, target);
  warn_if_not_cf_capable(visual, container, target);
  Json value = build_measure_conditional_property_value(
      field, object_store::is_color_property_for_object(visual, container, target));
  std::optional<Json> chosen = selector;
  if (!chosen) {
    auto metadata = resolve_cf_metadata(visual, container, target_field, std::string(target));
    chosen = default_measure_conditional_selector(visual, container,
                                                  {.metadata = metadata, .prop = std::string(target)});
  }
  set_measure_conditional_format_entry(visual, container, target, value, chosen);
}

void validate_conditional_format_target(const Visual& visual, std::string_view container,
                                        const std::optional<std::string>& target_field, std::string_view property_name) {
  auto metadata = resolve_cf_metadata(visual, container, target_field, std::string(property_name));
  (void)default_measure_conditional_selector(visual, container,
                                             {.metadata = metadata, .prop = std::string(property_name)});
}

void set_measure_conditional_format_entry(Visual& visual, std::string_view container, std::string_view target,
                                          const Json& prop_value, const std::optional<Json>& selector) {
  visual._capture_original_state_if_needed();
  object_store::with_store_undo(visual, [&] {
    Json& vis = prepared_visual(visual);
    if (!selector) {
      if (find(vis, "visualContainerObjects") == nullptr) vis["visualContainerObjects"] = Json::object();
      Json& items = container_array(visual, "visualContainerObjects", container);
      if (items.empty()) items.push_back(Json{{"properties", Json::object()}});
      object_store::set_property(visual, container, target, prop_value);
      return;
    }
    const std::string store = object_store::resolve_objects_location(visual, container, "");
    Json& items = container_array(visual, store, container);
    Json* entry = nullptr;
    if (selector->is_object() && selector->empty()) {
      auto it = std::find_if(items.begin(), items.end(), [](const Json& item) { return find(item, "selector") == nullptr; });
      if (it != items.end()) entry = &*it;
    } else {
      if (items.empty()) items.push_back(Json{{"properties", Json::object()}});
      entry = find_object_entry_by_selector(items, selector, std::string(target));
    }
    if (entry == nullptr) {
      items.push_back(Json{{"properties", Json::object()}});
      entry = &items.back();
    }
    core::ensure_object(*entry, "properties")[std::string(target)] = prop_value;
    if (!(selector->is_object() && selector->empty())) (*entry)["selector"] = *selector;
    visual.mark_dirty(store);
  });
}

// ---- gradient and rules formats ------------------------------------------------------------

namespace {

constexpr std::array<std::pair<std::string_view, int>, 9> OPERATOR_KIND{{
    {"=", 0}, {"==", 0}, {">", 1}, {">=", 2}, {"<", 3}, {"<=", 4}, {"!=", 5}, {"<>", 5}, {"is_null", 0},
}};

Json literal(std::string value) { return Json{{"Literal", Json{{"Value", std::move(value)}}}}; }
Json text_literal(std::string_view text) { return literal(core::pbir_encode(text)); }

Json measure_ref(const Field& field) {
  return measure_value(field.entity, field.schema.value_or(""), field.property)["expr"];
}

Json solid_expr(Json expr) { return Json{{"solid", Json{{"color", Json{{"expr", std::move(expr)}}}}}}; }

}  // namespace

void _validate_apply_target(const Visual& visual, std::string_view container, std::string_view target) {
  check_schema_target(visual, container, target, {"container", "'", "Valid: ", "Valid: "});
}

Json _gradient(std::string_view min_color, std::string_view max_color, const std::optional<std::string>& mid_color,
               const std::optional<Json>& mid_value, std::string_view null_strategy) {
  Json stops = Json::object();
  stops["min"] = Json{{"color", text_literal(min_color)}};
  if (mid_color) {
    Json mid = Json{{"color", text_literal(*mid_color)}};
    if (mid_value && !mid_value->is_null()) mid["value"] = literal(core::number_literal(*mid_value));
    stops["mid"] = std::move(mid);
  }
  stops["max"] = Json{{"color", text_literal(max_color)}};
  stops["nullColoringStrategy"] = Json{{"strategy", text_literal(null_strategy)}};
  return Json{{mid_color ? "linearGradient3" : "linearGradient2", std::move(stops)}};
}

std::pair<Json, int> _rule_comparison(std::string_view op, const Json& value) {
  if (op == "is_null" || value.is_null()) return {literal("null"), 0};
  int kind = 0;
  for (const auto& [name, number] : OPERATOR_KIND) {
    if (name == op) kind = number;
  }
  if (value.is_number()) return {literal(core::number_literal(value)), kind};
  return {text_literal(core::literal_text_form(value)), kind};
}

Json _rule_case(const ColorRule& rule) {
  const bool known = std::any_of(OPERATOR_KIND.begin(), OPERATOR_KIND.end(),
                                 [&](const auto& item) { return item.first == rule.op; });
  if (!known) {
    std::string listed;
    for (const auto& [name, kind] : OPERATOR_KIND) {
      if (!listed.empty()) listed += ", ";
      listed.append(1, '\'').append(name).append(1, '\'');
    }
    throw core::ValueError("Unknown operator '" + rule.op + "'. Valid: [" + listed + "]");
  }
  auto [right, kind] = _rule_comparison(rule.op, rule.value);
  Json comparison = Json::object();
  comparison["ComparisonKind"] = kind;
  comparison["Left"] = measure_ref(rule.field);
  comparison["Right"] = std::move(right);
  Json out = Json::object();
  out["Condition"] = Json{{"Comparison", std::move(comparison)}};
  out["Value"] = text_literal(rule.color);
  return out;
}

Json _rules_selector(const Visual& visual, const std::vector<ColorRule>& rules, std::string_view container,
                     std::string_view target) {
  std::set<std::string> fields;
  for (const auto& rule : rules) fields.insert(rule.field.entity + "." + rule.field.property);
  if (fields.size() > 1 && cf::_utils::is_column_scoped(visual, container)) {
    std::string names;
    for (const auto& name : fields) names += (names.empty() ? "" : ", ") + name;
    throw core::ValueError("Rules chain mixes driving fields (" + names + ") on column-scoped container '" +
                           std::string(container) +
                           "': the selector can only scope to one column. Apply separate rules per field or pass an "
                           "explicit selector.");
  }
  cf::_utils::CfSelectorOptions options;
  if (!rules.empty()) options.field = rules.front().field;
  options.prop = std::string(target);
  return cf::_utils::build_cf_selector(visual, container, options);
}

void apply_conditional_entry(Visual& visual, std::string_view container, std::string_view target,
                             const Json& property_value, const std::optional<Json>& selector) {
  _validate_apply_target(visual, container, target);
  visual._capture_original_state_if_needed();
  object_store::with_store_undo(visual, [&] {
    const std::string store = object_store::resolve_objects_location(visual, container, target);
    const bool scoped = selector && selector->is_object() && !selector->empty();
    Json entry = _entry(Json{{std::string(target), property_value}}, scoped ? selector : std::nullopt);
    append_entry(store_by_name(visual, store), container, std::move(entry), scoped);
    visual.mark_dirty(store + "." + std::string(container) + "." + std::string(target));
  });
}

void set_gradient_format(Visual& visual, const Field& input_field, const GradientOptions& options) {
  Json fill_rule = Json::object();
  fill_rule["Input"] = measure_ref(input_field);
  fill_rule["FillRule"] =
      _gradient(options.min_color, options.max_color, options.mid_color, options.mid_value, options.null_strategy);
  Json value = solid_expr(Json{{"FillRule", std::move(fill_rule)}});
  std::optional<Json> selector = options.selector;
  if (!selector) {
    cf::_utils::CfSelectorOptions selector_options;
    selector_options.field = input_field;
    selector_options.prop = options.target;
    selector = cf::_utils::build_cf_selector(visual, options.container, selector_options);
  }
  apply_conditional_entry(visual, options.container, options.target, value, selector);
}

void set_rules_format(Visual& visual, const std::vector<ColorRule>& rules, std::string_view target,
                      std::string_view container, const std::optional<Json>& selector) {
  Json cases = Json::array();
  for (const auto& rule : rules) cases.push_back(_rule_case(rule));
  Json value = solid_expr(Json{{"Conditional", Json{{"Cases", std::move(cases)}}}});
  std::optional<Json> chosen = selector;
  if (!chosen) chosen = _rules_selector(visual, rules, container, target);
  apply_conditional_entry(visual, container, target, value, chosen);
}

}  // namespace ravok_object_model::_visual::conditional_formatting
