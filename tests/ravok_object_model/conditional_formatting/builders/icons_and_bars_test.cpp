#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "../cf_fixture.hpp"
#include "ravok_object_model/conditional_formatting/builders/data_bars.hpp"
#include "ravok_object_model/conditional_formatting/builders/icons.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace ic = ravok_object_model::conditional_formatting::builders::icons;
namespace db = ravok_object_model::conditional_formatting::builders::data_bars;
using ravok_object_model::Json;
using ravok_object_model::Visual;

std::string dump(const Visual& visual) { return core::dumps_json(visual._data()); }

/// "Sales.Amt" summed under Values, "Sales.Region" under Rows only.
std::shared_ptr<Visual> bound_table() {
  auto visual = Visual::create("v1", "tableEx");
  visual->_data()["visual"]["query"] = Json{{"queryState", Json::parse(R"j({
    "Rows": {"projections": [{"field": {"Column": {"Expression": {"SourceRef": {"Entity": "Sales"}},
      "Property": "Region"}}, "queryRef": "Sales.Region"}]},
    "Values": {"projections": [{"field": {"Aggregation": {"Expression": {"Column": {"Expression":
      {"SourceRef": {"Entity": "Sales"}}, "Property": "Amt"}}, "Function": 0}}, "queryRef": "Sum(Sales.Amt)"}]}})j")}};
  return visual;
}

class IconBuilderTest : public ravok_test::ShippedCfData {};

TEST_F(IconBuilderTest, WorkedExampleWithUnprojectedField) {
  auto visual = Visual::create("v1", "tableEx");
  ic::IconBuilder(visual)
      .field(std::string("Comparison.Variance"))
      .on("values")
      .when().less_or_equal(Json(0)).then_icon("SymbolMedium")
      .when().greater_than(Json(0)).then_icon("SymbolHigh")
      .layout("icon_only")
      .apply();
  const std::string left =
      R"({"Measure":{"Expression":{"SourceRef":{"Entity":"Comparison"}},"Property":"Variance"}})";
  const Json expected = Json::parse(R"({"properties": {"icon": {"kind": "Icon",
      "layout": {"expr": {"Literal": {"Value": "'IconOnly'"}}},
      "verticalAlignment": {"expr": {"Literal": {"Value": "'Middle'"}}},
      "value": {"expr": {"Conditional": {"Cases": [
        {"Condition": {"Comparison": {"ComparisonKind": 4, "Left": )" + left + R"(, "Right": {"Literal": {"Value": "0D"}}}},
         "Value": {"Literal": {"Value": "'SymbolMedium'"}}},
        {"Condition": {"Comparison": {"ComparisonKind": 1, "Left": )" + left + R"(, "Right": {"Literal": {"Value": "0D"}}}},
         "Value": {"Literal": {"Value": "'SymbolHigh'"}}}]}}}}},
      "selector": {"data": [{"dataViewWildcard": {"matchingOption": 0}}], "metadata": "Comparison.Variance"}})");
  const Json& entries = visual->_data()["visual"]["objects"]["values"];
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[1].dump(), expected.dump());
}

TEST_F(IconBuilderTest, NamesLayoutsThresholdsAndNullChecks) {
  auto visual = bound_table();
  ic::IconBuilder builder(visual);
  builder.field(std::string("Sales.Amt"));
  builder.when().is_null().then_icon("circle_red");
  builder.when().equal_to().then_icon("CircleLow");
  builder.when().equal_to(Json(true)).then_icon("check");
  builder.when().equal_to(Json(1.0)).then_icon("symbol_high");
  builder.when().equal_to(Json("O'Neil")).then_icon("x");
  builder.when().less_than(Json(-2.5)).then_icon("bar_three_quarter");
  const Json entry = builder._build_pbir();
  const Json& cases = entry["properties"]["icon"]["value"]["expr"]["Conditional"]["Cases"];
  ASSERT_EQ(cases.size(), 6U);
  EXPECT_EQ(cases[0]["Condition"].dump(),
            R"({"IsNull":{"Expression":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amt"}}}})");
  const std::vector<std::string> rights{"null", "true", "1.0D", "'O''Neil'", "-2.5D"};
  const std::vector<std::string> icons{"'CircleLow'", "'CircleLow'", "'SymbolHigh'", "'SymbolHigh'", "'SymbolLow'",
                                       "'SignalBarMedium2'"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i]["Value"]["Literal"]["Value"], icons[i]) << i;
    if (i > 0) {
      EXPECT_EQ(cases[i]["Condition"]["Comparison"]["Right"]["Literal"]["Value"], rights[i - 1]) << i;
    }
  }
  EXPECT_EQ(entry["selector"]["metadata"], "Sum(Sales.Amt)");
  EXPECT_EQ(entry["properties"]["icon"]["layout"]["expr"]["Literal"]["Value"], "'Before'");
  for (const std::string layout : {"icon_only", "IconOnly"}) {
    builder.layout(layout);
    EXPECT_EQ(builder._layout(), "IconOnly");
  }
  builder.field(std::string("Sales.Region"));
  EXPECT_EQ(builder._build_pbir()["selector"]["metadata"], "Sales.Region");
}

