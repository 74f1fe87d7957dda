#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/theme_cascade.hpp"

namespace ravok_object_model {

namespace cascade = _visual::theme_cascade;
using core::FormattingValue;

bool Visual::_get_effective_bool(std::string_view container, std::string_view property_name, bool default_value) {
  return cascade::get_effective_bool(*this, container, property_name, default_value);
}

FormattingValue Visual::_get_effective_number(std::string_view container, std::string_view property_name,
                                              const Json& default_value) {
  return cascade::get_effective_number(*this, container, property_name, default_value);
}

FormattingValue Visual::_get_effective_string(std::string_view container, std::string_view property_name,
                                              const Json& default_value) {
  return cascade::get_effective_string(*this, container, property_name, default_value);
}

FormattingValue Visual::_get_effective_color(std::string_view container, std::string_view property_name) {
  return cascade::get_effective_color(*this, container, property_name);
}

FormattingValue Visual::_get_theme_property(std::string_view container, std::string_view property_name) {
  return cascade::get_theme_property(*this, container, property_name);
}

std::string Visual::get_property_source(std::string_view container, std::string_view property_name) const {
  return cascade::get_property_source(*this, container, property_name);
}

FormattingValue Visual::_parse_theme_value(const Json& theme_prop) { return cascade::parse_theme_value(theme_prop); }

}  // namespace ravok_object_model
