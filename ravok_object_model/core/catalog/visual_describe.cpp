#include "ravok_object_model/core/catalog/visual_describe.hpp"

#include <algorithm>
#include <set>

#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/catalog/data_roles.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core::visual_describe {

namespace catalog = core_visual_catalog;

namespace {

enum class TypeKind { ENTITY, VISUAL, UNKNOWN };

TypeKind kind_of(const std::string& id) {
  const std::vector<std::string> entities = EntitySchemaLoader::get_available_entity_types();
  if (std::find(entities.begin(), entities.end(), id) != entities.end()) return TypeKind::ENTITY;
  if (catalog::has_visual_type(id)) return TypeKind::VISUAL;
  return TypeKind::UNKNOWN;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The display types of catalog type keys; a key not listed shows as itself.
std::string friendly_type(const std::string& key) {
  static const std::pair<std::string_view, std::string_view> kFriendly[] = {
      {"bool", "boolean"},  {"numeric", "number"},     {"integer", "number"}, {"enumeration", "enum"},
      {"flagsEnumeration", "enum"}, {"fill", "color"}, {"fillRule", "color"}, {"formatting", "string"},
      {"text", "string"},   {"paragraphs", "string"}, {"dateTime", "datetime"}};
  for (const auto& [from, to] : kFriendly) {
    if (from == key) return std::string(to);
  }
  return key;
}

bool is_enum_key(const std::string& key) { return key == "enumeration" || key == "flagsEnumeration"; }

bool is_color_key(const std::string& key) {
  return std::find(catalog::COLOR_PROPERTY_TYPES.begin(), catalog::COLOR_PROPERTY_TYPES.end(), key) !=
         catalog::COLOR_PROPERTY_TYPES.end();
}

std::string text_of(const Json& value) {
  return value.is_string() ? value.get<std::string>() : schema_value_text(value);
}

std::optional<Json> describe_entity_container(const std::string& entity, std::string_view container) {
  if (!EntitySchemaLoader::has_container(entity, container)) return std::nullopt;
  SchemaRef properties = EntitySchemaLoader::get_container_properties(entity, container);
  Json rows = Json::object();
  if (properties->is_object()) {
    for (auto it = properties->begin(); it != properties->end(); ++it) {
      Json row = PropertyValidator::format_property_info(*it);
      row["source"] = "schema";
      rows[it.key()] = std::move(row);
    }
  }
  Json out = Json::object();
  out["type"] = entity;
  out["object"] = std::string(container);
  out["kind"] = "entity";
  out["properties"] = std::move(rows);
  return out;
}

Json describe_entity_type(const std::string& entity) {
  Json containers = Json::object();
  for (const std::string& name : sorted(EntitySchemaLoader::list_containers(entity))) {
    SchemaRef properties = EntitySchemaLoader::get_container_properties(entity, name);
    containers[name] = Json{{"propertyCount", properties->is_object() ? properties->size() : 0}};
  }
  Json out = Json::object();
  out["type"] = entity;
  out["kind"] = "entity";
  out["containers"] = std::move(containers);
  return out;
}

}  // namespace

ResolvedType resolve_type(std::string_view type_name) {
  if (std::optional<std::string> id = resolve_visual_type_id(type_name); id && catalog::has_visual_type(*id)) {
    return {*id, *id != type_name};
  }
  return {std::string(type_name), false};
}

Json list_types() {
  const std::vector<std::string> catalog_ids = catalog::list_visual_types();
  const std::vector<std::string> schema_ids = SchemaLoader::get_available_visual_types();
  const std::set<std::string> with_schema(schema_ids.begin(), schema_ids.end());
  std::vector<std::string> all = catalog_ids;
  all.insert(all.end(), schema_ids.begin(), schema_ids.end());
  std::vector<std::string> catalog_only;
  for (const std::string& id : catalog_ids) {
    if (!with_schema.count(resolve_type(id).id)) catalog_only.push_back(id);
  }
  Json out = Json::object();
  out["visual_types"] = sorted(std::move(all));
  out["entity_types"] = sorted(EntitySchemaLoader::get_available_entity_types());
  out["catalog_only"] = sorted(std::move(catalog_only));
  out["catalog_version"] = catalog::catalog_version();
  return out;
}

std::vector<std::string> suggest_types(std::string_view name) { return catalog::suggest_visual_types(name); }

std::vector<std::string> valid_containers(std::string_view type_name) {
  const ResolvedType resolved = resolve_type(type_name);
  switch (kind_of(resolved.id)) {
    case TypeKind::ENTITY: return sorted(EntitySchemaLoader::list_containers(resolved.id));
    case TypeKind::UNKNOWN: return {};
    case TypeKind::VISUAL: break;
  }
  std::vector<std::string> names = catalog::list_visual_objects(resolved.id);
  const std::vector<std::string> containers = catalog::list_vco_names();
  names.insert(names.end(), containers.begin(), containers.end());
  return sorted(std::move(names));
}

Json _merge_row(std::string_view visual_type, std::string_view container, std::string_view prop,
                bool is_container_object, const Json& flattened_properties) {
  const std::optional<std::string> key = is_container_object
                                             ? catalog::get_vco_property_type(container, prop)
                                             : catalog::get_object_property_type(visual_type, container, prop);
  const std::vector<Json> catalog_values = is_container_object
                                               ? catalog::get_vco_enum_values(container, prop)
                                               : catalog::get_object_enum_values(visual_type, container, prop);
  std::optional<Json> facts;
  if (const Json* record = find(flattened_properties, prop)) facts = PropertyValidator::format_property_info(*record);

  std::optional<Json> values;
  if (!catalog_values.empty()) {
    values = Json::array();
    for (const Json& v : catalog_values) values->push_back(schema_value_text(v));
  } else if (facts) {
    if (const Json* schema_values = find(*facts, "values")) {
      values = Json::array();
      if (schema_values->is_array()) {
        for (const Json& v : *schema_values) values->push_back(schema_value_text(v));
      }
    }
  }

  std::string display;
  const Json* fact_type = facts ? find(*facts, "type") : nullptr;
  if (key && is_color_key(*key)) display = "color";
  else if (key && is_enum_key(*key)) display = "enum";
  else if (fact_type && py_truthy(*fact_type)) display = text_of(*fact_type);
  else if (key) display = friendly_type(*key);
  else display = "unknown";

  Json row = Json::object();
  row["type"] = display;
  if (values) row["values"] = std::move(*values);
  if (facts) {
    for (const char* name : {"min", "max", "description"}) {
      if (const Json* fact = find(*facts, name)) row[name] = *fact;
    }
  }
  row["source"] = facts ? "schema+catalog" : "catalog";
  return row;
}

std::optional<Json> describe_container(std::string_view type_name, std::string_view container) {
  const ResolvedType resolved = resolve_type(type_name);
  switch (kind_of(resolved.id)) {
    case TypeKind::ENTITY: return describe_entity_container(resolved.id, container);
    case TypeKind::UNKNOWN: return std::nullopt;
    case TypeKind::VISUAL: break;
  }
  std::vector<std::string> properties;
  bool is_container_object = false;
  if (contains(catalog::list_visual_objects(resolved.id), container)) {
    properties = catalog::list_object_properties(resolved.id, container);
  } else if (catalog::has_vco(container)) {
    properties = catalog::list_vco_properties(container);
    is_container_object = true;
  } else {
    return std::nullopt;
  }
  SchemaRef flattened = SchemaLoader::get_container_properties(resolved.id, container);
  Json rows = Json::object();
  for (const std::string& prop : properties) {
    rows[prop] = _merge_row(resolved.id, container, prop, is_container_object, *flattened);
  }
  Json out = Json::object();
  out["type"] = resolved.id;
  out["object"] = std::string(container);
  out["kind"] = "visual";
  out["catalog_version"] = catalog::catalog_version();
  out["properties"] = std::move(rows);
  if (resolved.redirected) out["requested"] = std::string(type_name);
  return out;
}

std::optional<Json> describe_type(std::string_view type_name) {
  const ResolvedType resolved = resolve_type(type_name);
  switch (kind_of(resolved.id)) {
    case TypeKind::ENTITY: return describe_entity_type(resolved.id);
    case TypeKind::UNKNOWN: return std::nullopt;
    case TypeKind::VISUAL: break;
  }
  Json objects = Json::object();
  for (const std::string& name : catalog::list_visual_objects(resolved.id)) {
    const Json described = catalog::describe_object(resolved.id, name);
    std::size_t enums = 0;
    for (const Json& property : described) {
      const Json* members = find(property, "enum");
      if (members && py_truthy(*members)) ++enums;
    }
    objects[name] = Json{{"propertyCount", described.size()}, {"enumCount", enums}};
  }
  SchemaRef schema = SchemaLoader::get_visual_schema(resolved.id);
  std::string display_name = resolved.id;
  if (const VisualType* row = get_visual_type(resolved.id)) {
    display_name = std::string(row->displayName);
  } else if (const Json* name = find(*schema, "displayName"); name && py_truthy(*name)) {
    display_name = text_of(*name);
  }
  Json roles = Json::array();
  if (RoleMapRef role_map = get_data_roles(resolved.id); role_map && role_map->is_object()) {
    for (auto it = role_map->begin(); it != role_map->end(); ++it) roles.push_back(it.key());
  }
  const std::vector<std::string> with_schema = SchemaLoader::get_available_visual_types();

  Json out = Json::object();
  out["type"] = resolved.id;
  out["kind"] = "visual";
  out["displayName"] = display_name;
  out["dataRoles"] = std::move(roles);
  out["objects"] = std::move(objects);
  out["containerObjects"] = catalog::list_vco_names();
  out["catalogOnly"] = !contains(with_schema, resolved.id);
  out["catalog_version"] = catalog::catalog_version();
  if (resolved.redirected) out["requested"] = std::string(type_name);
  return out;
}

std::optional<Json> describe_type_full(std::string_view type_name) {
  std::optional<Json> summary = describe_type(type_name);
  if (!summary) return std::nullopt;
  const Json* kind = find(*summary, "kind");
  if (!kind || *kind != "visual") return summary;
  const std::string id = summary->at("type").get<std::string>();
  Json objects = Json::object();
  for (auto it = summary->at("objects").begin(); it != summary->at("objects").end(); ++it) {
    std::optional<Json> described = describe_container(id, it.key());
    objects[it.key()] = described ? described->at("properties") : Json::object();
  }
  Json out = Json::object();
  for (auto it = summary->begin(); it != summary->end(); ++it) {
    out[it.key()] = it.key() == "objects" ? objects : *it;
  }
  return out;
}

}  // namespace ravok_object_model::core::visual_describe
