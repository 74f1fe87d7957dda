#include "ravok_object_model/_visual/properties.hpp"

#include <algorithm>
#include <array>

#include "ravok_object_model/_visual/layout.hpp"
#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/_visual/selectors.hpp"
#include "ravok_object_model/conditional_formatting/dotpath/resolver.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/records.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::properties {

namespace store = object_store;
using selectors::parse_selector_path;
using selectors::SelectorPath;

namespace {

constexpr std::array<std::string_view, 6> POSITION_KEYS{"x", "y", "z", "width", "height", "tab_order"};

bool is_position_key(std::string_view key) {
  return std::find(POSITION_KEYS.begin(), POSITION_KEYS.end(), key) != POSITION_KEYS.end();
}

using core::join;

std::vector<std::string> split(std::string_view text) { return core::split(text, '.'); }

/// "title__fontSize" -> "title.fontSize": every "__" becomes ".".
std::string nested_key_path(std::string_view key) {
  std::string path;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '_' && i + 1 < key.size() && key[i + 1] == '_') {
      path += '.';
      ++i;
    } else {
      path += key[i];
    }
  }
  return path;
}

/// The component a plain path names, resolved once: the visual's position
/// record or a formatting container.
struct Component {
  std::string name;
  std::shared_ptr<core::SchemaDrivenComponent> container;  // null for the position record

  bool is_position() const noexcept { return container == nullptr; }
};

/// nullopt when the visual has no component of that name.
std::optional<Component> find_component(Visual& visual, std::string_view name) {
  if (name == "position") return Component{std::string(name), nullptr};
  try {
    return Component{std::string(name), visual.get_component(name)};
  } catch (const core::AttributeError&) {
    return std::nullopt;
  }
}

Component require_component(Visual& visual, std::string_view name) {
  auto component = find_component(visual, name);
  if (!component) throw core::ValueError("Unknown component: " + std::string(name));
  return *component;
}

std::vector<std::string> member_names(Visual& visual, const Component& component) {
  if (!component.is_position()) return component.container->attribute_names();
  std::vector<std::string> names;
  for (const auto& field : models::VisualPosition::field_table().fields()) names.push_back(field.name);
  const Json& kept = visual.position().kept_keys();
  if (kept.is_object()) {
    for (const auto& [key, value] : kept.items()) names.push_back(key);
  }
  return names;
}

bool has_member(Visual& visual, const Component& component, std::string_view member) {
  auto names = member_names(visual, component);
  return std::find(names.begin(), names.end(), member) != names.end();
}

FormattingValue read_member(Visual& visual, const Component& component, std::string_view member) {
  if (!component.is_position()) return component.container->get_attribute(member);
  const auto& record = visual.position();
  if (record.schema().index_of_name(member)) return record.get(member);
  const Json* kept = core::find(record.kept_keys(), member);
  return kept == nullptr ? Json(nullptr) : *kept;
}

/// Validates the new field on a copy of the position record, so that a
/// refusal leaves the visual as it was, then writes through the position
/// update, which marks the visual dirty and keeps the override index: a
/// write by path is saved like any other position change.
void write_position(Visual& visual, std::string_view member, const Json& value) {
  models::VisualPosition candidate = visual.position();
  try {
    candidate.set(member, value);
  } catch (const core::RecordValidationError& error) {
    std::vector<std::string> details;
    for (const auto& entry : error.errors()) details.push_back(entry.message.empty() ? "invalid value" : entry.message);
    if (details.empty()) details.emplace_back("invalid value");
    throw core::ValueError("position." + std::string(member) + ": " + join(details, "; "));
  }
  layout::PositionFields fields;
  layout::assign_position_field(fields, member, value);
  visual._update_position(fields);
}

std::pair<std::string, std::string> split_first_dot(std::string_view path) {
  std::size_t dot = path.find('.');
  if (dot == std::string_view::npos) return {std::string(path), ""};
  return {std::string(path.substr(0, dot)), std::string(path.substr(dot + 1))};
}

}  // namespace

void reject_catalog_write(const Visual& visual, std::string_view object_name, std::string_view property_name,
                          const FormattingValue& value) {
  std::optional<Json> json;
  if (!core::is_null_value(value)) json = core::formatting_value_json(value);
  auto message = core::core_visual_catalog::validate_object_property_write(visual.visual_type(), object_name, property_name,
                                                      json ? &*json : nullptr);
  if (message) throw core::ValueError(*message);
}

