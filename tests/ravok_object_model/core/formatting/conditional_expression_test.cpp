#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using core::ConditionalExpression;
using core::JsonPointer;
using ravok_object_model::Json;

namespace {

using ravok_test::expect_throw_msg;

const std::string kOps = "['!=', '<', '<=', '<>', '=', '==', '>', '>=', 'eq', 'gt', 'gte', 'lt', 'lte', 'ne']";

Json comparison_case(Json kind, Json right, Json value) {
  Json comparison = Json::object();
  if (!kind.is_null()) comparison["ComparisonKind"] = kind;
  comparison["Left"] = Json::parse(R"({"Measure": {"Expression": {"SourceRef": {"Entity": "T"}}, "Property": "M"}})");
  comparison["Right"] = std::move(right);
  Json the_case = {{"Condition", {{"Comparison", comparison}}}};
  if (!value.is_null()) the_case["Value"] = std::move(value);
  return the_case;
}

Json lit(Json v) { return Json{{"Literal", {{"Value", std::move(v)}}}}; }

Json three_cases() {
  return Json{{"Conditional",
               {{"Cases",
                 {comparison_case(1, lit("100D"), lit("'#FF0000'")), comparison_case(3, lit("5L"), lit("'#00FF00'")),
                  comparison_case(nullptr, lit("2.5dd"), lit("''#0000FF''"))}},
                {"Else", lit("'#FFFFFF'")}}}};
}

JsonPointer cases_at(std::size_t i) { return JsonPointer("/Conditional/Cases") / i; }

}  // namespace

TEST(ConditionalExpression, ReadsAsLiveView) {
  Json doc = three_cases();
  auto rule = ConditionalExpression::from_json(doc);
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->case_count(), 3u);
  EXPECT_EQ(rule->cases.get(), &doc["Conditional"]["Cases"]);
  EXPECT_EQ(rule->else_value.get(), &doc["Conditional"]["Else"]);
  EXPECT_EQ(rule->raw.get(), &doc);
}

TEST(ConditionalExpression, ReadingRules) {
  EXPECT_FALSE(ConditionalExpression::from_json(Json{{"Conditional", {{"Cases", Json::array()}}}}));
  EXPECT_FALSE(ConditionalExpression::from_json(Json{{"Conditional", Json::object()}}));
  EXPECT_FALSE(ConditionalExpression::from_json(Json::object()));
  auto no_else = ConditionalExpression::from_json(Json{{"Conditional", {{"Cases", {Json::object()}}}}});
  ASSERT_TRUE(no_else);
  EXPECT_FALSE(no_else->else_value.has_value());
}

