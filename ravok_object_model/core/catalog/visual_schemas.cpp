#include "ravok_object_model/core/catalog/visual_schemas.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/catalog/capability_overrides.hpp"
#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"

namespace ravok_object_model::core {

namespace fs = std::filesystem;

// ---- file format ---------------------------------------------------------------

bool is_entity_type(std::string_view name) noexcept {
  return std::find(ENTITY_TYPES.begin(), ENTITY_TYPES.end(), name) != ENTITY_TYPES.end();
}

std::string schema_value_text(const Json& value) { return py_str(value); }

std::string dumps_flattened_schema(const Json& record) {
  return dumps_json(record, DumpOptions{.ensure_ascii = true});
}

namespace {

// Only a missing path counts as absent; any other failure to look is an error.
bool path_exists(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  raise_os_error(errno, path);
}

// The schema registry's per-user schema cache folder, asked afresh at every
// call and never created here.
fs::path get_schemas_dir() { return get_app_paths().schemas_cache_dir; }

}  // namespace

void write_flattened_schema(const fs::path& path, const Json& record) {
  atomic_write_text(path, dumps_flattened_schema(record));
}

// ---- folders -------------------------------------------------------------------------

namespace {

struct Locations {
  std::optional<fs::path> flattened_dir;
  std::optional<fs::path> overrides_path;
  std::optional<Json> description_overrides;
};

Locations& locations() {
  static Locations state;
  return state;
}

}  // namespace

const fs::path& flattened_schemas_dir() {
  auto& dir = locations().flattened_dir;
  if (!dir) dir = data_dir() / "schemas" / "flattened";
  return *dir;
}

const fs::path& description_overrides_path() {
  auto& path = locations().overrides_path;
  if (!path) path = data_dir() / "schemas" / "description_overrides.json";
  return *path;
}

fs::path _persistent_flattened_dir() { return get_schemas_dir() / "flattened"; }

fs::path _resolve_flattened_schema_path(std::string_view file_name) {
  fs::path per_user = _persistent_flattened_dir() / fs::path(std::string(file_name));
  if (path_exists(per_user)) return per_user;
  return flattened_schemas_dir() / fs::path(std::string(file_name));
}

std::vector<fs::path> _iter_flattened_dirs() {
  std::vector<fs::path> dirs{flattened_schemas_dir()};
  fs::path per_user = _persistent_flattened_dir();
  if (per_user.lexically_normal() != dirs.front().lexically_normal()) dirs.push_back(per_user);
  return dirs;
}

const Json& _load_description_overrides() {
  std::optional<Json>& overrides = locations().description_overrides;
  if (overrides) return *overrides;
  const fs::path& path = description_overrides_path();
  Json loaded = Json::object();
  if (path_exists(path)) {
    loaded = read_json_file(path);
    if (!loaded.is_object()) {
      throw ValueError(path.string() + ": description overrides must be a JSON object, not " +
                       py_type_name(loaded));
    }
  }
  overrides = std::move(loaded);
  return *overrides;
}

// ---- visual schemas -----------------------------------------------------------------

namespace {

using ContainerSupport = std::shared_ptr<const std::vector<std::string>>;

struct VisualLoaderState {
  std::map<std::string, SchemaRef, std::less<>> cache;
  std::map<std::pair<std::string, std::string>, ConstSchemaRef> theme_map_cache;
  std::map<std::string, ContainerSupport, std::less<>> container_support_cache;
};

VisualLoaderState& visual_state() {
  static VisualLoaderState state;
  return state;
}

SchemaRef empty_object() { return std::make_shared<Json>(Json::object()); }

SchemaRef empty_schema_record(std::string_view name) {
  auto record = std::make_shared<Json>(Json::object());
  (*record)["name"] = std::string(name);
  (*record)["properties"] = Json::object();
  return record;
}

// A handle to `child` that keeps the whole cached record alive.
SchemaRef alias(const SchemaRef& owner, Json* child) { return SchemaRef(owner, child); }

// "properties" of a record, then `key` in it; nullptr where a level is missing.
Json* child_of_properties(Json& record, std::string_view key) {
  Json* props = find(record, "properties");
  if (props == nullptr || !props->is_object()) return nullptr;
  return find(*props, key);
}

// The property map under a container record's "items" > "properties".
Json* container_property_map(Json& container) {
  Json* items = find(container, "items");
  if (items == nullptr || !items->is_object()) return nullptr;
  Json* props = find(*items, "properties");
  if (props == nullptr || !props->is_object()) return nullptr;
  return props;
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// A visual type id naming no file: path separators and drive marks would
// reach outside the flattened folders.
bool names_no_file(std::string_view visual_type) {
  return visual_type.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos;
}

bool has_nonblank_text(const Json* value) {
  if (value == nullptr) return false;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  return py_truthy(*value);
}

// The text a record already has: a non-empty description, else a non-empty
// title, else nothing.
std::string existing_description(const Json& record) {
  for (const char* key : {"description", "title"}) {
    const Json* value = find(record, key);
    if (!has_nonblank_text(value)) continue;
    if (value->is_string()) return value->get<std::string>();
    return py_str(*value);
  }
  return {};
}

// The file's enum entries completed with the capability overrides, or
// nullopt when the overrides add nothing.
std::optional<Json> corrected_enum_record(std::string_view visual_type, std::string_view container,
                                          std::string_view property, const Json& record) {
  const Json* entries = find(record, "enum_values");
  if (entries == nullptr || !entries->is_array()) return std::nullopt;
  std::vector<Json> values;
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    values.push_back(get_or_null(entry, "value"));
  }
  std::vector<Json> completed = enum_values_with_overrides(visual_type, container, property, values);
  bool same = completed.size() == values.size() &&
              std::equal(values.begin(), values.end(), completed.begin(), [](const Json& a, const Json& b) {
                return py_equal(a, b);
              });
  if (same) return std::nullopt;
  Json copy = record;
  Json rebuilt = Json::array();
  for (const Json& member : completed) {
    Json entry = Json::object();
    entry["value"] = member;
    entry["title"] = schema_value_text(member);
    rebuilt.push_back(std::move(entry));
  }
  copy["enum_values"] = std::move(rebuilt);
  return copy;
}

struct ThemeAlias {
  std::string_view container;
  std::string_view theme_name;
  std::string_view schema_name;
};

constexpr ThemeAlias THEME_ALIASES[] = {
    {"divider", "color", "dividerColor"},
    {"divider", "ignorePadding", "dividerIgnorePadding"},
    {"divider", "style", "dividerLineStyle"},
    {"divider", "transparency", "dividerTransparency"},
    {"divider", "width", "dividerWidth"},
    {"padding", "top", "topMargin"},
    {"padding", "bottom", "bottomMargin"},
    {"padding", "left", "leftMargin"},
    {"padding", "right", "rightMargin"},
};

}  // namespace

SchemaRef SchemaLoader::get_visual_schema(std::string_view visual_type) {
  auto& cache = visual_state().cache;
  if (auto it = cache.find(visual_type); it != cache.end()) return it->second;
  SchemaRef record;
  if (!names_no_file(visual_type)) {
    fs::path path = _resolve_flattened_schema_path(std::string(visual_type) + ".json");
    if (path_exists(path)) record = std::make_shared<Json>(read_json_file(path));
  }
  if (!record) record = empty_schema_record(visual_type);
  cache.emplace(std::string(visual_type), record);
  return record;
}

SchemaRef SchemaLoader::get_container_schema(std::string_view visual_type, std::string_view container) {
  SchemaRef schema = get_visual_schema(visual_type);
  Json* record = child_of_properties(*schema, container);
  if (record == nullptr) return empty_object();
  return alias(schema, record);
}

Json& SchemaLoader::_apply_description_overrides(std::string_view container, Json& properties) {
  const Json& overrides = _load_description_overrides();
  if (overrides.empty() || !properties.is_object()) return properties;
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    Json& record = it.value();
    if (!record.is_object()) continue;
    const Json* text = find(overrides, std::string(container) + "." + it.key());
    if (text == nullptr) continue;
    if (is_blank(existing_description(record))) record["description"] = *text;
  }
  return properties;
}

