#include "ravok_object_model/conditional_formatting/builders/rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "builder_fixture.hpp"
#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace rb = ravok_object_model::conditional_formatting::builders::rules;
using ravok_object_model::Json;
using ravok_object_model::Visual;

std::string dump(const Visual& visual) { return core::dumps_json(visual._data()); }

Json measure(const std::string& table, const std::string& name) {
  return Json{{"Measure", Json{{"Expression", Json{{"SourceRef", Json{{"Entity", table}}}}}, {"Property", name}}}};
}

Json rule_case(int kind, const Json& left, const std::string& right, const std::string& output) {
  return Json{{"Condition", Json{{"Comparison", Json{{"ComparisonKind", kind},
                                                     {"Left", left},
                                                     {"Right", Json{{"Literal", Json{{"Value", right}}}}}}}}},
              {"Value", Json{{"Literal", Json{{"Value", output}}}}}};
}

const Json& cases_of(const Json& entry, const std::string& prop, bool colour = true) {
  const Json& value = entry["properties"][prop];
  return colour ? value["solid"]["color"]["expr"]["Conditional"]["Cases"] : value["expr"]["Conditional"]["Cases"];
}

class RulesBuilderTest : public ravok_test::CfBuilderData {};

TEST_F(RulesBuilderTest, WorkedExampleOnLabelsFontColor) {
  auto visual = Visual::create("v1", "tableEx");
  rb::RulesBuilder(visual)
      .on("values", "fontColor")
      .when(std::string("Sales.Variance")).is_null().then_color("neutral")
      .when().less_than(Json(0)).then_color("bad")
      .when().greater_than(Json(0)).then_color("good")
      .apply();
  const Json left = measure("Sales", "Variance");
  const Json expected = Json::array({rule_case(0, left, "null", "'neutral'"), rule_case(3, left, "0D", "'bad'"),
                                     rule_case(1, left, "0D", "'good'")});
  const Json& entries = visual->_data()["visual"]["objects"]["values"];
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].dump(), R"({"properties":{}})");
  EXPECT_EQ(cases_of(entries[1], "fontColor").dump(), expected.dump());
  EXPECT_TRUE(entries[1].contains("selector"));
}

TEST_F(RulesBuilderTest, ThresholdsAndOutputsAreWrittenByKind) {
  struct Case {
    std::function<void(rb::RuleConditionBuilder&)> compare;
    Json output;
    int kind;
    std::string right;
    std::string written;
  };
  const std::vector<Case> cases{
      {[](auto& c) { c.equal_to(Json(true)); }, Json(12), 0, "true", "12D"},
      {[](auto& c) { c.equal_to(Json("West")); }, Json(0), 0, "'West'", "0D"},
      {[](auto& c) { c.equal_to(Json("O'Brien")); }, Json("it's"), 0, "'O''Brien'", "'it''s'"},
      {[](auto& c) { c.greater_than(Json(2.5)); }, Json(""), 1, "2.5D", "''"},
      {[](auto& c) { c.greater_or_equal(Json(100)); }, Json(true), 2, "100D", "true"},
      {[](auto& c) { c.greater_or_equal(Json(100.0)); }, Json(1e-05), 2, "100.0D", "1e-05D"},
      {[](auto& c) { c.less_or_equal(Json(-2.5)); }, Json("x"), 4, "-2.5D", "'x'"},
      {[](auto& c) { c.not_equal_to(Json(0.0)); }, Json(1.0), 5, "0.0D", "1.0D"},
      {[](auto& c) { c.is_not_null(); }, Json(false), 5, "null", "false"},
      {[](auto& c) { c.equal_to(Json()); }, Json(1), 0, "null", "1D"},
  };
  auto visual = Visual::create("v1", "tableEx");
  for (const auto& c : cases) {
    rb::RulesBuilder builder(visual);
    auto condition = builder.when(std::string("T.M"));
    c.compare(condition);
    condition.then_value(c.output);
    const Json entry = builder._build_pbir();
    EXPECT_EQ(cases_of(entry, "fill", false).dump(),
              Json::array({rule_case(c.kind, measure("T", "M"), c.right, c.written)}).dump())
        << c.right << " " << c.written;
  }
}

