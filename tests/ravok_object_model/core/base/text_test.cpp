#include "ravok_object_model/core/base/text.hpp"

#include <gtest/gtest.h>

namespace {

using ravok_object_model::core::percent_encode;

TEST(PercentEncode, KeepsUnreservedAndSafeCharacters) {
  EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent_encode("a b/c+d=é"), "a%20b%2Fc%2Bd%3D%C3%A9");
  EXPECT_EQ(percent_encode("a b/c+d=é", "/"), "a%20b/c%2Bd%3D%C3%A9");
  EXPECT_EQ(percent_encode(""), "");
}

}  // namespace