TEST(ConditionalExpression, ReadsOperatorsThresholdsAndColours) {
  Json doc = three_cases();
  doc["Conditional"]["Cases"].push_back(comparison_case(7, lit("abc"), {{"ThemeDataColor", {{"ColorId", 1}}}}));
  doc["Conditional"]["Cases"].push_back(comparison_case(2, Json{{"Measure", Json::object()}}, lit("'")));
  doc["Conditional"]["Cases"].push_back(comparison_case(5, lit(12), lit("#ABCDEF")));
  auto rule = *ConditionalExpression::from_json(doc);
  struct Case {
    int idx;
    std::string op;
    double value;
    std::string color;
  } cases[] = {
      {0, "gt", 100.0, "#FF0000"}, {1, "lt", 5.0, "#00FF00"}, {2, "eq", 2.5, "'#0000FF'"},
      {3, "eq", 0.0, ""},          {4, "gte", 0.0, "'"},      {5, "ne", 0.0, "#ABCDEF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule.case_op(c.idx), c.op) << c.idx;
    EXPECT_EQ(rule.case_value(c.idx), c.value) << c.idx;
    EXPECT_EQ(rule.case_color(c.idx), c.color) << c.idx;
  }
}

TEST(ConditionalExpression, IndexRefusals) {
  auto rule = *ConditionalExpression::from_json(three_cases());
  expect_throw_msg<core::ValueError>([&] { rule.case_op(3); }, "Case index 3 out of range (0-2)");
  expect_throw_msg<core::ValueError>([&] { rule.case_value(-1); }, "Case index -1 out of range (0-2)");
  expect_throw_msg<core::ValueError>([&] { rule.case_color(3); }, "Case index 3 out of range (0-2)");
  expect_throw_msg<core::ValueError>([&] { rule.set_case_color(3, "#1"); }, "Case index 3 out of range (0-2)");
  expect_throw_msg<core::ValueError>([&] { rule.set_case_threshold(-1, "gt", 1); },
                                     "Case index -1 out of range (0-2)");
  expect_throw_msg<core::ValueError>([&] { rule.remove_case(5); }, "Case index 5 out of range (0-2)");
}

TEST(ConditionalExpression, SetCaseColorCopiesAndReplaces) {
  Json doc = three_cases();
  auto rule = *ConditionalExpression::from_json(doc);
  Json old_case = doc.at(cases_at(0));
  rule.set_case_color(0, "'#010101'");
  EXPECT_EQ(doc.at(cases_at(0) / "Value" / "Literal" / "Value"), "'#010101'");
  EXPECT_EQ(rule.case_color(0), "#010101");
  EXPECT_EQ(old_case.at(JsonPointer("/Value/Literal/Value")), "'#FF0000'");

  Json no_value = three_cases();
  no_value["Conditional"]["Cases"][1].erase("Value");
  auto rule2 = *ConditionalExpression::from_json(no_value);
  rule2.set_case_color(1, "#ABCDEF");
  Json& updated = no_value["Conditional"]["Cases"][1];
  EXPECT_EQ(updated.items().begin().key(), "Condition");
  EXPECT_EQ(std::prev(updated.end()).key(), "Value");
  EXPECT_EQ(updated["Value"], lit("'#ABCDEF'"));
}

TEST(ConditionalExpression, SetCaseThreshold) {
  Json doc = three_cases();
  auto rule = *ConditionalExpression::from_json(doc);
  Json left = doc.at(cases_at(0) / "Condition" / "Comparison" / "Left");
  rule.set_case_threshold(0, "  GTE ", 0.5);
  EXPECT_EQ(doc.at(cases_at(0) / "Condition" / "Comparison" / "ComparisonKind"), 2);
  EXPECT_EQ(doc.at(cases_at(0) / "Condition" / "Comparison" / "Right"), lit("0.5D"));
  EXPECT_EQ(doc.at(cases_at(0) / "Condition" / "Comparison" / "Left"), left);
  EXPECT_EQ(rule.case_op(0), "gte");
  EXPECT_EQ(rule.case_value(0), 0.5);

  Json column_right = three_cases();
  column_right["Conditional"]["Cases"][1]["Condition"]["Comparison"]["Right"] =
      Json{{"Column", {{"Property", "X"}}}};
  auto rule2 = *ConditionalExpression::from_json(column_right);
  rule2.set_case_threshold(1, "<>", 100.0);
  EXPECT_EQ(column_right.at(cases_at(1) / "Condition" / "Comparison" / "Right"), lit("100.0D"));
  EXPECT_EQ(rule2.case_op(1), "ne");
}

TEST(ConditionalExpression, EveryOperatorNameRoundTrips) {
  Json doc = three_cases();
  auto rule = *ConditionalExpression::from_json(doc);
  for (const auto& [form, code] : core::comparison_kind_map()) {
    rule.set_case_threshold(0, form, rule.case_value(0));
    EXPECT_EQ(doc.at(cases_at(0) / "Condition" / "Comparison" / "ComparisonKind"), code) << form;
    std::string name = rule.case_op(0);
    rule.set_case_threshold(0, name, 1.0);
    EXPECT_EQ(rule.case_op(0), name);
  }
}

TEST(ConditionalExpression, SetCaseThresholdRefusals) {
  Json doc = three_cases();
  doc["Conditional"]["Cases"].push_back(Json{{"Condition", {{"And", Json::object()}}}, {"Value", lit("'#1'")}});
  doc["Conditional"]["Cases"].push_back(Json{{"Value", lit("'#2'")}});
  auto rule = *ConditionalExpression::from_json(doc);
  Json before = doc;
  expect_throw_msg<core::ValueError>([&] { rule.set_case_threshold(0, "=>", 1.0); },
                                     "Unknown comparison op '=>'. Expected one of: " + kOps);
  expect_throw_msg<core::ValueError>(
      [&] { rule.set_case_threshold(3, "gt", 1.0); },
      "Case 3 has no Comparison condition; cannot set threshold on non-comparison case");
  expect_throw_msg<core::ValueError>(
      [&] { rule.set_case_threshold(4, "gt", 1.0); },
      "Case 4 has no Comparison condition; cannot set threshold on non-comparison case");
  EXPECT_EQ(doc, before);
  EXPECT_FALSE(doc["Conditional"]["Cases"][4].contains("Condition"));
}

TEST(ConditionalExpression, SetElseColor) {
  Json doc = three_cases();
  doc["Conditional"]["Else"] = Json{{"ThemeDataColor", {{"ColorId", 2}}}};
  auto rule = *ConditionalExpression::from_json(doc);
  rule.set_else_color("#000000");
  EXPECT_EQ(doc["Conditional"]["Else"], lit("'#000000'"));
  EXPECT_EQ(rule.else_value.get(), &doc["Conditional"]["Else"]);

  Json no_else = three_cases();
  no_else["Conditional"].erase("Else");
  no_else["Conditional"]["Other"] = 1;
  auto rule2 = *ConditionalExpression::from_json(no_else);
  EXPECT_FALSE(rule2.else_value.get());
  rule2.set_else_color("'#111111'");
  EXPECT_EQ(std::prev(no_else["Conditional"].end()).key(), "Else");
  EXPECT_EQ(no_else["Conditional"]["Else"], lit("'#111111'"));
  EXPECT_EQ(*rule2.else_value.get(), lit("'#111111'"));
}

TEST(ConditionalExpression, AddCaseFromTemplate) {
  Json doc = three_cases();
  auto rule = *ConditionalExpression::from_json(doc);
  rule.add_case("<=", 7.0, "#ABABAB");
  ASSERT_EQ(rule.case_count(), 4u);
  Json& added = doc["Conditional"]["Cases"][3];
  EXPECT_EQ(added.dump(), R"({"Condition":{"Comparison":{"ComparisonKind":4,"Left":{"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"M"}},"Right":{"Literal":{"Value":"7.0D"}}}},"Value":{"Literal":{"Value":"'#ABABAB'"}}})");
  // The left side is a copy: changing it leaves the first case alone.
  added["Condition"]["Comparison"]["Left"]["Measure"]["Property"] = "Changed";
  EXPECT_EQ(doc.at(cases_at(0) / "Condition" / "Comparison" / "Left" / "Measure" / "Property"), "M");
}

