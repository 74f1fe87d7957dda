#include "ravok_object_model/_visual/field_ref_seam.hpp"

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::_visual::field_ref_seam {

namespace {

using core::find;

const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

/// The member as an object, or an empty object.
const Json& obj(const Json& parent, std::string_view key) {
  const Json* found = find(parent, key);
  return found != nullptr && found->is_object() ? *found : empty_object();
}

std::string text(const Json& parent, std::string_view key) {
  const Json* found = find(parent, key);
  return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

const Json* object_or_null(const Json* value) noexcept {
  return value != nullptr && value->is_object() ? value : nullptr;
}

/// The hierarchy expression of a "HierarchyLevel" or "Hierarchy" field.
const Json* hierarchy_expression(const Json& field) noexcept {
  if (const Json* level = object_or_null(find(field, "HierarchyLevel"))) {
    const Json* expr = object_or_null(find(*level, "Expression"));
    return expr != nullptr ? object_or_null(find(*expr, "Hierarchy")) : nullptr;
  }
  return object_or_null(find(field, "Hierarchy"));
}

std::string joined(const std::string& table, const std::string& name) {
  return table.empty() ? name : table + "." + name;
}

}  // namespace

const Json* resolve_table_source_ref(const Json& expr) noexcept {
  const Json* current = &expr;
  while (current->is_object()) {
    if (const Json* source = object_or_null(find(*current, "SourceRef"))) return source;
    const Json* wrapper = object_or_null(find(*current, "PropertyVariationSource"));
    if (wrapper == nullptr) return nullptr;
    const Json* inner = find(*wrapper, "Expression");
    if (inner == nullptr) return nullptr;
    current = inner;
  }
  return nullptr;
}

const Json* field_source_ref(const Json& field) noexcept {
  if (!field.is_object()) return nullptr;
  if (find(field, "HierarchyLevel") != nullptr || find(field, "Hierarchy") != nullptr) {
    const Json* hierarchy = hierarchy_expression(field);
    if (hierarchy == nullptr) return nullptr;
    const Json* expr = find(*hierarchy, "Expression");
    return expr != nullptr ? resolve_table_source_ref(*expr) : nullptr;
  }
  const Json* path_end = nullptr;
  if (find(field, "Column") != nullptr) {
    path_end = core::find_path(field, {"Column", "Expression", "SourceRef"});
  } else if (find(field, "Measure") != nullptr) {
    path_end = core::find_path(field, {"Measure", "Expression", "SourceRef"});
  } else if (find(field, "Aggregation") != nullptr) {
    path_end = core::find_path(field, {"Aggregation", "Expression", "Column", "Expression", "SourceRef"});
  }
  return object_or_null(path_end);
}

std::string canonical_field_ref(const Json& field) {
  if (!field.is_object()) return {};
  if (find(field, "Aggregation") != nullptr) {
    const Json& column = obj(obj(obj(field, "Aggregation"), "Expression"), "Column");
    const std::string table = text(obj(obj(column, "Expression"), "SourceRef"), "Entity");
    return joined(table, text(column, "Property"));
  }
  if (find(field, "HierarchyLevel") != nullptr || find(field, "Hierarchy") != nullptr) {
    const Json* hierarchy = hierarchy_expression(field);
    const Json& h = hierarchy != nullptr ? *hierarchy : empty_object();
    const Json* expr = find(h, "Expression");
    const Json* source = expr != nullptr ? resolve_table_source_ref(*expr) : nullptr;
    const std::string table = source != nullptr ? text(*source, "Entity") : std::string();
    const std::string name = text(h, "Hierarchy");
    if (find(field, "HierarchyLevel") != nullptr) {
      const std::string level = text(obj(field, "HierarchyLevel"), "Level");
      if (!table.empty() && !name.empty() && !level.empty()) return table + "." + name + "." + level + ".Hierarchy";
      return level;
    }
    if (!table.empty() && !name.empty()) return table + "." + name + ".Hierarchy";
    return name;
  }
  for (std::string_view kind : {"Column", "Measure"}) {
    if (find(field, kind) == nullptr) continue;
    const Json& payload = obj(field, kind);
    return joined(text(obj(obj(payload, "Expression"), "SourceRef"), "Entity"), text(payload, "Property"));
  }
  if (find(field, "NativeVisualCalculation") != nullptr) return text(obj(field, "NativeVisualCalculation"), "Name");
  return {};
}

bool projection_matches_field_ref(const Json& projection, std::string_view field_ref) {
  const std::string wanted = core::casefold(field_ref);
  const Json* query_ref = find(projection, "queryRef");
  if (query_ref != nullptr && query_ref->is_string() && core::casefold(query_ref->get<std::string>()) == wanted) {
    return true;
  }
  const Json* field = find(projection, "field");
  if (field == nullptr || !field->is_object()) return false;
  const std::string ref = canonical_field_ref(*field);
  return !ref.empty() && core::casefold(ref) == wanted;
}

}  // namespace ravok_object_model::_visual::field_ref_seam
