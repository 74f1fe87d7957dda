#include "ravok_object_model/_visual/field_binding.hpp"

#include <algorithm>
#include <exception>
#include <memory>

#include "ravok_object_model/_visual/binding_store.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/catalog/data_roles.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::field_binding {

namespace {

using Code = ValidationCode;
using core::find;
using model::FieldInfo;

ValidationResult fail(Code code, std::string message, std::vector<std::string> suggestions = {}) {
  return ValidationResult::error(code, std::move(message), std::move(suggestions));
}

bool is_empty(const std::optional<std::string>& text) { return !text || text->empty(); }

/// The record a binding is built from, made fresh for each call.
struct NormalizedField {
  std::string entity;
  std::string property;
  std::optional<std::string> schema;
  std::optional<std::string> field_type;

  std::string ref() const { return entity + "." + property; }
  void default_to_column() {
    if (is_empty(field_type)) field_type = "Column";
  }
};

/// The attributes of a field-like input (a `Field` or another object).
std::optional<FieldLike> attributes_of(const FieldInput& field) {
  if (const auto* like = std::get_if<FieldLike>(&field)) return *like;
  if (const auto* f = std::get_if<Field>(&field)) {
    return FieldLike{.entity = f->entity,
                     .property = f->property,
                     .schema = f->schema,
                     .kind = f->kind.value_or(Json()),
                     .hierarchy = f->hierarchy};
  }
  return std::nullopt;
}

/// The input as text, when it is text.
std::optional<std::string> text_of(const FieldInput& field) {
  if (const auto* text = std::get_if<std::string>(&field)) return *text;
  if (const auto* json = std::get_if<Json>(&field); json != nullptr && json->is_string()) {
    return json->get<std::string>();
  }
  return std::nullopt;
}

std::variant<NormalizedField, ValidationResult> normalize_field(const FieldInput& field,
                                                                const std::optional<std::string>& field_type) {
  if (auto text = text_of(field)) {
    const auto dot = text->find('.');
    if (dot == std::string::npos) {
      return fail(Code::INVALID_FORMAT, "Invalid field format '" + *text + "'. Use 'Table.Field' format.");
    }
    return NormalizedField{text->substr(0, dot), text->substr(dot + 1), std::nullopt, field_type};
  }
  if (const auto* info = std::get_if<FieldInfo>(&field)) {
    return NormalizedField{info->table, info->name,
                           info->is_extension ? std::optional<std::string>("extension") : std::nullopt,
                           !is_empty(field_type) ? field_type : std::optional<std::string>(info->field_type)};
  }
  if (auto like = attributes_of(field)) return NormalizedField{like->entity, like->property, like->schema, field_type};
  return fail(Code::INVALID_FORMAT, "Invalid field type: " + core::py_type_name(std::get<Json>(field)) +
                                        ". Use str, Field, or FieldInfo.");
}

bool model_usable(const std::shared_ptr<SemanticModel>& model) {
  return model != nullptr && model->is_loaded();
}

std::optional<ValidationResult> apply_model_field_type(NormalizedField& field, const std::optional<FieldInfo>& resolved) {
  if (!resolved) {
    field.default_to_column();
    return std::nullopt;
  }
  if (resolved->field_type == "Hierarchy") {
    return fail(Code::FIELD_TYPE_MISMATCH,
                "'" + field.ref() + "' is a hierarchy. Append the '.Hierarchy' suffix to bind the whole hierarchy, or '" +
                    field.ref() + ".<Level>.Hierarchy' to bind a single level.");
  }
  if (!field.field_type) {
    field.field_type = resolved->field_type;
    return std::nullopt;
  }
  if (!resolved->field_type.empty() && resolved->field_type != *field.field_type) {
    return fail(Code::FIELD_TYPE_MISMATCH, "'" + field.ref() + "' is a " + resolved->field_type +
                                               " in the model, not a " + *field.field_type);
  }
  return std::nullopt;
}

/// Extension measures first, then the model. Fills `resolved` with the
/// model's record when the model checked the field.
std::optional<ValidationResult> validate_semantic_field(Visual& visual, NormalizedField& field, std::string_view role,
                                                        bool validate_model, bool require_model,
                                                        std::optional<FieldInfo>& resolved) {
  if (visual._is_extension_measure(field.entity, field.property)) {
    if (field.field_type == "Column" || field.field_type == "Hierarchy") {
      return fail(Code::FIELD_TYPE_MISMATCH,
                  "'" + field.ref() + "' is a report extension measure, not a " + *field.field_type);
    }
    field.field_type = "Measure";
    field.schema = "extension";
    return std::nullopt;
  }
  if (!validate_model) {
    field.default_to_column();
    return std::nullopt;
  }
  auto model = visual._get_semantic_model();
  if (require_model && !model_usable(model)) {
    return fail(Code::MODEL_NOT_LOADED, "Cannot verify '" + field.ref() +
                                            "': the semantic model is unavailable, so a field that does not exist "
                                            "would bind and then fail to render");
  }
  // A model without tables cannot tell a real field from a typo: the field
  // binds unverified, as without a model.
  if (model_usable(model) && model->size() > 0) {
    ValidationResult checked = model->validate_binding(visual.visual_type(), role, field.ref());
    if (!checked.valid) return checked;
    if (auto failure = apply_model_field_type(field, checked.field_info)) return failure;
    resolved = checked.field_info;
    return std::nullopt;
  }
  field.default_to_column();
  return std::nullopt;
}

std::variant<std::string, ValidationResult> validate_role_name(Visual& visual, std::string_view role, bool validate) {
  if (!validate) return binding_store::canonical_query_state_role(visual, role);
  auto [valid, text] = core::validate_role(visual.visual_type(), role, visual._get_report_path());
  if (!valid) return fail(Code::ROLE_NOT_SUPPORTED, text);
  return text;
}

const std::pair<std::string, int>* find_aggregation(std::string_view name) {
  const auto& ids = _aggregation_ids();
  auto found = std::find_if(ids.begin(), ids.end(), [&](const auto& item) { return item.first == name; });
  return found != ids.end() ? &*found : nullptr;
}

std::string aggregation_names() {
  std::vector<std::string> names;
  for (const auto& [name, id] : _aggregation_ids()) names.push_back(name);
  return core::join(names, ", ");
}

Json source_ref(const NormalizedField& field) {
  Json source = Json::object();
  if (!is_empty(field.schema)) source["Schema"] = *field.schema;
  source["Entity"] = field.entity;
  return source;
}

Json projection_entry(Json field, std::string query_ref, std::string native_query_ref) {
  Json entry = Json::object();
  entry["queryRef"] = std::move(query_ref);
  entry["field"] = std::move(field);
  entry["nativeQueryRef"] = std::move(native_query_ref);
  return entry;
}

Json build_raw_projection(const NormalizedField& field, const std::optional<std::string>& aggregation) {
  Json payload = Json::object();
  payload["Expression"] = Json{{"SourceRef", source_ref(field)}};
  payload["Property"] = field.property;
  if (field.field_type == "Measure") {
    return projection_entry(Json{{"Measure", std::move(payload)}}, field.ref(), field.property);
  }
  Json column = Json{{"Column", std::move(payload)}};
  if (is_empty(aggregation)) return projection_entry(std::move(column), field.ref(), field.property);
  Json wrapped = Json::object();
  wrapped["Expression"] = std::move(column);
  wrapped["Function"] = find_aggregation(*aggregation)->second;
  return projection_entry(Json{{"Aggregation", std::move(wrapped)}}, *aggregation + "(" + field.ref() + ")",
                          *aggregation + " of " + field.property);
}

Json build_projection(const NormalizedField& field, const std::optional<FieldInfo>& resolved,
                      const std::optional<std::string>& aggregation) {
  if (resolved && !aggregation) {
    return projection_entry(resolved->to_expression(), resolved->qualified_name(), resolved->name);
  }
  return build_raw_projection(field, aggregation);
}

FieldInfo field_info_from_normalized(const NormalizedField& field) {
  return FieldInfo{.name = field.property,
                   .table = field.entity,
                   .field_type = is_empty(field.field_type) ? "Column" : *field.field_type,
                   .is_extension = field.schema == "extension"};
}

/// The role's definition in the type's role table, matched exactly.
const Json* role_definition(const core::RoleMapRef& roles, std::string_view role) {
  return roles != nullptr ? find(*roles, role) : nullptr;
}

Json role_types(const Json& definition) {
  const Json* types = find(definition, "types");
  return types != nullptr ? *types : Json::array({"Column", "Measure"});
}

bool role_multiple(const Json& definition) {
  const Json* multiple = find(definition, "multiple");
  return multiple == nullptr || core::py_truthy(*multiple);
}

bool role_holds_field(const Visual& visual, std::string_view role) {
  for (const auto& [name, fields] : binding_store::get_bound_field_refs(visual)) {
    if (name == role) return !fields.empty();
  }
  return false;
}

std::vector<std::string> role_names(const Json& roles) {
  std::vector<std::string> names;
  if (roles.is_object()) {
    for (const auto& [name, definition] : roles.items()) names.push_back(name);
  }
  return names;
}

}  // namespace

