#pragma once
// A reference to one field of the semantic model (column, measure, whole
// hierarchy or one hierarchy level of a table) and its three forms: the text
// "Table.Field", the model's field record, and the field expression of report
// JSON ("Column", "Measure", "Hierarchy", "HierarchyLevel").

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {

namespace model {
struct FieldInfo;
}

/// The field kind as report code gives it: absent, an integer (0 column,
/// 1 measure, 2 hierarchy) or a text ("Hierarchy", or digits).
using FieldKind = std::optional<Json>;

/// A plain, freely writable value; nothing is validated on construction.
class Field {
public:
  Field(std::string entity, std::string property, std::optional<std::string> schema = std::nullopt,
        FieldKind kind = std::nullopt, std::optional<std::string> hierarchy = std::nullopt,
        std::optional<Json> variation = std::nullopt);

  std::string entity;
  std::string property;
  /// "extension" marks a report extension measure.
  std::optional<std::string> schema;
  FieldKind kind;
  /// Present only for a level reference: the hierarchy, while `property` is the level.
  std::optional<std::string> hierarchy;
  /// {"Name", "Property"} of the automatic date hierarchy's variation source.
  std::optional<Json> variation;

  /// entity + "." + property.
  std::string full_name() const;
  /// The field expression of report JSON.
  Json to_dict() const;
  /// {"Entity"} plus "Schema" when the schema is non-empty; no "SourceRef" wrapper.
  Json to_source_ref() const;

  /// Splits at the first "."; InvalidFieldReferenceError without one.
  static Field from_string(std::string_view field_ref, std::optional<std::string> schema = std::nullopt,
                           FieldKind kind = std::nullopt);
  /// A whole-field reference of a resolved model field; KeyError for a field
  /// type other than "Column", "Measure" and "Hierarchy".
  static Field from_field_info(const model::FieldInfo& field_info);
  /// Reads "Column", "Measure", "Hierarchy" or "HierarchyLevel", the first one
  /// present; InvalidFieldReferenceError when none is.
  static Field from_dict(const Json& field_dict);

  /// The display text: the full name.
  std::string str() const { return full_name(); }
  /// Field('Sales.Revenue') or Field('Sales.Revenue', schema='extension').
  std::string repr() const;

  /// Entity, property and schema, exactly; kind, hierarchy and variation
  /// take no part.
  bool operator==(const Field& other) const;

  /// The table source of a hierarchy reference, with its variation wrapper.
  Json _table_source() const;
  /// "Hierarchy", or a kind whose integer form is 2; never fails.
  bool _is_hierarchy_kind() const;
};

/// The table source read back: entity, schema and variation.
struct ParsedTableSource {
  std::string entity;
  std::optional<std::string> schema;
  std::optional<Json> variation;
};

/// Reads a hierarchy's table source, through a "PropertyVariationSource"
/// wrapper; empty for anything else.
ParsedTableSource _parse_table_source(const Json& expr);

namespace detail {
/// The integer form of a value as the dynamic language's `int()` gives it:
/// integers as they are, floats truncated toward zero, booleans 1 and 0,
/// decimal texts parsed. ValueError for another text, TypeError for null and
/// containers.
std::int64_t int_value(const Json& value);
}  // namespace detail

}  // namespace ravok_object_model

template <>
struct std::hash<ravok_object_model::Field> {
  std::size_t operator()(const ravok_object_model::Field& field) const noexcept;
};
