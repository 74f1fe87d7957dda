#include "ravok_object_model/_visual/object_store.hpp"

#include <algorithm>
#include <cmath>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/formatting/instance_selectors.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::object_store {

namespace {

using core::Color;
using core::DynamicText;
using core::find;
using core::LiteralExpression;
using core::MeasureExpression;

constexpr std::string_view OBJECTS = "objects";
constexpr std::string_view VCO = "visualContainerObjects";

/// A member that must be an object, else the shared empty object.
const Json& object_or_empty(const Json* value) {
  return value != nullptr && value->is_object() ? *value : core::empty_json_object();
}

const Json& visual_object(const Visual& visual) { return object_or_empty(find(visual._data(), "visual")); }

const Json* store_of(const Visual& visual, std::string_view store) { return find(visual_object(visual), store); }

/// The container value of a store, or nullptr.
const Json* container_of(const Visual& visual, std::string_view store, std::string_view container) {
  const Json* mapping = store_of(visual, store);
  if (mapping == nullptr || !mapping->is_object()) return nullptr;
  return find(*mapping, container);
}

Json& visual_object_mut(Visual& visual) { return core::ensure_object(visual._data(), "visual"); }

Json& store_mut(Visual& visual, std::string_view store) {
  Json& vis = visual_object_mut(visual);
  Json* existing = find(vis, store);
  if (existing != nullptr && existing->is_object()) return *existing;
  return core::ensure_object(vis, store);
}

bool has_key(const Json& obj, std::string_view key) { return obj.is_object() && find(obj, key) != nullptr; }

std::string override_key(std::string_view container, std::string_view property) {
  return std::string(container) + "." + std::string(property);
}

std::string state_key(std::string_view container, std::string_view property, std::string_view state) {
  return override_key(container, property) + "@" + std::string(state);
}

bool is_selectorless(const Json& item) { return item.is_object() && !has_key(item, "selector"); }

/// The selector of an entry, or the empty object when it has none.
const Json& selector_of(const Json& item) {
  const Json* selector = find(item, "selector");
  return selector == nullptr ? core::empty_json_object() : *selector;
}

bool holds(const Json& item, std::string_view property) {
  const Json* props = find(item, "properties");
  return props != nullptr && props->is_object() && find(*props, property) != nullptr;
}

// ---- undo records ---------------------------------------------------------------------

Json overrides_array(const Visual& visual) {
  Json out = Json::array();
  for (const auto& key : const_cast<Visual&>(visual)._visual_overrides()) out.push_back(key);
  return out;
}

/// Copies both stores and the override index before a change and records
/// whichever whole-store fields differ after it.
class StoreRecorder {
public:
  explicit StoreRecorder(Visual& visual)
      : visual_(visual), objects_before_(objects_record()), container_before_(container_record()) {}

  void record() {
    Json objects_after = objects_record();
    Json container_after = container_record();
    bool objects_changed = !core::json_equal(objects_before_, objects_after);
    bool container_changed = !core::json_equal(container_before_, container_after);
    auto write = [&] {
      if (objects_changed) {
        visual_._record_change(core::history::HistoryFields::VISUAL_OBJECTS, objects_before_, objects_after);
      }
      if (container_changed) {
        visual_._record_change(core::history::HistoryFields::VISUAL_CONTAINER_OBJECTS, container_before_,
                               container_after);
      }
    };
    auto* manager = visual_._get_history_manager();
    if (manager != nullptr && objects_changed && container_changed) {
      manager->batch(write);  // one undo step for one operation
    } else {
      write();
    }
  }

private:
  Json objects_record() const {
    const Json* objects = store_of(visual_, OBJECTS);
    return objects == nullptr ? Json(nullptr) : *objects;
  }
  Json container_record() const {
    const Json* vco = store_of(visual_, VCO);
    Json out = Json::object();
    out["mapping"] = vco == nullptr ? Json(nullptr) : *vco;
    out["overrides"] = overrides_array(visual_);
    return out;
  }