TEST_F(RulesBuilderTest, OneColourOutputWrapsTheWholeChainAsSolid) {
  auto visual = Visual::create("v1", "tableEx");
  rb::RulesBuilder builder(visual);
  builder.when(std::string("T.M")).less_than(Json(0)).then_value(Json("a"));
  builder.when().greater_than(Json(0)).then_color("#118dff");
  const Json cases = cases_of(builder._build_pbir(), "fill");
  ASSERT_EQ(cases.size(), 2U);
  EXPECT_EQ(cases[0]["Value"]["Literal"]["Value"], "'a'");
  EXPECT_EQ(cases[1]["Value"]["Literal"]["Value"], "'#118dff'");
}

TEST_F(RulesBuilderTest, CurrentFieldFollowsTheLatestWhenAndCasesFollowCompletion) {
  auto visual = Visual::create("v1", "tableEx");
  rb::RulesBuilder builder(visual);
  auto first = builder.when(std::string("Sales.Margin"));
  builder.when().less_than(Json(1)).then_color("good");
  builder.when(std::string("Sales.Revenue")).less_than(Json(2)).then_color("bad");
  builder.when().less_than(Json(3)).then_color("bad");
  first.greater_than(Json(4)).then_color("good");
  ASSERT_EQ(builder._rules().size(), 4U);
  EXPECT_EQ(builder._rules()[0].field.property, "Margin");
  EXPECT_EQ(builder._rules()[1].field.property, "Revenue");
  EXPECT_EQ(builder._rules()[2].field.property, "Revenue");
  EXPECT_EQ(builder._rules()[3].field.property, "Margin");
  EXPECT_EQ(builder._rules()[3].value, Json(4));
}

TEST_F(RulesBuilderTest, ConfiguringRefusalsStoreNothing) {
  auto visual = Visual::create("v1", "tableEx");
  const std::string bad_color = *ravok_object_model::conditional_formatting::validate_color("nocolour").second;
  const std::string bad_on =
      *ravok_object_model::conditional_formatting::validate_on("tableEx", "noSuch", std::string("fill")).second;
  const std::string no_comparison =
      "No comparison specified. Use .less_than(), .greater_than(), .equal_to(), .is_null(), etc. first.";
  rb::RulesBuilder builder(visual);
  ravok_test::expect_throw_msg<core::ValueError>([&] { builder.when(); },
                                                 "Field is required for the first rule. Use .when('Table.Field')");
  ravok_test::expect_throw_msg<ravok_object_model::InvalidFieldReferenceError>(
      [&] { builder.when(std::string("Sales")); }, "Invalid field reference: 'Sales'. Expected format: 'Entity.Property'");
  ravok_test::expect_throw_msg<core::ValueError>([&] { builder.on("noSuch"); }, bad_on);
  EXPECT_EQ(builder._container, "dataPoint");
  auto open = builder.when(std::string("T.M"));
  ravok_test::expect_throw_msg<core::ValueError>([&] { open.then_color("good"); }, no_comparison);
  ravok_test::expect_throw_msg<core::ValueError>([&] { open.then_value(Json(1)); }, no_comparison);
  ravok_test::expect_throw_msg<core::TypeError>([&] { open.less_than(Json::array({1})); },
                                                "Rule comparison value must be a number, text, boolean or None, not list");
  open.less_than(Json(5));
  ravok_test::expect_throw_msg<core::ValueError>(
      [&] { open.greater_than(Json(1)); }, "Comparison already set. Use a new .when() rule for additional conditions.");
  ravok_test::expect_throw_msg<core::ValueError>([&] { open.then_color("nocolour"); }, bad_color);
  ravok_test::expect_throw_msg<core::TypeError>([&] { open.then_value(Json::object()); },
                                                "Rule output value must be a number, text, boolean or None, not dict");
  EXPECT_TRUE(builder._rules().empty());
  open.then_color("good");
  ASSERT_EQ(builder._rules().size(), 1U);
  EXPECT_EQ(builder._rules()[0].comparison, ravok_object_model::ComparisonKind::LESS_THAN);
}

