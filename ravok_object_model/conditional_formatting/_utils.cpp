#include "ravok_object_model/conditional_formatting/_utils.hpp"

#include "ravok_object_model/_visual/conditional_formatting.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::_utils {

bool is_column_scoped(std::optional<std::string_view> visual_type, std::string_view container) {
  if (!visual_type) return false;
  return (*visual_type == "tableEx" || *visual_type == "pivotTable") && container == "values";
}

bool is_column_scoped(const Visual& visual, std::string_view container) {
  return is_column_scoped(std::string_view(visual.visual_type()), container);
}

Json build_cf_selector(const Visual& visual, std::string_view container, const CfSelectorOptions& options,
                       core::source_location where) {
  const std::string visual_type = visual.visual_type();
  std::optional<std::string_view> prop;
  if (options.prop) prop = *options.prop;
  const selectors::SelectorRule& rule = selectors::rule_for(visual_type, container, prop);
  std::optional<std::string> query_ref;
  if (is_column_scoped(visual_type, container)) {
    std::optional<std::string> scope = options.target_field;
    if (!scope && options.field) scope = options.field->entity + "." + options.field->property;
    if (scope) {
      try {
        query_ref = visual.resolve_query_ref(*scope, COLUMN_SCOPE_ROLES);
      } catch (const core::ValueError&) {
        if (options.target_field) throw;
        // Not bound yet: the plain reference still names the column.
        query_ref = scope;
      }
    }
  } else if (rule.prefers_metadata) {
    query_ref = _visual::conditional_formatting::resolve_cf_metadata(visual, container, options.target_field,
                                                                    options.prop);
  }
  if (&rule == &selectors::DEFAULT_RULE && options.matching_option != selectors::DEFAULT_RULE.matching_option) {
    Json selector = Json::object();
    selector["data"] =
        Json::array({Json{{"dataViewWildcard", Json{{"matchingOption", options.matching_option}}}}});
    if (query_ref && !query_ref->empty()) selector["metadata"] = *query_ref;
    return selector;
  }
  return selectors::resolve(visual_type, container, {.metadata = query_ref, .prop = options.prop}, where);
}

bool cf_selector_matches(const Json* entry_selector, const Json* query_selector) {
  if (entry_selector == nullptr || query_selector == nullptr) return entry_selector == query_selector;
  if (core::json_equal(*entry_selector, *query_selector)) return true;
  if (!entry_selector->is_object() || !query_selector->is_object()) return false;
  const Json* wanted = core::find(*query_selector, "metadata");
  if (wanted == nullptr || wanted->is_null()) return false;
  if (query_selector->size() != 1) return false;
  const Json* stored = core::find(*entry_selector, "metadata");
  return stored != nullptr && *stored == *wanted;
}

const Json* extract_cf_expr(const Json& prop_value) {
  if (!prop_value.is_object()) return nullptr;
  if (const Json* solid = core::find(prop_value, "solid"); solid != nullptr && solid->is_object()) {
    const Json* color = core::find(*solid, "color");
    // An absent colour counts as an empty object: the search ends with nothing.
    if (color == nullptr) return nullptr;
    if (color->is_object()) return core::find(*color, "expr");
  }
  if (const Json* inner = core::find(prop_value, "value"); inner != nullptr && inner->is_object()) {
    return core::find(*inner, "expr");
  }
  return core::find(prop_value, "expr");
}

}  // namespace ravok_object_model::conditional_formatting::_utils
