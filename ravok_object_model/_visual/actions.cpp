#include "ravok_object_model/_visual/actions.hpp"

#include <array>
#include <functional>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::actions {

namespace {

using core::find;

constexpr std::string_view VCO = "visualContainerObjects";
constexpr std::string_view LINK = "visualLink";
constexpr std::string_view OVERRIDE_KEY = "visualLink.type";

// Ascending, for the refusal message.
constexpr std::array<std::string_view, 8> VALID_ACTIONS{"ApplyAllSlicers", "Back",           "Bookmark", "ClearAllSlicers",
                                                         "Drillthrough",    "PageNavigation", "Qna",      "WebUrl"};
constexpr std::array<std::string_view, 4> TARGET_REQUIRED{"PageNavigation", "Bookmark", "Drillthrough", "WebUrl"};
// Order matters: the target reader tries the keys in it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> ACTION_TARGET_MAP{{
    {"PageNavigation", "navigationSection"},
    {"Bookmark", "bookmark"},
    {"Drillthrough", "drillthroughSection"},
    {"WebUrl", "webUrl"},
}};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view text) {
  for (auto item : set) {
    if (item == text) return true;
  }
  return false;
}

Json literal(std::string value) { return Json{{"expr", Json{{"Literal", Json{{"Value", std::move(value)}}}}}}; }

Json overrides_array(const Visual& visual) {
  Json out = Json::array();
  for (const auto& key : const_cast<Visual&>(visual)._visual_overrides()) out.push_back(key);
  return out;
}

Json history_value(const Visual& visual, Json mapping) {
  Json out = Json::object();
  out["mapping"] = std::move(mapping);
  out["overrides"] = overrides_array(visual);
  return out;
}

/// `value` as an object, or the empty object when it is absent; any other
/// kind is refused rather than repaired.
const Json& object_or_empty(const Json* value, std::string_view what) {
  if (value == nullptr) return core::empty_json_object();
  if (!value->is_object()) throw core::TypeError(std::string(what) + " must be a JSON object");
  return *value;
}

/// "visual" of the document: refused when present but no object.
const Json* visual_node(const Visual& visual) {
  const Json* node = find(visual._data(), "visual");
  if (node != nullptr && !node->is_object()) throw core::TypeError("'visual' must be a JSON object");
  return node;
}

/// The first entry's properties, or nullptr when "visualLink" is empty.
const Json* first_properties(const Visual& visual) {
  const Json& vis = object_or_empty(visual_node(visual), "'visual'");
  const Json& store = object_or_empty(find(vis, VCO), "'visualContainerObjects'");
  const Json* link = find(store, LINK);
  if (link == nullptr || !core::py_truthy(*link)) return nullptr;
  if (!link->is_array()) throw core::TypeError("'visualLink' must be a JSON array");
  const Json& first = (*link)[0];
  return &object_or_empty(find(object_or_empty(&first, "a 'visualLink' entry"), "properties"), "'properties'");
}

/// The text of a property's literal with its enclosing quotes taken off, or
/// nullopt when the value is missing or empty.
std::optional<std::string> literal_of(const Json& properties, std::string_view key) {
  const Json* value = &object_or_empty(find(properties, key), key);
  for (std::string_view step : {"expr", "Literal"}) value = &object_or_empty(find(*value, step), step);
  const Json* text = find(*value, "Value");
  if (text == nullptr || !core::py_truthy(*text)) return std::nullopt;
  if (!text->is_string()) throw core::TypeError("the 'Value' of '" + std::string(key) + "' must be a text");
  return core::pbir_decode(text->get<std::string>());
}

}  // namespace

std::string _normalize_action_type(const ActionTypeValue& action_type) { return value_text(action_type); }

void _validate_action_type(std::string_view action_str) {
  if (contains(VALID_ACTIONS, action_str)) return;
  std::string listed = "[";
  for (std::size_t i = 0; i < VALID_ACTIONS.size(); ++i) {
    if (i > 0) listed += ", ";
    listed.append(1, '\'').append(VALID_ACTIONS[i]).append(1, '\'');
  }
  throw core::ValueError("Invalid action type '" + std::string(action_str) + "'. Valid types: " + listed + "]");
}

void _validate_action_target(std::string_view action_str, const std::optional<std::string>& target) {
  if (contains(TARGET_REQUIRED, action_str) && (!target || target->empty())) {
    throw core::ValueError("Action type '" + std::string(action_str) + "' requires a target");
  }
}