const std::vector<std::pair<std::string, int>>& _aggregation_ids() {
  static const std::vector<std::pair<std::string, int>> ids{
      {"Sum", 0}, {"Avg", 1},          {"Count", 2},  {"Min", 3}, {"Max", 4},
      {"CountNonNull", 5}, {"Median", 6}, {"StdDev", 7}, {"Var", 8},
  };
  return ids;
}

ValidationResult bind_field(Visual& visual, const FieldInput& field, std::string_view role,
                            const BindFieldOptions& options) {
  if (auto result = _bind_explicit_hierarchy(visual, field, role, options.validate, options.validate_model,
                                             options.validate_relationships)) {
    return *result;
  }
  if (auto hierarchy = coerce_hierarchy_binding(field)) {
    return bind_hierarchy_levels(visual, *hierarchy, role, options.validate, options.validate_model,
                                 options.validate_relationships);
  }
  auto normalized = normalize_field(field, options.field_type);
  if (auto* failure = std::get_if<ValidationResult>(&normalized)) return *failure;
  NormalizedField& record = std::get<NormalizedField>(normalized);

  std::optional<FieldInfo> resolved;
  if (auto failure =
          validate_semantic_field(visual, record, role, options.validate_model, options.require_model, resolved)) {
    return *failure;
  }
  auto role_name = validate_role_name(visual, role, options.validate);
  if (auto* failure = std::get_if<ValidationResult>(&role_name)) return *failure;
  const std::string& target_role = std::get<std::string>(role_name);

  if (record.field_type == "Column") {
    if (auto failure =
            validate_column_relationships(visual, record.entity, options.validate_model, options.validate_relationships)) {
      return *failure;
    }
  }
  // An aggregation name Desktop does not know would otherwise be written as
  // Sum; refuse it while nothing is written yet.
  if (record.field_type != "Measure" && !is_empty(options.aggregation) && find_aggregation(*options.aggregation) == nullptr) {
    return fail(Code::INVALID_FORMAT, "Unknown aggregation '" + *options.aggregation + "'. Valid aggregations: " +
                                          aggregation_names());
  }
  binding_store::append_projection(visual, target_role, build_projection(record, resolved, options.aggregation));
  return ValidationResult::success(resolved ? *resolved : field_info_from_normalized(record),
                                   "Bound " + record.ref() + " to " + target_role);
}

