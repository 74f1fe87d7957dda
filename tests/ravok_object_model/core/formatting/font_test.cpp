#include "ravok_object_model/core/formatting/font.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/formatting/font_catalog.hpp"

namespace core = ravok_object_model::core;
using core::FontValue;
using ravok_object_model::Json;

namespace {

Json lit(Json v) { return Json{{"expr", {{"Literal", {{"Value", std::move(v)}}}}}}; }

}  // namespace

TEST(FontCatalog, SetSizes) {
  EXPECT_EQ(core::CATALOG_FONT_FAMILY_KEYS.size(), 28u);
  EXPECT_EQ(core::CATALOG_FONT_SIZE_KEYS.size(), 30u);
  EXPECT_EQ(core::REPORT_FORMATTING_FONT_SIZE_KEYS.size(), 3u);
  EXPECT_EQ(core::THEME_FONT_FAMILY_KEYS.size(), 1u);
  for (auto key : core::CATALOG_FONT_FAMILY_KEYS) EXPECT_TRUE(core::_is_font_family_key(key)) << key;
  for (auto key : core::CATALOG_FONT_SIZE_KEYS) EXPECT_TRUE(core::_is_font_size_key(key)) << key;
}

TEST(FontKeys, Tests) {
  struct Case {
    const char* key;
    bool family, size, weight, style;
  } cases[] = {
      {"fontFace", true, false, false, false},        {"fontFamily", true, false, false, false},
      {"titleFontFamily", true, false, false, false}, {"FontFamily", true, false, false, false},
      {"fontfamily", false, false, false, false},     {"textSize", false, true, false, false},
      {"iconSize", false, true, false, false},        {"searchTextSize", false, true, false, false},
      {"headerSize", false, true, false, false},      {"labelFontSize", false, true, false, false},
      {"fontsize", false, false, false, false},       {"markerSize", false, false, false, false},
      {"bold", false, false, true, false},            {"Bold", false, false, true, false},
      {"fontWeight", false, false, true, false},      {"labelFontWeight", false, false, true, false},
      {"placeholderBold", false, false, true, false}, {"BOLD", false, false, false, false},
      {"boldness", false, false, false, false},       {"italic", false, false, false, true},
      {"underline", false, false, false, true},       {"titleItalic", false, false, false, true},
      {"Underline", false, false, false, true},       {"strikethrough", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::_is_font_family_key(c.key), c.family) << c.key;
    EXPECT_EQ(core::_is_font_size_key(c.key), c.size) << c.key;
    EXPECT_EQ(core::_is_font_weight_key(c.key), c.weight) << c.key;
    EXPECT_EQ(core::_is_font_style_key(c.key), c.style) << c.key;
  }
}

TEST(FontKeys, FlagLabel) {
  EXPECT_EQ(core::_flag_label("placeholderBold"), "bold");
  EXPECT_EQ(core::_flag_label("fontWeight"), "bold");
  EXPECT_EQ(core::_flag_label("labelFontWeight"), "bold");
  EXPECT_EQ(core::_flag_label("titleItalic"), "italic");
  EXPECT_EQ(core::_flag_label("Underline"), "underline");
  EXPECT_EQ(core::_flag_label("fontColor"), "fontColor");
}

TEST(FontValues, LiteralValue) {
  EXPECT_EQ(*core::_literal_value(Json("x")), "x");
  EXPECT_EQ(*core::_literal_value(Json::array({1})), Json::array({1}));
  EXPECT_EQ(*core::_literal_value(lit(Json::object())), Json::object());
  EXPECT_EQ(core::_literal_value(Json{{"expr", {{"Measure", 1}}}}), nullptr);
  EXPECT_EQ(core::_literal_value(Json::object()), nullptr);
}

