#pragma once
// Enumeration members the product accepts but the generated catalog and the
// generated flattened schemas lack. The catalog and the flattened-schema
// loader both apply them, so discovery and both validation layers agree.

#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// A new list: `values` in order, then each addition listed for exactly
/// (visual_type, object_name, property_name) that is not already among them.
std::vector<Json> enum_values_with_overrides(std::string_view visual_type, std::string_view object_name,
                                             std::string_view property_name, const std::vector<Json>& values);

}  // namespace ravok_object_model::core
