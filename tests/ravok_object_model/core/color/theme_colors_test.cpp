#include "ravok_object_model/core/color/theme_colors.hpp"

#include <gtest/gtest.h>

#include "tests/ravok_object_model/core/color/color_test_support.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

std::vector<std::pair<std::string, std::string>> listed(const std::vector<core::ColorLocation>& locations) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : locations) out.emplace_back(l.property_path, *l.expression.hex);
  return out;
}

using Listing = std::vector<std::pair<std::string, std::string>>;

const char* kTheme = R"({
  "$schema": "#FFFFFF",
  "name": "#FFFFFF",
  "dataColors": ["#118DFF", "#12239e", "#888"],
  "foreground": "#252423",
  "good": "good",
  "bad": "#FF0000",
  "alpha": "#FF000080",
  "four": "#F000",
  "quoted": "'#118DFF'",
  "spaced": " #118DFF",
  "number": 5,
  "visualStyles": {"*": {"*": {"background": [{"color": {"solid": {"color": "#ff0000"}}, "name": "#FFFFFF"}]}}}
})";

}  // namespace

TEST(ThemeColors, IsThemeColor) {
  for (const char* yes : {"#FFF", "#abcdef", "#ABCDEF12"}) EXPECT_TRUE(core::_is_theme_color(Json(yes))) << yes;
  for (const Json& no : {Json("#ABCD"), Json("FFFFFF"), Json(" #FFF"), Json("'#FFF'"), Json("good"), Json(5),
                         Json(nullptr), Json::array({"#FFF"})}) {
    EXPECT_FALSE(core::_is_theme_color(no)) << no.dump();
  }
}

TEST(ThemeColors, ListingFollowsTheDocument) {
  const Json theme = Json::parse(kTheme);
  const auto found = core::extract_theme_colors(theme);
  EXPECT_EQ(listed(found), (Listing{{"dataColors[0]", "#118DFF"},
                                    {"dataColors[1]", "#12239e"},
                                    {"dataColors[2]", "#888"},
                                    {"foreground", "#252423"},
                                    {"bad", "#FF0000"},
                                    {"alpha", "#FF000080"},
                                    {"visualStyles.*.*.background[0].color.solid.color", "#ff0000"}}));
  const core::ColorLocation& first = found[0];
  EXPECT_EQ(first.scope, "theme");
  EXPECT_EQ(first.object_name, "dataColors[0]");
  EXPECT_EQ(first.property_name, "-");
  EXPECT_EQ(first.location_str(), "theme");
  EXPECT_EQ(first.expression.raw_expr, Json::parse(R"({"Literal": {"Value": "'#118DFF'"}})"));
  EXPECT_EQ(first.expression, *core::ColorExpression::parse(first.expression.raw_expr));

  EXPECT_TRUE(core::extract_theme_colors(Json::object()).empty());
  EXPECT_TRUE(core::extract_theme_colors(Json::parse(R"({"name": "#FFF", "$schema": "#000"})")).empty());
  EXPECT_TRUE(core::extract_theme_colors(Json::parse(R"(["#FFF"])")).empty());
}

TEST(ThemeColors, WalkReportsArrayPathsAndHandsOutSetters) {
  Json top = Json::parse(R"(["#FFF", {"a": "#000"}])");
  Listing seen;
  core::walk_theme_colors(top, [&](const std::string& path, const std::string& hex, const core::ThemeColorSetter& set) {
    seen.emplace_back(path, hex);
    set("#123456");
  });
  EXPECT_EQ(seen, (Listing{{"[0]", "#FFF"}, {"[1].a", "#000"}}));
  EXPECT_EQ(top, Json::parse(R"(["#123456", {"a": "#123456"}])"));
}

TEST(ThemeColors, MatchHex) {
  struct Case {
    const char* value;
    const char* canonical;
  } cases[] = {{"#888", "#888888"}, {"ff0000", "#FF0000"}, {" f00 ", "#FF0000"}, {"red", "RED"},
               {"#F000", "#F000"},   {"#ff000080", "#FF000080"}};
  for (const auto& c : cases) EXPECT_EQ(core::_match_hex(c.value), c.canonical) << c.value;
}

TEST(ThemeColors, ReplaceEveryEqualColour) {
  struct Case {
    const char* old_hex;
    const char* new_hex;
    Listing matches;
  } cases[] = {
      {"#FF0000", "#ff0000", {{"bad", "#FF0000"}, {"visualStyles.*.*.background[0].color.solid.color", "#ff0000"}}},
      {"#F00", "#000000", {{"bad", "#FF0000"}, {"visualStyles.*.*.background[0].color.solid.color", "#ff0000"}}},
      {"#888888", "#000000", {{"dataColors[2]", "#888"}}},
      {"red", "#000000", {}},
      {"#FFFFFF", "#000000", {}},
  };
  for (const auto& c : cases) {
    const Json original = Json::parse(kTheme);
    Json dry = original;
    EXPECT_EQ(listed(core::replace_hex_in_theme(dry, c.old_hex, c.new_hex, true)), c.matches) << c.old_hex;
    EXPECT_EQ(dry, original) << c.old_hex;

    Json theme = original;
    EXPECT_EQ(listed(core::replace_hex_in_theme(theme, c.old_hex, c.new_hex)), c.matches) << c.old_hex;
    // Exactly the matched leaves changed, to the text given.
    Json expected = original;
    for (const auto& [path, hex] : c.matches) {
      const auto located = core::extract_theme_colors(expected);
      for (const auto& l : located) {
        if (l.property_path == path) {
          core::walk_theme_colors(expected, [&](const std::string& p, const std::string&, const core::ThemeColorSetter& set) {
            if (p == path) set(c.new_hex);
          });
          break;
        }
      }
    }
    EXPECT_EQ(theme, expected) << c.old_hex;
    EXPECT_EQ(theme.dump(), expected.dump()) << c.old_hex;
  }
  Json array = Json::parse(R"(["#FFF"])");
  EXPECT_TRUE(core::replace_hex_in_theme(array, "#FFF", "#000").empty());
  EXPECT_EQ(array, Json::parse(R"(["#FFF"])"));
}

TEST(ThemeColors, FromThemeView) {
  EXPECT_TRUE(core::extract_colors_from_theme(nullptr).empty());
  color_test::FakePalette no_document;
  EXPECT_TRUE(core::extract_colors_from_theme(&no_document).empty());
  color_test::FakePalette theme;
  theme.document = Json::parse(R"({"foreground": "#252423"})");
  EXPECT_EQ(listed(core::extract_colors_from_theme(&theme)), (Listing{{"foreground", "#252423"}}));
  // The document is the theme's own: a replacement changes the theme.
  core::replace_hex_in_theme(*theme._json(), "#252423", "#000000");
  EXPECT_EQ(listed(core::extract_colors_from_theme(&theme)), (Listing{{"foreground", "#000000"}}));
}
