#pragma once
// What the operations of `apply` share: the detection options of one store
// and container, and the search for the entry of one property.

#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/conditional_formatting/detection.hpp"

namespace ravok_object_model::conditional_formatting::apply::support {

/// The detection options of an entry of `container` in one store (universal:
/// visualContainerObjects).
detection::DetectionOptions detection_for(const Visual& visual, std::string_view container, bool universal);

/// The first conditional entry of the property (visualContainerObjects
/// first) whose selector answers `selector` when one is given. ValueError
/// "No conditional formatting found for '<container>.<prop>'".
EntryPair find_cf_entry(Visual& visual, std::string_view container, std::string_view prop,
                        const Json* selector = nullptr);

/// "'" + container + "." + prop + "'".
std::string quoted_target(std::string_view container, std::string_view prop);

}  // namespace ravok_object_model::conditional_formatting::apply::support
