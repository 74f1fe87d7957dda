#include "ravok_object_model/core/catalog/capability_overrides.hpp"

#include <gtest/gtest.h>

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

TEST(EnumValueOverrides, AddsMissingMembersForTheExactTripleOnly) {
  const std::vector<Json> given = {"middle", "bottom"};
  EXPECT_EQ(core::enum_values_with_overrides("cardVisual", "layout", "alignment", given),
            (std::vector<Json>{"middle", "bottom", "top"}));
  EXPECT_EQ(given.size(), 2u);
  EXPECT_EQ(core::enum_values_with_overrides("cardVisual", "layout", "alignment", {"top", "middle"}),
            (std::vector<Json>{"top", "middle"}));
  EXPECT_EQ(core::enum_values_with_overrides("cardVisual", "layout", "alignment", {}), (std::vector<Json>{"top"}));
  for (auto [type, object, prop] : {std::tuple{"CardVisual", "layout", "alignment"},
                                    std::tuple{"cardVisual", "Layout", "alignment"},
                                    std::tuple{"cardVisual", "layout", "verticalAlignment"},
                                    std::tuple{"card", "layout", "alignment"}}) {
    EXPECT_EQ(core::enum_values_with_overrides(type, object, prop, given), given) << type << object << prop;
  }
}