Json _build_action_properties(std::string_view action_str, const std::optional<std::string>& target,
                              const std::optional<std::string>& tooltip) {
  Json properties = Json::object();
  properties["show"] = literal("true");
  properties["type"] = literal(core::pbir_encode(action_str));
  for (const auto& [type, key] : ACTION_TARGET_MAP) {
    if (type == action_str && target && !target->empty()) {
      properties[std::string(key)] = literal(core::pbir_encode(*target));
    }
  }
  if (tooltip && !tooltip->empty()) {
    properties["tooltip"] = literal(core::pbir_encode(*tooltip));
    properties["showDefaultTooltip"] = literal("true");
  }
  return properties;
}

void set_action(Visual& visual, const ActionTypeValue& action_type, const std::optional<std::string>& target,
                const std::optional<std::string>& tooltip) {
  std::string action_str = _normalize_action_type(action_type);
  _validate_action_type(action_str);
  _validate_action_target(action_str, target);
  const Json* existing_visual = visual_node(visual);  // a non-object "visual" is refused untouched

  visual._capture_original_state_if_needed();
  const Json* old_store = existing_visual == nullptr ? nullptr : find(*existing_visual, VCO);
  Json old_value = history_value(visual, old_store == nullptr ? Json(nullptr) : *old_store);
  Json properties = _build_action_properties(action_str, target, tooltip);

  Json& document = visual._data();
  if (find(document, "visual") == nullptr) document["visual"] = Json{{"visualType", visual.visual_type()}};
  Json& store = core::ensure_object(document["visual"], VCO);
  store[std::string(LINK)] = Json::array({Json{{"properties", std::move(properties)}}});
  visual._visual_overrides().insert(std::string(OVERRIDE_KEY));

  visual._record_change(core::history::HistoryFields::VISUAL_CONTAINER_OBJECTS, old_value,
                        history_value(visual, store));
  visual.mark_dirty(LINK);
}

void set_action_navigate_to_page(Visual& visual, const std::string& page_name,
                                 const std::optional<std::string>& tooltip) {
  set_action(visual, ActionType::PAGE_NAVIGATION, page_name, tooltip);
}
void set_action_apply_bookmark(Visual& visual, const std::string& bookmark_name,
                               const std::optional<std::string>& tooltip) {
  set_action(visual, ActionType::BOOKMARK, bookmark_name, tooltip);
}
void set_action_drillthrough(Visual& visual, const std::string& target_page,
                             const std::optional<std::string>& tooltip) {
  set_action(visual, ActionType::DRILLTHROUGH, target_page, tooltip);
}
void set_action_web_url(Visual& visual, const std::string& url, const std::optional<std::string>& tooltip) {
  set_action(visual, ActionType::WEB_URL, url, tooltip);
}
void set_action_back(Visual& visual, const std::optional<std::string>& tooltip) {
  set_action(visual, ActionType::BACK, std::nullopt, tooltip);
}
void set_action_qna(Visual& visual, const std::optional<std::string>& tooltip) {
  set_action(visual, ActionType::QNA, std::nullopt, tooltip);
}
void set_action_apply_all_slicers(Visual& visual, const std::optional<std::string>& tooltip) {
  set_action(visual, ActionType::APPLY_ALL_SLICERS, std::nullopt, tooltip);
}
void set_action_clear_all_slicers(Visual& visual, const std::optional<std::string>& tooltip) {
  set_action(visual, ActionType::CLEAR_ALL_SLICERS, std::nullopt, tooltip);
}

bool clear_action(Visual& visual) {
  const Json* vis = visual_node(visual);
  const Json& store_view = object_or_empty(vis == nullptr ? nullptr : find(*vis, VCO), "'visualContainerObjects'");
  if (find(store_view, LINK) == nullptr) return false;

  visual._capture_original_state_if_needed();
  Json& store = *find(*find(visual._data(), "visual"), VCO);
  Json old_value = history_value(visual, store);
  store.erase(std::string(LINK));
  visual._visual_overrides().erase(std::string(OVERRIDE_KEY));
  visual._record_change(core::history::HistoryFields::VISUAL_CONTAINER_OBJECTS, old_value,
                        history_value(visual, store));
  visual.mark_dirty(LINK);
  return true;
}

std::optional<ActionType> get_action_type(const Visual& visual) {
  const Json* properties = first_properties(visual);
  if (properties == nullptr) return std::nullopt;
  auto text = literal_of(*properties, "type");
  if (!text) return std::nullopt;
  for (ActionType member : members<ActionType>()) {
    if (value(member) == *text) return member;
  }
  return std::nullopt;
}

