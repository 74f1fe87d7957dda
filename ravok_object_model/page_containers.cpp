// The page's formatting containers ("objects" of page.json): the schema-
// driven component of each container, the background colour, the filter
// cards, and the bulk update that writes page properties and container
// properties by name.
#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/page_properties.hpp"

namespace ravok_object_model {

namespace {

Json literal(std::string value) { return Json{{"expr", {{"Literal", {{"Value", std::move(value)}}}}}}; }

/// Entry 0 of a container, made when the container is absent or empty.
Json& first_entry(Json& objects, std::string_view container) {
  Json& entries = objects[std::string(container)];
  if (!entries.is_array()) entries = Json::array();
  if (entries.empty()) entries.push_back(Json{{"properties", Json::object()}});
  return entries[0];
}

Json& properties_of(Json& entry) {
  Json& properties = entry["properties"];
  if (!properties.is_object()) properties = Json::object();
  return properties;
}

bool is_container(std::string_view name) {
  return std::find(_PAGE_SCHEMA_CONTAINERS.begin(), _PAGE_SCHEMA_CONTAINERS.end(), name) !=
         _PAGE_SCHEMA_CONTAINERS.end();
}

}  // namespace

Json Page::_get_objects_container(std::string_view container) const {
  const Json* objects = core::find(json_, "objects");
  const Json* entries = objects != nullptr && objects->is_object() ? core::find(*objects, container) : nullptr;
  if (entries == nullptr || !entries->is_array() || entries->empty()) return Json::object();
  const Json& entry = (*entries)[0];
  const Json* properties = entry.is_object() ? core::find(entry, "properties") : nullptr;
  return properties != nullptr && properties->is_object() ? *properties : Json::object();
}

std::shared_ptr<core::EntitySchemaDrivenComponent> Page::component(std::string_view name) {
  if (!is_container(name)) throw core::AttributeError("'Page' has no attribute '" + std::string(name) + "'");
  auto it = schema_components_.find(name);
  if (it == schema_components_.end()) {
    it = schema_components_
             .emplace(std::string(name), core::EntitySchemaDrivenComponent::create(
                                             std::static_pointer_cast<Page>(shared_from_this()), std::string(name), "page"))
             .first;
  }
  return it->second;
}

std::optional<core::AttributeValue> Page::_dynamic_attribute(std::string_view name) {
  if (!is_container(name)) return std::nullopt;
  return core::AttributeValue(std::static_pointer_cast<core::AttributeHost>(component(name)));
}

void Page::change_objects(const std::function<void(Json&)>& change, std::string_view dirty_field) {
  const Json* stored = core::find(json_, "objects");
  if (stored != nullptr && !stored->is_object()) {
    throw core::TypeError("'objects' of the page must be a dict, got " + core::py_type_name(*stored));
  }
  _capture_original_state_if_needed();
  const Json before = stored != nullptr ? *stored : Json(nullptr);
  Json& objects = core::ensure_object(json_, "objects");
  change(objects);
  _record_change(core::history::HistoryFields::PAGE_OBJECTS, before, objects);
  mark_dirty(dirty_field);
}

void Page::set_background_color(std::string_view color, const Json& transparency) {
  const std::string transparency_text = core::number_literal(transparency);
  change_objects(
      [&](Json& objects) {
        Json& properties = properties_of(first_entry(objects, "background"));
        properties["color"] = Json{{"solid", {{"color", literal(core::pbir_encode(color))}}}};
        properties["transparency"] = literal(transparency_text);
      },
      "objects.background");
}

void Page::set_filter_card_style(std::string_view selector, const models::FilterCardStyle& style) {
  const Json style_properties = style.to_pbir_properties();
  change_objects(
      [&](Json& objects) {
        Json& cards = objects["filterCard"];
        if (!cards.is_array()) cards = Json::array();
        Json* card = nullptr;
        for (Json& entry : cards) {
          if (!entry.is_object()) continue;
          const Json* found = core::find(entry, "selector");
          const Json* id = found != nullptr && found->is_object() ? core::find(*found, "id") : nullptr;
          if (id != nullptr && id->is_string() && id->get_ref<const std::string&>() == selector) {
            card = &entry;
            break;
          }
        }
        if (card == nullptr) {
          cards.push_back(Json{{"selector", {{"id", std::string(selector)}}}, {"properties", Json::object()}});
          card = &cards.back();
        }
        Json& properties = properties_of(*card);
        for (const auto& [key, value] : style_properties.items()) properties[key] = value;
      },
      "objects.filterCard");
}

Page& Page::update(const core::AttributeValues& values) {
  const auto entries = page_properties::normalize_page_updates(values);
  if (entries.empty()) return *this;
  _capture_original_state_if_needed();
  for (const auto& [name, value] : entries) {
    const auto split = name.find("__");
    if (split == std::string::npos) {
      set_attribute(name, value);
      continue;
    }
    const std::string component_name = name.substr(0, split);
    const std::string property_path = name.substr(split + 2);
    if (!is_container(component_name)) throw core::ValueError("Unknown component: " + component_name);
    // Container properties are plain values: nothing below one has members.
    if (property_path.find("__") != std::string::npos) throw core::ValueError("Unknown property path: " + name);
    component(component_name)->set_attribute(property_path, value);
  }
  return *this;
}

}  // namespace ravok_object_model
