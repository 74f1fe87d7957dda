#include "ravok_object_model/legacy/legacy_query.hpp"

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/legacy/legacy_values.hpp"

namespace ravok_object_model::legacy {

namespace {

using core::find;

// Query references are text in every legacy file; null reads as none, other
// kinds cannot name a field and stop the conversion.
std::string query_reference(const Json& owner, std::string_view key, std::string_view label) {
  const Json* value = find(owner, key);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string()) refuse_legacy_type(label, "text", *value);
  return value->get<std::string>();
}

Json plain_column(std::string_view query_ref) {
  const std::size_t dot = query_ref.find('.');
  return Json{{"Column",
               {{"Expression", {{"SourceRef", {{"Entity", std::string(query_ref.substr(0, dot))}}}}},
                {"Property", std::string(query_ref.substr(dot + 1))}}}};
}

// The field of a projection: its select entry's, else a column built from a
// plain "Table.Column" reference, else none (null).
Json projection_field(const Json& field_map, const std::string& query_ref) {
  if (const Json* field = find(field_map, query_ref)) return *field;
  if (!query_ref.empty() && query_ref.find('.') != std::string::npos && query_ref.find('(') == std::string::npos)
    return plain_column(query_ref);
  return nullptr;
}

// The column properties are an object in every legacy file; an empty value
// of another kind reads as none.
const Json* column_properties_object(const Json& column_properties) {
  if (!core::py_truthy(column_properties)) return nullptr;
  if (!column_properties.is_object())
    refuse_legacy_type("Legacy visual 'columnProperties'", "a JSON object", column_properties);
  return &column_properties;
}

Json projection_display_name(const Json* column_properties, const std::string& query_ref) {
  if (column_properties == nullptr) return nullptr;
  const Json* properties = find(*column_properties, query_ref);
  if (properties == nullptr) return nullptr;
  if (!properties->is_object())
    refuse_legacy_type("Legacy column properties of " + core::py_repr(query_ref), "a JSON object", *properties);
  const Json* display_name = find(*properties, "displayName");
  return display_name != nullptr && core::py_truthy(*display_name) ? *display_name : Json(nullptr);
}

// Desktop writes "active": false beside an active projection; without it the
// drill level of the visual changes and its queries take every column.
void mark_inactive_siblings(Json& role_projections) {
  bool any_active = false;
  for (const Json& projection : role_projections) {
    const Json* active = find(projection, "active");
    if (active != nullptr && active->is_boolean() && active->get<bool>()) any_active = true;
  }
  if (!any_active) return;
  for (Json& projection : role_projections)
    if (find(projection, "active") == nullptr) projection["active"] = false;
}

Json convert_field_parameters(const Json& entries, const Json& prototype_query) {
  Json result = Json::array();
  if (!entries.is_array()) return result;
  for (const Json& entry : entries) {
    const Json* expr = find(entry, "expr");
    if (!entry.is_object() || expr == nullptr || !expr->is_object()) continue;
    Json parameter = {{"parameterExpr", _deep_resolve(*expr, prototype_query)}};
    for (std::string_view key : {"index", "length"})
      if (const Json* value = find(entry, key)) parameter[std::string(key)] = *value;
    result.push_back(std::move(parameter));
  }
  return result;
}

Json convert_role(const Json& legacy_projections, const Json& field_map, const Json& native_map,
                  const Json* column_properties) {
  Json list = Json::array();
  for (const Json& projection : legacy_projections) {
    if (!projection.is_object()) continue;
    const std::string query_ref = query_reference(projection, "queryRef", "Legacy projection 'queryRef'");
    Json field = projection_field(field_map, query_ref);
    if (field.is_null()) continue;
    Json converted = {{"field", std::move(field)}, {"queryRef", query_ref}};
    const Json* native = find(native_map, query_ref);
    converted["nativeQueryRef"] = native != nullptr ? *native : Json(_native_query_ref(query_ref));
    Json display_name = projection_display_name(column_properties, query_ref);
    if (!display_name.is_null()) converted["displayName"] = std::move(display_name);
    if (const Json* active = find(projection, "active")) converted["active"] = *active;
    list.push_back(std::move(converted));
  }
  mark_inactive_siblings(list);
  return list;
}

}  // namespace

