#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model {

namespace store = _visual::object_store;
using core::FormattingValue;

bool Visual::_history_set_property(std::string_view container, std::string_view property_name, const Json& value) {
  _set_property(container, property_name, value);
  return true;
}

void Visual::_record_change(std::string_view field, const FormattingValue& old_value,
                            const FormattingValue& new_value) {
  // A component announces its write here and makes it through
  // `_set_property` or `_set_state_property` right after. That write is
  // recorded there as a whole-store step, since a plain value record cannot
  // take away the entries and stores the write created.
  if (!core::json_equal(core::formatting_value_json(old_value), core::formatting_value_json(new_value))) {
    pending_component_write_ = std::string(field);
  }
}

bool Visual::_take_pending_component_write(const std::string& field) {
  const bool announced = pending_component_write_ == field;
  pending_component_write_.reset();
  return announced;
}

FormattingValue Visual::_get_visual_property(std::string_view container, std::string_view property_name) {
  return store::get_visual_property(*this, container, property_name);
}

void Visual::_set_property(std::string_view container, std::string_view property_name, const FormattingValue& value) {
  if (_take_pending_component_write(std::string(container) + "." + std::string(property_name))) {
    store::with_store_undo(*this, [&] { store::set_property(*this, container, property_name, value); });
    return;
  }
  store::set_property(*this, container, property_name, value);
}

FormattingValue Visual::_get_state_property(std::string_view container, std::string_view property_name,
                                            std::string_view state_id) {
  return store::get_state_property(*this, container, property_name, state_id);
}

void Visual::_set_state_property(std::string_view container, std::string_view property_name,
                                 const FormattingValue& value, std::string_view state_id) {
  if (_take_pending_component_write(std::string(container) + "." + std::string(property_name) + "@" +
                                    std::string(state_id))) {
    store::with_store_undo(*this, [&] { store::set_state_property(*this, container, property_name, value, state_id); });
    return;
  }
  store::set_state_property(*this, container, property_name, value, state_id);
}

void Visual::_set_object_property(std::string_view object_name, std::string_view property_name,
                                  const FormattingValue& value, const Json& selector) {
  store::set_object_property(*this, object_name, property_name, value, selector);
}

bool Visual::is_color_property(std::string_view property_name) { return store::is_color_property(property_name); }

bool Visual::is_color_property_for_object(std::string_view object_name, std::string_view property_name) const {
  return store::is_color_property_for_object(*this, object_name, property_name);
}

std::optional<std::string> Visual::_owner_of_property(std::string_view container,
                                                      std::optional<std::string_view> property_name) const {
  return store::owner_of_property(*this, container, property_name);
}

std::string Visual::_resolve_objects_location(std::string_view container, std::string_view property_name) {
  return store::resolve_objects_location(*this, container, property_name);
}

void Visual::add_object_entry(std::string_view container, const Json& entry, bool record_change) {
  store::add_object_entry(*this, container, entry, record_change);
}

Json Visual::get_object_entries(std::string_view container) const { return store::get_object_entries(*this, container); }

bool Visual::remove_object_entries(std::string_view container, bool keep_base, bool record_change) {
  return store::remove_object_entries(*this, container, keep_base, record_change);
}

int Visual::remove_entries_by_predicate(std::string_view container, const std::function<bool(const Json&)>& predicate,
                                        bool record_change) {
  return store::remove_entries_by_predicate(*this, container, predicate, record_change);
}

long long Visual::get_max_selector_id(std::string_view container) const {
  return store::get_max_selector_id(*this, container);
}

}  // namespace ravok_object_model
