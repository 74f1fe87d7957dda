#include "ravok_object_model/field.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/model/catalog.hpp"

namespace ravok_object_model {

using core::find;

namespace {

constexpr std::string_view kExpressionKinds = "Column, Measure, Hierarchy, or HierarchyLevel";

// A missing member falls back to the empty text; a present one must be text.
std::string text_member(const Json& object, std::string_view key) {
  const Json* value = object.is_object() ? find(object, key) : nullptr;
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string()) {
    throw core::TypeError("'" + std::string(key) + "' must be a str, not " + core::py_type_name(*value));
  }
  return value->get<std::string>();
}

std::optional<std::string> optional_text_member(const Json& object, std::string_view key) {
  const Json* value = object.is_object() ? find(object, key) : nullptr;
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    throw core::TypeError("'" + std::string(key) + "' must be a str, not " + core::py_type_name(*value));
  }
  return value->get<std::string>();
}

// The member itself, or an empty object when it is missing.
const Json& object_member(const Json& object, std::string_view key) {
  static const Json empty = Json::object();
  const Json* value = object.is_object() ? find(object, key) : nullptr;
  return value != nullptr ? *value : empty;
}

bool non_empty(const std::optional<std::string>& text) { return text.has_value() && !text->empty(); }

Json source_ref_of(const std::string& entity, const std::optional<std::string>& schema) {
  Json ref = Json::object();
  ref["Entity"] = entity;
  if (non_empty(schema)) ref["Schema"] = *schema;
  return ref;
}

}  // namespace

namespace detail {

std::int64_t int_value(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw core::ValueError("integer out of range: " + value.dump());
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) throw core::ValueError("cannot convert float NaN to integer");
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
      throw core::ValueError("cannot convert float " + core::py_float_repr(number) + " to integer");
    }
    return static_cast<std::int64_t>(std::trunc(number));
  }
  if (value.is_string()) return core::parse_int_literal(value.get<std::string>());
  throw core::TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                        core::py_type_name(value) + "'");
}

}  // namespace detail

Field::Field(std::string entity_, std::string property_, std::optional<std::string> schema_, FieldKind kind_,
             std::optional<std::string> hierarchy_, std::optional<Json> variation_)
    : entity(std::move(entity_)),
      property(std::move(property_)),
      schema(std::move(schema_)),
      kind(std::move(kind_)),
      hierarchy(std::move(hierarchy_)),
      variation(std::move(variation_)) {}

std::string Field::full_name() const { return entity + "." + property; }

bool Field::_is_hierarchy_kind() const {
  if (!kind.has_value() || kind->is_null()) return false;
  if (kind->is_string() && kind->get<std::string>() == "Hierarchy") return true;
  try {
    return detail::int_value(*kind) == 2;
  } catch (const core::ValueError&) {
    return false;
  } catch (const core::TypeError&) {
    return false;
  }
}

Json Field::_table_source() const {
  Json source_ref = source_ref_of(entity, schema);
  if (!variation.has_value() || !core::py_truthy(*variation)) return Json{{"SourceRef", std::move(source_ref)}};
  Json wrapper = Json::object();
  wrapper["Expression"] = Json{{"SourceRef", std::move(source_ref)}};
  wrapper["Name"] = text_member(*variation, "Name");
  wrapper["Property"] = text_member(*variation, "Property");
  return Json{{"PropertyVariationSource", std::move(wrapper)}};
}

Json Field::to_dict() const {
  if (hierarchy.has_value()) {
    Json inner = Json::object();
    inner["Expression"] = _table_source();
    inner["Hierarchy"] = *hierarchy;
    Json level = Json::object();
    level["Expression"] = Json{{"Hierarchy", std::move(inner)}};
    level["Level"] = property;
    return Json{{"HierarchyLevel", std::move(level)}};
  }
  if (_is_hierarchy_kind()) {
    Json body = Json::object();
    body["Expression"] = _table_source();
    body["Hierarchy"] = property;
    return Json{{"Hierarchy", std::move(body)}};
  }
  std::string key = "Column";
  if (!kind.has_value() || kind->is_null()) {
    if (schema == "extension") key = "Measure";
  } else if (detail::int_value(*kind) == 1) {
    key = "Measure";
  }
  Json body = Json::object();
  body["Expression"] = Json{{"SourceRef", to_source_ref()}};
  body["Property"] = property;
  return Json{{key, std::move(body)}};
}

