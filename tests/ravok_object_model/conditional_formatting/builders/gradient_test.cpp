#include "ravok_object_model/conditional_formatting/builders/gradient.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "builder_fixture.hpp"
#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace gr = ravok_object_model::conditional_formatting::builders::gradient;
namespace b = ravok_object_model::conditional_formatting::builders;
using ravok_object_model::Field;
using ravok_object_model::Json;
using ravok_object_model::NullColoringStrategy;
using ravok_object_model::Visual;

std::string dump(const Visual& visual) { return core::dumps_json(visual._data()); }
const Json& store(const Visual& v, const char* container) { return v._data()["visual"]["objects"][container]; }

class GradientBuilderTest : public ravok_test::CfBuilderData {};

TEST_F(GradientBuilderTest, WorkedThreeColourExampleIsWrittenExactly) {
  auto visual = Visual::create("v1", "tableEx");
  gr::GradientBuilder(visual)
      .field(std::string("Sales.Margin"))
      .min_color("#E66C37")
      .mid_color("#666666", Json(0))
      .max_color("#118DFF")
      .null_as(NullColoringStrategy::SPECIFIC_COLOR, "#FFFFFF")
      .on("values", "fontColor")
      .apply();
  const Json expected = Json::parse(R"([{"properties": {}}, {"properties": {"fontColor": {"solid": {"color": {"expr":
    {"FillRule": {"Input": {"Measure": {"Expression": {"SourceRef": {"Entity": "Sales"}}, "Property": "Margin"}},
     "FillRule": {"linearGradient3": {"min": {"color": {"Literal": {"Value": "'#E66C37'"}}},
       "mid": {"color": {"Literal": {"Value": "'#666666'"}}, "value": {"Literal": {"Value": "0D"}}},
       "max": {"color": {"Literal": {"Value": "'#118DFF'"}}},
       "nullColoringStrategy": {"strategy": {"Literal": {"Value": "'specificColor'"}},
                                "color": {"Literal": {"Value": "'#FFFFFF'"}}}}}}}}}}},
    "selector": {"data": [{"dataViewWildcard": {"matchingOption": 1}}], "metadata": "Sales.Margin"}}])");
  EXPECT_EQ(store(*visual, "values").dump(), expected.dump());
}

TEST_F(GradientBuilderTest, FieldAloneGivesTheDefaults) {
  auto visual = Visual::create("v1", "tableEx");
  gr::GradientBuilder builder(visual);
  builder.field(std::string("Sales.Margin"));
  const Json entry = builder._build_pbir();
  EXPECT_EQ(entry["properties"]["fill"]["solid"]["color"]["expr"]["FillRule"]["FillRule"].dump(),
            Json::parse(R"({"linearGradient2": {"min": {"color": {"Literal": {"Value": "'minColor'"}}},
              "max": {"color": {"Literal": {"Value": "'maxColor'"}}},
              "nullColoringStrategy": {"strategy": {"Literal": {"Value": "'asZero'"}}}}})").dump());
  EXPECT_EQ(builder._container, "dataPoint");
  EXPECT_EQ(builder._target, "fill");
}

TEST_F(GradientBuilderTest, MidValueKeepsIntegerApartFromFloat) {
  const std::vector<std::pair<Json, std::string>> cases{
      {Json(0), "0D"},        {Json(0.0), "0.0D"},   {Json(100), "100D"}, {Json(100.0), "100.0D"},
      {Json(2.5), "2.5D"},    {Json(-2.5), "-2.5D"}, {Json(1e-05), "1e-05D"}, {Json(-3), "-3D"},
      {Json(1.5e16), "1.5e+16D"}};
  auto visual = Visual::create("v1", "tableEx");
  for (const auto& [value, text] : cases) {
    gr::GradientBuilder builder(visual);
    builder.field(std::string("Sales.Margin")).mid_color("#666666", value);
    const Json rule = builder._build_pbir()["properties"]["fill"]["solid"]["color"]["expr"]["FillRule"]["FillRule"];
    EXPECT_EQ(rule["linearGradient3"]["mid"]["value"]["Literal"]["Value"], text) << value.dump();
  }
}

TEST_F(GradientBuilderTest, LaterCallsReplaceEarlierOnes) {
  auto visual = Visual::create("v1", "tableEx");
  gr::GradientBuilder builder(visual);
  builder.field(std::string("Sales.Margin"))
      .mid_color("#666666", Json(5))
      .mid_color("#777777")
      .null_as(NullColoringStrategy::SPECIFIC_COLOR, "#FFFFFF")
      .null_as(NullColoringStrategy::AS_ZERO, "#eeeeee");
  const Json rule = builder._build_pbir()["properties"]["fill"]["solid"]["color"]["expr"]["FillRule"]["FillRule"];
  EXPECT_EQ(rule["linearGradient3"]["mid"].dump(), R"({"color":{"Literal":{"Value":"'#777777'"}}})");
  EXPECT_EQ(rule["linearGradient3"]["nullColoringStrategy"].dump(), R"({"strategy":{"Literal":{"Value":"'asZero'"}}})");
}

