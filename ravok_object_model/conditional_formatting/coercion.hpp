#pragma once
// The field argument of the fluent conditional-formatting interface: a
// "Table.Field" text, a model field record or a Field, turned into one Field.

#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/model/catalog.hpp"

namespace ravok_object_model::conditional_formatting::coercion {

/// Split at the first dot (Field::from_string); InvalidFieldReferenceError
/// without one. Either side may be empty.
Field coerce_field(std::string_view text);
Field coerce_field(const std::string& text);
Field coerce_field(const char* text);
/// Table, name and the extension schema of the record; never a kind.
Field coerce_field(const model::FieldInfo& info);
/// The very object passed in.
const Field& coerce_field(const Field& field);
/// A JSON text as a text; any other value is refused with a TypeError naming
/// its type ("Cannot coerce int to Field. Expected str, Field, or FieldInfo.").
Field coerce_field(const Json& value);

}  // namespace ravok_object_model::conditional_formatting::coercion

namespace ravok_object_model::conditional_formatting {
// Exported by the package under its own name.
using coercion::coerce_field;
}  // namespace ravok_object_model::conditional_formatting