  Visual& visual_;
  Json objects_before_;
  Json container_before_;
};

// ---- decoding ------------------------------------------------------------------------

FormattingValue none() { return Json(nullptr); }

template <class T>
FormattingValue or_none(const std::optional<T>& value) {
  if (!value) return none();
  return *value;
}

bool is_text_property(std::string_view name) { return name == "text" || name == "altText"; }
bool is_measure_color_property(std::string_view name) {
  return name == "color" || name == "fontColor" || name == "background";
}

/// The plain value of a decoded literal: numbers and booleans as decoded, a
/// quoted text through the one literal reader, other texts unchanged.
Json literal_scalar(const LiteralExpression& literal) {
  if (!literal.value.is_string()) return literal.value;
  const std::string text = literal.value.get<std::string>();
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return core::pbir_decode(text);
  return text;
}

FormattingValue parse_literal_value(std::string_view property_name, const Json& data) {
  auto literal = LiteralExpression::from_json(data);
  if (!literal) return none();
  if (is_text_property(property_name)) return DynamicText{*literal};
  return literal_scalar(*literal);
}

// ---- plain-write helpers ---------------------------------------------------------------

bool is_state_entry(const Json& item) {
  if (!item.is_object()) return false;
  const Json* selector = find(item, "selector");
  return selector != nullptr && selector->is_object() && selector->size() == 1 && find(*selector, "id") != nullptr;
}

std::string state_text(const Json& id) { return id.is_string() ? id.get<std::string>() : core::literal_text_form(id); }

bool is_empty_entry(const Json& item) {
  if (!item.is_object()) return false;
  for (const auto& [key, value] : item.items()) {
    if (key != "properties") return false;
    if (!value.is_null() && !(value.is_object() && value.empty())) return false;
  }
  return true;
}

void clean_entries(Json& items) {
  Json kept = Json::array();
  for (auto& item : items) {
    if (!is_empty_entry(item)) kept.push_back(std::move(item));
  }
  items = std::move(kept);
}

void erase_member(Json& obj, std::string_view key) {
  if (obj.is_object()) obj.erase(std::string(key));
}

/// Serialised before the first change so that a refused value changes nothing.
Json serialized_for(const Visual& visual, std::string_view container, std::string_view property_name,
                    const FormattingValue& value) {
  return serialize_value(value, property_name, is_color_property_for_object(visual, container, property_name));
}

/// The shared step of the selector and state writes, on the found entry index.
void write_into_entry(Visual& visual, std::string_view container, std::string_view property_name,
                      const std::optional<Json>& serialized, std::size_t index, const std::string& key) {
  Json& items = store_mut(visual, OBJECTS)[std::string(container)];
  Json& entry = items[index];
  Json& props = core::ensure_object(entry, "properties");
  if (!serialized) {
    erase_member(props, property_name);
    visual._visual_overrides().erase(key);
  } else {
    props[std::string(property_name)] = *serialized;
    visual._visual_overrides().insert(key);
  }
  if (props.empty()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  if (items.empty()) store_mut(visual, OBJECTS).erase(std::string(container));
}

/// Replaces the first element equal to `original` with `changed`, or removes
/// it when `changed` is left without properties.
void replace_first_equal(Json& items, const Json& original, Json changed) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (*it != original) continue;
    if (changed["properties"].empty()) {
      items.erase(it);
    } else {
      *it = std::move(changed);
    }
    return;
  }
}

std::optional<std::size_t> index_of(const Json& items, const Json* entry) {
  if (entry == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (&items[i] == entry) return i;
  }
  return std::nullopt;
}

}  // namespace

// ---- entry operations ---------------------------------------------------------------------

Json& ensure_objects_container(Visual& visual, std::string_view container) {
  Json& objects = store_mut(visual, OBJECTS);
  Json* existing = find(objects, container);
  if (existing != nullptr) return *existing;
  objects[std::string(container)] = Json::array();
  return *find(objects, container);
}

Json get_object_entries(const Visual& visual, std::string_view container) {
  const Json* items = container_of(visual, OBJECTS, container);
  return items == nullptr ? Json::array() : *items;
}

void add_object_entry(Visual& visual, std::string_view container, const Json& entry, bool record_change) {
  visual._capture_original_state_if_needed();
  StoreRecorder recorder(visual);
  Json& items = ensure_objects_container(visual, container);
  if (!items.is_array()) items = Json::array();
  items.push_back(entry);
  if (record_change) recorder.record();
}