Json Field::to_source_ref() const { return source_ref_of(entity, schema); }

Field Field::from_string(std::string_view field_ref, std::optional<std::string> schema, FieldKind kind) {
  const std::size_t dot = field_ref.find('.');
  if (dot == std::string_view::npos) throw InvalidFieldReferenceError(std::string(field_ref), "Entity.Property");
  return Field(std::string(field_ref.substr(0, dot)), std::string(field_ref.substr(dot + 1)), std::move(schema),
               std::move(kind));
}

Field Field::from_field_info(const model::FieldInfo& field_info) {
  static const std::map<std::string_view, int> kinds = {{"Column", 0}, {"Measure", 1}, {"Hierarchy", 2}};
  auto kind = kinds.find(field_info.field_type);
  if (kind == kinds.end()) throw core::KeyError(core::py_repr(field_info.field_type));
  return Field(field_info.table, field_info.name,
               field_info.is_extension ? std::optional<std::string>("extension") : std::nullopt, Json(kind->second));
}

ParsedTableSource _parse_table_source(const Json& expr) {
  if (!expr.is_object()) return {};
  if (const Json* source_ref = find(expr, "SourceRef"); source_ref != nullptr && source_ref->is_object()) {
    return {text_member(*source_ref, "Entity"), optional_text_member(*source_ref, "Schema"), std::nullopt};
  }
  if (const Json* wrapper = find(expr, "PropertyVariationSource"); wrapper != nullptr && wrapper->is_object()) {
    ParsedTableSource inner = _parse_table_source(object_member(*wrapper, "Expression"));
    Json variation = Json::object();
    variation["Name"] = text_member(*wrapper, "Name");
    variation["Property"] = text_member(*wrapper, "Property");
    inner.variation = std::move(variation);
    return inner;
  }
  return {};
}

Field Field::from_dict(const Json& field_dict) {
  if (field_dict.is_object()) {
    for (std::string_view key : {"Column", "Measure"}) {
      const Json* body = find(field_dict, key);
      if (body == nullptr) continue;
      if (!body->is_object()) {
        throw core::TypeError("'" + std::string(key) + "' must be a dict, not " + core::py_type_name(*body));
      }
      const Json* expression = find(*body, "Expression");
      if (expression == nullptr) throw core::KeyError(core::py_repr("Expression"));
      const Json& source_ref = object_member(*expression, "SourceRef");
      return Field(text_member(source_ref, "Entity"), text_member(*body, "Property"),
                   optional_text_member(source_ref, "Schema"), Json(key == "Column" ? 0 : 1));
    }
    if (const Json* body = find(field_dict, "Hierarchy")) {
      ParsedTableSource source = _parse_table_source(object_member(*body, "Expression"));
      return Field(std::move(source.entity), text_member(*body, "Hierarchy"), std::move(source.schema), Json(2),
                   std::nullopt, std::move(source.variation));
    }
    if (const Json* body = find(field_dict, "HierarchyLevel")) {
      const Json& inner = object_member(object_member(*body, "Expression"), "Hierarchy");
      ParsedTableSource source = _parse_table_source(object_member(inner, "Expression"));
      return Field(std::move(source.entity), text_member(*body, "Level"), std::move(source.schema), Json(2),
                   optional_text_member(inner, "Hierarchy"), std::move(source.variation));
    }
  }
  throw InvalidFieldReferenceError(core::py_literal(field_dict), std::string(kExpressionKinds));
}

std::string Field::repr() const {
  std::string text = "Field('" + entity + "." + property + "'";
  if (non_empty(schema)) text += ", schema='" + *schema + "'";
  return text + ")";
}

bool Field::operator==(const Field& other) const {
  return entity == other.entity && property == other.property && schema == other.schema;
}

}  // namespace ravok_object_model

std::size_t std::hash<ravok_object_model::Field>::operator()(const ravok_object_model::Field& field) const noexcept {
  std::size_t seed = std::hash<std::string>{}(field.entity);
  auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(std::hash<std::string>{}(field.property));
  mix(field.schema.has_value() ? std::hash<std::string>{}(*field.schema) : 0x51ed270b27b1f6a9ULL);
  return seed;
}