TEST_F(RulesBuilderTest, ApplyRefusalsLeaveTheVisual) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string type;
    std::string container;
    std::function<void(rb::RulesBuilder&)> configure;
    std::string message;
  };
  const std::vector<Case> cases{
      {"tableEx", "dataPoint", [](auto&) {}, "No rules defined. Use .when() to add rules."},
      {"tableEx", "values",
       [](auto& b) {
         b.when(std::string("Sales.Revenue")).less_than(Json(1)).then_color("good");
         b.when(std::string("Sales.Margin")).less_than(Json(1)).then_color("good");
       },
       "Rules chain mixes driving fields (Sales.Margin, Sales.Revenue) on column-scoped container 'values': the "
       "selector can only scope to one column. Apply a separate rules chain per field."},
      {"tableEx", "dataPoint", [](auto& b) { b.when(std::string("T.M")).less_than(Json(1)).then_value(Json()); },
       "Rule must have either color or output_value set"},
      {"tableEx", "dataPoint", [nan, inf](auto& b) { b.when(std::string("T.M")).less_than(Json(nan)).then_value(Json(inf)); },
       "Rule output values must be finite numbers"},
      {"tableEx", "dataPoint", [nan](auto& b) { b.when(std::string("T.M")).less_than(Json(nan)).then_color("good"); },
       "Rule comparison values must be finite numbers"},
  };
  for (const auto& c : cases) {
    auto visual = Visual::create("v1", c.type);
    const std::string before = dump(*visual);
    rb::RulesBuilder builder(visual);
    builder._container = c.container;
    c.configure(builder);
    ravok_test::expect_throw_msg<core::ValueError>([&] { builder.apply(); }, c.message);
    EXPECT_EQ(dump(*visual), before) << c.message;
  }
}

TEST_F(RulesBuilderTest, MixedFieldsOffColumnScopeUseTheFirstFieldAndApplyTwiceKeepsOne) {
  auto visual = Visual::create("v1", "barChart");
  rb::RulesBuilder builder(visual);
  builder.when(std::string("Sales.Revenue")).less_than(Json(1)).then_color("good");
  builder.when(std::string("Sales.Margin")).less_than(Json(1)).then_color("bad");
  builder.apply();
  const std::string once = dump(*visual);
  builder.apply();
  EXPECT_EQ(dump(*visual), once);
  const Json& entries = visual->_data()["visual"]["objects"]["dataPoint"];
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].dump(), R"({"properties":{}})");
  const Json& cases = cases_of(entries[1], "fill");
  ASSERT_EQ(cases.size(), 2U);
  EXPECT_EQ(cases[0]["Condition"]["Comparison"]["Left"], measure("Sales", "Revenue"));
  EXPECT_EQ(cases[1]["Condition"]["Comparison"]["Left"], measure("Sales", "Margin"));
  ravok_object_model::conditional_formatting::_utils::CfSelectorOptions first;
  first.field = ravok_object_model::Field::from_string("Sales.Revenue");
  first.prop = "fill";
  EXPECT_EQ(entries[1]["selector"],
            ravok_object_model::conditional_formatting::_utils::build_cf_selector(*visual, "dataPoint", first));
}

TEST_F(RulesBuilderTest, MixedFieldsOnAColumnScopeFollowTheTargetField) {
  auto visual = Visual::create("v1", "tableEx");
  visual->_data()["visual"]["query"] = Json{{"queryState", Json::parse(R"j({"Values": {"projections": [
    {"field": {"Measure": {"Expression": {"SourceRef": {"Entity": "Sales"}}, "Property": "Revenue"}},
     "queryRef": "Sales.Revenue total"}]}})j")}};
  rb::RulesBuilder builder(visual);
  builder.on("values", "fontColor").target_field("Sales.Revenue");
  builder.when(std::string("Sales.Margin")).less_than(Json(1)).then_color("good");
  builder.when(std::string("Sales.Revenue")).less_than(Json(1)).then_color("bad");
  builder.apply();
  const Json& entries = visual->_data()["visual"]["objects"]["values"];
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[1]["selector"]["metadata"], "Sales.Revenue total");
  EXPECT_EQ(cases_of(entries[1], "fontColor").size(), 2U);
}

}  // namespace