// ---- hierarchies -------------------------------------------------------------------------

std::optional<ValidationResult> _bind_explicit_hierarchy(Visual& visual, const FieldInput& field,
                                                         std::string_view role, bool validate, bool validate_model,
                                                         bool validate_relationships) {
  auto text = text_of(field);
  if (!text || !core::ends_with(*text, ".Hierarchy")) return std::nullopt;
  auto model = visual._get_semantic_model();
  if (!model_usable(model)) {
    return fail(Code::MODEL_NOT_LOADED, "Cannot resolve hierarchy '" + *text + "' without a loaded semantic model.");
  }
  ValidationResult resolved = model->resolve_field(*text);
  if (!resolved.valid || !resolved.field_info) return resolved;
  return bind_hierarchy_levels(visual, *resolved.field_info, role, validate, validate_model, validate_relationships);
}

bool _is_whole_hierarchy_kind(const Json& kind) { return Field("", "", std::nullopt, kind)._is_hierarchy_kind(); }

std::optional<FieldInfo> coerce_hierarchy_binding(const FieldInput& field) {
  if (const auto* info = std::get_if<FieldInfo>(&field)) {
    return info->field_type == "Hierarchy" ? std::optional<FieldInfo>(*info) : std::nullopt;
  }
  const auto like = attributes_of(field);
  if (!like) return std::nullopt;
  if (!is_empty(like->hierarchy) && !like->entity.empty()) {
    return FieldInfo{.name = *like->hierarchy, .table = like->entity, .field_type = "Hierarchy", .level = like->property};
  }
  if (_is_whole_hierarchy_kind(like->kind) && !like->entity.empty()) {
    return FieldInfo{.name = like->property, .table = like->entity, .field_type = "Hierarchy"};
  }
  return std::nullopt;
}