SchemaRef SchemaLoader::get_container_properties(std::string_view visual_type, std::string_view container) {
  SchemaRef container_record = get_container_schema(visual_type, container);
  Json* map = container_property_map(*container_record);
  if (map == nullptr) return empty_object();
  _apply_description_overrides(container, *map);
  SchemaRef result = alias(container_record, map);
  std::shared_ptr<Json> corrected;  // made on the first record that needs it
  for (auto it = map->begin(); it != map->end(); ++it) {
    std::optional<Json> fixed = corrected_enum_record(visual_type, container, it.key(), it.value());
    if (!fixed) continue;
    // Corrections go into a copy: the cached file keeps its list as written.
    if (!corrected) corrected = std::make_shared<Json>(*map);
    (*corrected)[it.key()] = std::move(*fixed);
  }
  return corrected ? corrected : result;
}

SchemaRef SchemaLoader::get_property_schema(std::string_view visual_type, std::string_view container,
                                            std::string_view property) {
  SchemaRef props = get_container_properties(visual_type, container);
  Json* record = find(*props, property);
  if (record == nullptr) return empty_object();
  return alias(props, record);
}

std::vector<std::string> SchemaLoader::list_containers(std::string_view visual_type) {
  SchemaRef schema = get_visual_schema(visual_type);
  const Json* props = find(*schema, "properties");
  return props != nullptr ? keys_of(*props) : std::vector<std::string>{};
}

