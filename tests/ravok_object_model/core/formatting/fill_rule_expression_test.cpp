#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using core::FillRuleExpression;
using core::JsonPointer;
using ravok_object_model::Json;

namespace {

using ravok_test::expect_throw_msg;

Json two_stop() {
  return Json::parse(R"({"FillRule": {
    "Input": {"Measure": {"Expression": {"SourceRef": {"Entity": "Sales", "Schema": "extension"}},
                          "Property": "Margin"}},
    "FillRule": {"linearGradient2": {
      "min": {"color": {"Literal": {"Value": "'#000000'"}}, "value": {"Literal": {"Value": "10D"}}},
      "max": {"color": {"Literal": {"Value": "'#FFFFFF'"}}, "value": {"Literal": {"Value": "90.5D"}}},
      "nullColoringStrategy": {"strategy": {"Literal": {"Value": "'specificColor'"}},
                               "color": {"Literal": {"Value": "'#CCCCCC'"}}}}}}})");
}

Json three_stop() {
  return Json::parse(R"({"FillRule": {
    "Input": {"Measure": {"Expression": {"SourceRef": {"Entity": "Sales"}}, "Property": "Total"}},
    "FillRule": {"linearGradient3": {
      "min": {"color": {"Literal": {"Value": "'#000000'"}}, "value": {"Literal": {"Value": "0D"}}},
      "mid": {"color": {"Literal": {"Value": "'#777777'"}}, "value": {"Literal": {"Value": "50D"}}},
      "max": {"color": {"Literal": {"Value": "'#FFFFFF'"}}}}}}})");
}

const JsonPointer kGradient2("/FillRule/FillRule/linearGradient2");

}  // namespace

TEST(FillRuleExpression, ReadsTwoStopGradient) {
  Json doc = two_stop();
  auto rule = FillRuleExpression::from_json(doc);
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->input_measure, (core::MeasureExpression{"Sales", "Margin", true}));
  EXPECT_EQ(rule->gradient_type, "linearGradient2");
  EXPECT_FALSE(rule->is_3color());
  EXPECT_EQ(rule->min_color, "#000000");
  EXPECT_EQ(rule->max_color, "#FFFFFF");
  EXPECT_EQ(rule->min_value, 10.0);
  EXPECT_EQ(rule->max_value, 90.5);
  EXPECT_FALSE(rule->mid_color);
  EXPECT_FALSE(rule->mid_value);
  EXPECT_EQ(rule->null_strategy, "specificColor");
  EXPECT_EQ(rule->null_color, "#CCCCCC");
  EXPECT_EQ(rule->raw.get(), &doc);
}

TEST(FillRuleExpression, ReadsThreeStopGradient) {
  auto rule = FillRuleExpression::from_json(three_stop());
  ASSERT_TRUE(rule);
  EXPECT_TRUE(rule->is_3color());
  EXPECT_EQ(rule->mid_color, "#777777");
  EXPECT_EQ(rule->mid_value, 50.0);
  EXPECT_EQ(rule->max_value, 0.0);  // a stop without a value reads 0.0, not the default 1.0
  EXPECT_FALSE(rule->null_strategy);
  EXPECT_FALSE(rule->null_color);
}

TEST(FillRuleExpression, ThreeStopWithoutMid) {
  Json doc = three_stop();
  doc["FillRule"]["FillRule"]["linearGradient3"].erase("mid");
  auto rule = FillRuleExpression::from_json(doc);
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->mid_color, "");
  EXPECT_EQ(rule->mid_value, 0.0);
  Json before = doc;
  expect_throw_msg<core::ValueError>([&] { rule->set_value("mid", 1.0); }, "Position 'mid' not found in gradient");
  expect_throw_msg<core::ValueError>([&] { rule->set_color("mid", "#111111"); },
                                     "Cannot set mid_color on 2-color gradient. Use a 3-color gradient instead.");
  EXPECT_EQ(doc, before);
}

