#pragma once
// The one JSON document type of the program: members keep insertion order and
// integers stay apart from floats.

#include <nlohmann/json.hpp>

namespace ravok_object_model {
using Json = nlohmann::ordered_json;
}  // namespace ravok_object_model
