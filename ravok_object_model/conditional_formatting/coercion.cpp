#include "ravok_object_model/conditional_formatting/coercion.hpp"

#include <optional>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::conditional_formatting::coercion {

Field coerce_field(std::string_view text) { return Field::from_string(text); }

Field coerce_field(const std::string& text) { return Field::from_string(text); }

Field coerce_field(const char* text) { return Field::from_string(text); }

Field coerce_field(const model::FieldInfo& info) {
  std::optional<std::string> schema;
  if (info.is_extension) schema = "extension";
  return Field(info.table, info.name, std::move(schema));
}

const Field& coerce_field(const Field& field) { return field; }

Field coerce_field(const Json& value) {
  if (value.is_string()) return Field::from_string(value.get<std::string>());
  throw core::TypeError("Cannot coerce " + core::py_type_name(value) + " to Field. Expected str, Field, or FieldInfo.");
}

}  // namespace ravok_object_model::conditional_formatting::coercion
