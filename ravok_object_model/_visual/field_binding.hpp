#pragma once
// Validated binding of fields to a visual's data roles: one column or measure
// (checked against the report's extension measures, the semantic model, the
// type's data roles and the relationships of the tables already bound), a
// whole hierarchy or one of its levels, and the questions that go with it:
// can a field be bound to a role, which roles can take it, which roles the
// type requires. A refused binding is a failed `ValidationResult`; nothing
// here raises for it, and nothing is written before every check has passed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/field_validation.hpp"
#include "ravok_object_model/model/catalog.hpp"

namespace ravok_object_model {
class Visual;
class SemanticModel;
}

namespace ravok_object_model::_visual::field_binding {

/// What binding reads of any other field-like object (anything that carries
/// a table and a name): its attributes, each absent unless set. A `Field`
/// reads as one of these without a `field_type`.
struct FieldLike {
  std::string entity;
  std::string property;
  std::optional<std::string> schema{};
  /// 0 or "Column", 1 or "Measure", 2 or "Hierarchy"; null when absent.
  Json kind = nullptr;
  /// The hierarchy of a hierarchy-level reference.
  std::optional<std::string> hierarchy{};
  /// Set only for objects that carry a `field_type` attribute (its value,
  /// null included).
  std::optional<Json> field_type{};
};

/// A field as callers give it: "Table.Field" text, a model field record, a
/// `Field`, another field-like object, or any other JSON value (refused as a
/// wrong type; a JSON string counts as text).
using FieldInput = std::variant<std::string, model::FieldInfo, Field, FieldLike, Json>;

/// Aggregation name -> the "Function" number Desktop writes.
const std::vector<std::pair<std::string, int>>& _aggregation_ids();

struct BindFieldOptions {
  /// A key of `_aggregation_ids()` (exact case), for a column.
  std::optional<std::string> aggregation{};
  /// "Column" or "Measure"; absent lets the model decide (Column without one).
  std::optional<std::string> field_type{};
  bool validate = true;
  bool validate_model = true;
  bool require_model = false;
  bool validate_relationships = true;
};

/// Binds one field to a role, or explains why not.
ValidationResult bind_field(Visual& visual, const FieldInput& field, std::string_view role,
                            const BindFieldOptions& options = {});

// ---- hierarchies -------------------------------------------------------------------------

/// Answers only for text ending in ".Hierarchy": resolved through the loaded
/// model and bound level by level.
std::optional<ValidationResult> _bind_explicit_hierarchy(Visual& visual, const FieldInput& field,
                                                         std::string_view role, bool validate, bool validate_model,
                                                         bool validate_relationships);
/// The hierarchy record an input names (a hierarchy `FieldInfo`, a level
/// given by entity and hierarchy, an entity of hierarchy kind), else nullopt.
std::optional<model::FieldInfo> coerce_hierarchy_binding(const FieldInput& field);
bool _is_whole_hierarchy_kind(const Json& kind);
/// Appends one projection per level (duplicates skipped) after the model,
/// role and relationship checks.
ValidationResult bind_hierarchy_levels(Visual& visual, const model::FieldInfo& hierarchy, std::string_view role,
                                       bool validate = true, bool validate_model = true,
                                       bool validate_relationships = true);

// ---- relationships --------------------------------------------------------------------------

/// A failure when `entity` cannot be joined with a table the visual already
/// shows as a column; nullopt when the binding may go ahead or no model can tell.
std::optional<ValidationResult> validate_column_relationships(Visual& visual, const std::optional<std::string>& entity,
                                                              bool validate_model, bool validate_relationships);
std::optional<ValidationResult> _relationship_error(SemanticModel& model, const std::string& existing_table,
                                                    const std::string& entity, bool has_measures);

// ---- suitability ------------------------------------------------------------------------------

/// (can bind, reason); the reason is "OK" on success.
std::pair<bool, std::string> can_bind(Visual& visual, const FieldInput& field, std::string_view role = "Values");
std::vector<std::string> get_valid_roles_for(Visual& visual, const FieldInput& field);
/// {"name", "types", "multiple", "is_bound"} per required role, in role order.
std::vector<Json> get_required_roles(Visual& visual);
/// "Column", "Measure" or "Hierarchy" (or a field-like object's own type).
std::string infer_field_type(Visual& visual, const FieldInput& field);
/// The type an input's attributes give: its `field_type` when it has one
/// (nullopt when that is null, and the later tests are skipped), else
/// "Measure" for an extension schema or kind 1; nullopt otherwise.
std::optional<std::string> _attribute_field_type(const FieldInput& field);
std::string _string_field_type(Visual& visual, std::string_view field);

}  // namespace ravok_object_model::_visual::field_binding
