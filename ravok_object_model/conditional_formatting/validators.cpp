#include "ravok_object_model/conditional_formatting/validators.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <list>
#include <map>
#include <mutex>

#include "ravok_object_model/conditional_formatting/capability.hpp"
#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/color/color_expression.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::conditional_formatting::validators {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTableCacheSlots = 4;

struct State {
  std::mutex mutex;
  std::optional<fs::path> schema_dir;
  std::optional<fs::path> theme_schema_dir;
  // Most recently used first.
  std::list<std::pair<std::string, std::shared_ptr<const Json>>> tables;
  std::map<std::string, std::unique_ptr<RE2>, std::less<>> patterns;
};

State& state() {
  static State s;
  return s;
}

std::shared_ptr<const Json> _load_schema(const std::string& name) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    for (auto it = s.tables.begin(); it != s.tables.end(); ++it) {
      if (it->first == name) {
        s.tables.splice(s.tables.begin(), s.tables, it);
        return s.tables.front().second;
      }
    }
  }
  const fs::path path = schema_dir() / (name + ".json");
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    throw core::FileNotFoundError("Schema not found: " + name + " at " + path.string(), 0, path);
  }
  auto document = std::make_shared<const Json>(core::read_json_file(path));
  std::lock_guard lock(s.mutex);
  for (const auto& [cached_name, cached] : s.tables) {
    if (cached_name == name) return cached;  // another thread loaded it meanwhile
  }
  s.tables.emplace_front(name, document);
  if (s.tables.size() > kTableCacheSlots) s.tables.pop_back();
  return document;
}

const Json& member(const Json& object, std::string_view key) {
  const Json* found = core::find(object, key);
  if (found == nullptr) throw core::KeyError(core::py_repr(key));
  return *found;
}

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : core::py_str(value); }

std::vector<std::string> member_texts(const Json& objects, std::string_view key) {
  std::vector<std::string> texts;
  if (!objects.is_array()) return texts;
  for (const Json& item : objects) texts.push_back(text_of(member(item, key)));
  return texts;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string list_text(const std::vector<std::string>& names) {
  Json list = Json::array();
  for (const auto& name : names) list.push_back(name);
  return core::py_literal(list);
}

// At most ten names as a list; a longer list is cut and marked with "...".
std::string capped_list_text(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 10;
  if (names.size() <= kShown) return list_text(names);
  return list_text(std::vector<std::string>(names.begin(), names.begin() + kShown)) + "...";
}

bool hex_pattern_matches(const std::string& pattern, std::string_view color) {
  State& s = state();
  const RE2* re = nullptr;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.patterns.find(pattern);
    if (it == s.patterns.end()) {
      auto compiled = std::make_unique<RE2>(pattern, RE2::Quiet);
      if (!compiled->ok()) {
        throw core::ValueError("Invalid hex_pattern " + core::py_repr(pattern) + " in colors.json: " +
                               compiled->error());
      }
      it = s.patterns.emplace(pattern, std::move(compiled)).first;
    }
    re = it->second.get();
  }
  return re->Match(color, 0, color.size(), RE2::ANCHOR_START, nullptr, 0);
}

const Json& icon_sets_of(const Json& schema) { return member(schema, "icon_sets"); }

}  // namespace

const fs::path& schema_dir() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.schema_dir) s.schema_dir = core::data_dir() / "schemas" / "conditional_formatting";
  return *s.schema_dir;
}

const fs::path& theme_schema_dir() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.theme_schema_dir) s.theme_schema_dir = core::data_dir() / "schemas" / "theme";
  return *s.theme_schema_dir;
}

std::shared_ptr<const Json> get_color_schema() { return _load_schema("colors"); }
std::shared_ptr<const Json> get_icon_schema() { return _load_schema("icons"); }
std::shared_ptr<const Json> get_data_bar_schema() { return _load_schema("data_bars"); }

std::shared_ptr<const std::set<std::string, std::less<>>> _theme_color_names() {
  // The colour-expression module reads the same schema folder and keeps the set.
  return core::_theme_color_names();
}

std::vector<std::string> get_theme_colors() {
  const auto schema = get_color_schema();
  return member_texts(member(*schema, "theme_colors"), "name");
}

