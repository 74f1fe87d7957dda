#include "ravok_object_model/core/color/color_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"
#include "tests/ravok_object_model/core/color/color_test_support.hpp"

namespace core = ravok_object_model::core;

namespace {

color_test::FakePalette palette(std::vector<std::string> colors) {
  color_test::FakePalette theme;
  theme.colors = std::move(colors);
  return theme;
}

}  // namespace

TEST(ColorMath, HexToRgb) {
  EXPECT_EQ(core::_hex_to_rgb("#118DFF"), (core::Rgb{17, 141, 255}));
  EXPECT_EQ(core::_hex_to_rgb("##118dff80"), (core::Rgb{17, 141, 255}));
  EXPECT_EQ(core::_hex_to_rgb("118DFF"), (core::Rgb{17, 141, 255}));
  ravok_test::expect_throw_msg<core::ValueError>([] { core::_hex_to_rgb("#FFF"); },
                                     "Invalid hex color '#FFF'; expected six hex digits after '#'");
  EXPECT_THROW(core::_hex_to_rgb("#12345G"), core::ValueError);
  EXPECT_THROW(core::_hex_to_rgb(" 118DFF"), core::ValueError);
}

TEST(ColorMath, ShadeColor) {
  struct Case {
    const char* hex;
    double percent;
    const char* result;
  } cases[] = {
      {"#118DFF", 0.5, "#88C6FF"},   {"#118DFF", -0.25, "#0D6ABF"}, {"#118DFF", 1, "#FFFFFF"},
      {"#118DFF", -1, "#000000"},    {"#118dff80", 0.5, "#88C6FF80"}, {"abc", 0, "#AABBCC"},
      {"#1B1B1B", -0.5, "#0E0E0E"},  {"#1B1B1B", 0.5, "#8D8D8D"},   {" #fff ", 0, "#FFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::shade_color(c.hex, c.percent), c.result) << c.hex << " " << c.percent;
}

TEST(ColorMath, ShadeColorRefusals) {
  ravok_test::expect_throw_msg<core::ValueError>([] { core::shade_color("#118DFF", 1.5); }, "percent must be in [-1, 1], got 1.5");
  ravok_test::expect_throw_msg<core::ValueError>([] { core::shade_color("#118DFF", -2); }, "percent must be in [-1, 1], got -2.0");
  // The range is checked before the colour.
  ravok_test::expect_throw_msg<core::ValueError>([] { core::shade_color("nope", std::numeric_limits<double>::quiet_NaN()); },
                                     "percent must be in [-1, 1], got nan");
  ravok_test::expect_throw_msg<core::ValueError>([] { core::shade_color("nope", 0.5); },
                                     "Invalid hex color 'nope'; expected #RGB, #RRGGBB or #RRGGBBAA");
}

TEST(ColorMath, LabAndDistance) {
  const core::Lab white = core::_rgb_to_lab(255, 255, 255);
  EXPECT_NEAR(white[0], 100.0000039, 1e-7);
  EXPECT_NEAR(white[1], 0.0, 2e-5);
  EXPECT_NEAR(white[2], 0.0, 2e-5);
  EXPECT_EQ(core::_rgb_to_lab(0, 0, 0), (core::Lab{0.0, 0.0, 0.0}));

  EXPECT_EQ(core::color_distance("#118DFF", "#118DFF"), 0.0);
  EXPECT_NEAR(core::color_distance("#000000", "#FFFFFF"), 100.0000039, 1e-7);
  EXPECT_NEAR(core::color_distance("#118DFF", "#2563EB"), 24.9224, 1e-4);
  EXPECT_NEAR(core::color_distance("#2563EB", "#118DFF"), 24.9224, 1e-4);
  EXPECT_EQ(core::color_distance("#118DFF", "#118DFF00"), 0.0);
  EXPECT_EQ(core::color_distance("118DFF", "#118DFF"), 0.0);
  EXPECT_THROW(core::color_distance("#FFF", "#FFFFFF"), core::ValueError);
}

TEST(ColorMath, NearestThemeColor) {
  const auto theme = palette({"#12239E", "#118DFF"});
  using core::ThemeColorMatch;
  EXPECT_EQ(core::find_nearest_theme_color("#118dff", theme), (ThemeColorMatch{1, "#118DFF", 0.0, true}));
  auto near = core::find_nearest_theme_color("#1188FF", theme);
  ASSERT_TRUE(near);
  EXPECT_EQ(near->color_id, 1);
  EXPECT_NEAR(near->distance, 4.02, 0.01);
  EXPECT_FALSE(near->is_exact);
  EXPECT_NEAR(core::color_distance("#1188FF", "#12239E"), 43.72, 0.01);
  EXPECT_EQ(core::find_nearest_theme_color("118DFF", theme), (ThemeColorMatch{1, "#118DFF", 0.0, false}));

  // A tie goes to the earliest entry; an exact entry at an equal distance
  // does not replace it, and ends the scan (the broken entry after it is
  // never read).
  EXPECT_EQ(core::find_nearest_theme_color("#000000", palette({"#FFFFFF", "#FFFFFF"}))->color_id, 0);
  EXPECT_EQ(core::find_nearest_theme_color("#118DFF", palette({"#118DFF80", "#118DFF", "bad"})),
            (ThemeColorMatch{0, "#118DFF80", 0.0, false}));
  EXPECT_FALSE(core::find_nearest_theme_color("#118DFF", palette({})).has_value());
  EXPECT_FALSE(core::find_nearest_theme_color("#118DFF", core::ThemePaletteView()).has_value());
  EXPECT_THROW(core::find_nearest_theme_color("#118DFF", palette({"#000000", "#FFF"})), core::ValueError);
}
