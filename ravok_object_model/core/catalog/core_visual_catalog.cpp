#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/difflib.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/catalog/capability_overrides.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "ravok_object_model/core/formatting/instance_selector_catalog.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core::core_visual_catalog {

namespace fs = std::filesystem;

namespace {

using ColorIndex = std::map<std::string, std::vector<PropertyPair>, std::less<>>;

struct Cache {
  std::mutex mutex;
  JsonRef capabilities;
  JsonRef vco;
  JsonRef provenance;
  std::shared_ptr<const ColorIndex> color_index;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

const JsonRef& empty_object() {
  static const JsonRef empty = std::make_shared<const Json>(Json::object());
  return empty;
}

// The cache is set only after the read succeeded, so a failed read is tried
// again by the next query.
JsonRef cached_file(JsonRef Cache::*slot, std::string_view filename) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (!(c.*slot)) c.*slot = std::make_shared<const Json>(_load(filename));
  return c.*slot;
}

// A handle to `member` that keeps the whole document alive.
JsonRef alias(const JsonRef& owner, const Json* member) { return member ? JsonRef(owner, member) : nullptr; }

std::vector<std::string> sorted_keys(const Json& map, bool skip_metadata = false) {
  std::vector<std::string> keys;
  if (!map.is_object()) return keys;
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (skip_metadata && it.key() == _METADATA_KEY) continue;
    keys.push_back(it.key());
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The "properties" map of an object or container-object definition, or
// nullptr when the definition is no map or its "properties" is no map.
const Json* properties_of(const Json* definition) {
  if (!definition || !definition->is_object()) return nullptr;
  const Json* properties = find(*definition, "properties");
  return properties && properties->is_object() ? properties : nullptr;
}

JsonRef vco_definition(std::string_view name) {
  if (name == _METADATA_KEY) return nullptr;
  JsonRef vco = _vco_data();
  return alias(vco, find(*vco, name));
}

JsonRef object_definition(std::string_view visual_type, std::string_view object_name) {
  JsonRef objects = get_object_definitions(visual_type);
  return alias(objects, find(*objects, object_name));
}

JsonRef property_in(const JsonRef& definition, std::string_view prop_name) {
  if (!definition || !definition->is_object()) return nullptr;
  const Json* properties = find(*definition, "properties");
  if (!properties || !properties->is_object()) return nullptr;
  return alias(definition, find(*properties, prop_name));
}

bool is_color_type(const std::optional<std::string>& key) {
  return key && std::find(COLOR_PROPERTY_TYPES.begin(), COLOR_PROPERTY_TYPES.end(), *key) != COLOR_PROPERTY_TYPES.end();
}

// Pairs of one definitions map whose property holds a colour, sorted.
std::vector<PropertyPair> color_pairs(const Json& definitions) {
  std::vector<PropertyPair> pairs;
  for (auto it = definitions.begin(); it != definitions.end(); ++it) {
    const Json* properties = properties_of(&*it);
    if (!properties) continue;
    for (auto prop = properties->begin(); prop != properties->end(); ++prop) {
      if (is_color_type(_property_type_key(&*prop))) pairs.emplace_back(it.key(), prop.key());
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::shared_ptr<const ColorIndex> color_index() {
  {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.color_index) return c.color_index;
  }
  auto index = std::make_shared<ColorIndex>();
  for (const std::string& type : list_visual_types()) (*index)[type] = color_pairs(*get_object_definitions(type));
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (!c.color_index) c.color_index = std::move(index);
  return c.color_index;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> sorted_union(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

std::vector<std::string> text_forms(const std::vector<Json>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const Json& value : values) texts.push_back(value_text(value));
  return texts;
}

std::string version_tag() { return "(v" + catalog_version() + ")"; }

}  // namespace

// ---- loading and cache ------------------------------------------------------

fs::path catalog_dir() { return core_visual_catalog_dir(); }

Json _load(std::string_view filename) {
  const fs::path path = catalog_dir() / filename;
  std::error_code ec;
  if (!fs::exists(path, ec)) return Json::object();
  Json data = read_json_file(path);
  return data.is_object() ? data : Json::object();
}

JsonRef _capabilities_data() { return cached_file(&Cache::capabilities, "capabilities.json"); }
JsonRef _vco_data() { return cached_file(&Cache::vco, "vco-capabilities.json"); }
JsonRef _selectors_data() { return instance_selector_data(); }
JsonRef catalog_provenance() { return cached_file(&Cache::provenance, "PROVENANCE.json"); }

std::string catalog_version() { return std::string(CATALOG_VERSION); }

void clear_cache() {
  {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.capabilities.reset();
    c.vco.reset();
    c.provenance.reset();
    c.color_index.reset();
  }
  reset_instance_selector_cache();
  clear_validity_cache();
}

// ---- visual types and format objects -----------------------------------------

std::vector<std::string> list_visual_types() { return sorted_keys(*_capabilities_data(), true); }

bool has_visual_type(std::string_view visual_type) { return get_visual_capability(visual_type) != nullptr; }

JsonRef get_visual_capability(std::string_view visual_type) {
  if (visual_type == _METADATA_KEY) return nullptr;
  JsonRef capabilities = _capabilities_data();
  return alias(capabilities, find(*capabilities, visual_type));
}

JsonRef get_object_definitions(std::string_view visual_type) {
  JsonRef capability = get_visual_capability(visual_type);
  if (!capability || !capability->is_object()) return empty_object();
  const Json* objects = find(*capability, "objects");
  if (!objects || !objects->is_object()) return empty_object();
  return alias(capability, objects);
}

std::vector<std::string> list_visual_objects(std::string_view visual_type) {
  return sorted_keys(*get_object_definitions(visual_type));
}

std::vector<std::string> list_object_properties(std::string_view visual_type, std::string_view object_name) {
  JsonRef definition = object_definition(visual_type, object_name);
  const Json* properties = properties_of(definition.get());
  return properties ? sorted_keys(*properties) : std::vector<std::string>{};
}

// ---- container objects ------------------------------------------------------------

Json _vco_definitions() {
  JsonRef vco = _vco_data();
  Json out = Json::object();
  for (auto it = vco->begin(); it != vco->end(); ++it) {
    if (it.key() != _METADATA_KEY) out[it.key()] = *it;
  }
  return out;
}

std::vector<std::string> list_vco_names() { return sorted_keys(*_vco_data(), true); }

bool has_vco(std::string_view name) { return vco_definition(name) != nullptr; }

std::vector<std::string> list_vco_properties(std::string_view name) {
  JsonRef definition = vco_definition(name);
  const Json* properties = properties_of(definition.get());
  return properties ? sorted_keys(*properties) : std::vector<std::string>{};
}

// ---- property lookups, types and colours -------------------------------------------

JsonRef _property_def(std::string_view visual_type, std::string_view object_name, std::string_view prop_name) {
  return property_in(object_definition(visual_type, object_name), prop_name);
}

JsonRef _vco_property_def(std::string_view vco_name, std::string_view prop_name) {
  return property_in(vco_definition(vco_name), prop_name);
}

std::optional<std::string> _property_type_key(const Json* prop_def) {
  if (!prop_def || !prop_def->is_object()) return std::nullopt;
  const Json* type = find(*prop_def, "type");
  if (!type || !type->is_object() || type->empty()) return std::nullopt;
  if (type->size() > 1) {
    for (auto it = type->begin(); it != type->end(); ++it) {
      if (!it->is_boolean()) return it.key();
    }
  }
  return type->begin().key();
}

std::optional<std::string> get_object_property_type(std::string_view visual_type, std::string_view object_name,
                                                    std::string_view prop_name) {
  return _property_type_key(_property_def(visual_type, object_name, prop_name).get());
}

std::optional<std::string> get_vco_property_type(std::string_view vco_name, std::string_view prop_name) {
  return _property_type_key(_vco_property_def(vco_name, prop_name).get());
}

bool is_color_property(std::string_view visual_type, std::string_view object_name, std::string_view prop_name) {
  return is_color_type(get_object_property_type(visual_type, object_name, prop_name));
}

bool is_vco_color_property(std::string_view vco_name, std::string_view prop_name) {
  return is_color_type(get_vco_property_type(vco_name, prop_name));
}

std::vector<PropertyPair> list_color_properties(std::string_view visual_type) {
  auto index = color_index();
  auto it = index->find(visual_type);
  return it == index->end() ? std::vector<PropertyPair>{} : it->second;
}

std::vector<PropertyPair> list_vco_color_properties() {
  return color_pairs(_vco_definitions());
}

// ---- enumerations -----------------------------------------------------------------

std::vector<Json> _enum_values(const Json* prop_def) {
  std::vector<Json> values;
  if (!prop_def) return values;
  const Json* members = find_path(*prop_def, {"type", "enumeration", "allMembers"});
  if (!members || !members->is_array()) return values;
  for (const Json& member : *members) {
    const Json* value = find(member, "value");
    if (value && (value->is_string() || value->is_number_integer())) values.push_back(*value);
  }
  return values;
}

std::vector<Json> get_object_enum_values(std::string_view visual_type, std::string_view object_name,
                                         std::string_view prop_name) {
  std::vector<Json> values = _enum_values(_property_def(visual_type, object_name, prop_name).get());
  if (values.empty()) return values;
  return enum_values_with_overrides(visual_type, object_name, prop_name, values);
}

std::vector<Json> get_vco_enum_values(std::string_view vco_name, std::string_view prop_name) {
  return _enum_values(_vco_property_def(vco_name, prop_name).get());
}

// ---- instance selectors --------------------------------------------------------------

std::vector<std::string> list_instance_selector_objects() { return sorted_keys(*_selectors_data(), true); }

Json get_instance_selectors(std::string_view object_name) { return ::ravok_object_model::core::get_instance_selectors(object_name); }

// ---- describe payloads ------------------------------------------------------------------

Json _describe_property(const Json* prop_def) {
  Json out = Json::object();
  if (auto key = _property_type_key(prop_def)) out["type"] = *key;
  std::vector<Json> members = _enum_values(prop_def);
  if (!members.empty()) out["enum"] = Json(members);
  return out;
}

namespace {

Json describe_definition(const Json* definition) {
  Json out = Json::object();
  const Json* properties = properties_of(definition);
  if (!properties) return out;
  for (const std::string& name : sorted_keys(*properties)) out[name] = _describe_property(find(*properties, name));
  return out;
}

}  // namespace

Json describe_object(std::string_view visual_type, std::string_view object_name) {
  return describe_definition(object_definition(visual_type, object_name).get());
}

Json describe_vco(std::string_view vco_name) { return describe_definition(vco_definition(vco_name).get()); }

std::optional<Json> describe_visual_type(std::string_view visual_type) {
  JsonRef capability = get_visual_capability(visual_type);
  if (!capability) return std::nullopt;
  const Json* roles = find(*capability, "data_roles");
  if (!roles || !py_truthy(*roles)) roles = find(*capability, "dataRoles");
  Json role_names = Json::array();
  if (roles && roles->is_array()) {
    for (const Json& role : *roles) {
      if (!role.is_object()) continue;
      const Json* label = find(role, "displayName");
      if (!label || !py_truthy(*label)) label = find(role, "name");
      if (label && py_truthy(*label)) role_names.push_back(*label);
    }
  }
  Json objects = Json::object();
  for (const std::string& name : list_visual_objects(visual_type)) objects[name] = describe_object(visual_type, name);
  Json out = Json::object();
  out["type"] = std::string(visual_type);
  out["dataRoles"] = std::move(role_names);
  out["objects"] = std::move(objects);
  out["visualContainerObjects"] = list_vco_names();
  return out;
}

// ---- close matches, value texts ------------------------------------------------------------

std::string value_text(const Json& value) {
  return value.is_string() ? value.get_ref<const std::string&>() : py_str(value);
}

std::string value_display(const Json& value) {
  if (value.is_string()) return py_repr(value.get_ref<const std::string&>());
  return value_text(value);
}

std::string allowed_values_text(const std::vector<std::string>& texts) {
  constexpr std::size_t kShown = 10;
  std::vector<std::string> shown(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(kShown, texts.size())));
  std::string out = join(shown, ", ");
  if (texts.size() > kShown) out += ", (+" + std::to_string(texts.size() - kShown) + " more)";
  return out;
}

std::string did_you_mean_tail(const std::vector<std::string>& suggestions) {
  if (suggestions.empty()) return "";
  return " Did you mean: " + join(suggestions, ", ") + "?";
}

std::vector<std::string> _suggest(std::string_view typed, const std::vector<std::string>& candidates, int n) {
  return get_close_matches(typed, candidates, n, 0.6);
}

std::vector<std::string> suggest_visual_types(std::string_view name, int n) {
  const std::vector<std::string> ids = list_visual_types();
  std::vector<std::string> close = _suggest(name, ids, n);
  if (!close.empty()) return close;
  const std::string needle = to_lower(name);
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    if (static_cast<int>(out.size()) >= n) break;
    if (to_lower(id).find(needle) != std::string::npos) out.push_back(id);
  }
  return out;
}

std::vector<std::string> suggest_object_properties(std::string_view visual_type, std::string_view object_name,
                                                   std::string_view typed) {
  std::vector<std::string> candidates;
  if (contains(list_visual_objects(visual_type), object_name)) candidates = list_object_properties(visual_type, object_name);
  else if (has_vco(object_name)) candidates = list_vco_properties(object_name);
  else return {};
  return _suggest(typed, candidates);
}

// ---- the write gate ------------------------------------------------------------------------------

std::optional<std::string> validate_object_property_write(std::string_view visual_type, std::string_view object_name,
                                                          std::string_view prop_name, const Json* value) {
  if (!value) return std::nullopt;
  std::vector<std::string> valid_properties;
  std::vector<Json> allowed;
  const bool format_object = contains(list_visual_objects(visual_type), object_name);
  if (format_object) {
    valid_properties = list_object_properties(visual_type, object_name);
  } else if (has_vco(object_name)) {
    valid_properties = list_vco_properties(object_name);
  } else if (!has_visual_type(visual_type)) {
    return std::nullopt;
  } else {
    const std::vector<std::string> candidates = sorted_union(list_visual_objects(visual_type), list_vco_names());
    return "'" + std::string(object_name) + "' is not a valid object for visual '" + std::string(visual_type) +
           "' in the core catalog " + version_tag() + "." + did_you_mean_tail(_suggest(object_name, candidates));
  }
  if (prop_name.find('.') != std::string_view::npos) return std::nullopt;
  if (!contains(valid_properties, prop_name)) {
    return "'" + std::string(object_name) + "' has no property '" + std::string(prop_name) + "' for visual '" +
           std::string(visual_type) + "' in the core catalog " + version_tag() + "." +
           did_you_mean_tail(_suggest(prop_name, valid_properties));
  }
  allowed = format_object ? get_object_enum_values(visual_type, object_name, prop_name)
                          : get_vco_enum_values(object_name, prop_name);
  if (allowed.empty() || value->is_boolean()) return std::nullopt;
  if (!value->is_string() && !value->is_number()) return std::nullopt;
  const std::vector<std::string> allowed_texts = text_forms(allowed);
  const std::string typed = value_text(*value);
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (py_equal(*value, allowed[i]) || typed == allowed_texts[i]) return std::nullopt;
  }
  return "'" + std::string(object_name) + "." + std::string(prop_name) + "' = " + value_display(*value) +
         " is not an allowed value in the core catalog " + version_tag() + "; allowed: " +
         allowed_values_text(allowed_texts) + "." + did_you_mean_tail(_suggest(typed, allowed_texts));
}

std::optional<Json> capability_hint(std::string_view visual_type, std::string_view object_name,
                                    std::string_view prop_name) {
  if (!has_visual_type(visual_type)) return std::nullopt;
  const bool format_object = contains(list_visual_objects(visual_type), object_name);
  const bool container_object = has_vco(object_name);
  Json hint = Json::object();
  if (!format_object && !container_object) {
    hint["kind"] = "object";
    hint["valid_objects"] = sorted_union(list_visual_objects(visual_type), list_vco_names());
    return hint;
  }
  const std::vector<std::string> valid_properties =
      format_object ? list_object_properties(visual_type, object_name) : list_vco_properties(object_name);
  if (!contains(valid_properties, prop_name)) {
    hint["kind"] = "property";
    hint["object"] = std::string(object_name);
    hint["valid_properties"] = valid_properties;
    return hint;
  }
  const std::vector<Json> allowed = format_object ? get_object_enum_values(visual_type, object_name, prop_name)
                                                  : get_vco_enum_values(object_name, prop_name);
  if (allowed.empty()) {
    hint["kind"] = "ok";
    hint["object"] = std::string(object_name);
    return hint;
  }
  hint["kind"] = "value";
  hint["object"] = std::string(object_name);
  hint["property"] = std::string(prop_name);
  hint["allowed_values"] = text_forms(allowed);
  return hint;
}

}  // namespace ravok_object_model::core::core_visual_catalog
