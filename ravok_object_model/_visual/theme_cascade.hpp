#pragma once
// Where one formatting property of a visual gets its value: the visual
// itself, the report theme's entry for the visual's type, the theme's entry
// for every type ("*"), or the caller's default. Reads only.
#include <string>
#include <string_view>

#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::theme_cascade {

using core::FormattingValue;

/// The value found, by truthiness; `default_value` when nothing is found.
bool get_effective_bool(Visual& visual, std::string_view container, std::string_view property_name,
                        bool default_value);
/// The value found, unconverted; `default_value` when nothing is found.
FormattingValue get_effective_number(Visual& visual, std::string_view container, std::string_view property_name,
                                     const Json& default_value);
FormattingValue get_effective_string(Visual& visual, std::string_view container, std::string_view property_name,
                                     const Json& default_value);
/// The value found, unconverted; null when nothing is found.
FormattingValue get_effective_color(Visual& visual, std::string_view container, std::string_view property_name);

/// The decoded value of the property in the first entry of the container in
/// the type layer, else in the "*" layer; a layer whose first entry names
/// the property answers, even with null.
FormattingValue get_theme_property(const Visual& visual, std::string_view container, std::string_view property_name);

/// "visual", "visualType", "wildcard" or "default".
std::string get_property_source(const Visual& visual, std::string_view container, std::string_view property_name);

/// A theme file's value decoded: a solid colour, dynamic text or literal;
/// other values unchanged.
FormattingValue parse_theme_value(const Json& theme_prop);

}  // namespace ravok_object_model::_visual::theme_cascade