bool remove_object_entries(Visual& visual, std::string_view container, bool keep_base, bool record_change) {
  const Json* items = container_of(visual, OBJECTS, container);
  if (items == nullptr || !items->is_array() || items->size() <= 1) return false;
  visual._capture_original_state_if_needed();
  StoreRecorder recorder(visual);
  Json& objects = store_mut(visual, OBJECTS);
  if (keep_base) {
    Json first = (*items)[0];
    objects[std::string(container)] = Json::array({std::move(first)});
  } else {
    objects.erase(std::string(container));
  }
  if (record_change) recorder.record();
  visual.mark_dirty("objects");
  return true;
}

long long get_max_selector_id(const Visual& visual, std::string_view container) {
  long long best = 0;
  const Json* items = container_of(visual, OBJECTS, container);
  if (items == nullptr || !items->is_array()) return 0;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    const Json& selector = selector_of(item);
    if (!selector.is_object()) continue;
    const Json* id = find(selector, "id");
    if (id == nullptr || id->is_null()) continue;
    std::optional<long long> number;
    if (id->is_boolean()) {
      number = id->get<bool>() ? 1 : 0;
    } else if (id->is_number_integer()) {
      number = id->is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(
                                              id->get<std::uint64_t>(), static_cast<std::uint64_t>(INT64_MAX)))
                                        : id->get<long long>();
    } else if (id->is_number_float()) {
      double value = id->get<double>();
      if (std::isfinite(value) && std::fabs(value) < 9.2e18) number = static_cast<long long>(std::trunc(value));
    } else if (id->is_string()) {
      try {
        number = core::parse_int_literal(id->get<std::string>());
      } catch (const core::ValueError&) {
      }
    }
    if (number && *number > best) best = *number;
  }
  return best;
}

int remove_entries_by_predicate(Visual& visual, std::string_view container,
                                const std::function<bool(const Json&)>& predicate, bool record_change) {
  const Json* items = container_of(visual, OBJECTS, container);
  if (items == nullptr || !items->is_array()) return 0;
  Json old_value = *items;
  Json kept = Json::array();
  for (const auto& entry : old_value) {
    if (!predicate(entry)) kept.push_back(entry);
  }
  int removed = static_cast<int>(old_value.size() - kept.size());
  if (removed == 0) return 0;
  visual._capture_original_state_if_needed();
  StoreRecorder recorder(visual);
  Json& objects = store_mut(visual, OBJECTS);
  if (!kept.empty()) {
    objects[std::string(container)] = std::move(kept);
  } else {
    objects.erase(std::string(container));
  }
  if (record_change) recorder.record();
  visual.mark_dirty("objects");
  return removed;
}

// ---- reads ---------------------------------------------------------------------------------

FormattingValue parse_property_value(std::string_view property_name, const Json& property_data) {
  if (!property_data.is_object()) return none();
  if (has_key(property_data, "solid")) return or_none(Color::from_json(property_data));
  if (has_key(property_data, "text")) return or_none(DynamicText::from_json(property_data));
  if (!has_key(property_data, "expr")) return none();
  if (auto measure = MeasureExpression::from_json(property_data)) {
    if (is_text_property(property_name)) return DynamicText{*measure};
    if (is_measure_color_property(property_name)) return Color::from_measure(measure->entity, measure->property,
                                                                                measure->is_extension);
    return *measure;
  }
  return parse_literal_value(property_name, property_data);
}

Json plain_read_entries(const Json& object_entries) {
  Json out = Json::array();
  if (!object_entries.is_array()) return out;
  bool first = true;
  for (const auto& item : object_entries) {
    if (!item.is_object()) continue;
    if (first) {
      out.push_back(item);
      first = false;
      continue;
    }
    const Json* selector = find(item, "selector");
    bool default_only = selector != nullptr && selector->is_object() && selector->size() == 1 &&
                        core::get_or_null(*selector, "id") == Json(core::DEFAULT_STATE);
    if (selector == nullptr || selector->is_null() || default_only) out.push_back(item);
  }
  return out;
}

