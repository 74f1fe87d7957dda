#include "ravok_object_model/conditional_formatting.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "../cf_fixture.hpp"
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

/// One proxy per visual for the length of the tests.
cf::ConditionalFormattingProxy& proxy_of(const std::shared_ptr<Visual>& visual) {
  static std::map<const Visual*, std::unique_ptr<cf::ConditionalFormattingProxy>> proxies;
  auto& slot = proxies[visual.get()];
  if (!slot || &slot->_visual() != visual.get()) slot = std::make_unique<cf::ConditionalFormattingProxy>(*visual);
  return *slot;
}

/// A bar chart with a hex gradient on dataPoint.fill and rules on labels.fontColor.
std::shared_ptr<Visual> formatted() {
  auto visual = Visual::create("v1", "barChart");
  proxy_of(visual).gradient().field(std::string("Sales.Margin")).min_color("#000000").max_color("#FFFFFF").apply();
  proxy_of(visual).rules().on("labels", "fontColor").when(std::string("Sales.Margin")).less_than(Json(0)).then_color(
      "bad").apply();
  return visual;
}

class CfProxyTest : public ravok_test::ShippedCfData {};

TEST_F(CfProxyTest, FreshBuildersOverTheVisual) {
  auto visual = Visual::create("v1", "barChart");
  cf::ConditionalFormattingProxy& proxy = proxy_of(visual);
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
  cf::ConditionalFormattingProxy& proxy = proxy_of(visual);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(proxy.targets(), (Pairs{{"dataPoint", "fill"}, {"labels", "fontColor"}}));
  EXPECT_EQ(proxy.targets(std::string("labels")), (Pairs{{"labels", "fontColor"}}));
  EXPECT_TRUE(proxy.has_format());
  EXPECT_EQ(proxy.info("dataPoint", "fill")->at("type"), "gradient-2");
  EXPECT_EQ(proxy.update_color("dataPoint", "fill", {.min_color = std::string("#111111")}), visual);
  EXPECT_EQ(proxy.theme_colors("dataPoint", "fill").dump(), R"({"min":"minColor","max":"maxColor"})");
  EXPECT_EQ(proxy.remove(), visual);
  EXPECT_FALSE(proxy.has_format());
  EXPECT_TRUE(proxy.has_format("labels"));
  EXPECT_EQ(proxy.remove_all(), 1);
  EXPECT_EQ(proxy.remove_all(), 0);
  auto target = Visual::create("v2", "barChart");
  EXPECT_TRUE(proxy_of(target).copy_from(*visual).empty());
  EXPECT_EQ(proxy_of(target).copy_from(*formatted()), (std::vector<std::string>{"dataPoint", "labels"}));
}

TEST_F(CfProxyTest, ToMeasureAddsToTheGivenReport) {
  auto visual = formatted();
  RecordingSink sink;
  const Json result = proxy_of(visual).to_measure("dataPoint", "fill", sink);
  ASSERT_EQ(sink.added.size(), 1U);
  EXPECT_EQ(sink.added[0].table, "_Fmt");
  EXPECT_EQ(result["table"], "_Fmt");
}

TEST_F(CfProxyTest, ConvertChecksBeforeRemovingAndPresetsTheTarget) {
  auto visual = formatted();
  const std::string before = dump(*visual);
  cf::ConditionalFormattingProxy& proxy = proxy_of(visual);
  ravok_test::expect_throw_msg<core::ValueError>([&] { proxy.convert("values", "fontColor", "rules"); },
                                                 "No conditional formatting found at 'values.fontColor'");
  for (const std::string kind : {"image", "Gradient"}) {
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
  rules->when(std::string("Sales.Margin")).greater_than(Json(1)).then_color("good").apply();
  EXPECT_EQ(proxy.info("dataPoint", "fill")->at("type"), "rules");

  auto as_icons = proxy.convert("labels", "fontColor", "icons");
  EXPECT_EQ(std::get<cf::builders::IconBuilder>(as_icons)._container, "labels");
  proxy_of(visual).gradient().field(std::string("Sales.Margin")).apply();
  auto as_bars = proxy.convert("dataPoint", "fill", "data_bars");
  EXPECT_EQ(std::get<cf::builders::DataBarBuilder>(as_bars)._container, "dataPoint");
  proxy_of(visual).rules().when(std::string("Sales.Margin")).is_null().then_color("good").apply();
  auto as_gradient = proxy.convert("dataPoint", "fill", "gradient");
  EXPECT_EQ(std::get<cf::builders::GradientBuilder>(as_gradient)._target, "fill");
}

}  // namespace