TEST(ConditionalExpression, AddCaseWithoutTemplate) {
  Json doc = {{"Conditional", {{"Cases", {{{"Condition", {{"And", 1}}}}, comparison_case(1, lit("1D"), lit("'#1'"))}}}}};
  auto rule = *ConditionalExpression::from_json(doc);
  Json before = doc;
  expect_throw_msg<core::ValueError>([&] { rule.add_case("gt", 1.0, "#1"); },
                                     "Cannot add case: no existing case template and no field supplied");
  expect_throw_msg<core::ValueError>([&] { rule.add_case("bigger", 1.0, "#1"); },
                                     "Unknown comparison op 'bigger'. Expected one of: " + kOps);
  EXPECT_EQ(doc, before);
  rule.add_case("gt", 1.0, "#1", core::MeasureExpression{"Sales", "Ext", true});
  EXPECT_EQ(doc["Conditional"]["Cases"][2]["Condition"]["Comparison"]["Left"].dump(),
            R"({"Measure":{"Expression":{"SourceRef":{"Entity":"Sales","Schema":"extension"}},"Property":"Ext"}})");
}

TEST(ConditionalExpression, RemoveCase) {
  Json doc = three_cases();
  auto rule = *ConditionalExpression::from_json(doc);
  rule.remove_case(1);
  EXPECT_EQ(rule.case_count(), 2u);
  EXPECT_EQ(rule.case_color(1), "'#0000FF'");
  rule.remove_case(0);
  expect_throw_msg<core::ValueError>([&] { rule.remove_case(3); }, "Case index 3 out of range (0-0)");
  expect_throw_msg<core::ValueError>(
      [&] { rule.remove_case(0); },
      "Cannot remove the only case; a Conditional must retain at least one case. Remove the entire CF entry "
      "instead.");
  EXPECT_EQ(doc["Conditional"]["Cases"].size(), 1u);
}