std::vector<std::string> SchemaLoader::list_properties(std::string_view visual_type, std::string_view container) {
  return keys_of(*get_container_properties(visual_type, container));
}

bool SchemaLoader::has_container(std::string_view visual_type, std::string_view container) {
  SchemaRef schema = get_visual_schema(visual_type);
  return child_of_properties(*schema, container) != nullptr;
}

bool SchemaLoader::has_property(std::string_view visual_type, std::string_view container,
                                std::string_view property) {
  return find(*get_container_properties(visual_type, container), property) != nullptr;
}

std::vector<std::string> SchemaLoader::get_available_visual_types() {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const fs::path& dir : _iter_flattened_dirs()) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    try {
      for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!ends_with(name, ".json")) continue;
        // A bare ".json" is a hidden file without a suffix; it keeps its name.
        std::string stem = name.size() > 5 ? name.substr(0, name.size() - 5) : name;
        if (is_entity_type(stem) || seen.count(stem) != 0) continue;
        seen.insert(stem);
        out.push_back(std::move(stem));
      }
    } catch (const fs::filesystem_error& error) {
      raise_filesystem_error(error);
    }
  }
  return out;
}

std::shared_ptr<const std::vector<std::string>> SchemaLoader::visual_types_with_container(
    std::string_view container) {
  auto& cache = visual_state().container_support_cache;
  if (auto it = cache.find(container); it != cache.end()) return it->second;
  std::vector<std::string> ids;
  for (const std::string& id : get_available_visual_types()) {
    if (has_container(id, container)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  auto list = std::make_shared<const std::vector<std::string>>(std::move(ids));
  cache.insert_or_assign(std::string(container), list);
  return list;
}

void SchemaLoader::clear_cache() {
  VisualLoaderState& state = visual_state();
  state.cache.clear();
  state.theme_map_cache.clear();
  state.container_support_cache.clear();
}

void SchemaLoader::_reset_for_testing() {
  clear_cache();
  locations() = Locations{};
}

// ---- theme layer remapping ----------------------------------------------------------------

ConstSchemaRef SchemaLoader::get_theme_property_map(std::string_view visual_type, std::string_view container) {
  std::pair<std::string, std::string> key{std::string(visual_type), std::string(container)};
  auto& cache = visual_state().theme_map_cache;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  SchemaRef props = get_container_properties(visual_type, container);
  auto map = std::make_shared<Json>(Json::object());
  for (const ThemeAlias& row : THEME_ALIASES) {
    if (row.container != container) continue;
    bool has_schema_name = find(*props, row.schema_name) != nullptr;
    bool has_theme_name = find(*props, row.theme_name) != nullptr;
    if (has_schema_name && !has_theme_name) (*map)[std::string(row.theme_name)] = std::string(row.schema_name);
  }
  ConstSchemaRef result = map;
  cache.insert_or_assign(std::move(key), result);
  return result;
}

Json& SchemaLoader::remap_theme_layer(std::string_view visual_type, Json& layer) {
  if (!layer.is_object()) return layer;
  for (auto card = layer.begin(); card != layer.end(); ++card) {
    Json& entries = card.value();
    if (!entries.is_array() || entries.empty()) continue;
    ConstSchemaRef map = get_theme_property_map(visual_type, card.key());
    if (map->empty()) continue;
    for (Json& entry : entries) {
      if (!entry.is_object()) continue;
      for (auto rename = map->begin(); rename != map->end(); ++rename) {
        const std::string& theme_name = rename.key();
        const std::string& schema_name = rename.value().get_ref<const std::string&>();
        Json* theme_value = find(entry, theme_name);
        if (theme_value == nullptr || find(entry, schema_name) != nullptr) continue;
        Json moved = std::move(*theme_value);
        entry.erase(theme_name);
        entry[schema_name] = std::move(moved);
      }
    }
  }
  return layer;
}

Json& SchemaLoader::expand_wildcard_card(std::string_view visual_type, Json& layer) {
  if (!layer.is_object()) return layer;
  Json* star_card = find(layer, "*");
  if (star_card == nullptr) return layer;
  Json star_value = std::move(*star_card);
  layer.erase("*");
  if (!star_value.is_array()) return layer;
  Json star = Json::object();
  for (const Json& element : star_value) {
    if (!element.is_object()) continue;
    for (auto it = element.begin(); it != element.end(); ++it) star[it.key()] = it.value();
  }
  if (star.empty()) return layer;
  const std::vector<std::string> containers = list_containers(visual_type);
  for (auto prop = star.begin(); prop != star.end(); ++prop) {
    for (const std::string& container : containers) {
      SchemaRef props = get_container_properties(visual_type, container);
      if (find(*props, prop.key()) == nullptr) continue;
      if (find(layer, container) == nullptr) layer[container] = Json::array({Json::object()});
      Json& card = *find(layer, container);
      if (!card.is_array() || card.empty()) continue;
      Json& first = card.front();
      if (!first.is_object() || find(first, prop.key()) != nullptr) continue;
      first[prop.key()] = prop.value();
    }
  }
  return layer;
}

// ---- entity schemas ---------------------------------------------------------------------

namespace {

std::map<std::string, SchemaRef, std::less<>>& entity_cache() {
  static std::map<std::string, SchemaRef, std::less<>> cache;
  return cache;
}

}  // namespace

SchemaRef EntitySchemaLoader::get_entity_schema(std::string_view entity_type) {
  auto& cache = entity_cache();
  if (auto it = cache.find(entity_type); it != cache.end()) return it->second;
  SchemaRef record;
  // Only the five entity names reach the file system.
  if (is_entity_type(entity_type)) {
    fs::path path = _resolve_flattened_schema_path(std::string(entity_type) + ".json");
    if (path_exists(path)) record = std::make_shared<Json>(read_json_file(path));
  }
  if (!record) record = empty_schema_record(entity_type);
  cache.emplace(std::string(entity_type), record);
  return record;
}

SchemaRef EntitySchemaLoader::get_container_schema(std::string_view entity_type, std::string_view container) {
  SchemaRef schema = get_entity_schema(entity_type);
  Json* record = child_of_properties(*schema, container);
  if (record == nullptr) return empty_object();
  return alias(schema, record);
}

SchemaRef EntitySchemaLoader::get_container_properties(std::string_view entity_type, std::string_view container) {
  SchemaRef container_record = get_container_schema(entity_type, container);
  Json* map = container_property_map(*container_record);
  if (map == nullptr) return empty_object();
  return alias(container_record, map);
}

std::vector<std::string> EntitySchemaLoader::list_containers(std::string_view entity_type) {
  SchemaRef schema = get_entity_schema(entity_type);
  const Json* props = find(*schema, "properties");
  return props != nullptr ? keys_of(*props) : std::vector<std::string>{};
}

bool EntitySchemaLoader::has_container(std::string_view entity_type, std::string_view container) {
  SchemaRef schema = get_entity_schema(entity_type);
  return child_of_properties(*schema, container) != nullptr;
}

std::vector<std::string> EntitySchemaLoader::get_available_entity_types() {
  std::vector<std::string> out;
  for (std::string_view entity_type : ENTITY_TYPES) {
    if (path_exists(_resolve_flattened_schema_path(std::string(entity_type) + ".json"))) {
      out.emplace_back(entity_type);
    }
  }
  return out;
}

void EntitySchemaLoader::clear_cache() { entity_cache().clear(); }

// ---- property value validation ---------------------------------------------------------

PropertyValue::PropertyValue(const LiteralExpression&) : value_(TypedValueInfo{"LiteralExpression"}) {}
PropertyValue::PropertyValue(const MeasureExpression&) : value_(TypedValueInfo{"MeasureExpression", true}) {}
PropertyValue::PropertyValue(const ThemeColorExpression&) : value_(TypedValueInfo{"ThemeColorExpression"}) {}
PropertyValue::PropertyValue(const RawExpression&) : value_(TypedValueInfo{"RawExpression"}) {}
PropertyValue::PropertyValue(const FillRuleExpression&) : value_(TypedValueInfo{"FillRuleExpression"}) {}
PropertyValue::PropertyValue(const ConditionalExpression&) : value_(TypedValueInfo{"ConditionalExpression"}) {}
PropertyValue::PropertyValue(const DynamicText& value)
    : value_(TypedValueInfo{"DynamicText", std::holds_alternative<MeasureExpression>(value.expression)}) {}
PropertyValue::PropertyValue(const Color& value)
    : value_(TypedValueInfo{"Color", std::holds_alternative<MeasureExpression>(value.expression)}) {}

namespace {

PropertyCheck pass() { return {true, std::nullopt}; }
PropertyCheck fail(std::string message) { return {false, std::move(message)}; }

std::string kind_name(const PropertyValue& value) {
  if (const Json* json = value.json()) return py_type_name(*json);
  return value.typed()->type_name;
}

// Compares a number with a bound; a bound that is no number cannot be
// compared, which is a fault of the record.
int compare_with_bound(const Json& value, const Json& bound, std::string_view op) {
  if (!py_is_number(bound)) {
    throw TypeError("'" + std::string(op) + "' not supported between instances of '" + py_type_name(value) +
                    "' and '" + py_type_name(bound) + "'");
  }
  long double a = py_number_value(value), b = py_number_value(bound);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Each entry's "value"; an entry that is no object or lacks it is a fault of
// the record.
std::vector<Json> allowed_values(const Json& enum_values) {
  if (!enum_values.is_array()) {
    throw TypeError("'enum_values' must be a list, not " + py_type_name(enum_values));
  }
  std::vector<Json> out;
  for (const Json& entry : enum_values) {
    if (!entry.is_object()) throw TypeError("enum entry must be an object, not " + py_type_name(entry));
    const Json* value = find(entry, "value");
    if (value == nullptr) throw KeyError("'value'");
    out.push_back(*value);
  }
  return out;
}

std::string value_text(const PropertyValue& value) {
  if (const Json* json = value.json()) return schema_value_text(*json);
  const TypedValueInfo& typed = *value.typed();
  return typed.text.empty() ? typed.type_name : typed.text;
}

bool is_empty_record(const Json& schema) {
  if (schema.is_null()) return true;
  if (schema.is_object()) return schema.empty();
  if (!py_truthy(schema)) return true;
  throw TypeError("property schema must be an object, not " + py_type_name(schema));
}

}  // namespace

PropertyCheck PropertyValidator::validate(const PropertyValue& value, const Json& schema) {
  if (is_empty_record(schema)) return pass();
  if (const TypedValueInfo* typed = value.typed(); typed != nullptr && typed->measure_driven) return pass();
  if (const Json* type = find(schema, "type"); type != nullptr && py_truthy(*type)) {
    PropertyCheck check = _validate_type(value, *type);
    if (!check.valid) return check;
  }
  if (const Json* range = find(schema, "range")) {
    PropertyCheck check = _validate_range(value, *range);
    if (!check.valid) return check;
  }
  if (const Json* enum_values = find(schema, "enum_values")) {
    PropertyCheck check = _validate_enum(value, *enum_values);
    if (!check.valid) return check;
  }
  return pass();
}

PropertyCheck PropertyValidator::_validate_type(const PropertyValue& value, const Json& expected_type) {
  if (!expected_type.is_string()) return pass();
  const std::string& expected = expected_type.get_ref<const std::string&>();
  const Json* json = value.json();
  bool ok;
  if (expected == "number") ok = json != nullptr && py_is_number(*json);
  else if (expected == "integer") ok = json != nullptr && json->is_number_integer();
  else if (expected == "boolean") ok = json != nullptr && json->is_boolean();
  else if (expected == "string") ok = json != nullptr && json->is_string();
  else return pass();
  if (ok) return pass();
  return fail("Expected " + expected + ", got " + kind_name(value));
}

PropertyCheck PropertyValidator::_validate_range(const PropertyValue& value, const Json& range_def) {
  const Json* json = value.json();
  if (json == nullptr || !py_is_number(*json)) return pass();
  if (!range_def.is_object()) throw TypeError("'range' must be an object, not " + py_type_name(range_def));
  if (const Json* minimum = find(range_def, "minimum"); minimum != nullptr && !minimum->is_null()) {
    if (compare_with_bound(*json, *minimum, "<") < 0) {
      return fail("Value " + schema_value_text(*json) + " below minimum " + schema_value_text(*minimum));
    }
  }
  if (const Json* maximum = find(range_def, "maximum"); maximum != nullptr && !maximum->is_null()) {
    if (compare_with_bound(*json, *maximum, ">") > 0) {
      return fail("Value " + schema_value_text(*json) + " exceeds maximum " + schema_value_text(*maximum));
    }
  }
  return pass();
}

PropertyCheck PropertyValidator::_validate_enum(const PropertyValue& value, const Json& enum_values) {
  std::vector<Json> allowed = allowed_values(enum_values);
  if (const Json* json = value.json()) {
    for (const Json& candidate : allowed) {
      if (py_equal(*json, candidate)) return pass();
    }
  }
  Json listed = Json::array();
  for (Json& candidate : allowed) listed.push_back(std::move(candidate));
  return fail("Value '" + value_text(value) + "' not in " + py_literal(listed));
}

Json PropertyValidator::get_default(const Json& schema) {
  const Json* type_field = schema.is_object() ? find(schema, "type") : nullptr;
  std::string type = "string";
  if (type_field != nullptr) {
    if (!type_field->is_string()) return nullptr;
    type = type_field->get<std::string>();
  }
  if (type == "boolean") return false;
  if (type == "number" || type == "integer") {
    const Json* range = find(schema, "range");
    if (range != nullptr && range->is_object()) {
      if (const Json* minimum = find(*range, "minimum")) return *minimum;
    }
    return 0;
  }
  if (type == "string") {
    const Json* enum_values = schema.is_object() ? find(schema, "enum_values") : nullptr;
    if (enum_values != nullptr && enum_values->is_array() && !enum_values->empty()) {
      const Json& first = enum_values->front();
      if (!first.is_object()) throw TypeError("enum entry must be an object, not " + py_type_name(first));
      const Json* value = find(first, "value");
      if (value == nullptr) throw KeyError("'value'");
      return *value;
    }
    return "";
  }
  return nullptr;
}

Json PropertyValidator::format_property_info(const Json& schema) {
  Json out = Json::object();
  const Json* type = schema.is_object() ? find(schema, "type") : nullptr;
  out["type"] = type != nullptr ? *type : Json("unknown");
  if (!schema.is_object()) return out;
  if (const Json* range = find(schema, "range"); range != nullptr && range->is_object()) {
    if (const Json* minimum = find(*range, "minimum")) out["min"] = *minimum;
    if (const Json* maximum = find(*range, "maximum")) out["max"] = *maximum;
  }
  if (const Json* enum_values = find(schema, "enum_values")) {
    Json values = Json::array();
    for (Json& v : allowed_values(*enum_values)) values.push_back(std::move(v));
    out["values"] = std::move(values);
  }
  const Json* description = find(schema, "description");
  const Json* title = find(schema, "title");
  if (description != nullptr && py_truthy(*description)) out["description"] = *description;
  else if (title != nullptr && py_truthy(*title)) out["description"] = *title;
  return out;
}

}  // namespace ravok_object_model::core
