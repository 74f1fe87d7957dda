#include "ravok/core/term/style.hpp"

#include <gtest/gtest.h>

namespace ravok::core::term {
namespace {

struct SgrCase {
  const char* style;
  ColorSystem system;
  const char* sgr;
};

class StyleSgr : public ::testing::TestWithParam<SgrCase> {};

TEST_P(StyleSgr, ParsesAndEncodes) {
  const auto& c = GetParam();
  EXPECT_EQ(Style::parse(c.style).sgr(c.system), c.sgr) << c.style;
}

INSTANTIATE_TEST_SUITE_P(
    Styles, StyleSgr,
    ::testing::Values(
        SgrCase{"bold red", ColorSystem::TrueColor, "1;31"}, SgrCase{"dim yellow", ColorSystem::Standard, "2;33"},
        SgrCase{"red bold", ColorSystem::Standard, "1;31"}, SgrCase{"green", ColorSystem::Standard, "32"},
        SgrCase{"bright_cyan", ColorSystem::Standard, "96"}, SgrCase{"on blue", ColorSystem::Standard, "44"},
        SgrCase{"italic underline strike reverse blink", ColorSystem::Standard, "3;4;5;7;9"},
        SgrCase{"#ffc000", ColorSystem::TrueColor, "38;2;255;192;0"},
        SgrCase{"#ffc000", ColorSystem::EightBit, "38;5;214"}, SgrCase{"#ffc000", ColorSystem::Standard, "33"},
        SgrCase{"color(200)", ColorSystem::EightBit, "38;5;200"}, SgrCase{"color(9)", ColorSystem::EightBit, "91"},
        SgrCase{"rgb(1, 2, 3)", ColorSystem::TrueColor, "38;2;1;2;3"}, SgrCase{"default", ColorSystem::Standard, "39"},
        SgrCase{"not bold", ColorSystem::Standard, ""}, SgrCase{"bold red", ColorSystem::None, ""},
        SgrCase{"", ColorSystem::TrueColor, ""}));

TEST(Style, UnknownWordsGiveTheNullStyle) {
  for (const char* s :
       {"Sales", "bold nonsense", "#12345", "#gggggg", "on", "not", "not red", "color(300)", "rgb(1,2)"}) {
    EXPECT_TRUE(Style::parse(s).is_null()) << s;
  }
}

TEST(Style, OverlayWinsWhereSet) {
  EXPECT_EQ((Style::parse("red") + Style::parse("bold")).sgr(ColorSystem::Standard), "1;31");
  EXPECT_EQ((Style::parse("red bold") + Style::parse("green")).sgr(ColorSystem::Standard), "1;32");
  EXPECT_EQ((Style::parse("bold") + Style::parse("not bold")).sgr(ColorSystem::Standard), "");
}

TEST(Style, NoColorKeepsAttributes) {
  EXPECT_EQ(Style::parse("bold red on white").sgr(ColorSystem::TrueColor, true), "1");
  EXPECT_EQ(Style::parse("#ffc000").sgr(ColorSystem::TrueColor, true), "");
}

}  // namespace
}  // namespace ravok::core::term