TEST(FillRuleExpression, ReadingRules) {
  Json both = two_stop();
  both["FillRule"]["FillRule"]["linearGradient3"] = Json::object();
  EXPECT_EQ(FillRuleExpression::from_json(both)->gradient_type, "linearGradient2");

  Json empty_property = two_stop();
  empty_property["FillRule"]["Input"]["Measure"]["Property"] = "";
  EXPECT_FALSE(FillRuleExpression::from_json(empty_property));

  Json no_measure = two_stop();
  no_measure["FillRule"]["Input"] = Json{{"Column", Json::object()}};
  EXPECT_FALSE(FillRuleExpression::from_json(no_measure));

  Json no_gradient = two_stop();
  no_gradient["FillRule"]["FillRule"] = Json{{"other", 1}};
  EXPECT_FALSE(FillRuleExpression::from_json(no_gradient));

  EXPECT_FALSE(FillRuleExpression::from_json(Json::object()));

  for (const Json& schema : {Json(nullptr), Json("Extension"), Json("ext")}) {
    Json doc = two_stop();
    auto& source_ref = doc["FillRule"]["Input"]["Measure"]["Expression"]["SourceRef"];
    if (schema.is_null()) source_ref.erase("Schema");
    else source_ref["Schema"] = schema;
    EXPECT_FALSE(FillRuleExpression::from_json(doc)->input_measure.is_extension) << schema.dump();
  }

  Json theme_stop = two_stop();
  theme_stop["FillRule"]["FillRule"]["linearGradient2"]["min"]["color"] = Json{{"ThemeDataColor", {{"ColorId", 1}}}};
  EXPECT_EQ(FillRuleExpression::from_json(theme_stop)->min_color, "");

  Json bad_value = two_stop();
  bad_value["FillRule"]["FillRule"]["linearGradient2"]["min"]["value"]["Literal"]["Value"] = "xD";
  expect_throw_msg<core::ValueError>([&] { FillRuleExpression::from_json(bad_value); },
                                     "could not convert string to float: 'x'");
}

TEST(FillRuleExpression, GetColor) {
  auto rule = *FillRuleExpression::from_json(two_stop());
  EXPECT_EQ(rule.get_color("min"), "#000000");
  EXPECT_EQ(rule.get_color("max"), "#FFFFFF");
  EXPECT_EQ(rule.get_color("mid"), "");
  EXPECT_EQ(rule.get_color("null"), "#CCCCCC");
  EXPECT_EQ(rule.get_color("other"), "");
  rule.null_color.reset();
  EXPECT_EQ(rule.get_color("null"), "");
}

TEST(FillRuleExpression, SetColorWritesOnceQuotedLiteral) {
  struct Case {
    std::string given;
    std::string written;
    std::string field;
  } cases[] = {
      {"#FF0000", "'#FF0000'", "#FF0000"},
      {"'#FF0000'", "'#FF0000'", "#FF0000"},  // a colour given with its quotes is not quoted twice
      {"O'Brien", "'O''Brien'", "O'Brien"},
  };
  for (const auto& c : cases) {
    Json doc = two_stop();
    auto rule = *FillRuleExpression::from_json(doc);
    rule.set_color("max", c.given);
    EXPECT_EQ(doc.at(kGradient2 / "max" / "color" / "Literal" / "Value"), c.written);
    EXPECT_EQ(rule.max_color, c.field);
    EXPECT_EQ(doc.at(kGradient2 / "max" / "value"), two_stop().at(kGradient2 / "max" / "value"));
    EXPECT_EQ(*FillRuleExpression::from_json(doc), rule);
  }
}

TEST(FillRuleExpression, SetColorNullAndMid) {
  Json doc = three_stop();
  auto rule = *FillRuleExpression::from_json(doc);
  rule.set_color("mid", "#ABCDEF");
  EXPECT_EQ(rule.mid_color, "#ABCDEF");
  EXPECT_EQ(doc.at(JsonPointer("/FillRule/FillRule/linearGradient3/mid/color/Literal/Value")), "'#ABCDEF'");
  expect_throw_msg<core::ValueError>(
      [&] { rule.set_color("null", "#000001"); },
      "No null coloring strategy with a color to update. Strategy may be 'asZero' or 'asMinimum'.");

  Json two = two_stop();
  auto rule2 = *FillRuleExpression::from_json(two);
  rule2.set_color("null", "#010101");
  EXPECT_EQ(two.at(kGradient2 / "nullColoringStrategy" / "color" / "Literal" / "Value"), "'#010101'");
  EXPECT_EQ(rule2.null_color, "#010101");
  expect_throw_msg<core::ValueError>([&] { rule2.set_color("mid", "#1"); },
                                     "Cannot set mid_color on 2-color gradient. Use a 3-color gradient instead.");
  expect_throw_msg<core::ValueError>([&] { rule2.set_color("middle", "#1"); },
                                     "Position 'middle' not found in gradient");
}