ValidationResult bind_hierarchy_levels(Visual& visual, const FieldInfo& hierarchy, std::string_view role, bool validate,
                                       bool validate_model, bool validate_relationships) {
  FieldInfo record = hierarchy;
  if (validate_model) {
    auto model = visual._get_semantic_model();
    if (model_usable(model)) {
      std::string ref = record.table + "." + record.name;
      if (record.level) ref += "." + *record.level;
      ValidationResult checked = model->validate_binding(visual.visual_type(), role, ref + ".Hierarchy");
      if (!checked.valid) return checked;
      if (checked.field_info) record = *checked.field_info;
    }
  }

  std::string target_role;
  if (!validate) {
    target_role = binding_store::canonical_query_state_role(visual, role);
  } else {
    const auto report_path = visual._get_report_path();
    auto [valid, text] = core::validate_role(visual.visual_type(), role, report_path);
    if (!valid) return fail(Code::ROLE_NOT_SUPPORTED, text);
    target_role = text;
    if (const Json* definition = role_definition(core::get_data_roles(visual.visual_type(), report_path), text)) {
      const Json types = role_types(*definition);
      auto accepts = [&types](std::string_view name) {
        return types.is_array() && std::any_of(types.begin(), types.end(), [&](const Json& t) { return t == name; });
      };
      if (!accepts("Column") && !accepts("Hierarchy")) {
        return fail(Code::ROLE_TYPE_MISMATCH, "Role '" + text + "' requires " + core::py_literal(types) + ", but '" +
                                                  record.name + "' is a Hierarchy");
      }
    }
  }

  std::vector<FieldInfo> levels;
  if (record.level) {
    levels.push_back(record);
  } else {
    levels = record.hierarchy_level_field_infos();
  }
  if (levels.empty()) {
    return fail(Code::FIELD_NOT_FOUND, "Hierarchy '" + record.qualified_name() +
                                           "' has no levels to bind. Ensure the semantic model is loaded so its "
                                           "levels are known.");
  }
  if (auto failure = validate_column_relationships(visual, record.table, validate_model, validate_relationships)) {
    return *failure;
  }
  std::vector<Json> entries;
  for (const FieldInfo& level : levels) {
    const std::string& level_name = *level.level;
    entries.push_back(Json::object());
    Json& entry = entries.back();
    entry["field"] = level.hierarchy_level_expression(level_name);
    entry["queryRef"] = level.table + "." + level.name + "." + level_name;
    entry["nativeQueryRef"] = level.name + " " + level_name;
  }
  binding_store::append_unique_projections(visual, target_role, entries);
  std::string label = record.name;
  if (record.level) label += "." + *record.level;
  return ValidationResult::success(record, "Bound hierarchy " + record.table + "." + label + " to " + target_role);
}

// ---- relationships --------------------------------------------------------------------------

std::optional<ValidationResult> validate_column_relationships(Visual& visual, const std::optional<std::string>& entity,
                                                              bool validate_model, bool validate_relationships) {
  if (!validate_relationships || !validate_model) return std::nullopt;
  if (is_empty(entity)) return fail(Code::INVALID_FORMAT, "Could not extract table name from field");
  auto model = visual._get_semantic_model();
  if (!model_usable(model) || model->relationship_graph() == nullptr) return std::nullopt;
  const auto [column_tables, measure_tables] = binding_store::get_bound_fields_by_type(visual);
  if (column_tables.empty() || column_tables.count(*entity) > 0) return std::nullopt;
  for (const std::string& existing : column_tables) {
    if (auto failure = _relationship_error(*model, existing, *entity, !measure_tables.empty())) return failure;
  }
  return std::nullopt;
}

std::optional<ValidationResult> _relationship_error(SemanticModel& model, const std::string& existing_table,
                                                    const std::string& entity, bool has_measures) {
  const auto [active, inactive] = model.check_relationship_status(existing_table, entity);
  if (active || (inactive && has_measures)) return std::nullopt;
  if (inactive) {
    return fail(Code::INACTIVE_RELATIONSHIP,
                "No active relationship between '" + entity + "' and '" + existing_table +
                    "' (inactive path exists). Power BI will fail unless DAX uses USERELATIONSHIP.",
                {"Activate the relationship between " + entity + " and " + existing_table,
                 "Use validate_relationships=False to skip this check"});
  }
  return fail(Code::NO_RELATIONSHIP_PATH,
              "No relationship path between '" + entity + "' and '" + existing_table +
                  "'. Power BI will show a relationship error.",
              {"Add relationship between " + entity + " and " + existing_table,
               "Use validate_relationships=False to skip this check"});
}