namespace {

/// nullopt stands for "no entry holds it".
std::optional<FormattingValue> read_property(const Json& entries, std::string_view property_name, bool reverse) {
  auto examine = [&](const Json& item) -> std::optional<FormattingValue> {
    const Json* props = find(item, "properties");
    if (props == nullptr || !props->is_object()) return std::nullopt;
    const Json* stored = find(*props, property_name);
    if (stored == nullptr) return std::nullopt;
    return parse_property_value(property_name, *stored);
  };
  if (reverse) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (!it->is_object() || has_key(*it, "selector")) continue;
      if (auto value = examine(*it)) return value;
    }
    return std::nullopt;
  }
  for (const auto& item : plain_read_entries(entries)) {
    if (auto value = examine(item)) return value;
  }
  return std::nullopt;
}

}  // namespace

FormattingValue get_visual_property(const Visual& visual, std::string_view container, std::string_view property_name) {
  const Json* vco = container_of(visual, VCO, container);
  if (vco != nullptr && vco->is_array()) {
    if (auto value = read_property(*vco, property_name, true)) return *value;
  }
  const Json* objects = container_of(visual, OBJECTS, container);
  if (objects == nullptr || !objects->is_array() || objects->empty()) return none();
  return read_property(*objects, property_name, false).value_or(none());
}

const Json* _matching_entry(const Json& items, const Json& selector) {
  if (!items.is_array()) return nullptr;
  bool any = selector.is_object() && !selector.empty();
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    if (any) {
      if (core::json_equal(selector_of(item), selector)) return &item;
    } else if (!has_key(item, "selector")) {
      return &item;
    }
  }
  return nullptr;
}

const Json* _state_entry(const Json& items, std::string_view state_id) {
  if (!items.is_array()) return nullptr;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    const Json& selector = selector_of(item);
    if (!selector.is_object()) continue;  // a malformed selector names no state
    const Json* id = find(selector, "id");
    if (id != nullptr && id->is_string() && id->get<std::string>() == state_id && !has_key(selector, "data")) {
      return &item;
    }
  }
  return nullptr;
}

FormattingValue _parse_object_property_value(const Json& raw_value) {
  if (!raw_value.is_object()) return raw_value;
  if (has_key(raw_value, "solid")) return or_none(Color::from_json(raw_value));
  if (!has_key(raw_value, "expr")) return raw_value;
  if (auto literal = LiteralExpression::from_json(raw_value)) return literal_scalar(*literal);
  const Json* expr = find(raw_value, "expr");
  if (has_key(*expr, "ThemeDataColor")) {
    Json wrapped = Json::object();
    wrapped["solid"] = Json::object();
    wrapped["solid"]["color"] = raw_value;
    return or_none(Color::from_json(wrapped));
  }
  return raw_value;
}

FormattingValue get_object_property(const Visual& visual, std::string_view object_name,
                                    std::string_view property_name, const Json& selector) {
  const Json* items = container_of(visual, OBJECTS, object_name);
  if (items == nullptr || !items->is_array() || items->empty()) return none();
  const Json* entry = _matching_entry(*items, selector);
  if (entry == nullptr) return none();
  const Json* props = find(*entry, "properties");
  const Json* stored = props == nullptr ? nullptr : find(*props, property_name);
  if (stored == nullptr) return none();
  return _parse_object_property_value(*stored);
}

FormattingValue get_state_property(const Visual& visual, std::string_view container, std::string_view property_name,
                                   std::string_view state_id) {
  const Json* items = container_of(visual, OBJECTS, container);
  if (items == nullptr || !items->is_array() || items->empty()) return none();
  const Json* entry = _state_entry(*items, state_id);
  if (entry == nullptr) return none();
  const Json* props = find(*entry, "properties");
  const Json* stored = props == nullptr ? nullptr : find(*props, property_name);
  if (stored == nullptr) return none();
  return parse_property_value(property_name, *stored);
}

// ---- serialisation -------------------------------------------------------------------------

Json serialize_value(const FormattingValue& value, std::optional<std::string_view> property_name,
                     std::optional<bool> is_color) {
  if (const auto* json = std::get_if<Json>(&value)) {
    if (json->is_null()) return nullptr;
    if (json->is_boolean() || json->is_number()) return LiteralExpression{*json}.to_json();
    if (json->is_string()) {
      const std::string text = json->get<std::string>();
      bool color = is_color ? *is_color : is_color_property(property_name.value_or(""));
      if (color && !text.empty() && text.front() == '#') return Color::from_hex(text).to_json();
      return LiteralExpression{text}.to_json();
    }
    return *json;
  }
  if (const auto* color = std::get_if<Color>(&value)) return color->to_json();
  if (const auto* text = std::get_if<DynamicText>(&value)) return text->to_json();
  if (const auto* measure = std::get_if<MeasureExpression>(&value)) {
    if (is_color.value_or(false)) {
      return Color::from_measure(measure->entity, measure->property, measure->is_extension).to_json();
    }
    return measure->to_json();
  }
  return std::get<LiteralExpression>(value).to_json();
}

