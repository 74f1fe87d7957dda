#include "ravok_object_model/theme_visual_formatting.hpp"

#include <algorithm>
#include <variant>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model {

using core::AttributeError;
using core::Color;
using core::DynamicText;
using core::find;
using core::LiteralExpression;
using core::SchemaLoader;

namespace {

constexpr std::string_view kStateKey = "$id";
constexpr std::string_view kLegacyKey = "properties";
constexpr std::string_view kLayerKey = "*";

bool starts_with_underscore(std::string_view name) noexcept { return !name.empty() && name.front() == '_'; }

bool is_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The visual type's "*" member, or nullptr when a level above it is
/// missing or no object.
Json* find_star(Json& doc, std::string_view visual_type) {
  Json* styles = find(doc, "visualStyles");
  if (styles == nullptr || !styles->is_object()) return nullptr;
  Json* type = find(*styles, visual_type);
  if (type == nullptr || !type->is_object()) return nullptr;
  return find(*type, kLayerKey);
}

/// The stored array of the container as the read of the layer sees it: the
/// member of an object layer, or, for the older array layer, the array of
/// the last element that holds the container as an array.
Json* stored_container(Json& doc, std::string_view visual_type, std::string_view container) {
  Json* star = find_star(doc, visual_type);
  if (star == nullptr) return nullptr;
  if (star->is_object()) {
    Json* entries = find(*star, container);
    return entries != nullptr && entries->is_array() ? entries : nullptr;
  }
  if (!star->is_array()) return nullptr;
  Json* found = nullptr;
  for (Json& element : *star) {
    if (!element.is_object()) continue;
    Json* entries = find(element, container);
    if (entries != nullptr && entries->is_array()) found = entries;
  }
  return found;
}

Json fold_layer(const Json& array_layer) {
  Json folded = Json::object();
  for (const Json& element : array_layer) {
    if (!element.is_object()) continue;
    for (const auto& [key, value] : element.items()) {
      if (value.is_array()) folded[key] = value;
    }
  }
  return folded;
}

bool is_state_entry_of(const Json& entry, std::optional<std::string_view> state) {
  const Json* id = find(entry, kStateKey);
  if (!state) return id == nullptr;
  return id != nullptr && id->is_string() && id->get_ref<const std::string&>() == *state;
}

/// The first object of the array that is the flat entry (no state) or the
/// state's entry; nullptr when none is.
Json* scan_entries(Json& entries, std::optional<std::string_view> state) {
  for (Json& entry : entries) {
    if (entry.is_object() && is_state_entry_of(entry, state)) return &entry;
  }
  return nullptr;
}

std::string typed_name(const FormattingValue& value) {
  if (const Json* json = std::get_if<Json>(&value)) return core::py_type_name(*json);
  if (std::holds_alternative<Color>(value)) return "Color";
  if (std::holds_alternative<DynamicText>(value)) return "DynamicText";
  if (std::holds_alternative<LiteralExpression>(value)) return "LiteralExpression";
  return "MeasureExpression";
}

bool same_value(const FormattingValue& a, const FormattingValue& b) {
  if (a.index() != b.index()) return false;
  if (const Json* json = std::get_if<Json>(&a)) return core::json_equal(*json, std::get<Json>(b));
  return a == b;
}

}  // namespace

// ---- module tables -------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>>& container_aliases() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"drop_shadow", "dropShadow"},
      {"dropShadow", "dropShadow"},
      {"sub_title", "subTitle"},
      {"subtitle", "subTitle"},
      {"subTitle", "subTitle"},
      {"visual_header_tooltip", "visualHeaderTooltip"},
      {"visualHeaderTooltip", "visualHeaderTooltip"},
      {"lock_aspect", "lockAspect"},
      {"lockAspect", "lockAspect"},
      {"word_wrap", "wordWrap"},
      {"wordWrap", "wordWrap"},
      {"category_labels", "categoryLabels"},
      {"categoryLabels", "categoryLabels"},
      {"last_date", "lastDate"},
      {"lastDate", "lastDate"},
  };
  return table;
}

