#include "ravok_object_model/theme.hpp"

#include <array>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"

namespace ravok_object_model {

namespace {

const std::vector<core::FieldSpec>& color_fields() { return ThemeColors::field_table().fields(); }

constexpr std::size_t COLOR_FIELD_COUNT = 35;

/// The field names of the colour table, for listings by field name.
std::vector<std::string> color_field_names() {
  std::vector<std::string> names;
  for (const auto& field : color_fields()) names.push_back(field.name);
  return names;
}

ThemeColors colors_record_from(const Json& data) {
  try {
    return ThemeColors::validate(data);
  } catch (const core::ValueError&) {
    // A colour of the wrong type is kept as the document has it.
    return ThemeColors::unchecked(data);
  }
}

template <std::size_t I>
core::AttributeValue get_color_attribute(core::AttributeHost& host) {
  return static_cast<Theme&>(host).color(color_fields()[I].name);
}

template <std::size_t I>
void set_color_attribute(core::AttributeHost& host, const Json& value) {
  static_cast<Theme&>(host).set_color(color_fields()[I].name, value);
}

core::AttributeValue get_name_attribute(core::AttributeHost& host) { return Json(static_cast<Theme&>(host).name()); }
void set_name_attribute(core::AttributeHost& host, const Json& value) {
  if (!value.is_string()) throw core::TypeError("Theme name must be a string");
  static_cast<Theme&>(host).set_name(value.get<std::string>());
}
core::AttributeValue get_colors_attribute(core::AttributeHost& host) {
  return static_cast<Theme&>(host).colors().serialize();
}
core::AttributeValue get_color_schema_attribute(core::AttributeHost& host) {
  return std::static_pointer_cast<core::AttributeHost>(static_cast<Theme&>(host).color_schema());
}

template <std::size_t... I>
std::array<core::AttributeDef, sizeof...(I) + 3> make_attribute_table(std::index_sequence<I...>) {
  return {core::AttributeDef{"name", &get_name_attribute, &set_name_attribute},
          core::AttributeDef{"colors", &get_colors_attribute, nullptr},
          core::AttributeDef{"color_schema", &get_color_schema_attribute, nullptr},
          core::AttributeDef{std::string_view(), &get_color_attribute<I>, &set_color_attribute<I>}...};
}

/// The table rows name the colour fields; the names live in the record's
/// static table, so they are filled in once it exists.
const std::array<core::AttributeDef, COLOR_FIELD_COUNT + 3>& theme_attribute_table() {
  static const auto table = [] {
    auto rows = make_attribute_table(std::make_index_sequence<COLOR_FIELD_COUNT>{});
    for (std::size_t i = 0; i < COLOR_FIELD_COUNT; ++i) rows[i + 3].name = color_fields()[i].name;
    return rows;
  }();
  return table;
}

std::string theme_file_component(const std::string& file_name) {
  return core::validate_filesystem_component(file_name, "theme name");
}

}  // namespace

Theme::Theme(Key, std::shared_ptr<Json> theme_json, std::filesystem::path theme_path,
             std::weak_ptr<core::DirtyTracker> parent)
    : DirtyTracker(std::move(parent)), json_(std::move(theme_json)), path_(std::move(theme_path)) {
  if (!json_) json_ = std::make_shared<Json>(Json::object());
}

std::shared_ptr<Theme> Theme::from_document(std::shared_ptr<Json> theme_json, std::filesystem::path theme_path,
                                            std::weak_ptr<core::DirtyTracker> parent) {
  return std::make_shared<Theme>(Key{}, std::move(theme_json), std::move(theme_path), std::move(parent));
}

std::shared_ptr<Theme> Theme::create(const std::string& name, const std::optional<std::vector<std::string>>& data_colors,
                                     const std::optional<std::string>& background,
                                     const std::optional<std::string>& foreground) {
  Json document = Json::object();
  document["name"] = name;
  document["dataColors"] = data_colors ? Json(*data_colors) : Json::array();
  document["visualStyles"] = Json::object();
  if (background && !background->empty()) document["background"] = *background;
  if (foreground && !foreground->empty()) document["foreground"] = *foreground;
  const auto file_name = theme_file_component(name + "_theme.json");
  return from_document(std::make_shared<Json>(std::move(document)), core::get_app_paths().runtime_dir / file_name);
}

std::span<const core::AttributeDef> Theme::attribute_table() const { return theme_attribute_table(); }

// ---- name and text forms ------------------------------------------------------

std::string Theme::name() const {
  const Json* value = json_->is_object() ? core::find(*json_, "name") : nullptr;
  if (value == nullptr) return {};
  return value->is_string() ? value->get<std::string>() : value->dump();
}

void Theme::set_name(const std::string& value) {
  const Json* current = core::find(*json_, "name");
  const Json old_value = current != nullptr ? *current : Json(nullptr);
  if (old_value == Json(value)) return;
  _capture_original_state_if_needed();
  _record_change("name", old_value, value);
  (*json_)["name"] = value;
  mark_dirty("name");
}

std::string Theme::repr() const { return "Theme('" + name() + "')"; }

// ---- tracking hooks -----------------------------------------------------------

void Theme::mark_dirty(std::optional<std::string_view> field) {
  if (field && *field == THEME_COLORS_CONTAINER) _invalidate_colors_cache();
  DirtyTracker::mark_dirty(field);
}

void Theme::_set_property(std::string_view container, std::string_view property_name, const Json& value) {
  if (container == THEME_COLORS_CONTAINER) {
    _update_colors({{_resolve_color_field_name(property_name), value}});
    return;
  }
  const auto dot = property_name.find('.');
  if (dot == std::string_view::npos) {
    throw core::ValueError("Theme visual formatting history requires '<container>.<property>' paths");
  }
  const auto formatting_container = property_name.substr(0, dot);
  auto property = property_name.substr(dot + 1);
  std::optional<std::string_view> state;
  if (const auto at = property.rfind('@'); at != std::string_view::npos) {
    state = property.substr(at + 1);
    property = property.substr(0, at);
  }
  auto self = std::static_pointer_cast<core::DirtyTracker>(shared_from_this());
  auto layer = ThemeVisualFormatting::create(json_, std::string(container), self);
  layer->_set_property(formatting_container, property, core::FormattingValue(value), state);
  if (value.is_null()) _prune_empty_layer(container);
}

void Theme::_prune_empty_layer(std::string_view visual_type) {
  // Undoing the first value of a type must not leave the levels that write
  // built behind, or undo would not give the document back.
  Json* styles = json_->is_object() ? core::find(*json_, "visualStyles") : nullptr;
  if (styles == nullptr || !styles->is_object()) return;
  Json* type_styles = core::find(*styles, visual_type);
  if (type_styles == nullptr || !type_styles->is_object()) return;
  if (const Json* layer = core::find(*type_styles, "*"); layer != nullptr && layer->is_object() && layer->empty()) {
    type_styles->erase("*");
  }
  if (type_styles->empty()) styles->erase(std::string(visual_type));
}

bool Theme::_history_set_property(std::string_view container, std::string_view property_name, const Json& value) {
  _set_property(container, property_name, value);
  return true;
}

Json Theme::_create_snapshot_data(bool /*include_children*/) {
  Json snap = Json::object();
  snap["json"] = *json_;
  snap["dirty"] = _dirty_record();
  return snap;
}

void Theme::_restore_from_snapshot(const Json& snap) {
  const Json* saved = snap.is_object() ? core::find(snap, "json") : nullptr;
  if (saved == nullptr) throw core::KeyError(core::py_repr("json"));
  *json_ = *saved;
  _apply_dirty_record(snap);
  wildcard_formatting_.reset();
  visual_type_formatting_.clear();
  color_schema_.reset();
  _invalidate_colors_cache();
}

std::optional<Json> Theme::_capture_original_state() { return *json_; }

Json Theme::_compute_value_diffs() {
  Json diffs = Json::object();
  const auto& original = _original_state();
  if (!original) return diffs;
  for (const auto& field : dirty_fields()) {
    if (field == THEME_COLORS_CONTAINER) {
      diffs[field] = Json{{"old", *original}, {"new", *json_}};
      continue;
    }
    const Json* old_value = original->is_object() ? core::find(*original, field) : nullptr;
    const Json* new_value = json_->is_object() ? core::find(*json_, field) : nullptr;
    diffs[field] = Json{{"old", old_value ? *old_value : Json(nullptr)}, {"new", new_value ? *new_value : Json(nullptr)}};
  }
  return diffs;
}

std::shared_ptr<Theme> Theme::clone(const std::optional<std::string>& new_name) const {
  Json copy = *json_;
  if (new_name && !new_name->empty()) copy["name"] = *new_name;
  const Json* name_value = copy.is_object() ? core::find(copy, "name") : nullptr;
  if (name_value == nullptr) throw core::KeyError(core::py_repr("name"));
  if (!name_value->is_string()) core::validate_filesystem_component(*name_value, "theme name");
  const auto file_name = theme_file_component(name_value->get<std::string>() + ".json");
  return from_document(std::make_shared<Json>(std::move(copy)), path_.parent_path() / file_name);
}

// ---- colours ----------------------------------------------------------------------

const ThemeColors& Theme::colors() {
  if (!colors_model_) colors_model_.emplace(colors_record_from(*json_));
  return *colors_model_;
}

Json Theme::color(std::string_view field) {
  const auto field_name = _resolve_color_field_name(field);
  if (ThemeColors::field_table().index_of_name(field_name)) {
    if (field_name == "data_colors") return data_colors_json();
    return colors().get(field_name);
  }
  const Json* value = json_->is_object() ? core::find(*json_, field_name) : nullptr;
  return value != nullptr ? *value : Json(nullptr);
}

void Theme::set_color(std::string_view field, const Json& value) { _update_colors({{std::string(field), value}}); }

Json Theme::data_colors_json() {
  const Json& value = colors().get("data_colors");
  if (value.is_null() || (value.is_array() && value.empty())) return Json::array();
  return value;
}

std::string Theme::_resolve_color_field_name(std::string_view name) {
  const auto& table = ThemeColors::field_table();
  if (table.index_of_name(name)) return std::string(name);
  for (const auto& field : table.fields()) {
    if (field.key() == name) return field.name;
  }
  return std::string(name);
}

std::string Theme::_resolve_color_alias(std::string_view name) {
  const auto field_name = _resolve_color_field_name(name);
  const auto index = ThemeColors::field_table().index_of_name(field_name);
  if (!index) return field_name;
  return color_fields()[*index].key();
}

void Theme::_update_colors(const std::vector<std::pair<std::string, Json>>& updates) {
  struct ColorChange {
    std::string field;
    Json old_value;
    Json new_value;
  };
  std::vector<ColorChange> changes;
  std::vector<std::pair<std::string, const Json*>> keyed;  // JSON key and value, caller's order
  for (const auto& [name, value] : updates) {
    const auto field_name = _resolve_color_field_name(name);
    const auto alias = _resolve_color_alias(field_name);
    keyed.emplace_back(alias, &value);
    const Json* stored = json_->is_object() ? core::find(*json_, alias) : nullptr;
    const Json old_value = stored != nullptr ? *stored : Json(nullptr);
    if (old_value != value) changes.push_back({field_name, old_value, value});
  }

  if (!changes.empty()) {
    _capture_original_state_if_needed();
    for (const auto& change : changes) _record_change(change.field, change.old_value, change.new_value);
  }

  Json current = colors().serialize();
  std::vector<std::string> keys_to_clear;
  for (const auto& [key, value] : keyed) {
    if (!value->is_null()) continue;
    keys_to_clear.push_back(key);
    current.erase(key);
  }
  for (const auto& [key, value] : keyed) {
    if (!value->is_null()) current[key] = *value;
  }

  colors_model_.emplace(colors_record_from(current));
  const Json model_data = colors_model_->serialize({.by_alias = true, .exclude_none = true});

  if (!json_->is_object()) throw core::TypeError("Theme document must be a JSON object");
  for (const auto& key : keys_to_clear) json_->erase(key);
  // New members go last: declared colours in table order, then other names.
  std::vector<std::string> written;
  auto write_key = [&](const std::string& key) {
    for (const auto& done : written) {
      if (done == key) return;
    }
    written.push_back(key);
    if (const Json* member = core::find(model_data, key)) (*json_)[key] = *member;
  };
  for (const auto& [key, value] : keyed) {
    if (!value->is_null() && core::find(*json_, key) != nullptr) write_key(key);
  }
  for (const auto& field : color_fields()) {
    for (const auto& [key, value] : keyed) {
      if (!value->is_null() && key == field.key()) write_key(key);
    }
  }
  for (const auto& [key, value] : keyed) {
    if (!value->is_null()) write_key(key);
  }

  if (!changes.empty()) DirtyTracker::mark_dirty(THEME_COLORS_CONTAINER);
}

Json Theme::get_all_colors() {
  static const auto names = color_field_names();
  return colors().serialize({.by_alias = true, .exclude_none = false, .include = names});
}

Json Theme::get_colors() {
  static const auto names = color_field_names();
  return colors().serialize({.by_alias = true, .exclude_none = true, .include = names});
}

std::shared_ptr<core::DirectSchemaDrivenComponent> Theme::color_schema() {
  if (!color_schema_) {
    auto self = std::static_pointer_cast<core::DirtyTracker>(shared_from_this());
    color_schema_ = core::DirectSchemaDrivenComponent::create(self, std::string(THEME_COLORS_CONTAINER), "theme");
  }
  return color_schema_;
}

// ---- palette view -------------------------------------------------------------------

namespace {
std::optional<std::string> stored_text(const Json& document, std::string_view key) {
  const Json* value = document.is_object() ? core::find(document, key) : nullptr;
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}
}  // namespace

std::optional<std::string> Theme::foreground() const { return stored_text(*json_, "foreground"); }
std::optional<std::string> Theme::background() const { return stored_text(*json_, "background"); }

std::optional<std::vector<std::string>> Theme::data_colors() const {
  std::vector<std::string> out;
  const Json* value = json_->is_object() ? core::find(*json_, "dataColors") : nullptr;
  if (value != nullptr && value->is_array()) {
    for (const auto& entry : *value) {
      if (entry.is_string()) out.push_back(entry.get<std::string>());
    }
  }
  return out;
}

}  // namespace ravok_object_model
