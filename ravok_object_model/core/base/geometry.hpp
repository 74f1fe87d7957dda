#pragma once
// The position and size check shared by every path that places a visual.

#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// Named values in the caller's order, normally some of x, y, width and
/// height. A null value means "not set" and is skipped.
using GeometryValues = std::vector<std::pair<std::string, Json>>;

/// Throws ValueError at the first value that is not a finite number (booleans
/// are no numbers), for "x"/"y" below 0 and for "width"/"height" of 0 or less.
/// Other names are only checked for being finite numbers.
void validate_geometry(const GeometryValues& values);

}  // namespace ravok_object_model::core
