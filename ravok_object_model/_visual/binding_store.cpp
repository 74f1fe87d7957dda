#include "ravok_object_model/_visual/binding_store.hpp"

#include <algorithm>

#include "ravok_object_model/model/field_references.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/catalog/data_roles.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::binding_store {

namespace {

using core::find;
using core::find_path;
namespace refs = model;

std::string projections_path(std::string_view role) { return "queryState." + std::string(role) + ".projections"; }

std::optional<std::string> string_at(const Json* value) {
  if (value != nullptr && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

/// The role entry's projections for reading: an empty list when the entry
/// is no object or holds no list.
const Json& projections_of(const Json& entry) {
  const Json* projections = find(entry, "projections");
  return projections != nullptr && projections->is_array() ? *projections : core::empty_json_array();
}

/// The role entry under `role`, stored as `fresh` when missing.
Json& role_entry_for_write(Json& query_state, const std::string& role, const Json& fresh) {
  Json* entry = find(query_state, role);
  if (entry == nullptr) {
    query_state[role] = fresh;
    entry = find(query_state, role);
  }
  if (!entry->is_object()) {
    throw core::TypeError("Query-state role '" + role + "' is not an object, got " + core::py_type_name(*entry));
  }
  return *entry;
}

/// The entry's "projections" list, created empty when missing.
Json& projections_for_write(Json& entry, const std::string& role) {
  Json* projections = find(entry, "projections");
  if (projections == nullptr) {
    entry["projections"] = Json::array();
    projections = find(entry, "projections");
  }
  if (!projections->is_array()) {
    throw core::TypeError("Projections of query-state role '" + role + "' are not a list, got " +
                          core::py_type_name(*projections));
  }
  return *projections;
}

Json new_role_entry() { return Json{{"projections", Json::array()}}; }

/// Starts the list change of one role's projections; the getter looks the
/// list up afresh, since edits may move the entry.
std::function<void()> start_projection_record(Visual& visual, const std::string& role) {
  return visual._record_list_change(projections_path(role), [&visual, role]() -> Json {
    const Json* qs = _stored_query_state(visual);
    const Json* entry = qs != nullptr ? find(*qs, role) : nullptr;
    const Json* projections = entry != nullptr ? find(*entry, "projections") : nullptr;
    return projections != nullptr ? *projections : Json::array();
  });
}

Json current_query(const Visual& visual) {
  const Json* query = core::find_path(visual._data(), {"visual", "query"});
  return query != nullptr ? *query : Json(nullptr);
}

void record_query_change(Visual& visual, const Json& before) {
  Json after = current_query(visual);
  if (!core::json_equal(before, after)) visual._record_change("query", before, after);
}

/// Records an edit of one role's projections: as that list's change when the
/// role entry was there before, else as the whole "query" object, so that
/// undo also takes away the query state and role entry the edit created.
class ProjectionRecord {
public:
  explicit ProjectionRecord(Visual& visual) : visual_(visual), before_(current_query(visual)) {}

  /// Call once the role key is known, before the role entry is made.
  void start(const std::string& key) {
    const Json* qs = before_.is_object() ? find(before_, "queryState") : nullptr;
    whole_ = qs == nullptr || !qs->is_object() || find(*qs, key) == nullptr;
    if (!whole_) finish_ = start_projection_record(visual_, key);
  }
  void finish() {
    if (!whole_) {
      finish_();
      return;
    }
    record_query_change(visual_, before_);
  }

private:
  Visual& visual_;
  Json before_;
  bool whole_ = false;
  std::function<void()> finish_;
};

Json* first_match(Json& projections, std::string_view query_ref) {
  for (Json& projection : projections) {
    if (refs::projection_matches_field_ref(projection, query_ref)) return &projection;
  }
  return nullptr;
}

}  // namespace

// ---- access ------------------------------------------------------------------------------

const Json& _query_state(const Visual& visual) {
  const Json* qs = find_path(visual._data(), {"visual", "query", "queryState"});
  return qs != nullptr ? *qs : core::empty_json_object();
}

Json* _stored_query_state(Visual& visual) {
  return const_cast<Json*>(find_path(visual._data(), {"visual", "query", "queryState"}));
}

Json& _ensure_query_state(Visual& visual) {
  Json& data = visual._data();
  if (find(data, "visual") == nullptr) data["visual"] = Json{{"visualType", visual.visual_type()}};
  Json& query = core::ensure_object(*find(data, "visual"), "query");
  return core::ensure_object(query, "queryState");
}

// ---- role names -----------------------------------------------------------------------

std::string canonical_query_state_role(const Visual& visual, std::string_view role) {
  std::string normalized = core::normalize_role_name(role, visual.visual_type());
  const auto roles = core::get_data_roles(visual.visual_type());
  if (roles->is_object() && roles->contains(normalized)) return normalized;
  return std::string(role);
}

std::string validate_query_state_role_for_mutation(const Visual& visual, std::string_view role) {
  const auto report_path = visual._get_report_path();
  if (core::has_declared_role_contract(visual.visual_type(), report_path)) {
    auto [valid, text] = core::validate_role(visual.visual_type(), role, report_path);
    if (!valid) throw core::ValueError(text);
    return text;
  }
  return core::normalize_role_name(role, visual.visual_type());
}

std::optional<std::string> _find_legacy_role(const Visual& visual, const Json& query_state,
                                             std::string_view canonical) {
  if (!query_state.is_object()) return std::nullopt;
  std::optional<std::string> legacy;
  for (const auto& [key, entry] : query_state.items()) {
    if (key == canonical) return std::nullopt;
    if (!legacy && canonical_query_state_role(visual, key) == canonical) legacy = key;
  }
  return legacy;
}

std::string resolve_query_state_role(Visual& visual, std::string_view role, Json* query_state,
                                     ResolveRoleOptions options) {
  Json* qs = query_state != nullptr ? query_state : _stored_query_state(visual);
  std::string canonical = canonical_query_state_role(visual, role);
  if (qs == nullptr) return canonical;
  const auto legacy = _find_legacy_role(visual, *qs, canonical);
  if (!legacy) return canonical;
  if (!options.migrate_legacy) return *legacy;
  Json entry = std::move(*find(*qs, *legacy));
  qs->erase(*legacy);
  (*qs)[canonical] = std::move(entry);
  return canonical;
}

// ---- edits ---------------------------------------------------------------------------------

void append_projection(Visual& visual, std::string_view role, Json projection) {
  visual._capture_original_state_if_needed();
  ProjectionRecord record(visual);
  Json& qs = _ensure_query_state(visual);
  const std::string key = resolve_query_state_role(visual, role, &qs, {.migrate_legacy = true});
  record.start(key);
  role_entry_for_write(qs, key, new_role_entry());
  projections_for_write(*find(qs, key), key).push_back(std::move(projection));
  record.finish();
  visual.mark_dirty("queryState");
}

int append_unique_projections(Visual& visual, std::string_view role, const std::vector<Json>& projections) {
  visual._capture_original_state_if_needed();
  ProjectionRecord record(visual);
  Json& qs = _ensure_query_state(visual);
  const std::string key = resolve_query_state_role(visual, role, &qs, {.migrate_legacy = true});
  record.start(key);
  Json& existing = projections_for_write(role_entry_for_write(qs, key, new_role_entry()), key);
  // An absent "queryRef" is a value of its own: a second one is a duplicate.
  std::vector<std::optional<Json>> seen;
  auto ref_of = [](const Json& projection) -> std::optional<Json> {
    const Json* ref = find(projection, "queryRef");
    return ref != nullptr ? std::optional<Json>(*ref) : std::nullopt;
  };
  for (const Json& projection : existing) seen.push_back(ref_of(projection));
  std::vector<Json> pending;
  for (const Json& projection : projections) {
    auto ref = ref_of(projection);
    if (std::find(seen.begin(), seen.end(), ref) != seen.end()) continue;
    seen.push_back(std::move(ref));
    pending.push_back(projection);
  }
  Json& target = *find(*find(qs, key), "projections");
  for (Json& projection : pending) target.push_back(std::move(projection));
  record.finish();
  if (!pending.empty()) visual.mark_dirty("queryState");
  return static_cast<int>(pending.size());
}

void set_show_all(Visual& visual, std::string_view role, bool show_all) {
  visual._capture_original_state_if_needed();
  const std::string validated = validate_query_state_role_for_mutation(visual, role);
  Json& qs = _ensure_query_state(visual);
  const std::string key = resolve_query_state_role(visual, validated, &qs, {.migrate_legacy = true});
  Json& entry = role_entry_for_write(qs, key, new_role_entry());
  if (show_all) {
    entry["showAll"] = true;
    visual.mark_dirty("queryState");
  } else if (entry.contains("showAll")) {
    entry.erase("showAll");
    visual.mark_dirty("queryState");
  }
}

bool get_show_all(Visual& visual, std::string_view role) {
  const std::string key = resolve_query_state_role(visual, role);
  const Json* show_all = find_path(_query_state(visual), {key, "showAll"});
  return show_all != nullptr && core::py_truthy(*show_all);
}

void _set_optional_flag(Json& entry, std::string_view key, bool enabled) {
  if (enabled) {
    entry[std::string(key)] = true;
  } else if (entry.is_object()) {
    entry.erase(std::string(key));
  }
}

void set_field_hidden(Visual& visual, std::string_view role, std::string_view query_ref, bool hidden) {
  visual._capture_original_state_if_needed();
  const std::string validated = validate_query_state_role_for_mutation(visual, role);
  Json& qs = _ensure_query_state(visual);
  const std::string key = resolve_query_state_role(visual, validated, &qs, {.migrate_legacy = true});
  Json& projections = projections_for_write(role_entry_for_write(qs, key, Json::object()), key);
  if (Json* match = first_match(projections, query_ref)) {
    _set_optional_flag(*match, "hidden", hidden);
  } else {
    Json entry = {{"queryRef", std::string(query_ref)}};
    if (hidden) entry["hidden"] = true;
    projections.push_back(std::move(entry));
  }
  visual.mark_dirty("queryState");
}

void set_field_display_name(Visual& visual, std::string_view role, std::string_view query_ref,
                            const std::optional<std::string>& display_name) {
  visual._capture_original_state_if_needed();
  const std::string validated = validate_query_state_role_for_mutation(visual, role);
  Json* qs = _stored_query_state(visual);
  if (qs == nullptr) return;
  const std::string key = resolve_query_state_role(visual, validated, qs, {.migrate_legacy = true});
  Json* entry = find(*qs, key);
  Json* projections = entry != nullptr ? find(*entry, "projections") : nullptr;
  if (projections == nullptr || !projections->is_array()) return;
  Json* match = first_match(*projections, query_ref);
  if (match == nullptr) return;
  Json& projection = *match;
  if (display_name && !display_name->empty()) {
    projection["displayName"] = *display_name;
  } else {
    projection.erase("displayName");
  }
  visual.mark_dirty("queryState");
}

bool unbind_field(Visual& visual, std::string_view role, std::string_view query_ref) {
  Json* qs = _stored_query_state(visual);
  if (qs == nullptr) return false;
  const std::string key = resolve_query_state_role(visual, role, qs, {.migrate_legacy = true});
  const Json* entry = find(*qs, key);
  if (entry == nullptr) return false;
  const Json& projections = projections_of(*entry);
  Json retained = Json::array();
  for (const Json& projection : projections) {
    if (!refs::projection_matches_field_ref(projection, query_ref)) retained.push_back(projection);
  }
  if (retained.size() == projections.size()) return false;
  visual._capture_original_state_if_needed();
  auto finish = start_projection_record(visual, key);
  (*find(*qs, key))["projections"] = std::move(retained);
  finish();
  visual.mark_dirty("queryState");
  return true;
}

int clear_binding_role(Visual& visual, std::string_view role) {
  visual._capture_original_state_if_needed();
  Json* qs = _stored_query_state(visual);
  if (qs == nullptr) return 0;
  const std::string key = resolve_query_state_role(visual, role, qs, {.migrate_legacy = true});
  Json* entry = find(*qs, key);
  if (entry == nullptr || !entry->is_object()) return 0;
  const Json* projections = find(*entry, "projections");
  const int count = projections != nullptr && projections->is_array() ? static_cast<int>(projections->size()) : 0;
  if (count > 0) {
    Json before = *projections;
    (*entry)["projections"] = Json::array();
    visual._record_change(projections_path(key), before, Json::array());
    visual.mark_dirty("queryState");
  }
  return count;
}

void with_query_undo(Visual& visual, const std::function<void()>& body) {
  const Json before = current_query(visual);
  body();
  record_query_change(visual, before);
}

void restore_query(Visual& visual, const Json& query) {
  Json& data = visual._data();
  if (query.is_null()) {
    if (Json* stored = find(data, "visual"); stored != nullptr && stored->is_object()) stored->erase("query");
  } else {
    core::ensure_object(data, "visual")["query"] = query;
  }
  visual.mark_dirty("queryState");
}

int clear_bindings(Visual& visual) {
  visual._capture_original_state_if_needed();
  Json* query = const_cast<Json*>(find_path(visual._data(), {"visual", "query"}));
  Json* qs = query != nullptr ? find(*query, "queryState") : nullptr;
  const int count = qs != nullptr && qs->is_object() ? static_cast<int>(qs->size()) : 0;
  if (count > 0) {
    visual._record_change("visual.query.queryState", *qs, Json::object());
    (*query)["queryState"] = Json::object();
    visual.mark_dirty("queryState");
  }
  return count;
}

// ---- listings ------------------------------------------------------------------------------

std::tuple<std::string, std::optional<std::string>, bool> _binding_field_data(const Json* field) {
  if (field == nullptr || !field->is_object()) return {"Unknown", std::nullopt, false};
  static constexpr std::string_view kinds[] = {"Column",    "Measure",     "HierarchyLevel",
                                               "Hierarchy", "Aggregation", "NativeVisualCalculation"};
  for (std::string_view kind : kinds) {
    const Json* payload = find(*field, kind);
    if (payload == nullptr) continue;
    std::string name(kind);
    if (!payload->is_object()) return {name, std::nullopt, false};
    if (kind == "Column" || kind == "Measure") {
      const Json* schema = find_path(*payload, {"Expression", "SourceRef", "Schema"});
      const bool extension = schema != nullptr && schema->is_string() && *schema == "extension";
      return {name, string_at(find(*payload, "Property")), extension};
    }
    if (kind == "HierarchyLevel") return {name, string_at(find(*payload, "Level")), false};
    if (kind == "Hierarchy") return {name, string_at(find(*payload, "Hierarchy")), false};
    if (kind == "NativeVisualCalculation") return {name, string_at(find(*payload, "Name")), false};
    return {name, string_at(find_path(*payload, {"Expression", "Column", "Property"})), false};
  }
  return {"Unknown", std::nullopt, false};
}

std::vector<VisualBinding> list_bindings(const Visual& visual) {
  std::vector<VisualBinding> records;
  const Json& qs = _query_state(visual);
  if (!qs.is_object()) return records;
  for (const auto& [role, entry] : qs.items()) {
    const Json& projections = projections_of(entry);
    if (projections.empty()) {
      records.push_back(VisualBinding{.role = role});
      continue;
    }
    for (const Json& projection : projections) {
      if (!projection.is_object()) continue;
      auto [kind, name, extension] = _binding_field_data(find(projection, "field"));
      records.push_back(VisualBinding{.role = role,
                                      .query_ref = string_at(find(projection, "queryRef")),
                                      .field_type = kind,
                                      .field_name = name,
                                      .is_extension = extension});
    }
  }
  return records;
}

std::vector<std::string> list_available_field_names(const Visual& visual) {
  std::vector<std::string> names;
  for (const VisualBinding& binding : list_bindings(visual)) {
    if (binding.field_name) names.push_back(*binding.field_name);
  }
  return names;
}

std::optional<BoundFieldRef> _decode_bound_field(const Json& field) {
  auto text_at = [](const Json& parent, std::initializer_list<std::string_view> path) {
    const Json* found = find_path(parent, path);
    return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
  };
  auto schema_of = [](const Json* source) -> std::optional<std::string> {
    return source != nullptr ? string_at(find(*source, "Schema")) : std::nullopt;
  };
  for (std::string_view kind : {"Column", "Measure"}) {
    const Json* payload = find(field, kind);
    if (payload == nullptr) continue;
    const Json* source = find_path(*payload, {"Expression", "SourceRef"});
    return BoundFieldRef{source != nullptr ? text_at(*source, {"Entity"}) : "", text_at(*payload, {"Property"}),
                         schema_of(source)};
  }
  if (const Json* payload = find(field, "HierarchyLevel")) {
    const Json* hierarchy = find_path(*payload, {"Expression", "Hierarchy"});
    const Json* table_source = hierarchy != nullptr ? find(*hierarchy, "Expression") : nullptr;
    const Json* source = table_source != nullptr ? refs::_resolve_table_source_ref(*table_source) : nullptr;
    std::vector<std::string> parts;
    for (std::string part : {hierarchy != nullptr ? text_at(*hierarchy, {"Hierarchy"}) : std::string(),
                             text_at(*payload, {"Level"})}) {
      if (!part.empty()) parts.push_back(std::move(part));
    }
    return BoundFieldRef{source != nullptr ? text_at(*source, {"Entity"}) : "", core::join(parts, "."),
                         schema_of(source)};
  }
  if (const Json* payload = find(field, "Hierarchy")) {
    const Json* table_source = find(*payload, "Expression");
    const Json* source = table_source != nullptr ? refs::_resolve_table_source_ref(*table_source) : nullptr;
    return BoundFieldRef{source != nullptr ? text_at(*source, {"Entity"}) : "", text_at(*payload, {"Hierarchy"}),
                         schema_of(source)};
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::vector<BoundFieldRef>>> get_bound_field_refs(const Visual& visual) {
  std::vector<std::pair<std::string, std::vector<BoundFieldRef>>> roles;
  const Json& qs = _query_state(visual);
  if (!qs.is_object()) return roles;
  for (const auto& [role, entry] : qs.items()) {
    const std::string canonical = canonical_query_state_role(visual, role);
    auto slot = std::find_if(roles.begin(), roles.end(), [&](const auto& item) { return item.first == canonical; });
    if (slot == roles.end()) slot = roles.insert(roles.end(), {canonical, {}});
    for (const Json& projection : projections_of(entry)) {
      const Json* field = find(projection, "field");
      auto decoded = _decode_bound_field(field != nullptr ? *field : core::empty_json_object());
      if (!decoded) continue;
      if (auto& schema = std::get<2>(*decoded); schema && schema->empty()) schema.reset();
      slot->second.push_back(std::move(*decoded));
    }
  }
  return roles;
}

std::vector<std::pair<std::string, std::vector<Field>>> get_bound_fields(const Visual& visual) {
  std::vector<std::pair<std::string, std::vector<Field>>> roles;
  for (auto& [role, refs] : get_bound_field_refs(visual)) {
    std::vector<Field> fields;
    for (auto& [entity, property, schema] : refs) fields.emplace_back(entity, property, schema);
    roles.emplace_back(role, std::move(fields));
  }
  return roles;
}

std::pair<std::optional<std::string>, bool> _projection_entity(const Json& field) {
  auto entity_at = [&field](std::initializer_list<std::string_view> path) { return string_at(find_path(field, path)); };
  if (find(field, "Measure") != nullptr) return {entity_at({"Measure", "Expression", "SourceRef", "Entity"}), true};
  if (find(field, "Column") != nullptr) return {entity_at({"Column", "Expression", "SourceRef", "Entity"}), false};
  if (find(field, "Aggregation") != nullptr) {
    return {entity_at({"Aggregation", "Expression", "Column", "Expression", "SourceRef", "Entity"}), false};
  }
  if (find(field, "Hierarchy") != nullptr || find(field, "HierarchyLevel") != nullptr) {
    const Json* source = refs::_field_source_ref(field);
    auto entity = source != nullptr ? string_at(find(*source, "Entity")) : std::nullopt;
    if (entity && entity->empty()) entity.reset();
    return {entity, false};
  }
  return {std::nullopt, false};
}

std::pair<std::set<std::string>, std::set<std::string>> get_bound_fields_by_type(const Visual& visual) {
  std::set<std::string> column_tables;
  std::set<std::string> measure_tables;
  const Json& qs = _query_state(visual);
  if (!qs.is_object()) return {column_tables, measure_tables};
  for (const auto& [role, entry] : qs.items()) {
    for (const Json& projection : projections_of(entry)) {
      const Json* field = find(projection, "field");
      auto [table, is_measure] = _projection_entity(field != nullptr ? *field : core::empty_json_object());
      if (!table || table->empty()) continue;
      (is_measure ? measure_tables : column_tables).insert(*table);
    }
  }
  return {column_tables, measure_tables};
}

std::vector<const Json*> _selected_projections(const Json& query_state,
                                               const std::optional<std::set<std::string>>& wanted_roles) {
  std::vector<const Json*> selected;
  if (!query_state.is_object()) return selected;
  for (const auto& [role, entry] : query_state.items()) {
    if (wanted_roles && wanted_roles->count(core::to_lower(role)) == 0) continue;
    if (!entry.is_object()) continue;
    for (const Json& projection : projections_of(entry)) selected.push_back(&projection);
  }
  return selected;
}

bool _inner_field_matches(const Json& inner, std::string_view entity, std::string_view prop) {
  const auto found_entity = string_at(find_path(inner, {"Expression", "SourceRef", "Entity"}));
  const auto found_prop = string_at(find(inner, "Property"));
  return found_entity == entity && found_prop == prop;
}

bool _projection_matches(const Json& projection, std::string_view entity, std::string_view prop) {
  const Json* field = find(projection, "field");
  const Json& f = field != nullptr && field->is_object() ? *field : core::empty_json_object();
  for (std::string_view kind : {"Measure", "Column"}) {
    const Json* inner = find(f, kind);
    if (inner != nullptr && inner->is_object() && !inner->empty() && _inner_field_matches(*inner, entity, prop)) {
      return true;
    }
  }
  const Json* aggregated = find_path(f, {"Aggregation", "Expression", "Column"});
  return aggregated != nullptr && aggregated->is_object() && !aggregated->empty() &&
         _inner_field_matches(*aggregated, entity, prop);
}

std::string resolve_query_ref(const Visual& visual, std::string_view field_ref,
                              const std::optional<std::vector<std::string>>& roles) {
  const Json& qs = _query_state(visual);
  if (!qs.is_object() || qs.empty()) {
    throw core::ValueError(
        "Visual has no field bindings; bind fields with `ravok visuals bind --add <Role>:<Table.Field> --type "
        "<Measure|Column>` first");
  }
  const auto dot = field_ref.rfind('.');
  if (dot == std::string_view::npos) {
    throw core::ValueError("Field reference must be Table.Column format, got: " + core::py_repr(field_ref));
  }
  const std::string_view entity = field_ref.substr(0, dot);
  const std::string_view prop = field_ref.substr(dot + 1);
  std::optional<std::set<std::string>> wanted;
  if (roles) {
    wanted.emplace();
    for (const std::string& role : *roles) wanted->insert(core::to_lower(role));
  }
  const auto candidates = _selected_projections(qs, wanted);
  for (const Json* projection : candidates) {
    const Json* ref = find(*projection, "queryRef");
    if (ref != nullptr && ref->is_string() && *ref == field_ref) return std::string(field_ref);
  }
  for (const Json* projection : candidates) {
    if (!_projection_matches(*projection, entity, prop)) continue;
    const Json* ref = find(*projection, "queryRef");
    if (ref == nullptr) throw core::KeyError("'queryRef'");
    return ref->is_string() ? ref->get<std::string>() : core::py_str(*ref);
  }
  std::string note;
  if (wanted) {
    Json names = Json::array();
    for (const std::string& name : *wanted) names.push_back(name);
    note = " in role(s) " + core::py_literal(names);
  }
  throw core::ValueError("Field '" + std::string(field_ref) + "' is not bound to this visual" + note +
                         ". Bind it first with `ravok visuals bind --add <Role>:" + std::string(field_ref) +
                         " --type <Measure|Column>`");
}

}  // namespace ravok_object_model::_visual::binding_store