TEST_F(GradientBuilderTest, FieldInputsGiveSourceRefs) {
  auto visual = Visual::create("v1", "tableEx");
  ravok_object_model::model::FieldInfo info;
  info.table = "Ext";
  info.name = "Score";
  info.is_extension = true;
  const std::vector<std::pair<b::FieldInput, std::string>> cases{
      {std::string("Sales.Margin.Pct"), R"({"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Margin.Pct"}})"},
      {Field("T", "Col"), R"({"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"Col"}})"},
      {info, R"({"Measure":{"Expression":{"SourceRef":{"Entity":"Ext","Schema":"extension"}},"Property":"Score"}})"}};
  for (const auto& [input, expected] : cases) {
    gr::GradientBuilder builder(visual);
    builder.field(input);
    EXPECT_EQ(builder._build_pbir()["properties"]["fill"]["solid"]["color"]["expr"]["FillRule"]["Input"].dump(),
              expected);
  }
}

TEST_F(GradientBuilderTest, RefusalsStoreNothing) {
  auto visual = Visual::create("v1", "tableEx");
  const std::string bad_color = *ravok_object_model::conditional_formatting::validate_color("nocolour").second;
  const std::string bad_on = *ravok_object_model::conditional_formatting::validate_on("tableEx", "noSuch",
                                                                                       std::string("fill")).second;
  const std::string specific = "color is required when using NullColoringStrategy.SPECIFIC_COLOR";
  struct Case {
    std::function<void(gr::GradientBuilder&)> call;
    std::string message;
  };
  const std::vector<Case> value_errors{
      {[](auto& g) { g.min_color("nocolour"); }, bad_color},
      {[](auto& g) { g.max_color("nocolour"); }, bad_color},
      {[](auto& g) { g.mid_color("nocolour", Json(3)); }, bad_color},
      {[](auto& g) { g.null_as(NullColoringStrategy::SPECIFIC_COLOR); }, specific},
      {[](auto& g) { g.null_as(NullColoringStrategy::SPECIFIC_COLOR, "nocolour"); }, bad_color},
      {[](auto& g) { g.on("noSuch"); }, bad_on},
  };
  gr::GradientBuilder builder(visual);
  builder.field(std::string("Sales.Margin")).min_color("#010101").mid_color("#020202", Json(1));
  const std::string before = builder._build_pbir().dump();
  for (const auto& c : value_errors) {
    ravok_test::expect_throw_msg<core::ValueError>([&] { c.call(builder); }, c.message);
    EXPECT_EQ(builder._build_pbir().dump(), before) << c.message;
  }
  ravok_test::expect_throw_msg<ravok_object_model::InvalidFieldReferenceError>(
      [&] { builder.field(std::string("NoDot")); },
      "Invalid field reference: 'NoDot'. Expected format: 'Entity.Property'");
  ravok_test::expect_throw_msg<core::TypeError>([&] { builder.mid_color("#030303", Json::array({1})); },
                                                "mid value must be a number, text, boolean or None, not list");
  EXPECT_EQ(builder._build_pbir().dump(), before);
  EXPECT_EQ(dump(*visual), dump(*Visual::create("v1", "tableEx")));
}

TEST_F(GradientBuilderTest, ApplyWithoutFieldOrOnBadTargetLeavesTheVisual) {
  auto visual = Visual::create("v1", "tableEx");
  const std::string before = dump(*visual);
  gr::GradientBuilder builder(visual);
  ravok_test::expect_throw_msg<core::ValueError>([&] { builder.apply(); }, "Field is required. Use .field() first.");
  builder.field(std::string("Sales.Margin"));
  builder._container = "noSuch";
  EXPECT_THROW(builder.apply(), core::ValueError);
  builder._container = "dataPoint";
  builder.null_as(NullColoringStrategy::AS_ZERO);
  EXPECT_EQ(dump(*visual), before);
  EXPECT_FALSE(visual->is_dirty());
}

TEST_F(GradientBuilderTest, ApplyingTwiceKeepsOneValueAndUndoesExactly) {
  auto visual = Visual::create("v1", "tableEx");
  ravok_test::visuals::Tree tree(visual);
  const std::string before = dump(*visual);
  tree.report->track([&] {
    gr::GradientBuilder builder(visual);
    builder.field(std::string("Sales.Margin")).on("values", "fontColor");
    EXPECT_EQ(builder.apply(), visual);
    builder.min_color("#000000");
    builder.apply();
    const Json& entries = store(*visual, "values");
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].dump(), R"({"properties":{}})");
    EXPECT_EQ(entries[1]["properties"]["fontColor"]["solid"]["color"]["expr"]["FillRule"]["FillRule"]["linearGradient2"]
                     ["min"]["color"]["Literal"]["Value"],
              "'#000000'");
    ASSERT_TRUE(tree.report->manager->undo_one());
    ASSERT_TRUE(tree.report->manager->undo_one());
    EXPECT_EQ(dump(*visual), before);
  });
}

TEST_F(GradientBuilderTest, PropertyValueFailuresAndDroppedMid) {
  const Json ref = Json{{"Entity", "T"}};
  gr::GradientFillOptions only_value;
  only_value.mid_value = Json(3);
  EXPECT_TRUE(gr::build_gradient_fill_property_value(ref, "M", only_value)["solid"]["color"]["expr"]["FillRule"]
                  ["FillRule"]
                      .contains("linearGradient2"));
  gr::GradientFillOptions specific;
  specific.null_strategy = NullColoringStrategy::SPECIFIC_COLOR;
  ravok_test::expect_throw_msg<core::ValueError>([&] { gr::build_gradient_fill_property_value(ref, "M", specific); },
                                                 "color is required when using NullColoringStrategy.SPECIFIC_COLOR");
  EXPECT_EQ(gr::_build_null_strategy(NullColoringStrategy::NO_COLOR, std::string("whatever")).dump(),
            R"({"strategy":{"Literal":{"Value":"'noColor'"}}})");
}

}  // namespace
