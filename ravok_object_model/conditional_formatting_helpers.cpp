#include "ravok_object_model/conditional_formatting_helpers.hpp"

#include <cctype>

#include "ravok_object_model/conditional_formatting/builders/gradient.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::conditional_formatting_helpers {

namespace {

Json literal(std::string text) { return Json{{"Literal", Json{{"Value", std::move(text)}}}}; }

/// A text between single quotes; any other value by its text form.
std::string quoted_text_of(const Json& value) {
  return core::pbir_encode(value.is_string() ? value.get<std::string>() : core::literal_text_form(value));
}

Json solid(Json expr) { return Json{{"solid", Json{{"color", Json{{"expr", std::move(expr)}}}}}}; }

NullColoringStrategy strategy_from_text(const std::string& text) {
  std::string folded;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) folded += static_cast<char>(std::tolower(byte));
  }
  for (auto member : members<NullColoringStrategy>()) {
    if (core::to_lower(value(member)) == folded) return member;
  }
  std::string valid;
  for (auto member : members<NullColoringStrategy>()) {
    if (!valid.empty()) valid += ", ";
    valid += value(member);
  }
  throw core::ValueError("Invalid null_strategy '" + text + "'. Valid: " + valid +
                         ". Also accepts underscore/hyphen variants (e.g., 'no_color').");
}

const Json& required(const Json& item, const char* key) {
  const Json* value = item.is_object() ? core::find(item, key) : nullptr;
  if (value == nullptr) throw core::KeyError(core::py_repr(key));
  return *value;
}

}  // namespace

Json create_measure_based_fill(const std::string& measure_name, const std::string& entity, const std::string& schema) {
  Json source = Json::object();
  source["Schema"] = schema;
  source["Entity"] = entity;
  return solid(Json{{"Measure", Json{{"Expression", Json{{"SourceRef", std::move(source)}}}, {"Property", measure_name}}}});
}

Json create_literal_fill(const Json& color) { return solid(literal(quoted_text_of(color))); }

Json create_theme_color_fill(std::int64_t color_id, const Json& percent) {
  return solid(Json{{"ThemeDataColor", Json{{"ColorId", color_id}, {"Percent", percent}}}});
}

Json create_gradient_fill(const std::string& measure_name, const std::string& entity, const GradientFillArgs& args) {
  Json source_ref = Json{{"Entity", entity}};
  if (args.schema && !args.schema->empty()) source_ref["Schema"] = *args.schema;
  const NullColoringStrategy strategy = std::holds_alternative<NullColoringStrategy>(args.null_strategy)
                                            ? std::get<NullColoringStrategy>(args.null_strategy)
                                            : strategy_from_text(std::get<std::string>(args.null_strategy));
  return conditional_formatting::builders::gradient::build_gradient_fill_property_value(
      source_ref, measure_name,
      {.min_color = args.min_color,
       .max_color = args.max_color,
       .mid_color = args.mid_color,
       .mid_value = args.mid_value,
       .null_strategy = strategy});
}

Json create_dataview_wildcard_selector(const Json& matching_option) {
  return Json{{"data", Json::array({Json{{"dataViewWildcard", Json{{"matchingOption", matching_option}}}}})}};
}

Json create_field_comparison_selector(const std::string& entity, const std::string& property, const Json& value,
                                      const Json& comparison_kind) {
  const std::string text = value.is_string() ? core::pbir_encode(value.get<std::string>()) : core::literal_text_form(value);
  Json left = Json{{"Column", Json{{"Expression", Json{{"SourceRef", Json{{"Entity", entity}}}}}, {"Property", property}}}};
  Json comparison = Json{{"ComparisonKind", comparison_kind}, {"Left", std::move(left)}, {"Right", literal(text)}};
  return Json{{"data", Json::array({Json{{"scopeId", Json{{"Comparison", std::move(comparison)}}}}})}};
}

Json create_metadata_selector(const std::string& field_ref) { return Json{{"metadata", field_ref}}; }

Json create_conditional_rules_fill(const std::vector<Json>& cases, const std::optional<Json>& default_color) {
  Json list = Json::array();
  for (const auto& item : cases) {
    const Json& condition = required(item, "condition");
    const Json& color = required(item, "color");
    list.push_back(Json{{"Condition", Json{{"Comparison", condition}}}, {"Value", literal(quoted_text_of(color))}});
  }
  Json conditional = Json{{"Cases", std::move(list)}};
  if (default_color && !default_color->is_null() && *default_color != Json("")) conditional["Else"] = literal(quoted_text_of(*default_color));
  return solid(Json{{"Conditional", std::move(conditional)}});
}

}  // namespace ravok_object_model::conditional_formatting_helpers