bool is_color_property(std::string_view property_name) {
  if (property_name.empty()) return false;
  if (std::find(COLOR_PROPERTY_NAMES.begin(), COLOR_PROPERTY_NAMES.end(), property_name) !=
      COLOR_PROPERTY_NAMES.end()) {
    return true;
  }
  return property_name.size() >= 5 && property_name.substr(property_name.size() - 5) == "Color";
}

bool is_color_property_for_object(const Visual& visual, std::string_view object_name,
                                  std::string_view property_name) {
  if (property_name.empty()) return false;
  core::core_visual_catalog::PropertyPair pair{std::string(object_name), std::string(property_name)};
  auto own = core::core_visual_catalog::list_color_properties(visual.visual_type());
  if (std::find(own.begin(), own.end(), pair) != own.end()) return true;
  auto shared = core::core_visual_catalog::list_vco_color_properties();
  if (std::find(shared.begin(), shared.end(), pair) != shared.end()) return true;
  return is_color_property(property_name);
}

// ---- selector and state writes ---------------------------------------------------------------

namespace {

/// The shared steps of the selector and state writes: serialise first, then
/// find the entry (or append `selector`'s new entry) and write into it.
void write_scoped(Visual& visual, std::string_view container, std::string_view property_name,
                  const FormattingValue& value, const std::function<const Json*(const Json&)>& find_entry,
                  const Json& selector, const std::string& key) {
  std::optional<Json> serialized;
  if (!core::is_null_value(value)) serialized = serialized_for(visual, container, property_name, value);
  visual._capture_original_state_if_needed();
  Json& items = ensure_objects_container(visual, container);
  if (!items.is_array()) items = Json::array();
  auto index = index_of(items, find_entry(items));
  if (!index) {
    Json entry = Json::object();
    entry["properties"] = Json::object();
    if (selector.is_object() && !selector.empty()) entry["selector"] = selector;
    items.push_back(std::move(entry));
    index = items.size() - 1;
  }
  write_into_entry(visual, container, property_name, serialized, *index, key);
}

}  // namespace

void set_object_property(Visual& visual, std::string_view object_name, std::string_view property_name,
                         const FormattingValue& value, const Json& selector) {
  write_scoped(
      visual, object_name, property_name, value, [&](const Json& items) { return _matching_entry(items, selector); },
      selector, override_key(object_name, property_name));
}

void set_state_property(Visual& visual, std::string_view container, std::string_view property_name,
                        const FormattingValue& value, std::string_view state_id) {
  Json selector = Json::object();
  selector["id"] = std::string(state_id);
  write_scoped(
      visual, container, property_name, value, [&](const Json& items) { return _state_entry(items, state_id); },
      selector, state_key(container, property_name, state_id));
  visual.mark_dirty("objects");
}

// ---- plain write ------------------------------------------------------------------------------

std::optional<std::string> owner_of_property(const Visual& visual, std::string_view container,
                                             std::optional<std::string_view> property_name) {
  if (!property_name) return std::nullopt;
  auto own_list = core::core_visual_catalog::list_object_properties(visual.visual_type(), container);
  auto shared_list = core::core_visual_catalog::list_vco_properties(container);
  bool own = std::find(own_list.begin(), own_list.end(), *property_name) != own_list.end();
  bool shared = std::find(shared_list.begin(), shared_list.end(), *property_name) != shared_list.end();
  if (own && !shared) return std::string(OBJECTS);
  if (shared && !own) return std::string(VCO);
  return std::nullopt;
}

