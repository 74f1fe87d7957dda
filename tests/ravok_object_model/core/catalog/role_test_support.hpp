#pragma once
// Helpers shared by the data-role and custom-visual-role tests.

#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_test {

/// The member names of a JSON object, in order.
inline std::vector<std::string> keys(const ravok_object_model::Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

}  // namespace ravok_test
