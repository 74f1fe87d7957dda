#include "ravok_object_model/_visual/styling.hpp"

#include <algorithm>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/color/color_expression.hpp"
#include "ravok_object_model/core/color/color_replacement.hpp"
#include "ravok_object_model/core/formatting/style_presets.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::styling {

namespace {

/// The member `key` of `obj` when `obj` is a map holding it, else `fallback`
/// (which must outlive the result).
const Json& member_or(const Json& obj, std::string_view key, const Json& fallback) {
  const Json* value = obj.is_object() ? core::find(obj, key) : nullptr;
  return value == nullptr ? fallback : *value;
}

const Json& visual_object(const Visual& visual) { return member_or(visual._data(), "visual", core::empty_json_object()); }

std::string quoted_list(const std::vector<std::string>& names, const char* open, const char* close) {
  std::string out = open;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + names[i] + "'";
  }
  return out + close;
}

StylingLogSink& log_sink() {
  static StylingLogSink sink;
  return sink;
}

}  // namespace

// ---- format painter --------------------------------------------------------------------

std::set<std::string> _select_containers(const Json& source_vco,
                                         const std::optional<std::vector<std::string>>& include_containers,
                                         const std::optional<std::vector<std::string>>& exclude_containers) {
  std::set<std::string> selected;
  for (const auto& [name, value] : source_vco.items()) selected.insert(name);
  if (include_containers) {
    std::set<std::string> kept;
    for (const auto& name : *include_containers) {
      if (selected.count(name)) kept.insert(name);
    }
    selected = std::move(kept);
  }
  if (exclude_containers) {
    for (const auto& name : *exclude_containers) selected.erase(name);
  }
  return selected;
}

std::set<std::string> _filter_compatible_containers(const Visual& visual, const Visual& source,
                                                    const std::set<std::string>& containers) {
  if (visual.visual_type() == source.visual_type()) return containers;
  const auto source_names = core::SchemaLoader::list_containers(source.visual_type());
  const auto target_names = core::SchemaLoader::list_containers(visual.visual_type());
  std::set<std::string> common;
  for (const auto& name : source_names) {
    if (std::find(target_names.begin(), target_names.end(), name) != target_names.end()) common.insert(name);
  }
  std::vector<std::string> skipped;
  std::set<std::string> kept;
  for (const auto& name : containers) {
    if (common.count(name)) {
      kept.insert(name);
    } else {
      skipped.push_back(name);
    }
  }
  if (!skipped.empty()) {
    core::warn("Skipped incompatible containers for " + visual.visual_type() + ": " + quoted_list(skipped, "{", "}"));
  }
  return kept;
}

std::optional<Json> _existing_title_text(const Json& target_vco) {
  const Json& title = member_or(target_vco, "title", core::empty_json_array());
  if (!title.is_array() || title.empty() || !title.front().is_object()) return std::nullopt;
  const Json& properties = member_or(title.front(), "properties", core::empty_json_object());
  if (!properties.is_object()) return std::nullopt;
  const Json* text = core::find(properties, "text");
  return text == nullptr ? std::nullopt : std::optional<Json>(*text);
}

Json _filter_title_entries(const Json& container_data) {
  Json filtered = Json::array();
  if (!container_data.is_array()) return filtered;
  for (const auto& entry : container_data) {
    if (!entry.is_object()) continue;
    const Json* properties = core::find(entry, "properties");
    if (properties == nullptr || !properties->is_object()) {
      filtered.push_back(entry);
      continue;
    }
    Json kept = Json::object();
    for (const auto& [name, value] : properties->items()) {
      if (name != "text") kept[name] = value;
    }
    if (kept.empty()) continue;
    Json copy = entry;
    copy["properties"] = std::move(kept);
    filtered.push_back(std::move(copy));
  }
  return filtered;
}

Json _preserve_title_text(const Json& target_vco, const Json& container_data) {
  std::optional<Json> text = _existing_title_text(target_vco);
  Json filtered = _filter_title_entries(container_data);
  if (!text || filtered.empty()) return filtered;
  Json& first = filtered.front();
  if (first.is_object()) {
    auto it = first.find("properties");
    if (it != first.end() && it->is_object()) (*it)["text"] = *text;
  }
  return filtered;
}

bool _copy_container(Visual& visual, const Json& source_vco, Json& target_vco, const std::string& container_name,
                     bool include_title_text) {
  const Json* source_data = core::find(source_vco, container_name);
  if (source_data == nullptr) return false;
  Json data = *source_data;
  if (container_name == "title" && !include_title_text) data = _preserve_title_text(target_vco, data);
  if (!core::py_truthy(data)) return false;
  target_vco[container_name] = data;
  if (data.is_array()) {
    for (const auto& entry : data) {
      if (!entry.is_object()) continue;
      const Json& properties = member_or(entry, "properties", core::empty_json_object());
      if (!properties.is_object()) continue;
      for (const auto& [name, value] : properties.items()) {
        visual._visual_overrides().insert(container_name + "." + name);
      }
    }
  }
  return true;
}