std::string_view resolve_container_alias(std::string_view name) {
  for (const auto& [alias, container] : container_aliases()) {
    if (alias == name) return container;
  }
  return name;
}

const std::vector<std::string>& wildcard_schema_visual_type_preferences() {
  static const std::vector<std::string> types = {"tableEx",    "barChart",   "lineChart", "scatterChart", "columnChart",
                                                 "cardVisual", "card",       "shape",     "textbox"};
  return types;
}

bool matches_hex_color_pattern(std::string_view text) noexcept {
  if ((text.size() != 7 && text.size() != 9) || text.front() != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), is_hex_digit);
}

namespace {
std::optional<std::vector<std::string>>& available_types_slot() {
  static std::optional<std::vector<std::string>> slot;
  return slot;
}
}  // namespace

const std::vector<std::string>& _get_available_visual_types_cached() {
  auto& slot = available_types_slot();
  if (!slot) slot = SchemaLoader::get_available_visual_types();
  return *slot;
}

void _reset_available_visual_types_cache_for_testing() { available_types_slot().reset(); }

// ---- layer and entries -----------------------------------------------------------------

ThemeVisualFormatting::ThemeVisualFormatting(std::shared_ptr<Json> theme_json, std::string visual_type,
                                             std::weak_ptr<core::DirtyTracker> parent)
    : theme_json_(std::move(theme_json)), visual_type_(std::move(visual_type)), parent_(std::move(parent)) {}

std::shared_ptr<ThemeVisualFormatting> ThemeVisualFormatting::create(std::shared_ptr<Json> theme_json,
                                                                     std::string visual_type,
                                                                     std::weak_ptr<core::DirtyTracker> parent) {
  return std::make_shared<ThemeVisualFormatting>(std::move(theme_json), std::move(visual_type), std::move(parent));
}

std::shared_ptr<ThemeVisualFormatting> ThemeVisualFormatting::_handle() const {
  return create(theme_json_, visual_type_, parent_);
}

Json& ThemeVisualFormatting::_ensure_visualstyles_layer() {
  Json& doc = *theme_json_;
  if (!doc.is_object()) {
    throw core::TypeError("A theme document must be a dict, not " + core::py_type_name(doc));
  }
  Json& styles = core::ensure_object(doc, "visualStyles");
  Json& type = core::ensure_object(styles, visual_type_);
  Json* star = find(type, kLayerKey);
  if (star == nullptr || !star->is_object()) {
    type[std::string(kLayerKey)] = star != nullptr && star->is_array() ? fold_layer(*star) : Json::object();
    star = find(type, kLayerKey);
  }
  return *star;
}

Json ThemeVisualFormatting::_get_layer() const {
  const Json* star = find_star(*theme_json_, visual_type_);
  if (star == nullptr) return Json::object();
  if (star->is_object()) return *star;
  if (star->is_array()) return fold_layer(*star);
  return Json::object();
}

Json* ThemeVisualFormatting::_find_entry(std::string_view container, std::optional<std::string_view> state,
                                         bool create) {
  Json* entries = nullptr;
  if (create) {
    Json& layer = _ensure_visualstyles_layer();
    entries = find(layer, container);
    if (entries == nullptr || !entries->is_array()) {
      layer[std::string(container)] = Json::array();
      entries = find(layer, container);
    }
  } else {
    entries = stored_container(*theme_json_, visual_type_, container);
    if (entries == nullptr) return nullptr;
  }
  if (Json* found = scan_entries(*entries, state)) return found;
  if (!create) return nullptr;
  if (!state) {
    entries->insert(entries->begin(), Json::object());
    return &entries->front();
  }
  entries->push_back(Json{{std::string(kStateKey), std::string(*state)}});
  return &entries->back();
}