ValidationResult validate_color(std::string_view color) {
  const auto schema = get_color_schema();
  const std::vector<std::string> names = member_texts(member(*schema, "theme_colors"), "name");
  if (contains(names, color)) return {true, std::nullopt};
  if (_theme_color_names()->contains(color)) return {true, std::nullopt};
  if (hex_pattern_matches(text_of(member(*schema, "hex_pattern")), color)) return {true, std::nullopt};
  std::string samples;
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) samples += names[i] + ", ";
  return {false, "Invalid color '" + std::string(color) + "'. Use hex (#RRGGBB) or theme color (" + samples + "...)"};
}

ValidationResult validate_icon(std::string_view icon_name, const std::optional<std::string>& icon_set) {
  const auto schema = get_icon_schema();
  const Json& sets = icon_sets_of(*schema);
  if (icon_set && !icon_set->empty()) {
    const Json* set = core::find(sets, *icon_set);
    if (set == nullptr) {
      std::vector<std::string> set_names;
      for (const auto& [name, _] : sets.items()) set_names.push_back(name);
      return {false, "Unknown icon set '" + *icon_set + "'. Valid: " + list_text(set_names)};
    }
    const Json& icons = member(*set, "icons");
    const std::vector<std::string> names = member_texts(icons, "name");
    const std::vector<std::string> values = member_texts(icons, "value");
    if (contains(names, icon_name) || contains(values, icon_name)) return {true, std::nullopt};
    return {false, "Icon '" + std::string(icon_name) + "' not in set '" + *icon_set + "'. Valid: " + list_text(names)};
  }
  std::vector<std::string> known;
  if (const Json* all_icons = core::find(*schema, "all_icons"); all_icons != nullptr && all_icons->is_array()) {
    for (const Json& name : *all_icons) known.push_back(text_of(name));
  }
  if (sets.is_object()) {
    for (const auto& [_, set] : sets.items()) {
      const Json& icons = member(set, "icons");
      if (!icons.is_array()) continue;
      for (const Json& icon : icons) {
        known.push_back(text_of(member(icon, "name")));
        known.push_back(text_of(member(icon, "value")));
      }
    }
  }
  if (contains(known, icon_name)) return {true, std::nullopt};
  return {false, "Unknown icon '" + std::string(icon_name) +
                     "'. List the icon sets with get_icon_sets() and the icons of one set with "
                     "get_icons_in_set(icon_set)."};
}

std::vector<std::string> get_icon_sets() {
  const auto schema = get_icon_schema();
  std::vector<std::string> names;
  const Json& sets = icon_sets_of(*schema);
  if (sets.is_object()) {
    for (const auto& [name, _] : sets.items()) names.push_back(name);
  }
  return names;
}

const Json& get_icons_in_set(std::string_view icon_set) {
  // The table stays cached for the life of the process, so the reference
  // stays valid; only an eviction could drop it, and three tables never fill
  // the four slots.
  const auto schema = get_icon_schema();
  const Json* set = core::find(icon_sets_of(*schema), icon_set);
  if (set == nullptr) throw core::ValueError("Unknown icon set: " + std::string(icon_set));
  return member(*set, "icons");
}

ValidationResult validate_on(std::string_view visual_type, std::string_view container,
                             const std::optional<std::string>& target) {
  using core::SchemaLoader;
  if (!SchemaLoader::has_container(visual_type, container)) {
    return {false, "Container '" + std::string(container) + "' not found for visual type '" +
                       std::string(visual_type) +
                       "'. Valid containers: " + capped_list_text(SchemaLoader::list_containers(visual_type))};
  }
  if (!target) return {true, std::nullopt};
  if (!SchemaLoader::has_property(visual_type, container, *target)) {
    return {false, "Property '" + *target + "' not found in '" + std::string(container) + "' for '" +
                       std::string(visual_type) + "'. Valid properties: " +
                       capped_list_text(SchemaLoader::list_properties(visual_type, container))};
  }
  if (capability::is_semantic_field_slot(visual_type, container, *target)) {
    return {false, "Property '" + *target + "' in '" + std::string(visual_type) + "." + std::string(container) +
                       "' is a semantic field slot, not conditional formatting"};
  }
  return {true, std::nullopt};
}

void _reset_for_testing() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.schema_dir.reset();
  s.theme_schema_dir.reset();
  s.tables.clear();
  s.patterns.clear();
}

}  // namespace ravok_object_model::conditional_formatting::validators