std::optional<std::string> get_action_target(const Visual& visual) {
  const Json* properties = first_properties(visual);
  if (properties == nullptr) return std::nullopt;
  for (const auto& [type, key] : ACTION_TARGET_MAP) {
    // A stored '' is a value: it reads back as the empty text.
    if (auto text = literal_of(*properties, key)) return text;
  }
  return std::nullopt;
}

std::optional<std::string> get_action_tooltip(const Visual& visual) {
  const Json* properties = first_properties(visual);
  if (properties == nullptr) return std::nullopt;
  return literal_of(*properties, "tooltip");
}

bool has_action(const Visual& visual) {
  const Json& vis = object_or_empty(visual_node(visual), "'visual'");
  const Json& store = object_or_empty(find(vis, VCO), "'visualContainerObjects'");
  const Json* link = find(store, LINK);
  return link != nullptr && core::py_truthy(*link);
}

std::optional<ActionDetails> get_action_details(const Visual& visual) {
  if (!has_action(visual)) return std::nullopt;
  return ActionDetails{get_action_type(visual), get_action_target(visual), get_action_tooltip(visual)};
}

// ---- payloads -----------------------------------------------------------------------------

namespace {

std::string without_carriage_returns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

Json text_literal(std::string_view text) { return literal(core::pbir_encode(text)); }

/// The `visual` object, created when absent; a present non-object was
/// refused by `visual_node` before the caller changed anything.
Json& visual_object(Visual& visual) {
  Json& document = visual._data();
  if (find(document, "visual") == nullptr) document["visual"] = Json{{"visualType", visual.visual_type()}};
  return *find(document, "visual");
}

/// The properties of the first entry of `store`[`name`], creating the array,
/// the entry and its properties as needed; later entries and a selector stay.
Json& first_entry_properties(Json& store, std::string_view name) {
  Json* items = find(store, name);
  if (items == nullptr || !items->is_array()) {
    store[std::string(name)] = Json::array();
    items = find(store, name);
  }
  if (items->empty()) items->push_back(Json{{"properties", Json::object()}});
  return core::ensure_object((*items)[0], "properties");
}

Json objects_copy(const Json& visual_obj) {
  const Json* objects = find(visual_obj, "objects");
  return objects == nullptr ? Json(nullptr) : *objects;
}

void require_text(const std::optional<std::string>& value, std::string_view message) {
  if (!value || value->empty()) throw core::ValueError(std::string(message));
}

/// Writes into the first entry of `objects`[`name`] and records the whole
/// objects store before and after.
void write_objects_payload(Visual& visual, std::string_view name, std::string_view dirty_field,
                           const std::function<void(Json&)>& fill) {
  visual._capture_original_state_if_needed();
  Json& vis = visual_object(visual);
  Json old_value = objects_copy(vis);
  Json& objects = core::ensure_object(vis, "objects");
  fill(first_entry_properties(objects, name));
  visual._record_change(core::history::HistoryFields::VISUAL_OBJECTS, old_value, objects);
  visual.mark_dirty(dirty_field);
}

}  // namespace

Json _build_image_file_entry(std::string_view item_name, const std::optional<std::string>& display_name,
                             std::string_view scaling) {
  Json image = Json::object();
  image["name"] = text_literal(display_name && !display_name->empty() ? std::string_view(*display_name) : item_name);
  image["url"] = Json{{"expr", Json{{"ResourcePackageItem", Json{{"PackageName", "RegisteredResources"},
                                                                 {"PackageType", 1},
                                                                 {"ItemName", item_name}}}}}};
  image["scaling"] = text_literal(scaling);
  return Json{{"properties", Json{{"image", Json{{"image", std::move(image)}}}}}};
}

Json _build_image_scaling_only_entry(std::string_view scaling) {
  return Json{{"properties", Json{{"image", Json{{"image", Json{{"scaling", text_literal(scaling)}}}}}}}};
}

Json _build_image_url_general_entry(std::string_view url) {
  return Json{{"properties", Json{{"imageUrl", text_literal(url)}}}};
}