// ---- suitability ------------------------------------------------------------------------------

std::optional<std::string> _attribute_field_type(const FieldInput& field) {
  if (const auto* info = std::get_if<FieldInfo>(&field)) return info->field_type;
  const auto like = attributes_of(field);
  if (!like) return std::nullopt;
  if (like->field_type) {
    if (like->field_type->is_null()) return std::nullopt;
    return like->field_type->is_string() ? like->field_type->get<std::string>() : core::py_str(*like->field_type);
  }
  if (like->schema == "extension") return "Measure";
  if (core::py_is_number(like->kind) && core::py_number_value(like->kind) == 1) return "Measure";
  return std::nullopt;
}

std::string _string_field_type(Visual& visual, std::string_view field) {
  if (const auto dot = field.find('.'); dot != std::string_view::npos) {
    if (visual._is_extension_measure(field.substr(0, dot), field.substr(dot + 1))) return "Measure";
  }
  try {
    auto model = visual._get_semantic_model();
    if (model != nullptr && model->size() > 0) {
      ValidationResult resolved = model->resolve_field(field);
      if (resolved.valid && resolved.field_info) return resolved.field_info->field_type;
    }
  } catch (const std::exception&) {
    // A model that cannot answer leaves the field typed as a column.
  }
  return "Column";
}

std::string infer_field_type(Visual& visual, const FieldInput& field) {
  if (auto attribute = _attribute_field_type(field)) return *attribute;
  if (auto text = text_of(field)) return _string_field_type(visual, *text);
  return "Column";
}

std::pair<bool, std::string> can_bind(Visual& visual, const FieldInput& field, std::string_view role) {
  const std::string& type = visual.visual_type();
  const auto report_path = visual._get_report_path();
  const auto roles = core::get_data_roles(type, report_path);
  if (roles->empty()) {
    if (core::has_declared_role_contract(type, report_path)) {
      return {false, "Visual '" + type + "' does not accept data roles"};
    }
    return {true, "Unknown visual type '" + type + "'"};
  }
  const std::string normalized = core::normalize_role_name(role, type);
  const auto definition = core::get_role_definition(type, role, report_path);
  if (definition == nullptr) {
    return {false, "Role '" + std::string(role) + "' not found for " + type + ". Available: " +
                       core::join(role_names(*roles), ", ")};
  }
  auto [compatible, reason] =
      core::check_field_type_compatible(type, role, infer_field_type(visual, field), report_path);
  if (!compatible) return {false, reason};
  if (role_multiple(*definition)) return {true, "OK"};
  if (role_holds_field(visual, normalized)) {
    return {false, "Role '" + std::string(role) + "' already has a field bound (multiple=False)"};
  }
  return {true, "OK"};
}

std::vector<std::string> get_valid_roles_for(Visual& visual, const FieldInput& field) {
  const std::string binding_type = infer_field_type(visual, field);
  const std::string& type = visual.visual_type();
  const auto report_path = visual._get_report_path();
  std::vector<std::string> valid;
  const auto roles = core::get_data_roles(type, report_path);
  if (!roles->is_object()) return valid;
  for (const auto& [name, definition] : roles->items()) {
    if (!core::check_field_type_compatible(type, name, binding_type, report_path).first) continue;
    if (!role_multiple(definition) && role_holds_field(visual, core::normalize_role_name(name, type))) continue;
    valid.push_back(name);
  }
  return valid;
}

std::vector<Json> get_required_roles(Visual& visual) {
  std::vector<Json> required;
  const auto roles = core::get_data_roles(visual.visual_type(), visual._get_report_path());
  if (!roles->is_object()) return required;
  for (const auto& [name, definition] : roles->items()) {
    const Json* flag = find(definition, "required");
    if (flag == nullptr || !core::py_truthy(*flag)) continue;
    Json entry = Json::object();
    entry["name"] = name;
    entry["types"] = role_types(definition);
    const Json* multiple = find(definition, "multiple");
    entry["multiple"] = multiple != nullptr ? *multiple : Json(true);
    entry["is_bound"] = role_holds_field(visual, name);
    required.push_back(std::move(entry));
  }
  return required;
}

}  // namespace ravok_object_model::_visual::field_binding
