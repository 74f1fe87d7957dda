#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/properties.hpp"

namespace ravok_object_model {

using core::FormattingValue;

FormattingValue Visual::get_property(std::string_view property_path) {
  return _visual::properties::get_property(*this, property_path);
}

void Visual::set_property(std::string_view property_path, const FormattingValue& value, bool validate_catalog) {
  _visual::properties::set_property(*this, property_path, value, validate_catalog);
}

Visual& Visual::update(const core::AttributeValues& values) { return _visual::properties::update(*this, values); }

Visual& Visual::merge(const Json& data) { return _visual::properties::merge(*this, data); }

std::vector<std::string> Visual::list_components() const { return _visual::properties::list_components(*this); }

Json Visual::list_properties(std::string_view component_name) {
  return _visual::properties::list_properties(*this, component_name);
}

std::optional<Json> Visual::get_stored_property(std::string_view property_path) const {
  return _visual::properties::get_stored_property(*this, property_path);
}

bool Visual::is_property_overridden(std::string_view property_path) const {
  return _visual::properties::is_property_overridden(*this, property_path);
}

bool Visual::property_would_change(std::string_view property_path, const FormattingValue& value) const {
  return _visual::properties::property_would_change(*this, property_path, value);
}

std::pair<std::string, std::string> Visual::property_target(std::string_view property_path) const {
  return _visual::properties::property_target(property_path);
}

}  // namespace ravok_object_model