Json _build_image_measure_general_entry(std::string_view measure_ref) {
  auto dot = measure_ref.find('.');
  Json measure = Json::object();
  measure["Expression"] = Json{{"SourceRef", Json{{"Entity", measure_ref.substr(0, dot)}}}};
  measure["Property"] = measure_ref.substr(dot + 1);
  return Json{{"properties", Json{{"imageUrl", Json{{"expr", Json{{"Measure", std::move(measure)}}}}}}}};
}

void set_image_source(Visual& visual, std::string_view source_type, const std::optional<std::string>& item_name,
                      const std::optional<std::string>& url, const std::optional<std::string>& measure_ref,
                      const std::optional<std::string>& display_name, std::string_view scaling) {
  if (visual.visual_type() != "image") {
    throw core::ValueError("set_image_source requires visual type 'image', got '" + visual.visual_type() + "'");
  }
  if (source_type != "file" && source_type != "url" && source_type != "measure") {
    throw core::ValueError("Invalid source_type: " + std::string(source_type) + ". Use 'file', 'url', or 'measure'");
  }
  if (source_type == "file") require_text(item_name, "item_name required for source_type='file'");
  if (source_type == "url") require_text(url, "url required for source_type='url'");
  if (source_type == "measure") {
    require_text(measure_ref, "measure_ref required for source_type='measure'");
    if (measure_ref->find('.') == std::string::npos) {
      throw core::ValueError("measure_ref must be 'Table.Measure' format, got '" + *measure_ref + "'");
    }
  }
  (void)visual_node(visual);

  visual._capture_original_state_if_needed();
  Json& objects = core::ensure_object(visual_object(visual), "objects");
  if (source_type == "file") {
    objects["image"] = Json::array({_build_image_file_entry(*item_name, display_name, scaling)});
  } else {
    objects["image"] = Json::array({_build_image_scaling_only_entry(scaling)});
    objects["general"] = Json::array({source_type == "url" ? _build_image_url_general_entry(*url)
                                                           : _build_image_measure_general_entry(*measure_ref)});
  }
  visual.mark_dirty("objects");
}

void set_script(Visual& visual, std::string_view provider, std::string_view source) {
  const std::string expected = provider == "R" ? "scriptVisual" : "pythonVisual";
  if (visual.visual_type() != expected) {
    throw core::ValueError("Visual is type '" + visual.visual_type() + "', not a " + std::string(provider) + " visual");
  }
  (void)visual_node(visual);
  const std::string script = without_carriage_returns(source);
  write_objects_payload(visual, "script", "visual.objects.script", [&](Json& properties) {
    properties["source"] = text_literal(script);
    properties["provider"] = text_literal(provider);
  });
}

void set_general_properties(Visual& visual, const std::vector<std::pair<std::string, Json>>& properties) {
  for (const auto& [name, value] : properties) {
    if (!value.is_boolean() && !value.is_number() && !value.is_string()) {
      throw core::TypeError("general property '" + name + "' must be a boolean, number or text, got " +
                            std::string(value.type_name()));
    }
  }
  (void)visual_node(visual);

  visual._capture_original_state_if_needed();
  Json& vis = visual_object(visual);
  const Json* old_store = find(vis, VCO);
  Json old_value = history_value(visual, old_store == nullptr ? Json(nullptr) : *old_store);
  Json& store = core::ensure_object(vis, VCO);
  Json& target = first_entry_properties(store, "general");
  for (const auto& [name, value] : properties) {
    if (value.is_boolean()) {
      target[name] = literal(value.get<bool>() ? "true" : "false");
    } else if (value.is_number()) {
      target[name] = literal(core::number_literal(value));
    } else {
      target[name] = text_literal(value.get<std::string>());
    }
    visual._visual_overrides().insert("general." + name);
  }
  visual._record_change(core::history::HistoryFields::VISUAL_CONTAINER_OBJECTS, old_value,
                        history_value(visual, store));
  visual.mark_dirty(VCO);
}

void set_deneb_spec(Visual& visual, std::string_view provider, std::string_view spec,
                    const std::optional<std::string>& config) {
  if (!visual.visual_type().starts_with("deneb")) {
    throw core::ValueError("Visual is type '" + visual.visual_type() + "', not a Deneb visual");
  }
  (void)visual_node(visual);
  write_objects_payload(visual, "vega", "visual.objects.vega", [&](Json& properties) {
    properties["jsonSpec"] = text_literal(without_carriage_returns(spec));
    properties["provider"] = text_literal(provider);
    if (config) properties["jsonConfig"] = text_literal(without_carriage_returns(*config));
  });
}

}  // namespace ravok_object_model::_visual::actions