TEST(ConditionalExpression, RecordWithoutRaw) {
  ConditionalExpression rule;
  rule.cases = core::JsonNodeRef::own(Json::array({comparison_case(1, lit("1D"), lit("'#1'"))}));
  EXPECT_EQ(rule.case_color(0), "#1");
  const std::string no_raw = "No raw JSON available for mutation";
  expect_throw_msg<core::ValueError>([&] { rule.set_case_color(5, "#1"); }, "Case index 5 out of range (0-0)");
  expect_throw_msg<core::ValueError>([&] { rule.set_case_color(0, "#1"); }, no_raw);
  expect_throw_msg<core::ValueError>([&] { rule.set_case_threshold(0, "gt", 1); }, no_raw);
  expect_throw_msg<core::ValueError>([&] { rule.set_else_color("#1"); }, no_raw);
  expect_throw_msg<core::ValueError>([&] { rule.add_case("gt", 1, "#1"); }, no_raw);
  EXPECT_EQ(rule.case_color(0), "#1");
}

TEST(ConditionalExpression, SeparateCaseListIsKeptInStep) {
  Json raw = three_cases();
  ConditionalExpression rule;
  rule.raw = core::JsonNodeRef::own(raw);
  rule.cases = core::JsonNodeRef::own(raw["Conditional"]["Cases"]);
  rule.set_case_color(0, "#0A0A0A");
  EXPECT_EQ(rule.case_color(0), "#0A0A0A");
  EXPECT_EQ(rule.raw.get()->at(cases_at(0) / "Value" / "Literal" / "Value"), "'#0A0A0A'");
  rule.add_case("gt", 1, "#1");
  EXPECT_EQ(rule.case_count(), 4u);
  EXPECT_EQ(rule.raw.get()->at(JsonPointer("/Conditional/Cases")).size(), 4u);
  rule.remove_case(0);
  EXPECT_EQ(rule.case_count(), 3u);
  EXPECT_EQ(*rule.cases.get(), rule.raw.get()->at(JsonPointer("/Conditional/Cases")));
}

TEST(ConditionalExpression, ColourRoundTripAfterEdits) {
  Json value = {{"solid", {{"color", {{"expr", three_cases()}}}}}};
  auto color = core::Color::from_json(value);
  ASSERT_TRUE(color);
  auto& rule = std::get<ConditionalExpression>(color->expression);
  rule.set_case_color(2, "#0000FF");
  rule.add_case("lt", 0, "#000000");
  Json written = color->to_json();
  auto again = core::Color::from_json(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *color);
  EXPECT_EQ(std::get<ConditionalExpression>(again->expression).case_color(2), "#0000FF");
}