Json _resolve_entity_name(const Json& prototype_query, std::string_view source_alias) {
  const Json* sources = walkable_list(find(prototype_query, "From"), "Legacy prototype query 'From'", true);
  if (sources == nullptr) return std::string(source_alias);
  for (const Json& source : *sources) {
    if (!source.is_object()) refuse_legacy_type("Legacy prototype query 'From' entries", "JSON objects", source);
    const Json* name = find(source, "Name");
    if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>() != source_alias) continue;
    const Json* entity = find(source, "Entity");
    return entity != nullptr ? *entity : Json(std::string(source_alias));
  }
  return std::string(source_alias);
}

Json _deep_resolve(const Json& obj, const Json& prototype_query) {
  if (obj.is_object()) {
    if (obj.size() == 1) {
      const Json* alias = find(obj, "Source");
      if (alias != nullptr && alias->is_string())
        return Json{{"Entity", _resolve_entity_name(prototype_query, alias->get_ref<const std::string&>())}};
    }
    Json result = Json::object();
    for (auto it = obj.begin(); it != obj.end(); ++it) result[it.key()] = _deep_resolve(it.value(), prototype_query);
    return result;
  }
  if (obj.is_array()) {
    Json result = Json::array();
    for (const Json& element : obj) result.push_back(_deep_resolve(element, prototype_query));
    return result;
  }
  return obj;
}

std::string _native_query_ref(std::string_view query_ref) {
  const std::size_t dot = query_ref.rfind('.');
  std::string_view name = dot == std::string_view::npos ? query_ref : query_ref.substr(dot + 1);
  while (!name.empty() && name.back() == ')') name.remove_suffix(1);
  return std::string(name);
}

std::pair<Json, Json> _build_field_map(const Json& prototype_query) {
  Json field_map = Json::object();
  Json native_map = Json::object();
  if (!core::py_truthy(prototype_query)) return {field_map, native_map};
  const Json* entries = walkable_list(find(prototype_query, "Select"), "Legacy prototype query 'Select'", false);
  if (entries == nullptr) return {field_map, native_map};
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    const std::string name = query_reference(entry, "Name", "Legacy select entry 'Name'");
    if (name.empty()) continue;
    const Json* native = find(entry, "NativeReferenceName");
    if (native != nullptr && native->is_string() && !native->get_ref<const std::string&>().empty())
      native_map[name] = *native;
    for (std::string_view shape : FIELD_SHAPES) {
      const Json* expression = find(entry, shape);
      if (expression == nullptr) continue;
      field_map[name] = Json{{std::string(shape), _deep_resolve(*expression, prototype_query)}};
      break;
    }
  }
  return {field_map, native_map};
}

Json _convert_query_state(const Json& projections, const Json& prototype_query, const Json& column_properties,
                          const Json& field_parameters_by_role) {
  const auto [field_map, native_map] = _build_field_map(prototype_query);
  const Json* properties = column_properties_object(column_properties);
  Json query_state = Json::object();
  if (!projections.is_object()) return query_state;
  for (auto it = projections.begin(); it != projections.end(); ++it) {
    if (!it.value().is_array()) continue;
    Json role = {{"projections", convert_role(it.value(), field_map, native_map, properties)}};
    if (const Json* parameters = find(field_parameters_by_role, it.key())) {
      Json converted = convert_field_parameters(*parameters, prototype_query);
      if (!converted.empty()) role["fieldParameters"] = std::move(converted);
    }
    query_state[it.key()] = std::move(role);
  }
  return query_state;
}

Json _convert_sort(const Json& prototype_query, bool has_default_sort) {
  const Json* entries = walkable_list(find(prototype_query, "OrderBy"), "Legacy prototype query 'OrderBy'", true);
  if (entries == nullptr) return nullptr;
  Json sort = Json::array();
  for (const Json& entry : *entries) {
    if (!entry.is_object()) refuse_legacy_type("Legacy prototype query 'OrderBy' entries", "JSON objects", entry);
    const Json* expression = find(entry, "Expression");
    if (expression == nullptr || !expression->is_object() || expression->empty()) continue;
    const Json* direction = find(entry, "Direction");
    const bool descending = direction != nullptr && core::is_number(*direction) && core::as_double(*direction) == 2;
    sort.push_back(Json{{"direction", descending ? "Descending" : "Ascending"},
                        {"field", _deep_resolve(*expression, prototype_query)}});
  }
  if (sort.empty()) return nullptr;
  Json definition = {{"sort", std::move(sort)}};
  if (has_default_sort) definition["isDefaultSort"] = true;
  return definition;
}

}  // namespace ravok_object_model::legacy