std::string resolve_objects_location(Visual& visual, std::string_view container, std::string_view property_name) {
  std::string store;
  if (auto owner = owner_of_property(visual, container, property_name)) {
    store = *owner;
  } else {
    auto non_empty = [&](std::string_view name) {
      const Json* value = container_of(visual, name, container);
      return value != nullptr && core::py_truthy(*value);
    };
    if (non_empty(VCO)) {
      store = VCO;
    } else if (non_empty(OBJECTS)) {
      store = OBJECTS;
    } else {
      bool frame = std::find(CONTAINER_OBJECT_NAMES.begin(), CONTAINER_OBJECT_NAMES.end(), container) !=
                   CONTAINER_OBJECT_NAMES.end();
      store = frame ? VCO : OBJECTS;
    }
  }
  store_mut(visual, store);
  return store;
}

std::optional<std::string> state_for_plain_write(const Visual& visual, std::string_view container,
                                                 std::string_view property_name, std::string_view store) {
  if (store != OBJECTS) return std::nullopt;
  if (core::writes_selectorless(visual.visual_type(), container)) return std::nullopt;
  auto declared = core::default_state_for(visual.visual_type(), container, property_name);
  bool stateless = std::find(core::STATELESS_PROPERTIES.begin(), core::STATELESS_PROPERTIES.end(), property_name) !=
                   core::STATELESS_PROPERTIES.end();
  if (stateless && !declared) return std::nullopt;
  const Json* items = container_of(visual, OBJECTS, container);
  if (items != nullptr && items->is_array()) {
    for (const auto& item : *items) {
      if (is_state_entry(item) && holds(item, property_name)) return state_text(core::get_or_null(selector_of(item), "id"));
    }
    Json default_selector = Json::object();
    default_selector["id"] = core::DEFAULT_STATE;
    for (const auto& item : *items) {
      if (item.is_object() && has_key(item, "selector") && selector_of(item) == default_selector) {
        return std::string(core::DEFAULT_STATE);
      }
    }
  }
  return declared;
}

void discard_selectorless_property(Visual& visual, std::string_view container, std::string_view property_name) {
  const Json* existing = container_of(visual, OBJECTS, container);
  if (existing == nullptr || !existing->is_array()) return;
  Json& items = store_mut(visual, OBJECTS)[std::string(container)];
  const Json snapshot = items;
  for (const auto& original : snapshot) {
    if (!original.is_object()) continue;
    const Json* selector = find(original, "selector");
    if (selector != nullptr && !selector->is_null()) continue;
    if (!holds(original, property_name)) continue;
    Json changed = original;
    changed["properties"].erase(std::string(property_name));
    visual._visual_overrides().erase(override_key(container, property_name));
    replace_first_equal(items, original, std::move(changed));
  }
}

void discard_state_property(Visual& visual, std::string_view container, std::string_view property_name) {
  const Json* existing = container_of(visual, OBJECTS, container);
  if (existing == nullptr || !existing->is_array()) return;
  Json& objects = store_mut(visual, OBJECTS);
  Json& items = objects[std::string(container)];
  const Json snapshot = items;
  for (const auto& original : snapshot) {
    if (!is_state_entry(original) || !holds(original, property_name)) continue;
    Json changed = original;
    changed["properties"].erase(std::string(property_name));
    visual._visual_overrides().erase(state_key(container, property_name, state_text(core::get_or_null(selector_of(original), "id"))));
    replace_first_equal(items, original, std::move(changed));
  }
  if (items.empty()) objects.erase(std::string(container));
}