TEST(FillRuleExpression, SetColorOnThemeStopFailsWithoutWriting) {
  Json doc = two_stop();
  doc["FillRule"]["FillRule"]["linearGradient2"]["min"]["color"] = Json{{"ThemeDataColor", {{"ColorId", 1}}}};
  auto rule = *FillRuleExpression::from_json(doc);
  Json before = doc;
  EXPECT_THROW(rule.set_color("min", "#FFFFFF"), core::KeyError);
  EXPECT_EQ(doc, before);
  EXPECT_EQ(rule.min_color, "");
}

TEST(FillRuleExpression, SetValue) {
  Json doc = three_stop();
  auto rule = *FillRuleExpression::from_json(doc);
  rule.set_value("max", 0.5);
  EXPECT_EQ(doc.at(JsonPointer("/FillRule/FillRule/linearGradient3/max")).dump(),
            R"({"color":{"Literal":{"Value":"'#FFFFFF'"}},"value":{"Literal":{"Value":"0.5D"}}})");
  EXPECT_EQ(rule.max_value, 0.5);
  rule.set_value("min", 100.0);
  EXPECT_EQ(doc.at(JsonPointer("/FillRule/FillRule/linearGradient3/min/value/Literal/Value")), "100.0D");
  rule.set_value("mid", 0.00001);
  EXPECT_EQ(doc.at(JsonPointer("/FillRule/FillRule/linearGradient3/mid/value/Literal/Value")), "1e-05D");
  EXPECT_EQ(rule.mid_value, 0.00001);
  EXPECT_EQ(*FillRuleExpression::from_json(doc), rule);
}

TEST(FillRuleExpression, SetValueRefusals) {
  Json doc = two_stop();
  auto rule = *FillRuleExpression::from_json(doc);
  Json before = doc;
  expect_throw_msg<core::ValueError>([&] { rule.set_value("mid", 1.0); },
                                     "Cannot set mid_value on 2-color gradient. Use a 3-color gradient instead.");
  expect_throw_msg<core::ValueError>([&] { rule.set_value("null", 1.0); },
                                     "Position 'null' is not valid for set_value");
  expect_throw_msg<core::ValueError>([&] { rule.set_value("min", std::nan("")); },
                                     "Cannot write a non-finite number as a literal: nan");
  EXPECT_EQ(doc, before);
  EXPECT_EQ(rule.min_value, 10.0);
}

TEST(FillRuleExpression, SetNullStrategy) {
  Json doc = two_stop();
  auto rule = *FillRuleExpression::from_json(doc);
  rule.set_null_strategy("asZero");
  EXPECT_EQ(doc.at(kGradient2 / "nullColoringStrategy").dump(), R"({"strategy":{"Literal":{"Value":"'asZero'"}}})");
  EXPECT_EQ(rule.null_strategy, "asZero");
  EXPECT_FALSE(rule.null_color);
  expect_throw_msg<core::ValueError>(
      [&] { rule.set_color("null", "#000000"); },
      "No null coloring strategy with a color to update. Strategy may be 'asZero' or 'asMinimum'.");

  Json before = doc;
  expect_throw_msg<core::ValueError>([&] { rule.set_null_strategy("specificColor", ""); },
                                     "strategy 'specificColor' requires a color value");
  expect_throw_msg<core::ValueError>([&] { rule.set_null_strategy("specificColor"); },
                                     "strategy 'specificColor' requires a color value");
  EXPECT_EQ(doc, before);

  rule.set_null_strategy("specificColor", "#123123");
  EXPECT_EQ(doc.at(kGradient2 / "nullColoringStrategy").dump(),
            R"({"strategy":{"Literal":{"Value":"'specificColor'"}},"color":{"Literal":{"Value":"'#123123'"}}})");
  EXPECT_EQ(rule.null_color, "#123123");
  EXPECT_EQ(*FillRuleExpression::from_json(doc), rule);

  Json three = three_stop();
  auto rule3 = *FillRuleExpression::from_json(three);
  rule3.set_null_strategy("asMinimum");
  EXPECT_EQ(three.at(JsonPointer("/FillRule/FillRule/linearGradient3")).back().dump(),
            R"({"strategy":{"Literal":{"Value":"'asMinimum'"}}})");
}

