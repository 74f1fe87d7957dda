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

TEST(IsAlnum, LettersAndNumbersOfAnyScript) {
  using ravok_object_model::core::is_alnum;
  for (char32_t cp : {U'a', U'Z', U'7', U'ä', U'ß', U'Ж', U'中', U'²', U'Ⅻ', U'٣', U'ǅ', U'ʰ'}) {
    EXPECT_TRUE(is_alnum(cp)) << static_cast<std::uint32_t>(cp);
  }
  for (char32_t cp : {U'_', U'-', U' ', U'\t', U'%', U'\u0307', U'€', char32_t{0x110000}}) {
    EXPECT_FALSE(is_alnum(cp)) << static_cast<std::uint32_t>(cp);
  }
}