namespace {
/// The members a legacy "properties" block adds to its entry, in theme form;
/// parsing them all first lets a refused value leave the entry untouched.
Json legacy_additions(const Json& entry) {
  Json additions = Json::object();
  const Json* legacy = find(entry, kLegacyKey);
  if (legacy == nullptr || !legacy->is_object()) return additions;
  for (const auto& [key, value] : legacy->items()) {
    if (find(entry, key) == nullptr) {
      additions[key] = ThemeVisualFormatting::_serialize_value(ThemeVisualFormatting::_parse_theme_value(value));
    }
  }
  return additions;
}
}  // namespace

void ThemeVisualFormatting::_migrate_legacy_entry(Json& entry) {
  if (find(entry, kLegacyKey) == nullptr) return;
  Json additions = legacy_additions(entry);
  entry.erase(std::string(kLegacyKey));
  for (auto& [key, value] : additions.items()) entry[key] = std::move(value);
}

void ThemeVisualFormatting::_prune_container(std::string_view container) {
  Json* entries = stored_container(*theme_json_, visual_type_, container);
  if (entries == nullptr) return;
  Json kept = Json::array();
  for (Json& entry : *entries) {
    if (!entry.is_object()) continue;
    const std::size_t id_members = find(entry, kStateKey) != nullptr ? 1 : 0;
    if (entry.size() > id_members) kept.push_back(std::move(entry));
  }
  *entries = std::move(kept);
  if (!entries->empty()) return;
  // Only an object layer can lose the member: the fold of an array layer is
  // a view that nothing keeps.
  Json* star = find_star(*theme_json_, visual_type_);
  if (star != nullptr && star->is_object()) star->erase(std::string(container));
}

std::vector<std::string> ThemeVisualFormatting::_list_set_properties(std::string_view container) const {
  std::vector<std::string> names;
  const Json* entries = stored_container(*theme_json_, visual_type_, container);
  if (entries == nullptr) return names;
  auto add = [&names](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    for (const auto& [key, _] : entry.items()) {
      if (key != kStateKey && key != kLegacyKey) add(key);
    }
    if (const Json* legacy = find(entry, kLegacyKey); legacy != nullptr && legacy->is_object()) {
      for (const auto& [key, _] : legacy->items()) add(key);
    }
  }
  return names;
}

Json ThemeVisualFormatting::_serialize_value(const FormattingValue& value) {
  if (const Color* color = std::get_if<Color>(&value)) {
    const auto* literal = std::get_if<LiteralExpression>(&color->expression);
    if (literal != nullptr && literal->value.is_string()) {
      return Json{{"solid", {{"color", core::pbir_decode(literal->value.get_ref<const std::string&>())}}}};
    }
    return color->to_json();
  }
  if (const DynamicText* text = std::get_if<DynamicText>(&value)) return text->value();
  if (const Json* json = std::get_if<Json>(&value)) {
    if (json->is_string() && matches_hex_color_pattern(json->get_ref<const std::string&>())) {
      return Json{{"solid", {{"color", *json}}}};
    }
    return *json;
  }
  return core::formatting_value_json(value);
}

FormattingValue ThemeVisualFormatting::_parse_theme_value(const Json& theme_prop) {
  if (!theme_prop.is_object()) return theme_prop;
  if (const Json* solid = find(theme_prop, "solid")) {
    if (!solid->is_object()) {
      throw core::TypeError("A theme colour's 'solid' must be a dict, not " + core::py_type_name(*solid));
    }
    const Json* color = find(*solid, "color");
    if (color != nullptr && color->is_string()) return Color{LiteralExpression{*color}};
    if (auto parsed = Color::from_json(theme_prop)) return *parsed;
    return Json(nullptr);
  }
  if (find(theme_prop, "text") != nullptr) {
    if (auto text = DynamicText::from_json(theme_prop)) return *text;
  }
  if (find(theme_prop, "expr") != nullptr) {
    if (auto literal = LiteralExpression::from_json(theme_prop)) {
      if (literal->value.is_string()) return Json(core::pbir_decode(literal->value.get_ref<const std::string&>()));
      return literal->value;
    }
    if (auto text = DynamicText::from_json(theme_prop)) return *text;
  }
  return theme_prop;
}

// ---- property reads and writes --------------------------------------------------------

