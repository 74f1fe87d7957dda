#pragma once
// What every conditional-format builder shares: the field input, the colour
// and scalar checks made before a value is stored, and the PBIR objects entry
// that carries a built property value into a visual.

#include <string>
#include <variant>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/model/catalog.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::builders {

/// "Table.Measure", a Field, or a model field record.
using FieldInput = std::variant<std::string, Field, model::FieldInfo>;

/// Through `coerce_field`; InvalidFieldReferenceError for a text without ".".
Field to_field(const FieldInput& input);

/// ValueError carrying `validate_color`'s message for a refused colour.
void check_color(const std::string& color);

/// ValueError carrying `validate_on`'s message when the visual's type lacks
/// the container or the property.
void check_on(const Visual& visual, const std::string& container, const std::string& target);

/// The queryRef under which the visual projects the field in the value role;
/// the field's "Table.Field" text when it does not.
std::string value_column_metadata(const Visual& visual, const Field& field);

/// Null, boolean, integer, float or text pass; an array or object raises a
/// TypeError naming `what` and the value's type.
void check_scalar(const Json& value, const std::string& what);

/// {"Measure": {"Expression": {"SourceRef": source_ref}, "Property": name}}:
/// conditions and gradient inputs name their field this way even for a column.
Json measure_ref(const Json& source_ref, const std::string& name);
Json measure_ref(const Field& field);

/// {"Literal": {"Value": text}}.
Json literal(std::string text);
/// The colour in single quotes, inside a literal.
Json color_literal(const std::string& color);

/// {"properties": properties, "selector": selector}; the selector is left out
/// when it is null or empty.
Json _cf_entry(Json properties, const Json& selector);

}  // namespace ravok_object_model::conditional_formatting::builders