void set_property(Visual& visual, std::string_view property_path, const FormattingValue& value,
                  bool validate_catalog) {
  SelectorPath path = parse_selector_path(property_path);
  if (path.cf_path) {
    namespace dotpath = ravok_object_model::conditional_formatting::dotpath;
    if (core::is_null_value(value)) {
      dotpath::remove_cf(visual, path.object_name, path.property_name, path.selector, *path.cf_path);
    } else {
      dotpath::apply_cf_scalar(visual, path.object_name, path.property_name, path.selector, *path.cf_path,
                               core::formatting_value_json(value));
    }
    return;
  }
  if (path.selector) {
    if (validate_catalog) reject_catalog_write(visual, path.object_name, path.property_name, value);
    store::set_object_property(visual, path.object_name, path.property_name, value, *path.selector);
    return;
  }
  if (path.state_id) {
    if (validate_catalog) reject_catalog_write(visual, path.object_name, path.property_name, value);
    store::set_state_property(visual, path.object_name, path.property_name, value, *path.state_id);
    return;
  }
  auto segments = split(property_path);
  if (segments.size() < 2) {
    throw core::ValueError("Property path must be component.property format, got: " + std::string(property_path));
  }
  const std::string component_name = segments.front();
  const std::string property_name = join({segments.begin() + 1, segments.end()}, ".");
  if (core::is_null_value(value)) {
    store::set_property(visual, component_name, property_name, value);
    return;
  }
  Component component = require_component(visual, component_name);
  const std::string member = join({segments.begin() + 1, segments.end()}, "_");
  if (!has_member(visual, component, member)) {
    std::string message = "Component '" + component_name + "' has no property '" + property_name + "'";
    auto suggestions = core::core_visual_catalog::suggest_object_properties(visual.visual_type(), component_name, property_name);
    if (!suggestions.empty()) message += ". Did you mean: " + join(suggestions, ", ") + "?";
    throw core::ValueError(message);
  }
  if (component.is_position()) {
    write_position(visual, member, core::formatting_value_json(value));
    return;
  }
  component.container->set_attribute(member, value);
}

FormattingValue get_property(Visual& visual, std::string_view property_path) {
  PropertyRead read = read_property(visual, property_path);
  if (auto* projection = std::get_if<ravok_object_model::conditional_formatting::dotpath::CfProjection>(&read)) {
    return projection->to_json();
  }
  return std::get<FormattingValue>(std::move(read));
}

PropertyRead read_property(Visual& visual, std::string_view property_path) {
  SelectorPath path = parse_selector_path(property_path);
  if (path.cf_path) {
    auto result = ravok_object_model::conditional_formatting::dotpath::resolve_cf_read(visual, path.object_name, path.property_name,
                                                                   path.selector, *path.cf_path);
    if (auto* projection = std::get_if<ravok_object_model::conditional_formatting::dotpath::CfProjection>(&result)) return *projection;
    if (auto* value = std::get_if<Json>(&result)) return FormattingValue(*value);
    return FormattingValue(Json(nullptr));
  }
  if (path.selector) return store::get_object_property(visual, path.object_name, path.property_name, *path.selector);
  if (path.state_id) return store::get_state_property(visual, path.object_name, path.property_name, *path.state_id);
  auto segments = split(property_path);
  if (segments.size() == 1) return get_container_properties(visual, segments.front());
  const std::string& component_name = segments.front();
  Component component = require_component(visual, component_name);
  const std::string member = join({segments.begin() + 1, segments.end()}, "_");
  if (!has_member(visual, component, member)) {
    throw core::ValueError("Component '" + component_name + "' has no property '" +
                           join({segments.begin() + 1, segments.end()}, ".") + "'");
  }
  return read_member(visual, component, member);
}

namespace {

/// Member name -> value in member order; unreadable members left out, null
/// values kept only when `keep_null`.
std::vector<std::pair<std::string, Json>> readable_members(Visual& visual, const Component& component,
                                                           bool keep_null) {
  std::vector<std::pair<std::string, Json>> out;
  for (const auto& name : member_names(visual, component)) {
    FormattingValue value;
    try {
      value = read_member(visual, component, name);
    } catch (const core::AttributeError&) {
      continue;
    } catch (const core::TypeError&) {
      continue;
    }
    if (!keep_null && core::is_null_value(value)) continue;
    out.emplace_back(name, core::formatting_value_json(value));
  }
  return out;
}

}  // namespace

Json get_container_properties(Visual& visual, std::string_view component_name) {
  Component component = require_component(visual, component_name);
  Json out = Json::object();
  for (auto& [name, value] : readable_members(visual, component, false)) out[name] = std::move(value);
  return out;
}

std::vector<std::string> component_property_names(Visual& visual, std::string_view component_name) {
  auto component = find_component(visual, component_name);
  if (!component) visual.get_component(component_name);  // raises the lookup's own AttributeError
  return member_names(visual, *component);
}