FormattingValue ThemeVisualFormatting::_get_visual_property(std::string_view container,
                                                            std::string_view property_name,
                                                            std::optional<std::string_view> state) const {
  Json* entries = stored_container(*theme_json_, visual_type_, container);
  const Json* entry = entries != nullptr ? scan_entries(*entries, state) : nullptr;
  if (entry == nullptr) return Json(nullptr);
  if (property_name != kStateKey) {
    if (const Json* stored = find(*entry, property_name)) return _parse_theme_value(*stored);
  }
  if (const Json* legacy = find(*entry, kLegacyKey); legacy != nullptr && legacy->is_object()) {
    if (const Json* stored = find(*legacy, property_name)) return _parse_theme_value(*stored);
  }
  return Json(nullptr);
}

bool ThemeVisualFormatting::_get_effective_bool(std::string_view container, std::string_view property_name,
                                                bool default_value) const {
  const FormattingValue value = _get_visual_property(container, property_name);
  if (core::is_null_value(value)) return default_value;
  if (const Json* json = std::get_if<Json>(&value)) return core::py_truthy(*json);
  return true;
}

FormattingValue ThemeVisualFormatting::_get_effective_number(std::string_view container,
                                                             std::string_view property_name,
                                                             const Json& default_value) const {
  const FormattingValue value = _get_visual_property(container, property_name);
  if (core::is_null_value(value)) return default_value;
  const Json* json = std::get_if<Json>(&value);
  if (json != nullptr && core::py_is_number(*json)) return Json(static_cast<double>(core::py_number_value(*json)));
  if (json != nullptr && json->is_string()) return Json(core::parse_float_literal(json->get_ref<const std::string&>()));
  throw core::TypeError("float() argument must be a string or a real number, not '" + typed_name(value) + "'");
}

FormattingValue ThemeVisualFormatting::_get_effective_string(std::string_view container,
                                                             std::string_view property_name,
                                                             const Json& default_value) const {
  const FormattingValue value = _get_visual_property(container, property_name);
  if (core::is_null_value(value)) return default_value;
  if (const Json* json = std::get_if<Json>(&value)) return Json(core::py_str(*json));
  if (const DynamicText* text = std::get_if<DynamicText>(&value)) return Json(text->value());
  return Json(core::formatting_value_json(value).dump());
}

FormattingValue ThemeVisualFormatting::_get_effective_color(std::string_view container,
                                                            std::string_view property_name) const {
  FormattingValue value = _get_visual_property(container, property_name);
  if (std::holds_alternative<Color>(value)) return value;
  return Json(nullptr);
}

FormattingValue ThemeVisualFormatting::_get_theme_property(std::string_view container,
                                                           std::string_view property_name) const {
  return _get_visual_property(resolve_container_alias(container), property_name);
}

void ThemeVisualFormatting::_set_property(std::string_view container, std::string_view property_name,
                                          const FormattingValue& value, std::optional<std::string_view> state) {
  const FormattingValue current = _get_visual_property(container, property_name, state);
  // Serialised before anything is recorded or touched: a value that cannot
  // be written leaves neither a record nor a created entry behind.
  const Json stored = _serialize_value(value);
  // The entry's legacy block is flattened below; a value there that cannot
  // be read fails the write here, before anything is recorded or changed.
  if (const Json* existing = _find_entry(container, state)) legacy_additions(*existing);
  const bool changed = !same_value(current, value);
  const std::shared_ptr<core::DirtyTracker> theme = changed ? parent() : nullptr;
  if (theme) {
    theme->_capture_original_state_if_needed();
    std::string label = visual_type_ + "." + std::string(container) + "." + std::string(property_name);
    if (state && !state->empty()) label += "@" + std::string(*state);
    theme->_record_change(label, _serialize_value(current), stored);
  }
  Json* entry = _find_entry(container, state, true);
  _migrate_legacy_entry(*entry);
  if (stored.is_null()) {
    entry->erase(std::string(property_name));
  } else {
    (*entry)[std::string(property_name)] = stored;
  }
  _prune_container(container);
  if (theme) theme->mark_dirty("visualStyles");
}

