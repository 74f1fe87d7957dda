#include "ravok_object_model/conditional_formatting.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "builder_fixture.hpp"
#include "ravok_object_model/conditional_formatting/builders.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace cf = ravok_object_model::conditional_formatting;
using ravok_object_model::Json;
using ravok_object_model::Visual;

std::string dump(const Visual& visual) { return core::dumps_json(visual._data()); }

class RecordingSink : public cf::apply::ExtensionMeasureSink {
public:
  void add_extension_measure(const cf::apply::ExtensionMeasureRequest& measure) override { added.push_back(measure); }
  std::vector<cf::apply::ExtensionMeasureRequest> added;
};

/// A bar chart with a hex gradient on dataPoint.fill and rules on labels.color.
std::shared_ptr<Visual> formatted() {
  auto visual = Visual::create("v1", "barChart");
  visual->cf().gradient().field(std::string("Sales.Margin")).min_color("#000000").max_color("#FFFFFF").apply();
  visual->cf().rules().on("labels", "color").when(std::string("Sales.Margin")).less_than(Json(0)).then_color(
      "bad").apply();
  return visual;
}

class CfProxyTest : public ravok_test::CfBuilderData {};

TEST_F(CfProxyTest, FreshBuildersOverTheVisual) {
  auto visual = Visual::create("v1", "tableEx");
  cf::ConditionalFormattingProxy& proxy = visual->cf();
  EXPECT_EQ(&proxy._visual(), visual.get());
  auto first = proxy.gradient();
  auto second = proxy.gradient();
  first.field(std::string("T.M"));
  EXPECT_NE(&first, &second);
  EXPECT_TRUE(first._field().has_value());
  EXPECT_FALSE(second._field().has_value());
}

TEST_F(CfProxyTest, ListingRemovingAndRecolouringForwardToTheCore) {
  auto visual = formatted();
  cf::ConditionalFormattingProxy& proxy = visual->cf();
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(proxy.targets(), (Pairs{{"dataPoint", "fill"}, {"labels", "color"}}));
  EXPECT_EQ(proxy.targets(std::string("labels")), (Pairs{{"labels", "color"}}));
  EXPECT_TRUE(proxy.has_format());
  EXPECT_TRUE(proxy.has_format("labels"));
  EXPECT_EQ(proxy.info("dataPoint", "fill")->at("type"), "gradient-2");
  EXPECT_EQ(proxy.info("labels", "color")->at("type"), "rules");
  EXPECT_FALSE(proxy.info("labels", "fontSize").has_value());

  EXPECT_EQ(proxy.update_color("dataPoint", "fill", {.min_color = std::string("#111111")}), visual);
  EXPECT_NE(dump(*visual).find("'#111111'"), std::string::npos);
  EXPECT_EQ(proxy.theme_colors("dataPoint", "fill").dump(), R"({"min":"minColor","max":"maxColor"})");
  // Removing the default container leaves the labels' rules.
  EXPECT_EQ(proxy.remove(), visual);
  EXPECT_FALSE(proxy.has_format());
  EXPECT_TRUE(proxy.has_format("labels"));
  EXPECT_EQ(proxy.remove("labels", std::string("fontSize")), visual);
  EXPECT_TRUE(proxy.has_format("labels"));
  EXPECT_EQ(proxy.remove_all(), 1);
  EXPECT_EQ(proxy.remove_all(), 0);

  auto target = Visual::create("v2", "barChart");
  const std::string empty = dump(*target);
  EXPECT_TRUE(target->cf().copy_from(*visual).empty());
  EXPECT_EQ(dump(*target), empty);
  EXPECT_EQ(target->cf().copy_from(*formatted()), (std::vector<std::string>{"dataPoint", "labels"}));
  EXPECT_EQ(target->cf().targets(), (Pairs{{"dataPoint", "fill"}, {"labels", "color"}}));
}

TEST_F(CfProxyTest, ToMeasureAddsToTheGivenReport) {
  auto visual = formatted();
  RecordingSink sink;
  const Json result = visual->cf().to_measure("dataPoint", "fill", sink);
  ASSERT_EQ(sink.added.size(), 1U);
  EXPECT_EQ(sink.added[0].table, "_Fmt");
  EXPECT_EQ(result["table"], "_Fmt");
}

TEST_F(CfProxyTest, ConvertChecksBeforeRemovingAndPresetsTheTarget) {
  auto visual = formatted();
  const std::string before = dump(*visual);
  cf::ConditionalFormattingProxy& proxy = visual->cf();
  ravok_test::expect_throw_msg<core::ValueError>([&] { proxy.convert("labels", "fontSize", "rules"); },
                                                 "No conditional formatting found at 'labels.fontSize'");
  // A mistyped kind is refused before anything is removed.
  for (const std::string kind : {"image", "Gradient", ""}) {
    ravok_test::expect_throw_msg<core::ValueError>(
        [&] { proxy.convert("dataPoint", "fill", kind); },
        "Unknown CF type '" + kind + "'. Valid types: gradient, rules, icons, data_bars");
  }
  EXPECT_EQ(dump(*visual), before);

  auto converted = proxy.convert("dataPoint", "fill", "rules");
  auto* rules = std::get_if<cf::builders::RulesBuilder>(&converted);
  ASSERT_NE(rules, nullptr);
  EXPECT_EQ(rules->_container, "dataPoint");
  EXPECT_EQ(rules->_target, "fill");
  EXPECT_FALSE(proxy.info("dataPoint", "fill").has_value());
  EXPECT_EQ(proxy.info("labels", "color")->at("type"), "rules");
  rules->when(std::string("Sales.Margin")).greater_than(Json(1)).then_color("good").apply();
  EXPECT_EQ(proxy.info("dataPoint", "fill")->at("type"), "rules");

  // Icons and data bars keep the property their builder fixes; only the container is preset.
  auto as_icons = proxy.convert("labels", "color", "icons");
  EXPECT_EQ(std::get<cf::builders::IconBuilder>(as_icons)._container, "labels");
  EXPECT_FALSE(proxy.has_format("labels"));
  auto as_bars = proxy.convert("dataPoint", "fill", "data_bars");
  EXPECT_EQ(std::get<cf::builders::DataBarBuilder>(as_bars)._container, "dataPoint");
  EXPECT_FALSE(proxy.has_format());

  visual->cf().rules().on("labels", "color").when(std::string("Sales.Margin")).is_null().then_color("good").apply();
  auto as_gradient = proxy.convert("labels", "color", "gradient");
  EXPECT_EQ(std::get<cf::builders::GradientBuilder>(as_gradient)._container, "labels");
  EXPECT_EQ(std::get<cf::builders::GradientBuilder>(as_gradient)._target, "color");
  EXPECT_TRUE(proxy.targets().empty());
}

}  // namespace
