#include "ravok_object_model/conditional_formatting/builders/common.hpp"

#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/coercion.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::builders {

Field to_field(const FieldInput& input) {
  return std::visit([](const auto& value) -> Field { return coercion::coerce_field(value); }, input);
}

void check_color(const std::string& color) {
  auto [valid, message] = validators::validate_color(color);
  if (!valid) throw core::ValueError(message.value_or(""));
}

void check_on(const Visual& visual, const std::string& container, const std::string& target) {
  auto [valid, message] = validators::validate_on(visual.visual_type(), container, target);
  if (!valid) throw core::ValueError(message.value_or(""));
}

std::string value_column_metadata(const Visual& visual, const Field& field) {
  const std::string qualified = field.entity + "." + field.property;
  try {
    return visual.resolve_query_ref(qualified, _utils::COLUMN_SCOPE_ROLES);
  } catch (const core::ValueError&) {
    // Not projected as a value column: name the field itself.
    return qualified;
  }
}

void check_scalar(const Json& value, const std::string& what) {
  if (value.is_array() || value.is_object()) {
    throw core::TypeError(what + " must be a number, text, boolean or None, not " + core::py_type_name(value));
  }
}

Json measure_ref(const Json& source_ref, const std::string& name) {
  return Json{{"Measure", Json{{"Expression", Json{{"SourceRef", source_ref}}}, {"Property", name}}}};
}

Json measure_ref(const Field& field) { return measure_ref(field.to_source_ref(), field.property); }

Json literal(std::string text) { return Json{{"Literal", Json{{"Value", std::move(text)}}}}; }

Json color_literal(const std::string& color) { return literal(core::pbir_encode(color)); }

Json _cf_entry(Json properties, const Json& selector) {
  Json entry = Json{{"properties", std::move(properties)}};
  if (!selector.is_null() && !selector.empty()) entry["selector"] = selector;
  return entry;
}

}  // namespace ravok_object_model::conditional_formatting::builders
