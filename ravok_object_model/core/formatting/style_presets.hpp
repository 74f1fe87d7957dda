#pragma once
// Built-in style presets: fixed formatting of a visual's common containers
// (title, background, border, dropShadow) for quick one-off styling without
// touching the report theme. Each preset maps "container.property" to a plain
// boolean or whole number; the writer turns each into its stored form.

#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// The preset table: an ordered JSON object from preset name to an ordered
/// object from property path to value, in stored order.
const Json& STYLE_PRESETS();

/// A copy of the named preset (exact, case-sensitive name). An unknown name
/// raises KeyError "Unknown preset '<name>'. Available: bold, clean, ...".
Json get_preset(std::string_view name);

/// The preset names in ascending order.
std::vector<std::string> list_presets();

}  // namespace ravok_object_model::core
