#include "ravok_object_model/core/color/color_expression.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using core::ColorExpression;
using core::ColorType;
using ravok_object_model::Json;

namespace {

Json literal(const std::string& value) { return Json{{"Literal", {{"Value", value}}}}; }

ColorExpression parsed(const Json& node) {
  auto out = ColorExpression::parse(node);
  if (!out) throw std::runtime_error("no colour: " + node.dump());
  return *out;
}

// Points the data folder at an empty folder, so no theme schema is found.
class NoThemeSchema : public ::testing::Test {
protected:
  void SetUp() override {
    env_.set("RAVOK_DATA_DIR", dir_.path().string());
    core::_reset_theme_color_caches();
  }
  void TearDown() override { core::_reset_theme_color_caches(); }

  ravok_test::TempDir dir_;
  ravok_test::ScopedEnv env_;
};

}  // namespace

TEST(ColorType, ValuesCompareAndSerialiseAsText) {
  EXPECT_TRUE(ColorType::HEX_LITERAL == "hex_literal");
  EXPECT_EQ(core::to_value(ColorType::THEME_DATA_COLOR), "theme_data_color");
  EXPECT_EQ(Json(ColorType::FILL_RULE), Json("fill_rule"));
  EXPECT_EQ(Json("conditional").get<ColorType>(), ColorType::CONDITIONAL);
}

TEST(ColorPropertyNames, ExactAndCaseSensitive) {
  for (const char* name : {"fill", "fontColor", "lineConnectionColor", "accentBarColor", "titleColor", "backColor"}) {
    EXPECT_TRUE(core::is_color_property_name(name)) << name;
  }
  for (const char* name : {"fillColor", "Fill", "fontSize", "fill.color", ""}) {
    EXPECT_FALSE(core::is_color_property_name(name)) << name;
  }
}

