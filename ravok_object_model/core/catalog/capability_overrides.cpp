#include "ravok_object_model/core/catalog/capability_overrides.hpp"

#include <algorithm>
#include <span>

#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

namespace {

struct EnumValueAddition {
  std::string_view visual_type;
  std::string_view object_name;
  std::string_view property_name;
  std::span<const std::string_view> additions;
};

constexpr std::string_view kCardVisualLayoutAlignment[] = {"top"};

constexpr EnumValueAddition ENUM_VALUE_ADDITIONS[] = {
    {"cardVisual", "layout", "alignment", kCardVisualLayoutAlignment},
};

}  // namespace

std::vector<Json> enum_values_with_overrides(std::string_view visual_type, std::string_view object_name,
                                             std::string_view property_name, const std::vector<Json>& values) {
  std::vector<Json> out = values;
  for (const EnumValueAddition& row : ENUM_VALUE_ADDITIONS) {
    if (row.visual_type != visual_type || row.object_name != object_name || row.property_name != property_name) {
      continue;
    }
    for (std::string_view addition : row.additions) {
      const Json candidate = std::string(addition);
      bool present = std::any_of(out.begin(), out.end(), [&](const Json& v) { return py_equal(v, candidate); });
      if (!present) out.push_back(candidate);
    }
  }
  return out;
}

}  // namespace ravok_object_model::core