std::optional<Json> get_stored_property(const Visual& visual, std::string_view property_path) {
  SelectorPath path = parse_selector_path(property_path);
  if (path.selector || path.state_id || path.cf_path) {
    throw core::ValueError("get_stored_property supports plain container.property paths only");
  }
  if (property_path.find('.') == std::string_view::npos) {
    throw core::ValueError("property_path must use container.property form");
  }
  auto [container, property_name] = split_first_dot(property_path);
  const Json* visual_object = core::find(visual._data(), "visual");
  if (visual_object == nullptr || !visual_object->is_object()) return std::nullopt;
  for (const char* store_name : {"visualContainerObjects", "objects"}) {
    const Json* store_map = core::find(*visual_object, store_name);
    if (store_map == nullptr || !store_map->is_object()) continue;
    const Json* entries = core::find(*store_map, container);
    if (entries == nullptr || !entries->is_array()) continue;
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
      if (!it->is_object() || it->contains("selector")) continue;
      const Json* props = core::find(*it, "properties");
      if (props == nullptr || !props->is_object()) continue;
      if (const Json* value = core::find(*props, property_name)) return *value;
    }
  }
  return std::nullopt;
}

bool is_property_overridden(const Visual& visual, std::string_view property_path) {
  const auto& overrides = const_cast<Visual&>(visual)._visual_overrides();
  return overrides.find(std::string(property_path)) != overrides.end();
}

bool property_would_change(const Visual& visual, std::string_view property_path, const FormattingValue& value) {
  if (property_path.find('.') == std::string_view::npos) {
    throw core::ValueError("property_path must use container.property form");
  }
  auto [container, property_name] = split_first_dot(property_path);
  Json serialized = store::serialize_value(
      value, property_name, store::is_color_property_for_object(visual, container, property_name));
  std::optional<Json> stored = get_stored_property(visual, property_path);
  return stored.value_or(Json(nullptr)) != serialized;
}

std::pair<std::string, std::string> property_target(std::string_view property_path) {
  SelectorPath path = parse_selector_path(property_path);
  if (!path.object_name.empty()) return {path.object_name, split_first_dot(path.property_name).first};
  return split_first_dot(property_path);
}

// ---- bulk operations ------------------------------------------------------------------

Visual& update(Visual& visual, const core::AttributeValues& values) {
  std::vector<std::pair<std::string, Json>> position_changes;
  for (const auto& [key, value] : values) {
    if (key.find("__") != std::string::npos) {
      set_property(visual, nested_key_path(key), value);
    } else if (is_position_key(key)) {
      position_changes.emplace_back(key, value);
    } else if (visual.has_settable_attribute(key)) {
      visual.set_attribute(key, value);
    } else {
      throw core::ValueError("Unknown property '" + key +
                             "'. Use double-underscore for nested properties (e.g., 'title__fontSize' not "
                             "'titleFontSize')");
    }
  }
  if (position_changes.empty()) return visual;
  const Json* stored = core::find(visual._data(), "position");
  const Json raw = stored != nullptr && stored->is_object() ? *stored : Json::object();
  layout::PositionFields fields;
  bool changed = false;
  for (const auto& [key, value] : position_changes) {
    const std::string json_key = key == "tab_order" ? "tabOrder" : key;
    const Json* old_value = core::find(raw, json_key);
    const Json old_json = old_value == nullptr ? Json(nullptr) : *old_value;
    if (old_json == value) continue;
    visual._record_change(json_key, old_json, value);
    changed = true;
    layout::assign_position_field(fields, key, value);
  }
  if (changed) visual._update_position(fields);
  return visual;
}

void deep_merge(Json& target, const Json& source) {
  for (const auto& [key, value] : source.items()) {
    auto it = target.find(key);
    if (it != target.end() && it->is_object() && value.is_object()) {
      deep_merge(*it, value);
    } else {
      target[key] = value;
    }
  }
}

Visual& merge(Visual& visual, const Json& data) {
  if (!data.is_object()) throw core::TypeError("merge data must be a JSON object");
  visual._capture_original_state_if_needed();
  deep_merge(visual._data(), data);
  visual.mark_dirty("merge");
  visual._drop_derived_caches();
  return visual;
}

std::vector<std::string> list_components(const Visual& visual) {
  return core::SchemaLoader::list_containers(visual.visual_type());
}

Json list_properties(Visual& visual, std::string_view component_name) {
  Json out = Json::object();
  if (component_name.empty()) {
    for (const auto& name : list_components(visual)) {
      Json part = list_properties(visual, name);
      for (auto& [key, value] : part.items()) out[key] = std::move(value);
    }
    return out;
  }
  auto component = find_component(visual, component_name);
  if (!component) return out;
  for (auto& [name, value] : readable_members(visual, *component, true)) {
    out[std::string(component_name) + "." + name] = std::move(value);
  }
  return out;
}

}  // namespace ravok_object_model::_visual::properties