// ---- access by container name ---------------------------------------------------------

std::shared_ptr<core::SchemaComponent> ThemeVisualFormatting::component(std::string_view name) {
  if (starts_with_underscore(name)) {
    throw AttributeError("'ThemeVisualFormatting' object has no attribute '" + std::string(name) + "'");
  }
  const std::string container(resolve_container_alias(name));
  if (auto it = components_.find(container); it != components_.end()) return it->second;
  const std::optional<std::string> schema_type =
      visual_type_ == kLayerKey ? _choose_schema_visual_type_for_container(container) : visual_type_;
  std::shared_ptr<core::SchemaComponent> made;
  if (schema_type && !schema_type->empty() && SchemaLoader::has_container(*schema_type, container)) {
    made = core::SchemaDrivenComponent::keeping(std::make_shared<ThemeSchemaProxy>(_handle(), *schema_type),
                                                container);
  } else {
    made = ThemeRawContainer::create(_handle(), container);
  }
  components_.emplace(container, made);
  return made;
}

std::optional<std::string> ThemeVisualFormatting::_choose_schema_visual_type_for_container(
    std::string_view container) const {
  for (const std::string& type : wildcard_schema_visual_type_preferences()) {
    if (SchemaLoader::has_container(type, container)) return type;
  }
  for (const std::string& type : _get_available_visual_types_cached()) {
    if (SchemaLoader::has_container(type, container)) return type;
  }
  return std::nullopt;
}