TEST(FontValues, ReadFlag) {
  struct Case {
    Json value;
    std::optional<bool> flag;
  } cases[] = {
      {lit(true), true},         {Json(false), false},     {Json(1), std::nullopt},
      {Json::object(), std::nullopt}, {lit("TRUE"), true}, {lit("'true'"), true},
      {lit(" 'True ' "), false}, {lit("yes"), false},       {lit(""), false},
      {Json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::_read_flag(c.value), c.flag) << c.value.dump();
}

TEST(FontValues, ReadWeight) {
  struct Case {
    Json value;
    const char* key;
    std::optional<std::string> weight;
  } cases[] = {
      {lit("'bold'"), "fontWeight", "bold"},      {Json("600"), "fontWeight", "600"},
      {Json(600), "labelFontWeight", "600"},      {Json(true), "fontWeight", "bold"},
      {Json(false), "fontWeight", std::nullopt},  {Json(nullptr), "fontWeight", std::nullopt},
      {Json("  "), "fontWeight", std::nullopt},   {lit("''"), "fontWeight", std::nullopt},
      {lit(true), "bold", "bold"},                {Json(false), "titleBold", std::nullopt},
      {lit("'true'"), "placeholderBold", "bold"}, {Json{{"expr", {{"Measure", 1}}}}, "fontWeight", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::_read_weight(c.value, c.key), c.weight) << c.key << c.value.dump();
}

TEST(FontValues, PrimaryFamily) {
  struct Case {
    const char* css;
    const char* family;
  } cases[] = {
      {"'Segoe UI', wf_segoe-ui_normal, helvetica, sans-serif", "Segoe UI"},
      {"\"Courier New\", monospace", "Courier New"},
      {"'Family, With Comma', serif", "Family, With Comma"},
      {"", ""},
      {"'  Spaced  '", "Spaced"},
      {"  Candara  ", "Candara"},
      {"'Unclosed, serif", "'Unclosed, serif"},
      {"Segoe UI Semibold", "Segoe UI Semibold"},
      {"''Doubled''", "'Doubled'"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::primary_family(c.css), c.family) << c.css;
}

TEST(FontValues, NumStr) {
  EXPECT_EQ(core::_num_str(12.0), "12");
  EXPECT_EQ(core::_num_str(-3.0), "-3");
  EXPECT_EQ(core::_num_str(-0.0), "0");
  EXPECT_EQ(core::_num_str(10.5), "10.5");
  EXPECT_EQ(core::_num_str(12), "12");
  EXPECT_EQ(core::_num_str(1e20), "100000000000000000000");
}

TEST(FontValues, ReadFamily) {
  struct Case {
    Json value;
    std::optional<FontValue> read;
  } cases[] = {
      {lit("'''Courier New'''"), FontValue{"literal", "Courier New"}},
      {lit("'''Segoe UI'', wf_segoe-ui_normal, helvetica'"), FontValue{"literal", "Segoe UI"}},
      {lit("'O''Brien Sans'"), FontValue{"literal", "O'Brien Sans"}},
      {Json{{"expr", {{"Measure", {{"Property", "Font"}}}}}}, std::nullopt},
      {Json("Segoe UI, sans-serif"), FontValue{"plain", "Segoe UI"}},
      {Json(12), std::nullopt},
      {lit(5), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::_read_family(c.value), c.read) << c.value.dump();
}

TEST(FontValues, WriteFamily) {
  Json parent = {{"fontFamily", {{"expr", {{"Literal", {{"Value", "'''Segoe UI'', helvetica'"}}}}}, {"x", 1}}},
                 {"other", 2}};
  core::_write_family(parent, "fontFamily", "O'Brien Sans", "literal");
  EXPECT_EQ(parent.dump(), R"({"fontFamily":{"expr":{"Literal":{"Value":"'O''Brien Sans'"}}},"other":2})");
  core::_write_family(parent, "fontFamily", "Candara", "plain");
  EXPECT_EQ(parent.dump(), R"({"fontFamily":"Candara","other":2})");
  core::_write_family(parent, "fontFamily", "Arial", std::nullopt);
  EXPECT_EQ(parent["fontFamily"], "Arial");
  // What the writer writes reads back as the family given.
  core::_write_family(parent, "fontFamily", "O'Brien Sans", "literal");
  EXPECT_EQ(core::_read_family(parent["fontFamily"]), (FontValue{"literal", "O'Brien Sans"}));
}

TEST(FontValues, ReadSize) {
  struct Case {
    Json value;
    std::optional<FontValue> read;
  } cases[] = {
      {Json(12), FontValue{"numeric", "12"}},
      {Json(12.0), FontValue{"numeric", "12"}},
      {Json(10.5), FontValue{"numeric", "10.5"}},
      {Json(true), std::nullopt},
      {lit("12D"), FontValue{"literal", "12"}},
      {lit("12L"), FontValue{"literal", "12"}},
      {lit("12d"), FontValue{"literal", "12d"}},
      {lit(14), FontValue{"literal", "14"}},
      {lit(14.0), FontValue{"literal", "14.0"}},
      {lit(true), FontValue{"literal", "true"}},
      {Json("28pt"), FontValue{"plain", "28"}},
      {Json(" 16 PX "), FontValue{"plain", "16"}},
      {Json("1.5rem"), FontValue{"plain", "1.5"}},
      {Json("2em"), FontValue{"plain", "2"}},
      {Json("12D"), FontValue{"plain", "12"}},
      {Json("large"), FontValue{"plain", "large"}},
      {Json::object(), std::nullopt},
      {Json(nullptr), std::nullopt},
      {Json::array(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::_read_size(c.value), c.read) << c.value.dump();
}

TEST(FontLocation, DefaultsAndEquality) {
  core::FontLocation a{"theme", "p", "-", "Segoe UI", "family", "p"};
  EXPECT_FALSE(a.page_name);
  EXPECT_FALSE(a.visual_name);
  EXPECT_FALSE(a.visual_type);
  EXPECT_EQ(a.entry_index, 0);
  core::FontLocation b{"theme", "p", "-", "Segoe UI", "family", "p"};
  EXPECT_EQ(a, b);
  b.entry_index = 1;
  EXPECT_NE(a, b);
}
