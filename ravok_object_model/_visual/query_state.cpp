#include "ravok_object_model/_visual/query_state.hpp"

#include <functional>
#include <optional>

#include "ravok_object_model/_visual/binding_store.hpp"
#include "ravok_object_model/model/field_references.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::query_state {

namespace {

using binding_store::_query_state;
using binding_store::_stored_query_state;
using core::find;

const Json& object_member(const Json& parent, std::string_view key) {
  const Json* found = find(parent, key);
  return found != nullptr && found->is_object() ? *found : core::empty_json_object();
}

/// "Entity" when truthy, else "Source", else null.
Json entity_of(const Json& source_ref) {
  const Json* entity = find(source_ref, "Entity");
  if (entity != nullptr && core::py_truthy(*entity)) return *entity;
  const Json* source = find(source_ref, "Source");
  return source != nullptr ? *source : Json();
}

std::optional<std::string> text_or_none(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

/// The NativeVisualCalculation object of a projection, or nullptr.
Json* calculation_of(Json& projection) {
  Json* field = find(projection, "field");
  if (field == nullptr || !field->is_object()) return nullptr;
  Json* calc = find(*field, "NativeVisualCalculation");
  return calc != nullptr && calc->is_object() ? calc : nullptr;
}

bool member_equals(const Json& obj, std::string_view key, std::string_view text) {
  const Json* found = find(obj, key);
  return found != nullptr && found->is_string() && *found == text;
}

/// Calls `visit` with every projection of every role object, in order.
void for_each_projection(Visual& visual, const std::function<void(Json&)>& visit) {
  Json* qs = _stored_query_state(visual);
  if (qs == nullptr || !qs->is_object()) return;
  for (auto& [role, entry] : qs->items()) {
    if (!entry.is_object()) continue;
    Json* projections = find(entry, "projections");
    if (projections == nullptr || !projections->is_array()) continue;
    for (Json& projection : *projections) visit(projection);
  }
}

/// Keeps the projections for which `keep` holds, role by role; a role left
/// without projections is deleted. Returns how many were dropped.
int drop_projections(Visual& visual, const std::function<bool(const Json&)>& keep) {
  Json* qs = _stored_query_state(visual);
  if (qs == nullptr || !qs->is_object()) return 0;
  std::vector<std::string> keys;
  for (const auto& [role, entry] : qs->items()) keys.push_back(role);
  int dropped = 0;
  for (const std::string& role : keys) {
    Json& entry = *find(*qs, role);
    if (!entry.is_object()) continue;
    const Json* projections = find(entry, "projections");
    if (projections == nullptr || !projections->is_array()) continue;
    Json kept = Json::array();
    for (const Json& projection : *projections) {
      if (keep(projection)) kept.push_back(projection);
    }
    if (kept.size() == projections->size()) continue;
    dropped += static_cast<int>(projections->size() - kept.size());
    visual._capture_original_state_if_needed();
    if (kept.empty()) {
      qs->erase(role);
    } else {
      entry["projections"] = std::move(kept);
    }
  }
  return dropped;
}

}  // namespace

// ---- sorts -----------------------------------------------------------------------------

std::tuple<std::string, Json, Json, std::optional<std::string>> _sort_field_view(const Json& field_data) {
  for (std::string_view kind : {"Column", "Measure"}) {
    const Json* payload = find(field_data, kind);
    if (payload == nullptr || !payload->is_object()) continue;
    const Json& source = object_member(object_member(*payload, "Expression"), "SourceRef");
    const Json* property = find(*payload, "Property");
    return {std::string(kind), entity_of(source), property != nullptr ? *property : Json(), std::nullopt};
  }
  const Json* level = find(field_data, "HierarchyLevel");
  if (level != nullptr && level->is_object()) {
    const Json& hierarchy = object_member(object_member(*level, "Expression"), "Hierarchy");
    const Json& source = object_member(object_member(hierarchy, "Expression"), "SourceRef");
    const Json* name = find(*level, "Level");
    return {"HierarchyLevel", entity_of(source), name != nullptr ? *name : Json(), std::nullopt};
  }
  const std::string raw =
      core::dumps_json(field_data, {.indent = std::nullopt, .ensure_ascii = true, .sort_keys = true});
  return {"Unknown", Json(), Json(), raw};
}

std::vector<VisualSort> list_sorts(const Visual& visual) {
  std::vector<VisualSort> sorts;
  const Json* definition = core::find_path(visual._data(), {"visual", "query", "sortDefinition"});
  if (definition == nullptr) return sorts;
  if (!definition->is_object()) return sorts;
  const Json* items = find(*definition, "sort");
  if (items == nullptr || !items->is_array()) return sorts;
  for (const Json& item : *items) {
    if (!item.is_object()) continue;
    auto [field_type, entity, property, raw] = _sort_field_view(object_member(item, "field"));
    const Json* direction = find(item, "direction");
    std::string direction_text = "Ascending";
    if (direction != nullptr) {
      direction_text = direction->is_string() ? direction->get<std::string>()
                                              : core::dumps_json(*direction, {.indent = std::nullopt});
    }
    sorts.push_back(VisualSort{.direction = std::move(direction_text),
                               .field_type = std::move(field_type),
                               .entity = text_or_none(entity),
                               .property = text_or_none(property),
                               .raw_field_json = std::move(raw)});
  }
  return sorts;
}

void clear_sorting(Visual& visual) {
  Json* query = const_cast<Json*>(core::find_path(visual._data(), {"visual", "query"}));
  if (query == nullptr || !query->is_object() || !query->contains("sortDefinition")) return;
  visual._capture_original_state_if_needed();
  visual._record_change("sortDefinition", (*query)["sortDefinition"], Json(nullptr));
  query->erase("sortDefinition");
  visual.mark_dirty("sortDefinition");
}

void restore_sort_definition(Visual& visual, const Json& definition) {
  if (definition.is_null()) {
    Json* query = const_cast<Json*>(core::find_path(visual._data(), {"visual", "query"}));
    if (query != nullptr && query->is_object()) query->erase("sortDefinition");
  } else {
    core::ensure_object(core::ensure_object(visual._data(), "visual"), "query")["sortDefinition"] = definition;
  }
  visual.mark_dirty("sortDefinition");
}

bool set_sort(Visual& visual, std::string_view field_ref, std::string_view direction) {
  visual._capture_original_state_if_needed();
  Json& query = core::ensure_object(core::ensure_object(visual._data(), "visual"), "query");
  const Json& qs = core::ensure_object(query, "queryState");
  Json candidate;
  bool found = false;
  for (const auto& [role, entry] : qs.items()) {
    const Json* projections = find(entry, "projections");
    if (projections == nullptr || !projections->is_array()) continue;
    for (const Json& projection : *projections) {
      if (!model::projection_matches_field_ref(projection, field_ref)) continue;
      const Json* field = find(projection, "field");
      candidate = field != nullptr ? *field : Json();
      break;
    }
    if (core::py_truthy(candidate)) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  Json item = Json::object();
  item["field"] = std::move(candidate);
  item["direction"] = std::string(direction);
  Json definition = Json::object();
  definition["sort"] = Json::array({std::move(item)});
  definition["isDefaultSort"] = true;
  const Json* before = find(query, "sortDefinition");
  visual._record_change("sortDefinition", before != nullptr ? *before : Json(nullptr), definition);
  query["sortDefinition"] = std::move(definition);
  visual.mark_dirty("sortDefinition");
  return true;
}

// ---- visual calculations ------------------------------------------------------------------

void add_visual_calculation(Visual& visual, std::string_view role, std::string_view name,
                            std::string_view expression, std::string_view language) {
  const std::string validated = binding_store::validate_query_state_role_for_mutation(visual, role);
  binding_store::with_query_undo(visual, [&] {
    visual._capture_original_state_if_needed();
    Json& query = core::ensure_object(core::ensure_object(visual._data(), "visual"), "query");
    Json& qs = core::ensure_object(query, "queryState");
    const std::string key = binding_store::resolve_query_state_role(visual, validated, &qs, {.migrate_legacy = true});
    if (!qs.contains(key)) qs[key] = Json{{"projections", Json::array()}};
    Json* projections = find(*find(qs, key), "projections");
    if (projections == nullptr) throw core::KeyError("'projections'");
    if (!projections->is_array()) {
      throw core::TypeError("Projections of query-state role '" + key + "' are not a list");
    }
    Json calculation = Json::object();
    calculation["Language"] = std::string(language);
    calculation["Expression"] = std::string(expression);
    calculation["Name"] = std::string(name);
    Json projection = Json::object();
    projection["field"] = Json{{"NativeVisualCalculation", std::move(calculation)}};
    projection["queryRef"] = "select";
    projection["nativeQueryRef"] = std::string(name);
    projections->push_back(std::move(projection));
    visual.mark_dirty("queryState");
  });
}

std::vector<Json> list_visual_calculations(const Visual& visual, bool include_raw) {
  std::vector<Json> records;
  const Json& qs = _query_state(visual);
  if (!qs.is_object()) return records;
  for (const auto& [role, entry] : qs.items()) {
    if (!entry.is_object()) continue;
    const Json* projections = find(entry, "projections");
    if (projections == nullptr || !projections->is_array()) continue;
    for (const Json& projection : *projections) {
      const Json& calc = object_member(object_member(projection, "field"), "NativeVisualCalculation");
      const Json* stored = core::find_path(projection, {"field", "NativeVisualCalculation"});
      if (stored == nullptr || !stored->is_object()) continue;
      auto value_or_empty = [](const Json& parent, std::string_view key) {
        const Json* found = find(parent, key);
        return found != nullptr ? *found : Json("");
      };
      Json record = Json::object();
      record["role"] = role;
      record["name"] = value_or_empty(calc, "Name");
      record["expression"] = value_or_empty(calc, "Expression");
      record["language"] = value_or_empty(calc, "Language");
      record["query_ref"] = value_or_empty(projection, "queryRef");
      record["native_query_ref"] = value_or_empty(projection, "nativeQueryRef");
      if (include_raw) record["raw"] = projection;
      records.push_back(std::move(record));
    }
  }
  return records;
}

int update_visual_calculation(Visual& visual, std::string_view name, std::string_view expression,
                              std::string_view language) {
  int count = 0;
  binding_store::with_query_undo(visual, [&] {
    for_each_projection(visual, [&](Json& projection) {
      Json* calc = calculation_of(projection);
      if (calc == nullptr || !member_equals(*calc, "Name", name)) return;
      if (member_equals(*calc, "Expression", expression) && member_equals(*calc, "Language", language)) return;
      visual._capture_original_state_if_needed();
      (*calc)["Expression"] = std::string(expression);
      (*calc)["Language"] = std::string(language);
      ++count;
    });
  });
  if (count > 0) visual.mark_dirty("queryState");
  return count;
}

int rename_visual_calculation(Visual& visual, std::string_view old_name, std::string_view new_name) {
  int count = 0;
  binding_store::with_query_undo(visual, [&] {
    for_each_projection(visual, [&](Json& projection) {
      Json* calc = calculation_of(projection);
      if (calc == nullptr || !member_equals(*calc, "Name", old_name)) return;
      if (old_name == new_name && member_equals(projection, "nativeQueryRef", new_name)) return;
      visual._capture_original_state_if_needed();
      (*calc)["Name"] = std::string(new_name);
      projection["nativeQueryRef"] = std::string(new_name);
      ++count;
    });
  });
  if (count > 0) visual.mark_dirty("queryState");
  return count;
}

bool remove_visual_calculation(Visual& visual, std::string_view name) {
  int dropped = 0;
  binding_store::with_query_undo(visual, [&] {
    dropped = drop_projections(visual, [name](const Json& projection) {
      const Json& calc = object_member(object_member(projection, "field"), "NativeVisualCalculation");
      return !member_equals(calc, "Name", name);
    });
  });
  if (dropped > 0) visual.mark_dirty("queryState");
  return dropped > 0;
}

int clear_visual_calculations(Visual& visual) {
  int dropped = 0;
  binding_store::with_query_undo(visual, [&] {
    dropped = drop_projections(visual, [](const Json& projection) {
      return find(object_member(projection, "field"), "NativeVisualCalculation") == nullptr;
    });
  });
  if (dropped > 0) visual.mark_dirty("queryState");
  return dropped;
}

}  // namespace ravok_object_model::_visual::query_state
