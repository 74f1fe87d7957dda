#include "ravok_object_model/core/base/fuzzy.hpp"

#include <gtest/gtest.h>

namespace core = ravok_object_model::core;

TEST(FuzzyRatio, WorkedValues) {
  EXPECT_NEAR(core::fuzzy_ratio("revnue", "revenue"), 1200.0 / 13.0, 1e-9);
  EXPECT_EQ(core::fuzzy_ratio("revnue", "region"), 50.0);
  EXPECT_NEAR(core::fuzzy_ratio("qty", "quantity"), 600.0 / 11.0, 1e-9);
  EXPECT_EQ(core::fuzzy_ratio("", ""), 100.0);
  EXPECT_EQ(core::fuzzy_ratio("abc", ""), 0.0);
  // Lengths count code points, not bytes.
  EXPECT_EQ(core::fuzzy_ratio("\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"), 100.0);
  EXPECT_NEAR(core::fuzzy_ratio_lower("\xc3\x89T\xc3\x89", "\xc3\xa9t"), 80.0, 1e-9);
}