void set_property(Visual& visual, std::string_view container, std::string_view property_name,
                  const FormattingValue& value) {
  // Serialise first: a value that cannot be written changes nothing.
  std::optional<Json> serialized;
  if (!core::is_null_value(value)) serialized = serialized_for(visual, container, property_name, value);
  visual._capture_original_state_if_needed();
  std::string store = resolve_objects_location(visual, container, property_name);
  if (auto state = state_for_plain_write(visual, container, property_name, store)) {
    discard_selectorless_property(visual, container, property_name);
    set_state_property(visual, container, property_name, value, *state);
    return;
  }
  if (!serialized) discard_state_property(visual, container, property_name);
  const std::string key = override_key(container, property_name);
  const bool had = visual._visual_overrides().count(key) > 0;

  Json& target = store_mut(visual, store);
  Json* found = find(target, container);
  if (found == nullptr || !core::py_truthy(*found) || !found->is_array()) {
    Json entry = Json::object();
    entry["properties"] = Json::object();
    target[std::string(container)] = Json::array({std::move(entry)});
  }
  Json& items = target[std::string(container)];
  const Json before = items;

  // The wildcard entry: the last selector-less holder, else the first
  // selector-less entry, else a new one in front.
  std::optional<std::size_t> first_free, last_holder;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!is_selectorless(items[i])) continue;
    if (!first_free) first_free = i;
    if (holds(items[i], property_name)) last_holder = i;
  }
  std::size_t index;
  if (last_holder) {
    index = *last_holder;
  } else if (first_free) {
    index = *first_free;
  } else {
    Json entry = Json::object();
    entry["properties"] = Json::object();
    items.insert(items.begin(), std::move(entry));
    index = 0;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == index || !is_selectorless(items[i])) continue;
    if (holds(items[i], property_name)) items[i]["properties"].erase(std::string(property_name));
  }
  Json& props = core::ensure_object(items[index], "properties");
  if (!serialized) {
    props.erase(std::string(property_name));
    visual._visual_overrides().erase(key);
  } else {
    props[std::string(property_name)] = *serialized;
    visual._visual_overrides().insert(key);
  }

  // The other store loses its selector-less copies.
  Json alternate_before = Json::array();
  Json alternate_after = Json::array();
  const std::string other = store == VCO ? std::string(OBJECTS) : std::string(VCO);
  if (const Json* other_store = store_of(visual, other); other_store != nullptr && other_store->is_object()) {
    const Json* other_items = find(*other_store, container);
    if (other_items != nullptr && other_items->is_array()) {
      alternate_before = *other_items;
      Json& mapping = store_mut(visual, other);
      Json& alt = mapping[std::string(container)];
      for (auto& item : alt) {
        if (is_selectorless(item) && holds(item, property_name)) item["properties"].erase(std::string(property_name));
      }
      clean_entries(alt);
      alternate_after = alt;
      if (alt.empty()) mapping.erase(std::string(container));
    }
  }

  Json& target_again = store_mut(visual, store);
  Json& items_again = target_again[std::string(container)];
  clean_entries(items_again);
  Json after = items_again;
  if (items_again.empty()) target_again.erase(std::string(container));

  bool changed = before != after || alternate_before != alternate_after ||
                 had != (visual._visual_overrides().count(key) > 0);
  if (changed) visual.mark_dirty(container);
}

void with_store_undo(Visual& visual, const std::function<void()>& body) {
  StoreRecorder recorder(visual);
  body();
  recorder.record();
}

// ---- override index ---------------------------------------------------------------------------

std::vector<std::string> _entry_overrides(std::string_view container_name, const Json& item, bool include_states) {
  std::vector<std::string> keys;
  if (!item.is_object()) return keys;
  const Json* selector_member = find(item, "selector");
  if (!include_states && selector_member != nullptr) return keys;
  const Json& selector = selector_member == nullptr ? core::empty_json_object() : *selector_member;
  if (include_states && !selector.is_object()) return keys;  // a malformed selector names no state
  if (include_states && has_key(selector, "data")) return keys;
  std::string suffix;
  if (include_states) {
    const Json* id = find(selector, "id");
    if (id != nullptr && core::py_truthy(*id)) suffix = "@" + state_text(*id);
  }
  const Json* props = find(item, "properties");
  if (props == nullptr || !props->is_object()) return keys;
  for (const auto& [name, value] : props->items()) {
    (void)value;
    keys.push_back(std::string(container_name) + "." + name + suffix);
  }
  return keys;
}

void populate_overrides(Visual& visual) {
  auto add_store = [&](std::string_view store, bool include_states) {
    const Json* mapping = store_of(visual, store);
    if (mapping == nullptr || !mapping->is_object()) return;
    for (const auto& [container, items] : mapping->items()) {
      if (!items.is_array()) continue;
      for (const auto& item : items) {
        for (auto& key : _entry_overrides(container, item, include_states)) visual._visual_overrides().insert(key);
      }
    }
  };
  add_store(VCO, false);
  add_store(OBJECTS, true);
  const Json* position = find(visual._data(), "position");
  if (position != nullptr && position->is_object()) {
    for (const auto& [key, value] : position->items()) {
      (void)value;
      visual._visual_overrides().insert("position." + key);
    }
  }
}

}  // namespace ravok_object_model::_visual::object_store