std::vector<std::string> ThemeVisualFormatting::attribute_names() const {
  std::vector<std::string> names;
  bool from_schema = false;
  if (visual_type_ != kLayerKey) {
    const core::SchemaRef schema = SchemaLoader::get_visual_schema(visual_type_);
    const Json* properties = find(*schema, "properties");
    from_schema = properties != nullptr && properties->is_object() && !properties->empty();
  }
  if (from_schema) {
    names = SchemaLoader::list_containers(visual_type_);
  } else {
    const Json layer = _get_layer();
    for (const auto& [key, _] : layer.items()) names.push_back(key);
  }
  for (const auto& [alias, _] : container_aliases()) names.push_back(alias);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string ThemeVisualFormatting::display_text() const { return "ThemeVisualFormatting('" + visual_type_ + "')"; }

FormattingValue ThemeVisualFormatting::_get_object_property(std::string_view object_name,
                                                            std::string_view property_name, const Json&) const {
  return _get_theme_property(object_name, property_name);
}

void ThemeVisualFormatting::_set_object_property(std::string_view object_name, std::string_view property_name,
                                                 const FormattingValue& value, const Json&) {
  _set_property(object_name, property_name, value);
}

std::string ThemeVisualFormatting::getPropertySource(std::string_view container,
                                                     std::string_view property_name) const {
  return core::is_null_value(_get_theme_property(container, property_name)) ? "default" : "theme";
}

std::optional<core::AttributeValue> ThemeVisualFormatting::_dynamic_attribute(std::string_view name) {
  if (starts_with_underscore(name)) return std::nullopt;
  return core::AttributeValue(std::static_pointer_cast<core::AttributeHost>(component(name)));
}

// ---- schema adapter ----------------------------------------------------------------------

ThemeSchemaProxy::ThemeSchemaProxy(std::shared_ptr<ThemeVisualFormatting> parent, std::string schema_visual_type)
    : parent_(std::move(parent)), visual_type_(std::move(schema_visual_type)) {}

void ThemeSchemaProxy::_record_change(std::string_view, const FormattingValue&, const FormattingValue&) {}

bool ThemeSchemaProxy::_get_effective_bool(std::string_view container, std::string_view property_name,
                                           bool default_value) {
  return parent_->_get_effective_bool(container, property_name, default_value);
}

FormattingValue ThemeSchemaProxy::_get_effective_number(std::string_view container, std::string_view property_name,
                                                        const Json& default_value) {
  return parent_->_get_effective_number(container, property_name, default_value);
}

FormattingValue ThemeSchemaProxy::_get_effective_string(std::string_view container, std::string_view property_name,
                                                        const Json& default_value) {
  return parent_->_get_effective_string(container, property_name, default_value);
}

FormattingValue ThemeSchemaProxy::_get_effective_color(std::string_view container, std::string_view property_name) {
  return parent_->_get_effective_color(container, property_name);
}

FormattingValue ThemeSchemaProxy::_get_theme_property(std::string_view, std::string_view) { return Json(nullptr); }

FormattingValue ThemeSchemaProxy::_get_visual_property(std::string_view container, std::string_view property_name) {
  return parent_->_get_visual_property(container, property_name);
}

void ThemeSchemaProxy::_set_property(std::string_view container, std::string_view property_name,
                                     const FormattingValue& value) {
  parent_->_set_property(container, property_name, value);
}

// ---- schema-less container -----------------------------------------------------------------

ThemeRawContainer::ThemeRawContainer(Key, std::shared_ptr<ThemeVisualFormatting> parent, std::string container)
    : parent_(std::move(parent)) {
  container_ = std::move(container);
}

std::shared_ptr<ThemeRawContainer> ThemeRawContainer::create(std::shared_ptr<ThemeVisualFormatting> parent,
                                                             std::string container) {
  return std::make_shared<ThemeRawContainer>(Key{}, std::move(parent), std::move(container));
}

FormattingValue ThemeRawContainer::get_attribute(std::string_view name) {
  if (name == "_container") return Json(container_);
  if (starts_with_underscore(name)) {
    throw AttributeError("'_ThemeRawContainer' object has no attribute '" + std::string(name) + "'");
  }
  FormattingValue value = parent_->_get_visual_property(container_, name);
  if (!core::is_null_value(value)) return value;
  const std::vector<std::string> names = parent_->_list_set_properties(container_);
  Json first = Json::array();
  for (std::size_t i = 0; i < names.size() && i < 10; ++i) first.push_back(names[i]);
  std::string message = "'" + container_ + "' has no property '" + std::string(name) +
                        "'. Set properties: " + core::py_literal(first);
  if (names.size() > 10) message += "...";
  throw AttributeError(message);
}

void ThemeRawContainer::set_attribute(std::string_view name, const FormattingValue& value) {
  if (name == "_parent") {
    throw core::TypeError("'_parent' of '_ThemeRawContainer' holds its owner and takes no formatting value (got " +
                          typed_name(value) + ")");
  }
  if (starts_with_underscore(name)) {
    _set_own_field(name, value, {"_container"});
    return;
  }
  parent_->_set_property(container_, name, value);
}

std::vector<std::string> ThemeRawContainer::attribute_names() { return parent_->_list_set_properties(container_); }

std::string ThemeRawContainer::display_text() const { return "<" + container_ + " (schema-less) theme component>"; }

Json ThemeRawContainer::to_dict() {
  Json out = Json::object();
  for (const std::string& name : attribute_names()) {
    FormattingValue value = parent_->_get_visual_property(container_, name);
    if (!core::is_null_value(value)) out[name] = core::formatting_value_json(value);
  }
  return out;
}

const Json& ThemeRawContainer::_props_schema() {
  static const Json empty = Json::object();
  return empty;
}

std::optional<core::AttributeValue> ThemeRawContainer::_dynamic_attribute(std::string_view name) {
  if (starts_with_underscore(name)) return std::nullopt;
  FormattingValue value = parent_->_get_visual_property(container_, name);
  if (core::is_null_value(value)) return std::nullopt;
  return core::AttributeValue(core::formatting_value_json(value));
}

bool ThemeRawContainer::_has_settable_dynamic_attribute(std::string_view name) {
  return !starts_with_underscore(name);
}

void ThemeRawContainer::_set_dynamic_attribute(std::string_view name, const Json& value) {
  set_attribute(name, value);
}

void ThemeRawContainer::_assign_text_field(std::string_view, std::string text) { container_ = std::move(text); }

}  // namespace ravok_object_model
