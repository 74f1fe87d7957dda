#include "ravok_object_model/theme.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/catalog/visual_types.hpp"
#include "ravok_object_model/core/formatting/font.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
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

// ---- fonts --------------------------------------------------------------------------

namespace ravok_object_model {

const std::string THEME_BACKGROUND_UNSUPPORTED_MESSAGE =
    "Theme background images are not supported by the Power BI theme schema. Use 'ravok pages background "
    "\"Report.Report/Page.Page\" --image <file>' instead.";

const std::vector<std::string>& supported_fonts() {
  static const std::vector<std::string> fonts = {
      "Arial",      "Arial Black",         "Arial Unicode MS", "Calibri",        "Cambria",           "Cambria Math",
      "Candara",    "Comic Sans MS",       "Consolas",         "Constantia",     "Corbel",            "Courier New",
      "DIN",        "DIN Light",           "Georgia",          "Lucida Sans Unicode", "Segoe UI",   "Segoe UI Light",
      "Segoe UI Semibold", "Segoe UI Bold", "Symbol",          "Tahoma",         "Times New Roman",   "Trebuchet MS",
      "Verdana",    "Wingdings"};
  return fonts;
}

const std::vector<std::pair<std::string, std::string>>& font_aliases() {
  static const std::vector<std::pair<std::string, std::string>> aliases = {
      {"segoe", "Segoe UI"}, {"segoe ui", "Segoe UI"}, {"din", "DIN"},         {"arial", "Arial"},
      {"calibri", "Calibri"}, {"consolas", "Consolas"}, {"courier", "Courier New"}, {"times", "Times New Roman"},
      {"georgia", "Georgia"}, {"verdana", "Verdana"},   {"tahoma", "Tahoma"}};
  return aliases;
}

const std::vector<std::string>& standard_text_classes() {
  static const std::vector<std::string> classes = {
      "title",     "label",      "callout",         "header",     "largeTitle",    "dataTitle",  "boldLabel",
      "largeLabel", "largeLightLabel", "lightLabel", "semiboldLabel", "smallLabel", "smallLightLabel",
      "smallDataLabel"};
  return classes;
}

namespace {
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string font_refusal(std::string_view font, const std::optional<std::string>& suggestion) {
  return "Font '" + std::string(font) + "' not supported in Power BI Desktop. Suggested: '" + suggestion.value_or("") +
         "'";
}

/// The family to write: the supported family a name stands for. ValueError
/// (with `hint` appended) for an unsupported one.
std::string checked_family(const std::string& font, std::string_view hint = "") {
  const auto [supported, suggestion] = validate_font(font);
  if (!supported) throw core::ValueError(font_refusal(font, suggestion) + std::string(hint));
  return suggestion.value_or(font);
}

/// The top-level key a dotted document path starts in.
std::string top_level_key(const std::string& path) {
  auto key = path.substr(0, path.find('.'));
  return key.substr(0, key.find('['));
}

Json member_or_null(const Json& document, std::string_view key) {
  const Json* value = document.is_object() ? core::find(document, key) : nullptr;
  return value != nullptr ? *value : Json(nullptr);
}
}  // namespace

std::pair<bool, std::optional<std::string>> validate_font(std::string_view font_name) {
  const auto& fonts = supported_fonts();
  for (const auto& font : fonts) {
    if (font == font_name) return {true, std::nullopt};
  }
  const auto lower = ascii_lower(font_name);
  for (const auto& font : fonts) {
    if (ascii_lower(font) == lower) return {true, font};
  }
  for (const auto& [alias, family] : font_aliases()) {
    if (alias == lower) return {true, family};
  }
  for (const auto& font : fonts) {
    const auto folded = ascii_lower(font);
    if (folded.find(lower) != std::string::npos || lower.find(folded) != std::string::npos) return {false, font};
  }
  return {false, "Segoe UI"};
}

Json Theme::text_classes() const {
  const Json value = member_or_null(*json_, "textClasses");
  return value.is_object() ? value : Json::object();
}

void Theme::set_text_class(const std::string& class_name, const TextClassUpdate& update) {
  const Json before = text_classes();
  const Json stored = member_or_null(before, class_name);
  if (!stored.is_null() && !stored.is_object()) {
    throw core::TypeError("Text class '" + class_name + "' must be a JSON object");
  }
  const Json source = stored.is_null() ? Json::object() : stored;
  auto record = [&] {
    try {
      return models::TextClass::validate(source);
    } catch (const core::ValueError&) {
      return models::TextClass::unchecked(source);
    }
  }();
  if (update.font_size) record.set("font_size", *update.font_size);
  if (update.font_face) {
    record.set("font_face", update.validate_fonts
                                ? checked_family(*update.font_face, ". Use validate_fonts=False to bypass.")
                                : *update.font_face);
  }
  if (update.color) record.set("color", *update.color);
  if (update.font_weight) record.set("font_weight", *update.font_weight);

  Json after = before;
  after[class_name] = record.serialize({.by_alias = true, .exclude_none = true});
  if (core::json_equal(after, before)) return;
  _capture_original_state_if_needed();
  _record_change("textClasses", before, after);
  (*json_)["textClasses"] = std::move(after);
  mark_dirty("textClasses");
}

int Theme::set_default_font(const std::string& font_face, bool validate) {
  const std::string face = validate ? checked_family(font_face) : font_face;
  int count = 0;
  for (const auto& name : standard_text_classes()) {
    set_text_class(name, {.font_face = face, .validate_fonts = false});
    ++count;
  }
  return count;
}

std::vector<InvalidFont> Theme::validate_all_fonts() const {
  std::vector<InvalidFont> invalid;
  for (const auto& location : core::extract_theme_fonts(*json_)) {
    if (location.kind != "family") continue;
    const auto family = core::primary_family(location.value);
    const auto [supported, suggestion] = validate_font(family);
    if (!supported) invalid.push_back({location.property_path, family, suggestion});
  }
  return invalid;
}

int Theme::replace_font(const std::string& old_font, const std::string& new_font, bool validate) {
  const std::string family = validate ? checked_family(new_font) : new_font;
  const auto matches = core::replace_font_family_in_theme(*json_, old_font, family, {.dry_run = true});
  if (matches.empty()) return 0;
  std::set<std::string> keys;
  for (const auto& match : matches) keys.insert(top_level_key(match.property_path));
  std::vector<std::pair<std::string, Json>> before;
  for (const auto& key : keys) before.emplace_back(key, member_or_null(*json_, key));
  _capture_original_state_if_needed();
  core::replace_font_family_in_theme(*json_, old_font, family);
  _record_top_level_changes(before);
  return static_cast<int>(matches.size());
}

void Theme::_record_top_level_changes(const std::vector<std::pair<std::string, Json>>& before) {
  for (const auto& [key, old_value] : before) {
    _record_change(key, old_value, member_or_null(*json_, key));
    mark_dirty(key);
  }
}

Json Theme::get_fonts() const {
  Json text_classes_list = Json::array();
  Json visual_styles_list = Json::array();
  Json all = Json::array();
  for (const auto& location : core::extract_theme_fonts(*json_)) {
    if (location.kind != "family") continue;
    const Json family = location.value;
    if (std::find(all.begin(), all.end(), family) == all.end()) all.push_back(family);
    (location.property_path.starts_with("textClasses") ? text_classes_list : visual_styles_list).push_back(family);
  }
  Json invalid = Json::array();
  for (const auto& family : all) {
    if (!validate_font(core::primary_family(family.get<std::string>())).first) invalid.push_back(family);
  }
  return Json{{"text_classes", std::move(text_classes_list)},
              {"visual_styles", std::move(visual_styles_list)},
              {"all", std::move(all)},
              {"invalid", std::move(invalid)}};
}

// ---- icons, legacy background, merge and diff -----------------------------------------

Json Theme::icons() const {
  const Json value = member_or_null(*json_, "icons");
  return value.is_object() ? value : Json::object();
}

void Theme::add_icon(const std::string& name, const std::string& url, const std::string& description) {
  const Json before = member_or_null(*json_, "icons");
  if (!before.is_null() && !before.is_object()) throw core::TypeError("Theme 'icons' must be a JSON object");
  _capture_original_state_if_needed();
  Json& stored = (*json_)["icons"];
  if (stored.is_null()) stored = Json::object();
  stored[name] = Json{{"url", url}, {"description", description}};
  // No undo record, but a dirty mark: a report saves only a dirty theme.
  mark_dirty("icons");
}

bool Theme::remove_icon(const std::string& name) {
  Json* stored = json_->is_object() ? core::find(*json_, "icons") : nullptr;
  if (stored == nullptr || !stored->is_object() || !stored->contains(name)) return false;
  _capture_original_state_if_needed();
  stored->erase(name);
  mark_dirty("icons");
  return true;
}

std::optional<Json> Theme::get_icon(const std::string& name) const {
  const Json all = icons();
  const Json* record = core::find(all, name);
  if (record == nullptr) return std::nullopt;
  return *record;
}

std::vector<Json*> Theme::_page_background_entries() {
  std::vector<Json*> entries;
  Json* styles = json_->is_object() ? core::find(*json_, "visualStyles") : nullptr;
  if (styles == nullptr || !styles->is_object()) return entries;
  Json* page = core::find(*styles, "page");
  if (page == nullptr || !page->is_object()) return entries;
  for (auto& [style_name, style] : page->items()) {
    if (!style.is_object()) continue;
    Json* background = core::find(style, "background");
    if (background == nullptr || !background->is_array()) continue;
    for (auto& entry : *background) {
      if (entry.is_object()) entries.push_back(&entry);
    }
  }
  return entries;
}

std::optional<std::string> Theme::background_image() {
  if (const Json* root = json_->is_object() ? core::find(*json_, "backgroundImage") : nullptr) {
    if (root->is_string()) return root->get<std::string>();
    return std::nullopt;
  }
  for (Json* entry : _page_background_entries()) {
    const Json* image = core::find(*entry, "image");
    if (image == nullptr) continue;
    if (image->is_string()) return image->get<std::string>();
    if (image->is_object()) {
      if (const Json* url = core::find(*image, "url"); url != nullptr && url->is_string()) return url->get<std::string>();
    }
  }
  return std::nullopt;
}

bool Theme::has_legacy_background_image() {
  if (json_->is_object() && json_->contains("backgroundImage")) return true;
  for (Json* entry : _page_background_entries()) {
    if (entry->contains("image")) return true;
  }
  return false;
}

void Theme::set_background_image(const std::optional<std::string>& value) {
  if (value) throw core::ValueError(THEME_BACKGROUND_UNSUPPORTED_MESSAGE);
  const bool root_present = json_->is_object() && json_->contains("backgroundImage");
  bool entry_image = false;
  for (Json* entry : _page_background_entries()) entry_image = entry_image || entry->contains("image");
  if (!root_present && !entry_image) return;
  _capture_original_state_if_needed();
  if (root_present) {
    _record_change("backgroundImage", (*json_)["backgroundImage"], nullptr);
    json_->erase("backgroundImage");
  }
  if (entry_image) {
    const Json before = member_or_null(*json_, "visualStyles");
    for (Json* entry : _page_background_entries()) entry->erase("image");
    _record_change("visualStyles", before, (*json_)["visualStyles"]);
  }
  mark_dirty("backgroundImage");
}

void Theme::set_background_image_from_file(const std::filesystem::path& image_path) const {
  std::error_code error;
  const auto status = std::filesystem::status(image_path, error);
  if (!std::filesystem::exists(status)) throw core::FileNotFoundError("Image not found: " + image_path.string());
  if (!std::filesystem::is_regular_file(status)) {
    throw core::ValueError("Image path is not a regular file: " + image_path.string());
  }
  throw core::ValueError(THEME_BACKGROUND_UNSUPPORTED_MESSAGE);
}

void Theme::merge_from(const Theme& other, const std::optional<std::vector<std::string>>& properties) {
  const Json source = *other.json_;  // the other theme may be this one
  std::vector<std::string> keys;
  if (properties) {
    keys = *properties;
  } else if (source.is_object()) {
    for (const auto& [key, value] : source.items()) {
      if (key != "name" && key != "visualStyles") keys.push_back(key);
    }
  }
  std::vector<std::string> changed;
  for (const auto& key : keys) {
    const Json* value = source.is_object() ? core::find(source, key) : nullptr;
    if (value == nullptr) continue;
    if (std::find(changed.begin(), changed.end(), key) == changed.end()) changed.push_back(key);
  }
  if (changed.empty()) return;
  _capture_original_state_if_needed();
  for (const auto& key : changed) (*json_)[key] = source[key];
  _invalidate_colors_cache();
  // No undo record, but dirty marks: a report saves only a dirty theme.
  for (const auto& key : changed) DirtyTracker::mark_dirty(key);
}

Json Theme::diff(const Theme& other) const {
  Json out = Json::object();
  std::vector<std::string> keys;
  for (const Json* document : {json_.get(), other.json_.get()}) {
    if (!document->is_object()) continue;
    for (const auto& [key, value] : document->items()) {
      if (key != "visualStyles" && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
  }
  for (const auto& key : keys) {
    const Json mine = member_or_null(*json_, key);
    const Json theirs = member_or_null(*other.json_, key);
    if (!core::json_equal(mine, theirs)) out[key] = Json::array({mine, theirs});
  }
  return out;
}

}  // namespace ravok_object_model

// ---- visual styles ----------------------------------------------------------------------------

namespace ravok_object_model {

namespace {
/// visualStyles > type > "*", or null when a level is missing.
Json stored_layer(const Json& document, std::string_view visual_type) {
  const Json* styles = document.is_object() ? core::find(document, "visualStyles") : nullptr;
  if (styles == nullptr || !styles->is_object()) return nullptr;
  const Json* type_styles = core::find(*styles, visual_type);
  if (type_styles == nullptr || !type_styles->is_object()) return nullptr;
  const Json* layer = core::find(*type_styles, "*");
  return layer != nullptr ? *layer : Json(nullptr);
}
}  // namespace

std::shared_ptr<core::DirtyTracker> Theme::_self() {
  return std::static_pointer_cast<core::DirtyTracker>(shared_from_this());
}

Json Theme::visual_styles() const {
  const Json value = member_or_null(*json_, "visualStyles");
  return value.is_object() ? value : Json::object();
}

std::shared_ptr<ThemeVisualFormatting> Theme::wildcard() {
  if (!wildcard_formatting_) wildcard_formatting_ = ThemeVisualFormatting::create(json_, "*", _self());
  return wildcard_formatting_;
}

std::shared_ptr<ThemeVisualFormatting> Theme::layer(std::string_view name) {
  auto refuse = [&] {
    return core::AttributeError("'Theme' object has no attribute '" + std::string(name) + "'");
  };
  if (name.starts_with('_')) throw refuse();
  if (name != "*" && name != "page" && !core::valid_visual_type_ids()->contains(name)) throw refuse();
  if (auto found = visual_type_formatting_.find(name); found != visual_type_formatting_.end()) return found->second;
  auto created = ThemeVisualFormatting::create(json_, std::string(name), _self());
  visual_type_formatting_.emplace(std::string(name), created);
  return created;
}

std::optional<core::AttributeValue> Theme::_dynamic_attribute(std::string_view name) {
  if (name.starts_with('_')) return std::nullopt;
  if (name != "*" && name != "page" && !core::valid_visual_type_ids()->contains(name)) return std::nullopt;
  return std::static_pointer_cast<core::AttributeHost>(layer(name));
}

Json Theme::_normalize_visual_style_layer(const Json& layer) {
  Json out = Json::object();
  auto take = [&](const Json& object) {
    for (const auto& [card, entries] : object.items()) {
      if (entries.is_array()) out[card] = entries;
    }
  };
  if (layer.is_object()) {
    take(layer);
  } else if (layer.is_array()) {
    for (const auto& element : layer) {
      if (element.is_object()) take(element);
    }
  }
  return out;
}

Json Theme::get_visual_formatting(std::string_view visual_type, std::string_view component) const {
  const Json layer = _normalize_visual_style_layer(stored_layer(*json_, visual_type));
  if (component.empty()) return layer;
  const Json* entries = core::find(layer, component);
  return entries != nullptr ? *entries : Json::array();
}

std::pair<Json, Json> Theme::get_formatting_layers(std::string_view visual_type) const {
  return {_normalize_visual_style_layer(stored_layer(*json_, "*")),
          _normalize_visual_style_layer(stored_layer(*json_, visual_type))};
}

Json Theme::get_effective_formatting(std::string_view visual_type, bool remap_keys) const {
  auto [wildcard_layer, type_layer] = get_formatting_layers(visual_type);
  if (remap_keys) {
    core::SchemaLoader::remap_theme_layer(visual_type, wildcard_layer);
    core::SchemaLoader::remap_theme_layer(visual_type, type_layer);
  }
  Json result = Json::object();
  for (const Json* layer : {&wildcard_layer, &type_layer}) {
    for (const auto& [card, entries] : layer->items()) {
      if (entries.is_array() && !entries.empty()) result[card] = entries.front();
    }
  }
  return result;
}

void Theme::set_visual_formatting(std::string_view visual_type, std::string_view component, const Json& properties,
                                  std::optional<std::string_view> state) {
  if (!properties.is_object()) throw core::TypeError("properties must be a JSON object");
  auto writer = ThemeVisualFormatting::create(json_, std::string(visual_type), _self());
  for (const auto& [name, value] : properties.items()) {
    writer->_set_property(component, name, core::FormattingValue(value), state);
  }
}

void Theme::_record_visual_styles_change(const Json& before) {
  _record_change(core::history::HistoryFields::THEME_VISUAL_STYLES, before, member_or_null(*json_, "visualStyles"));
  mark_dirty("visualStyles");
}

void Theme::set_visual_card(std::string_view visual_type, std::string_view component, const Json& entries) {
  bool valid = entries.is_array();
  if (valid) {
    for (const auto& entry : entries) valid = valid && entry.is_object();
  }
  if (!valid) throw core::ValueError("entries must be a list of dicts");
  const Json before = member_or_null(*json_, "visualStyles");
  auto writer = ThemeVisualFormatting::create(json_, std::string(visual_type), _self());
  _capture_original_state_if_needed();
  Json& layer = writer->_ensure_visualstyles_layer();
  layer[std::string(component)] = entries;
  _record_visual_styles_change(before);
}

void Theme::set_filter_card_style(const std::string& selector, const models::FilterCardStyle& style) {
  if (!json_->is_object()) throw core::TypeError("Theme document must be a JSON object");
  const Json before = member_or_null(*json_, "visualStyles");
  const Json properties = style.to_pbir_properties();
  _capture_original_state_if_needed();
  Json* level = json_.get();
  for (const char* key : {"visualStyles", "page", "*"}) {
    Json* next = core::find(*level, key);
    if (next == nullptr || !next->is_object()) {
      (*level)[key] = Json::object();
      next = core::find(*level, key);
    }
    level = next;
  }
  Json* cards = core::find(*level, "filterCard");
  if (cards == nullptr || !cards->is_array()) {
    (*level)["filterCard"] = Json::array();
    cards = core::find(*level, "filterCard");
  }
  Json* target = nullptr;
  for (auto& entry : *cards) {
    if (entry.is_object() && entry.contains("$id") && entry["$id"] == selector) {
      target = &entry;
      break;
    }
  }
  if (target == nullptr) {
    cards->push_back(Json{{"$id", selector}});
    target = &cards->back();
  }
  for (const auto& [key, value] : properties.items()) (*target)[key] = value;
  _record_visual_styles_change(before);
}

}  // namespace ravok_object_model

// ---- report theme cascade and the folder form -----------------------------------------

namespace ravok_object_model {

namespace fs = std::filesystem;

namespace {

/// A stored theme name as text: absent, null and "" count as no name.
std::optional<std::string> theme_name_value(const Json& holder) {
  const Json* value = core::find(holder, "name");
  if (value == nullptr || value->is_null()) return std::nullopt;
  std::string text = value->is_string() ? value->get<std::string>() : value->dump();
  if (text.empty()) return std::nullopt;
  return text;
}

bool non_empty_object(const Json* value) { return value != nullptr && value->is_object() && !value->empty(); }

bool exists_at(const fs::path& path) { return core::path_exists(path); }

bool is_theme_folder(const fs::path& path) { return core::is_dir(path) && path.extension() == ".Theme"; }

/// The names of the regular files in `folder`, in code-point order.
std::vector<std::string> file_names_in(const fs::path& folder) {
  std::vector<std::string> names;
  try {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (core::is_file(entry.path())) names.push_back(entry.path().filename().string());
    }
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// A file of the folder form that holds the styles of a visual type.
bool is_visual_type_file(const std::string& file_name) {
  return core::ends_with(file_name, ".json") && !core::starts_with(file_name, "_");
}

std::string without_theme_suffix(const fs::path& theme_folder) {
  std::string name = theme_folder.filename().string();
  static constexpr std::string_view suffix = ".Theme";
  for (auto at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at)) name.erase(at, suffix.size());
  return name;
}

}  // namespace

std::pair<std::optional<std::string>, std::optional<std::string>> Theme::_theme_names_from_report(
    const fs::path& report_dir) {
  const fs::path report_json = report_dir / "definition" / "report.json";
  if (!exists_at(report_json)) return {};
  const Json report = core::read_json_file(report_json);
  if (!report.is_object()) throw core::ValueError("Expected a JSON object at " + report_json.string());
  std::optional<std::string> custom_name;
  std::optional<std::string> base_name;
  const Json* collection = core::find(report, "themeCollection");
  if (non_empty_object(collection)) {
    const Json* custom = core::find(*collection, "customTheme");
    const Json* base = core::find(*collection, "baseTheme");
    if (non_empty_object(custom)) custom_name = theme_name_value(*custom);
    if (non_empty_object(base)) base_name = theme_name_value(*base);
  }
  if (!custom_name && !base_name) {
    // reports written before themeCollection keep the custom theme under "theme"
    const Json* legacy = core::find(report, "theme");
    if (non_empty_object(legacy)) {
      for (const auto& [key, value] : legacy->items()) {
        if (value.is_object() && value.contains("name")) {
          custom_name = theme_name_value(value);
          break;
        }
      }
    }
  }
  return {custom_name, base_name};
}

std::string Theme::_base_theme_name(std::string_view safe_name) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 1; i < safe_name.size(); ++i) {
    if (!is_digit(safe_name[i])) continue;
    const std::string_view rest = safe_name.substr(i);
    if (std::all_of(rest.begin(), rest.end(), [&](char c) { return c == '_' || is_digit(c); })) {
      return std::string(safe_name.substr(0, i));
    }
  }
  return std::string(safe_name);
}

std::shared_ptr<Theme> Theme::_load_named_theme(const fs::path& report_dir, std::string_view theme_name) {
  const std::string name =
      core::validate_filesystem_component(theme_name, "theme name", core::FilesystemComponentOptions{".json"});
  const std::string base = _base_theme_name(name);
  const fs::path resources = report_dir / "StaticResources";
  const fs::path definition = report_dir / "definition";
  const fs::path beside = report_dir.parent_path();
  const std::array<fs::path, 9> candidates = {
      resources / "RegisteredResources" / (name + ".json"),
      resources / "SharedResources" / "BaseThemes" / (name + ".json"),
      resources / "SharedResources" / "BuiltInThemes" / (name + ".json"),
      definition / "RegisteredResources" / (name + ".json"),
      definition / "BaseThemes" / (name + ".json"),
      definition / "BuiltInThemes" / (name + ".json"),
      beside / (name + ".json"),
      beside / (name + ".Theme"),
      beside / (base + ".Theme"),
  };
  for (const auto& candidate : candidates) {
    if (!exists_at(candidate)) continue;
    if (is_theme_folder(candidate)) return deserialize(candidate);
    return from_document(std::make_shared<Json>(core::read_json_file(candidate)), candidate);
  }
  return nullptr;
}

std::shared_ptr<Theme> Theme::from_report(const fs::path& report_dir) {
  const auto [custom_name, base_name] = _theme_names_from_report(report_dir);
  for (const auto* name : {&custom_name, &base_name}) {
    if (!*name) continue;
    if (auto theme = _load_named_theme(report_dir, **name)) return theme;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Theme>> Theme::cascade_from_report(const fs::path& report_dir) {
  const auto [custom_name, base_name] = _theme_names_from_report(report_dir);
  std::vector<std::shared_ptr<Theme>> themes;
  for (const auto* name : {&base_name, &custom_name}) {
    if (!*name) continue;
    if (auto theme = _load_named_theme(report_dir, **name)) themes.push_back(std::move(theme));
  }
  return themes;
}

std::pair<Json, Json> Theme::formatting_layers_for_report(const fs::path& report_dir, std::string_view visual_type) {
  Json wildcard_acc = Json::object();
  Json type_acc = Json::object();
  for (const auto& theme : cascade_from_report(report_dir)) {
    auto [wildcard_layer, type_layer] = theme->get_formatting_layers(visual_type);
    for (auto [layer, acc] : {std::pair{&wildcard_layer, &wildcard_acc}, std::pair{&type_layer, &type_acc}}) {
      core::SchemaLoader::remap_theme_layer(visual_type, *layer);
      core::SchemaLoader::expand_wildcard_card(visual_type, *layer);
      _merge_theme_layer(*acc, *layer);
    }
  }
  return {std::move(wildcard_acc), std::move(type_acc)};
}

void Theme::_merge_theme_layer(Json& acc, const Json& layer) {
  if (!layer.is_object()) return;
  if (!acc.is_object()) acc = Json::object();
  for (const auto& [card, entries] : layer.items()) {
    if (!entries.is_array() || entries.empty()) continue;
    Json* existing = core::find(acc, card);
    const bool merge_in_place = existing != nullptr && existing->is_array() && !existing->empty() &&
                                existing->front().is_object() && entries.size() == 1 && entries.front().is_object();
    if (merge_in_place) {
      // matched by position, never by "$id": the single entry refines the first one
      Json& target = existing->front();
      for (const auto& [property, value] : entries.front().items()) target[property] = value;
    } else {
      acc[card] = entries;
    }
  }
}

void Theme::install_theme_layer_provider() {
  io::set_theme_layer_provider([](const fs::path& report_folder, std::string_view visual_type) {
    auto [wildcard_layer, type_layer] = formatting_layers_for_report(report_folder, visual_type);
    return io::ThemeLayers{std::move(wildcard_layer), std::move(type_layer)};
  });
}

namespace {
// Loading a page or a visual attaches the report's theme layers once this
// module is part of the program.
[[maybe_unused]] const bool theme_layer_provider_installed = (Theme::install_theme_layer_provider(), true);
}  // namespace

ReportFolderContext::~ReportFolderContext() = default;

void Theme::save(const ThemeSaveOptions& options, core::source_location where) {
  const ValidationMode mode = resolve_validation_mode(options.validation_mode, options.validate, where);
  std::optional<fs::path> report_folder;
  if (auto* report = dynamic_cast<ReportFolderContext*>(parent().get())) report_folder = report->_report_folder();
  io::ThemeWriter::save(io::ThemeDocument{*json_, path_, std::move(report_folder)},
                        io::WriteOptions{mode, options.allow_download, where});
  mark_clean();
}

fs::path Theme::serialize(const fs::path& output_folder) const {
  const std::string folder_name = core::validate_filesystem_component(name() + ".Theme", "theme name");
  const std::string own_file = name() + ".json";
  const Json* stored_styles = core::find(*json_, "visualStyles");
  // the "*" style of each visual type that has one worth a file, by file name
  std::vector<std::pair<std::string, const Json*>> style_files;
  if (stored_styles != nullptr && stored_styles->is_object()) {
    for (const auto& [visual_type, type_styles] : stored_styles->items()) {
      const Json* style = type_styles.is_object() ? core::find(type_styles, "*") : nullptr;
      if (style == nullptr || !core::py_truthy(*style)) continue;
      if (visual_type == "*") {
        style_files.emplace_back("_wildcards.json", style);
      } else {
        std::string file_name = core::validate_filesystem_component(visual_type + ".json", "theme name");
        // deserialize reads neither reserved files nor the theme's own file
        // as styles: written there, these styles would be lost on reading
        if (!is_visual_type_file(file_name) || file_name == own_file) {
          throw core::ValueError("theme name: visual type " + core::py_repr(visual_type) +
                                 " cannot have a style file of its own");
        }
        style_files.emplace_back(std::move(file_name), style);
      }
    }
  }

  const fs::path folder = output_folder / folder_name;
  core::make_directories(folder);
  Json config = Json::object();
  for (const auto& [key, value] : json_->items()) {
    if (key != "visualStyles") config[key] = value;
  }
  core::atomic_write_json(folder / "_config.json", config);
  std::set<std::string> written;
  for (const auto& [file_name, style] : style_files) {
    core::atomic_write_json(folder / file_name, *style);
    written.insert(file_name);
  }
  // Left behind, the style files of an earlier run would come back as styles
  // on the next deserialize. The theme's own save target is not a style file.
  for (const auto& file_name : file_names_in(folder)) {
    const bool style_file = file_name == "_wildcards.json" || is_visual_type_file(file_name);
    if (!style_file || file_name == own_file || written.count(file_name)) continue;
    std::error_code ec;
    if (!fs::remove(folder / file_name, ec) && ec) core::raise_os_error(ec.value(), folder / file_name);
  }
  return folder;
}

std::shared_ptr<Theme> Theme::deserialize(const fs::path& theme_folder) {
  const fs::path folder = theme_folder.has_filename() ? theme_folder : theme_folder.parent_path();
  const fs::path config_path = theme_folder / "_config.json";
  if (!exists_at(config_path)) {
    throw core::FileNotFoundError("Theme config not found: " + config_path.string(), ENOENT, config_path);
  }
  Json document = core::read_json_file(config_path);
  if (!document.is_object()) throw core::TypeError("Theme config is not a JSON object: " + config_path.string());
  if (!document.contains("visualStyles")) document["visualStyles"] = Json::object();

  const std::string folder_name = without_theme_suffix(folder);
  std::string theme_name = folder_name;
  if (const Json* stored = core::find(document, "name")) {
    theme_name = stored->is_string() ? stored->get<std::string>() : stored->dump();
  }
  std::string file_name = theme_name + ".json";
  try {
    core::validate_filesystem_component(file_name, "theme name");
  } catch (const core::ValueError&) {
    file_name = folder_name + ".json";
  }

  const auto styles = [&document]() -> Json& {
    Json& value = document["visualStyles"];
    if (!value.is_object()) value = Json::object();
    return value;
  };
  const fs::path wildcards_path = theme_folder / "_wildcards.json";
  if (exists_at(wildcards_path)) styles()["*"] = Json{{"*", core::read_json_file(wildcards_path)}};

  // Code-point order; the theme's own save target would otherwise come back
  // as the styles of a visual type named after the theme.
  for (const auto& name : file_names_in(theme_folder)) {
    if (!is_visual_type_file(name) || name == file_name) continue;
    const std::string visual_type = name.substr(0, name.size() - 5);
    Json style = core::read_json_file(theme_folder / name);
    Json& type_styles = styles()[visual_type];
    if (!type_styles.is_object()) type_styles = Json::object();
    type_styles["*"] = std::move(style);
  }
  return from_document(std::make_shared<Json>(std::move(document)), theme_folder / file_name);
}

}  // namespace ravok_object_model