TEST_F(IconBuilderTest, RefusalsChangeNothing) {
  const std::string unknown_tail =
      "'. Power BI renders unknown icon names as broken images. Use a friendly name (arrow_down, arrow_right, "
      "arrow_up, bar_empty, bar_full, bar_half, bar_quarter, bar_three_quarter, check, circle_green, circle_red, "
      "circle_yellow, exclamation, flag_green, flag_red, flag_yellow, star_empty, star_full, star_half, symbol_high, "
      "symbol_low, symbol_medium, traffic_green, traffic_red, traffic_yellow, triangle_dash, triangle_down, "
      "triangle_up, x) or a valid PBIR symbol name (e.g. TriangleHigh, CircleLow, SignalBarFull).";
  auto visual = Visual::create("v1", "tableEx");
  const std::string before = dump(*visual);
  ic::IconBuilder builder(visual);
  ravok_test::expect_throw_msg<core::ValueError>([&] { builder.apply(); }, "Field is required. Use .field() first.");
  builder.field(std::string("T.M"));
  auto rule = builder.when();
  ravok_test::expect_throw_msg<core::ValueError>([&] { builder.apply(); },
                                                 "No icon rules defined. Use .when() to add rules.");
  ravok_test::expect_throw_msg<core::ValueError>([&] { rule.then_icon("CircleLow"); },
                                                 "No comparison specified. Use .less_than(), .greater_than(), etc.");
  rule.greater_than(Json(1));
  ravok_test::expect_throw_msg<core::ValueError>([&] { rule.less_than(Json(2)); },
                                                 "Comparison already set. Use a new .when() for additional conditions.");
  for (const std::string name : {"Circle_Red", "circlelow"}) {
    ravok_test::expect_throw_msg<core::ValueError>([&] { rule.then_icon(name); }, "Unknown icon '" + name + unknown_tail);
  }
  for (const std::string layout : {"ICON_ONLY", "iconOnly"}) {
    ravok_test::expect_throw_msg<core::ValueError>(
        [&] { builder.layout(layout); },
        "Unknown icon layout '" + layout + "'. Use icon_left/before, icon_right/after, or icon_only.");
  }
  EXPECT_TRUE(builder._rules().empty());
  EXPECT_EQ(builder._layout(), "Before");
  builder.when().greater_than(Json(std::numeric_limits<double>::infinity())).then_icon("x");
  ravok_test::expect_throw_msg<core::ValueError>([&] { builder.apply(); },
                                                 "Rule comparison values must be finite numbers");
  EXPECT_EQ(dump(*visual), before);
}

class DataBarBuilderTest : public ravok_test::ShippedCfData {};

TEST_F(DataBarBuilderTest, WorkedExampleAndUnboundField) {
  for (const auto& [visual, metadata] :
       std::vector<std::pair<std::shared_ptr<Visual>, std::string>>{{bound_table(), "Sum(Sales.Amt)"},
                                                                    {Visual::create("v1", "tableEx"), "Sales.Amt"}}) {
    db::DataBarBuilder(visual).field(std::string("Sales.Amt")).negative_color("#FF0000").hide_text().apply();
    const Json expected = Json::parse(R"([{"properties": {}}, {"properties": {"dataBars": {
        "positiveColor": {"solid": {"color": {"expr": {"Literal": {"Value": "'#118DFF'"}}}}},
        "negativeColor": {"solid": {"color": {"expr": {"Literal": {"Value": "'#FF0000'"}}}}},
        "axisColor": {"solid": {"color": {"expr": {"Literal": {"Value": "'#FFFFFF'"}}}}},
        "reverseDirection": {"expr": {"Literal": {"Value": "false"}}},
        "hideText": {"expr": {"Literal": {"Value": "true"}}}}}, "selector": {"metadata": ")" + metadata + R"("}}])");
    EXPECT_EQ(visual->_data()["visual"]["objects"]["columnFormatting"].dump(), expected.dump());
  }
}

TEST_F(DataBarBuilderTest, SettersRefusalsAndReapplying) {
  auto visual = bound_table();
  const std::string before = dump(*visual);
  db::DataBarBuilder builder(visual);
  ravok_test::expect_throw_msg<core::ValueError>([&] { builder.apply(); }, "Field is required. Use .field() first.");
  EXPECT_EQ(dump(*visual), before);
  const std::string bad = *ravok_object_model::conditional_formatting::validate_color("nocolour").second;
  builder.field(std::string("Sales.Region")).positive_color("#e66c37").reverse_direction().reverse_direction(false);
  for (const auto& set : std::vector<std::function<void()>>{[&] { builder.positive_color("nocolour"); },
                                                            [&] { builder.negative_color("nocolour"); },
                                                            [&] { builder.axis_color("nocolour"); }}) {
    ravok_test::expect_throw_msg<core::ValueError>(set, bad);
  }
  const Json entry = builder._build_pbir();
  EXPECT_EQ(entry["properties"]["dataBars"]["positiveColor"]["solid"]["color"]["expr"]["Literal"]["Value"],
            "'#e66c37'");
  EXPECT_EQ(entry["properties"]["dataBars"]["reverseDirection"]["expr"]["Literal"]["Value"], "false");
  EXPECT_EQ(entry["selector"].dump(), R"({"metadata":"Sales.Region"})");
  builder.field(std::string("Sales.Amt")).on("noSuchContainer").apply();
  builder.positive_color("#000000").apply();
  const Json& entries = visual->_data()["visual"]["objects"]["noSuchContainer"];
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[1]["properties"]["dataBars"]["positiveColor"]["solid"]["color"]["expr"]["Literal"]["Value"],
            "'#000000'");
}

}  // namespace