TEST(FillRuleExpression, SetInputMeasure) {
  Json doc = two_stop();
  doc["FillRule"]["Input"]["Measure"]["Expression"]["SourceRef"]["Other"] = 1;
  auto rule = *FillRuleExpression::from_json(doc);
  rule.set_input_measure("Orders", "Count");
  EXPECT_EQ(doc.at(JsonPointer("/FillRule/Input")).dump(),
            R"({"Measure":{"Expression":{"SourceRef":{"Entity":"Orders"}},"Property":"Count"}})");
  EXPECT_EQ(rule.input_measure, (core::MeasureExpression{"Orders", "Count", false}));
  rule.set_input_measure("Orders", "Ext", true);
  EXPECT_EQ(doc.at(JsonPointer("/FillRule/Input/Measure/Expression/SourceRef")).dump(),
            R"({"Entity":"Orders","Schema":"extension"})");
  EXPECT_EQ(*FillRuleExpression::from_json(doc), rule);
}

TEST(FillRuleExpression, RecordWithoutRawCanBeReadButNotEdited) {
  FillRuleExpression rule;
  rule.input_measure = {"T", "M"};
  rule.gradient_type = "linearGradient2";
  rule.min_color = "#000000";
  rule.max_color = "#FFFFFF";
  EXPECT_EQ(rule.min_value, 0.0);
  EXPECT_EQ(rule.max_value, 1.0);
  EXPECT_EQ(rule.get_color("min"), "#000000");
  expect_throw_msg<core::ValueError>([&] { rule.set_value("mid", 1.0); },
                                     "Cannot set mid_value on 2-color gradient. Use a 3-color gradient instead.");
  expect_throw_msg<core::ValueError>([&] { rule.set_value("x", 1.0); }, "Position 'x' is not valid for set_value");
  expect_throw_msg<core::ValueError>([&] { rule.set_null_strategy("specificColor"); },
                                     "strategy 'specificColor' requires a color value");
  const std::string no_raw = "No raw JSON available for mutation";
  expect_throw_msg<core::ValueError>([&] { rule.set_value("min", 1.0); }, no_raw);
  expect_throw_msg<core::ValueError>([&] { rule.set_color("min", "#1"); }, no_raw);
  expect_throw_msg<core::ValueError>([&] { rule.set_null_strategy("asZero"); }, no_raw);
  expect_throw_msg<core::ValueError>([&] { rule.set_input_measure("A", "B"); }, no_raw);
  rule.raw = core::JsonNodeRef::own(Json::object());
  expect_throw_msg<core::ValueError>([&] { rule.set_input_measure("A", "B"); }, no_raw);
}

TEST(FillRuleExpression, MissingStructureIsAKeyErrorAndWritesNothing) {
  FillRuleExpression rule;
  rule.input_measure = {"T", "M"};
  rule.gradient_type = "linearGradient2";
  rule.raw = core::JsonNodeRef::own(Json{{"Other", 1}});
  expect_throw_msg<core::KeyError>([&] { rule.set_value("min", 1.0); }, "'FillRule'");
  expect_throw_msg<core::KeyError>([&] { rule.set_input_measure("A", "B"); }, "'FillRule'");
  EXPECT_EQ(*rule.raw.get(), (Json{{"Other", 1}}));
}

TEST(FillRuleExpression, CopyFromConstDataDoesNotTouchIt) {
  const Json doc = two_stop();
  auto rule = *FillRuleExpression::from_json(doc);
  rule.set_color("min", "#010203");
  EXPECT_EQ(doc, two_stop());
  EXPECT_EQ(rule.raw.get()->at(kGradient2 / "min" / "color" / "Literal" / "Value"), "'#010203'");
}