TEST(ColorExpressionParse, HexLiterals) {
  struct Case {
    std::string value;
    std::optional<std::string> hex;
  } cases[] = {
      {"'#118DFF'", "#118DFF"}, {"'#abc'", "#abc"},  {"'#118DFF80'", "#118DFF80"},
      {"'#ABCD'", std::nullopt}, {"#118DFF", std::nullopt}, {"'#118DFF'\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = ColorExpression::parse(literal(c.value));
    if (!c.hex) {
      EXPECT_FALSE(out.has_value()) << c.value;
      continue;
    }
    ASSERT_TRUE(out.has_value()) << c.value;
    EXPECT_EQ(out->type, ColorType::HEX_LITERAL);
    EXPECT_EQ(out->hex, c.hex);
    EXPECT_EQ(out->display_value(), *c.hex);
    EXPECT_EQ(out->to_expr(), literal(c.value));
  }
}

TEST(ColorExpressionParse, NamedThemeColoursKeepTheirCase) {
  ColorExpression good = parsed(literal("'Good'"));
  EXPECT_EQ(good.type, ColorType::NAMED_THEME);
  EXPECT_EQ(good.name, "Good");
  EXPECT_EQ(good.to_expr(), literal("'Good'"));
  EXPECT_EQ(parsed(literal("''good''")).name, "good");
  EXPECT_EQ(parsed(literal("'MINCOLOR'")).name, "MINCOLOR");

  for (const Json& node : {literal("'Segoe UI'"), literal("12D"), literal("true"), literal(""), Json{{"Literal", Json::object()}},
                           Json{{"Aggregation", Json::object()}}, Json::array(), Json("'#FFF'"), Json()}) {
    EXPECT_FALSE(ColorExpression::parse(node).has_value()) << node.dump();
  }
}

TEST(ColorExpressionParse, ThemeDataColourKeepsNumbersAsFound) {
  ColorExpression empty = parsed(Json{{"ThemeDataColor", Json::object()}});
  EXPECT_EQ(empty.color_id, Json(0));
  EXPECT_EQ(empty.percent, Json(0.0));
  EXPECT_EQ(empty.display_value(), "ColorId:0");
  EXPECT_EQ(empty.to_expr().dump(), R"({"ThemeDataColor":{"ColorId":0,"Percent":0.0}})");

  Json node = Json::parse(R"({"ThemeDataColor": {"Percent": 1, "ColorId": 4}, "Extra": 1})");
  ColorExpression tdc = parsed(node);
  EXPECT_TRUE(tdc.percent.is_number_integer());
  EXPECT_EQ(tdc.to_expr().dump(), R"({"ThemeDataColor":{"ColorId":4,"Percent":1}})");
  EXPECT_EQ(tdc.raw_expr, node);

  // The first deciding key wins alone.
  EXPECT_EQ(parsed(Json{{"Literal", {{"Value", "'#FFF'"}}}, {"ThemeDataColor", {{"ColorId", 3}}}}).type,
            ColorType::THEME_DATA_COLOR);
  EXPECT_FALSE(ColorExpression::parse(Json{{"Literal", {{"Value", "'Arial'"}}}, {"Measure", Json::object()}}));
}

TEST(ColorExpressionParse, ThemeDataColourDisplay) {
  struct Case {
    Json percent;
    std::string text;
  } cases[] = {
      {0.25, "ColorId:4 +25%"}, {-0.5, "ColorId:4 -50%"},  {0.125, "ColorId:4 +12%"}, {1, "ColorId:4 +100%"},
      {-0.004, "ColorId:4 -0%"}, {0, "ColorId:4"},         {0.0, "ColorId:4"},        {-0.0, "ColorId:4"},
      {0.4, "ColorId:4 +40%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(Json{{"ThemeDataColor", {{"ColorId", 4}, {"Percent", c.percent}}}}).display_value(), c.text)
        << c.percent.dump();
  }
}

TEST(ColorExpressionParse, MeasuresFillRulesAndConditionals) {
  auto measure = [](const std::string& schema) {
    return Json{{"Measure",
                 {{"Expression", {{"SourceRef", {{"Schema", schema}, {"Entity", "Sales"}}}}}, {"Property", "Color"}}}};
  };
  ColorExpression ext = parsed(measure("extension"));
  EXPECT_EQ(ext.type, ColorType::MEASURE);
  EXPECT_TRUE(ext.is_extension);
  EXPECT_EQ(ext.display_value(), "_ext.Sales.Color");
  EXPECT_EQ(parsed(measure("Extension")).display_value(), "Sales.Color");
  EXPECT_EQ(parsed(Json{{"Measure", {{"Property", "Color"}}}}).display_value(), "None.Color");

  Json fill3 = {{"FillRule", {{"Input", 1}, {"FillRule", {{"linearGradient3", Json::object()}}}}}};
  EXPECT_EQ(parsed(fill3).str(), "ColorExpression(fill_rule: gradient3)");
  EXPECT_EQ(parsed(fill3).to_expr(), fill3);
  EXPECT_EQ(parsed(Json{{"FillRule", {{"FillRule", {{"linearGradient2", Json::object()}}}}}}).display_value(),
            "gradient2");
  EXPECT_EQ(parsed(Json{{"FillRule", Json::object()}}).display_value(), "gradient2");

  EXPECT_EQ(parsed(Json{{"Conditional", Json::object()}}).display_value(), "0 cases");
  EXPECT_EQ(parsed(Json{{"Conditional", {{"Cases", {1, 2, 3}}}}}).display_value(), "3 cases");
  EXPECT_EQ(parsed(literal("'#118DFF'")).str(), "ColorExpression(hex_literal: #118DFF)");
}

TEST(ColorExpressionParse, MalformedContentIsAnError) {
  ravok_test::expect_throw_msg<core::TypeError>([] { ColorExpression::parse(Json{{"Literal", nullptr}}); },
                                    "Malformed colour expression: 'Literal' must be an object, not NoneType");
  ravok_test::expect_throw_msg<core::TypeError>([] { ColorExpression::parse(Json{{"Literal", {{"Value", 12}}}}); },
                                    "Malformed colour expression: 'Literal' 'Value' must be a text, not int");
  ravok_test::expect_throw_msg<core::TypeError>([] { ColorExpression::parse(Json{{"Conditional", {{"Cases", "x"}}}}); },
                                    "Malformed colour expression: 'Conditional' 'Cases' must be an array, not str");
  EXPECT_THROW(ColorExpression::parse(Json{{"ThemeDataColor", 3}}), core::TypeError);
}

TEST(ColorExpression, BuildersAndEquality) {
  ColorExpression base = parsed(literal("'#FFFFFF'"));
  ColorExpression theme = base.to_theme(Json(3), Json(0.5));
  EXPECT_EQ(theme.type, ColorType::THEME_DATA_COLOR);
  EXPECT_EQ(theme.raw_expr.dump(), R"({"ThemeDataColor":{"ColorId":3,"Percent":0.5}})");
  EXPECT_EQ(theme, parsed(theme.raw_expr));

  ColorExpression hex = base.to_hex_expr("#abc");
  EXPECT_EQ(hex.hex, "#abc");
  EXPECT_EQ(hex.raw_expr, literal("'#abc'"));
  EXPECT_EQ(hex, parsed(literal("'#abc'")));
  // A colour given with its quotes is not quoted twice.
  EXPECT_EQ(base.to_named("'good'").raw_expr, literal("'good'"));
  EXPECT_EQ(base.to_named("bad").name, "bad");
  EXPECT_EQ(base.hex, "#FFFFFF");

  ColorExpression other = base;
  other.raw_expr = literal("'#ffffff'");
  EXPECT_FALSE(other == base);
  EXPECT_EQ(parsed(Json{{"ThemeDataColor", {{"ColorId", 2}, {"Percent", 0}}}}),
            parsed(Json{{"ThemeDataColor", {{"ColorId", 2.0}, {"Percent", 0.0}}}}));
}

TEST(ColorExpression, RawExpressionIsACopy) {
  Json doc = {{"expr", literal("'#FFFFFF'")}};
  ColorExpression expression = parsed(doc["expr"]);
  doc["expr"] = literal("'#000000'");
  doc["more"] = Json::array({1, 2, 3});
  EXPECT_EQ(expression.raw_expr, literal("'#FFFFFF'"));
}

TEST(NormalizeHex, CanonicalForms) {
  EXPECT_EQ(core::normalize_hex("ff0000"), "#FF0000");
  EXPECT_EQ(core::normalize_hex("  #abc "), "#AABBCC");
  EXPECT_EQ(core::normalize_hex("#aabbccdd"), "#AABBCCDD");
  for (const char* bad : {"FF000", "#ABCD", "#1234567", "", "#", "##FFF", "#GGG"}) {
    ravok_test::expect_throw_msg<core::ValueError>([&] { core::normalize_hex(bad); },
                                       std::string("Invalid hex color ") + ravok_object_model::core::py_repr(bad) +
                                           "; expected #RGB, #RRGGBB or #RRGGBBAA");
  }
  ravok_test::expect_throw_msg<core::ValueError>([] { core::normalize_hex(" xyz "); },
                                     "Invalid hex color ' xyz '; expected #RGB, #RRGGBB or #RRGGBBAA");
  ravok_test::expect_throw_msg<core::ValueError>([] { core::normalize_hex("it's"); },
                                     "Invalid hex color \"it's\"; expected #RGB, #RRGGBB or #RRGGBBAA");
}

TEST(NormalizeReplaceColor, NamesBeforeShorthandHex) {
  EXPECT_EQ(core::normalize_replace_color("bad"), "bad");
  EXPECT_EQ(core::normalize_replace_color("  BAD "), "bad");
  EXPECT_EQ(core::normalize_replace_color("minColor"), "minColor");
  EXPECT_EQ(core::normalize_replace_color("#BAD"), "#BBAADD");
  EXPECT_EQ(core::normalize_replace_color("abc"), "#AABBCC");
  ravok_test::expect_throw_msg<core::ValueError>([] { core::normalize_replace_color("xyz"); },
                                     "Invalid hex color 'xyz'; expected #RGB, #RRGGBB or #RRGGBBAA");
}

TEST(ThemeColorNames, ReadFromThePackagedSchema) {
  RAVOK_REQUIRE_SHARED("schemas");
  core::_reset_theme_color_caches();
  const core::ColorNameSet names = core::theme_color_names();
  for (const char* name : {"good", "minColor", "foreground", "hyperlink", "tableAccent", "null"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  EXPECT_FALSE(names.contains("dataColors"));
  EXPECT_FALSE(names.contains("textClasses"));
  EXPECT_TRUE(core::_theme_color_keys()->contains("foregroundneutralsecondary"));
  EXPECT_EQ(parsed(literal("'Hyperlink'")).name, "Hyperlink");
}

TEST_F(NoThemeSchema, NamesAreTheFixedCore) {
  const core::ColorNameSet names = core::theme_color_names();
  EXPECT_EQ(names, core::ColorNameSet(core::NAMED_THEME_COLORS.begin(), core::NAMED_THEME_COLORS.end()));
  const auto keys = core::_theme_color_keys();
  EXPECT_EQ(*keys, (core::ColorNameSet{"bad", "center", "good", "maxcolor", "maximum", "midcolor", "mincolor",
                                       "minimum", "neutral", "nullcolor"}));
  EXPECT_EQ(core::_theme_color_keys().get(), keys.get());
  EXPECT_FALSE(ColorExpression::parse(literal("'hyperlink'")).has_value());
}

TEST_F(NoThemeSchema, TheNewestSchemaByNameIsRead) {
  ravok_test::write_file(dir_ / "schemas/theme/reportThemeSchema-2.150.json",
                         R"({"properties": {"old": {"$ref": "#/definitions/color"}}})");
  ravok_test::write_file(dir_ / "schemas/theme/reportThemeSchema-2.151.json",
                         R"({"properties": {"accent": {"$ref": "#/definitions/color"},
                             "dataColors": {"type": "array"}, "plain": "#/definitions/color"}})");
  EXPECT_EQ(*core::_theme_color_names(), (core::ColorNameSet{"accent"}));
}

TEST_F(NoThemeSchema, AnUnreadableSchemaFailsAndIsNotCached) {
  ravok_test::write_file(dir_ / "schemas/theme/reportThemeSchema-2.152.json", "{");
  EXPECT_THROW(core::_theme_color_keys(), core::ValueError);
  ravok_test::write_file(dir_ / "schemas/theme/reportThemeSchema-2.152.json", R"({"title": "no properties"})");
  EXPECT_EQ(core::_theme_color_keys()->size(), 10u);
}