std::vector<std::string> copy_formatting_from(Visual& visual, const Visual& source,
                                              const std::optional<std::vector<std::string>>& include_containers,
                                              const std::optional<std::vector<std::string>>& exclude_containers,
                                              bool include_title_text) {
  const Json& source_vco = member_or(visual_object(source), "visualContainerObjects", core::empty_json_object());
  if (!source_vco.is_object() || source_vco.empty()) return {};
  std::set<std::string> containers = _filter_compatible_containers(
      visual, source, _select_containers(source_vco, include_containers, exclude_containers));
  if (containers.empty()) return {};
  // The source may be the target itself: work from a copy of its store.
  const Json source_copy = source_vco;

  visual._capture_original_state_if_needed();
  const Json old_value = member_or(visual_object(visual), "visualContainerObjects", core::empty_json_object());
  Json& document = visual._data();
  if (!document.contains("visual")) document["visual"] = Json::object();
  Json& visual_map = document["visual"];
  if (!visual_map.contains("visualContainerObjects")) visual_map["visualContainerObjects"] = Json::object();
  Json& target_vco = visual_map["visualContainerObjects"];

  std::vector<std::string> copied;
  for (const auto& name : containers) {  // a std::set iterates in ascending order
    if (_copy_container(visual, source_copy, target_vco, name, include_title_text)) copied.push_back(name);
  }
  const Json new_value = target_vco;
  visual._record_change("visualContainerObjects", old_value, new_value);
  visual._drop_derived_caches();
  visual.mark_dirty("visualContainerObjects");
  return copied;
}

// ---- style presets ---------------------------------------------------------------------

StylingLogSink set_styling_log_sink(StylingLogSink sink) { return std::exchange(log_sink(), std::move(sink)); }

std::vector<std::string> apply_style_preset(Visual& visual, std::string_view preset_name) {
  const Json preset = core::get_preset(preset_name);
  std::vector<std::string> applied;
  std::vector<std::string> skipped;
  for (const auto& [path, value] : preset.items()) {
    const std::size_t dot = path.find('.');
    if (dot == std::string::npos) continue;
    try {
      auto component = visual.get_component(std::string_view(path).substr(0, dot));
      component->set_attribute(std::string_view(path).substr(dot + 1), core::FormattingValue(value));
      applied.push_back(path);
    } catch (const core::AttributeError&) {
      skipped.push_back(path);
    } catch (const core::ValueError&) {
      skipped.push_back(path);
    }
  }
  if (!skipped.empty() && log_sink()) {
    log_sink()("Preset '" + std::string(preset_name) + "' skipped " + std::to_string(skipped.size()) +
               " properties for visual type '" + visual.visual_type() + "': " + quoted_list(skipped, "[", "]"));
  }
  return applied;
}

// ---- colours ---------------------------------------------------------------------------

std::vector<core::ColorLocation> list_colors(const Visual& visual) {
  const Json& visual_map = visual_object(visual);
  const core::ColorOwner owner{std::nullopt, visual.name(), visual.visual_type()};
  std::vector<core::ColorLocation> found;
  for (const auto& [key, scope] : {std::pair{"objects", "objects"}, std::pair{"visualContainerObjects", "vcObjects"}}) {
    const Json& store = member_or(visual_map, key, core::empty_json_object());
    if (!store.is_object() || store.empty()) continue;
    auto part = core::extract_colors_from_objects(store, scope, owner);
    found.insert(found.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return found;
}

std::optional<Json> _current_color_expression(const Json& property_value) {
  if (!property_value.is_object()) return std::nullopt;
  if (const Json* solid = core::find(property_value, "solid")) {
    const Json& color = solid->is_object() ? member_or(*solid, "color", core::empty_json_object()) : core::empty_json_object();
    if (!color.is_object()) return std::nullopt;
    const Json* expr = core::find(color, "expr");
    return expr == nullptr ? std::nullopt : std::optional<Json>(*expr);
  }
  if (const Json* expr = core::find(property_value, "expr")) return *expr;
  return std::nullopt;
}

bool _matches_old_color(const Json& entries, std::int64_t entry_index, std::string_view prop_name,
                        std::string_view old_hex) {
  if (entry_index < 0 || static_cast<std::size_t>(entry_index) >= entries.size()) return false;
  const Json& entry = entries.at(static_cast<std::size_t>(entry_index));
  if (!entry.is_object()) throw core::TypeError("a formatting entry must be a JSON object");
  const Json& properties = member_or(entry, "properties", core::empty_json_object());
  const Json* value = properties.is_object() ? core::find(properties, prop_name) : nullptr;
  if (value == nullptr) return false;
  std::optional<Json> expr = _current_color_expression(*value);
  if (!expr || !core::py_truthy(*expr)) return false;
  auto parsed = core::ColorExpression::parse(*expr);
  return parsed && parsed->hex && *parsed->hex == old_hex;
}

bool replace_color(Visual& visual, std::string_view location, const std::optional<std::string>& old_hex,
                   const std::optional<Json>& new_expr, std::int64_t entry_index) {
  if (!new_expr) return false;
  const std::size_t dot = location.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string object_name(location.substr(0, dot));
  const std::string property_name(location.substr(dot + 1));
  Json* visual_map = visual._data().is_object() ? core::find(visual._data(), "visual") : nullptr;
  if (visual_map == nullptr || !visual_map->is_object()) return false;
  for (const char* key : {"objects", "visualContainerObjects"}) {
    Json* store = core::find(*visual_map, key);
    if (store == nullptr || !store->is_object()) continue;
    Json* entries = core::find(*store, object_name);
    if (entries == nullptr || !entries->is_array()) continue;
    const bool in_range = entry_index >= 0 && static_cast<std::size_t>(entry_index) < entries->size();
    if (old_hex && !old_hex->empty() && in_range && !_matches_old_color(*entries, entry_index, property_name, *old_hex)) {
      continue;
    }
    visual._capture_original_state_if_needed();
    if (entry_index < 0) continue;  // no caller passes one; it addresses nothing
    if (core::replace_color_in_expr(*entries, entry_index, property_name, *new_expr)) {
      visual.mark_dirty("color." + std::string(location));
      return true;
    }
  }
  return false;
}

}  // namespace ravok_object_model::_visual::styling
