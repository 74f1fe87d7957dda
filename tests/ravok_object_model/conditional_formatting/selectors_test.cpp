#include "ravok_object_model/conditional_formatting/selectors.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
using ravok_object_model::core::ScopedWarningCapture;
namespace sel = ravok_object_model::conditional_formatting::selectors;

const Json kPoint = Json::parse(R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}]})");

std::string missing_ref_warning(const std::string& visual_type, const std::string& container) {
  return "'" + visual_type + "." + container +
         "' conditional formatting is normally written against one field; without a query ref (Table.Field) "
         "the entry may apply to nothing";
}

TEST(SelectorRules, TablesHoldTheirRows) {
  auto sizes = sel::_rule_table_sizes();
  EXPECT_EQ(sizes.typed_property, 3U);
  EXPECT_EQ(sizes.property, 5U);
  EXPECT_EQ(sizes.observed, 37U);
  EXPECT_EQ(sizes.inferred, 7U);
  EXPECT_EQ(sizes.family, 34U);
}

TEST(SelectorRules, LookupOrderAndIdentity) {
  // A typed property row beats the property row, which beats the container rule.
  const auto& typed = sel::rule_for("lineChart", "labels", "dynamicLabelTitle");
  EXPECT_TRUE(typed.prefers_metadata);
  EXPECT_TRUE(typed.highlight_matching);
  const auto& property = sel::rule_for("columnChart", "labels", "dynamicLabelTitle");
  EXPECT_EQ(property, sel::DEFAULT_RULE);
  EXPECT_NE(&property, &sel::DEFAULT_RULE);
  // A property row overrides the container's role rule for every visual type.
  EXPECT_EQ(sel::rule_for("lineChart", "markers", "transparency").kind, "wildcard");
  EXPECT_EQ(sel::rule_for("lineChart", "markers").kind, "role");
  // A property no table names gives the container's rule.
  EXPECT_EQ(&sel::rule_for("lineChart", "markers", "fill"), &sel::rule_for("lineChart", "markers"));
  // Fallback is the DEFAULT_RULE instance; a table's per-point rule is not.
  EXPECT_EQ(&sel::rule_for("gauge", "dataPoint"), &sel::DEFAULT_RULE);
  EXPECT_FALSE(sel::has_rule_for("gauge", "dataPoint"));
  const auto& bar = sel::rule_for("barChart", "dataPoint");
  EXPECT_EQ(bar, sel::DEFAULT_RULE);
  EXPECT_NE(&bar, &sel::DEFAULT_RULE);
  // Rules are shared instances, never copies.
  EXPECT_EQ(&sel::rule_for("tableEx", "values"), &sel::rule_for("pivotTable", "values"));
}

TEST(SelectorRules, ObservedInferredAndFamily) {
  EXPECT_EQ(sel::rule_for("stackedAreaChart", "lineStyles").roles, std::vector<std::string>{"Category"});
  EXPECT_FALSE(sel::is_observed("stackedAreaChart", "lineStyles"));
  EXPECT_TRUE(sel::has_rule_for("stackedAreaChart", "lineStyles"));
  EXPECT_TRUE(sel::is_observed("clusteredBarChart", "valueAxis"));
  EXPECT_FALSE(sel::is_observed("anything", "title"));
  EXPECT_TRUE(sel::has_rule_for("anything", "title"));
  EXPECT_FALSE(sel::has_rule_for("tableEx", "total", "fontColor"));
  EXPECT_TRUE(sel::has_rule_for("whatever", "markers", "transparency"));
  EXPECT_FALSE(sel::has_rule_for("whatever", "markers"));
}

struct ResolveCase {
  std::string visual_type;
  std::string container;
  sel::ResolveOptions options;
  std::string expected;
  bool warns;
};

TEST(SelectorRules, ResolveBuildsEachShape) {
  const std::vector<ResolveCase> cases = {
      {"lineChart", "dataPoint", {}, R"({"data": [{"roles": ["Category"]}]})", false},
      {"barChart", "dataPoint", {}, kPoint.dump(), false},
      {"tableEx", "values", {.metadata = "Sales.Amount"},
       R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}], "metadata": "Sales.Amount"})", false},
      {"tableEx", "values", {}, kPoint.dump(), true},
      {"tableEx", "values", {.metadata = ""}, kPoint.dump(), true},
      {"cardVisual", "value", {}, R"({"id": "default"})", false},
      {"cardVisual", "value", {.metadata = "Sales.Amount"}, R"({"metadata": "Sales.Amount"})", false},
      {"cardVisual", "value", {.metadata = "Sales.Amount", .state = "selection:selected"},
       R"({"id": "selection:selected", "metadata": "Sales.Amount"})", false},
      {"listSlicer", "value", {},
       R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}], "hierarchyMatching": 1, "id": "default"})",
       false},
      {"listSlicer", "value", {.state = "interaction:hover"},
       R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}], "hierarchyMatching": 1, "id": "interaction:hover"})",
       false},
      {"listSlicer", "value", {.metadata = "T.F"},
       R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}], "hierarchyMatching": 1, "metadata": "T.F"})",
       false},
      {"pieChart", "title", {}, "{}", false},
      {"pieChart", "referenceLine", {}, R"({"id": "1"})", false},
      {"pieChart", "error", {.metadata = "T.M"}, R"({"metadata": "T.M"})", false},
      {"pieChart", "error", {}, "{}", true},
      {"barChart", "labels", {.prop = "dynamicLabelValue"},
       R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}], "highlightMatching": 1})", false},
      {"lineChart", "labels", {.prop = "dynamicLabelTitle"},
       R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}], "highlightMatching": 1})", true},
      {"lineChart", "markers", {.prop = "transparency"}, kPoint.dump(), false},
      {"unknownVisual", "unknownContainer", {}, kPoint.dump(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visual_type + "." + c.container);
    ScopedWarningCapture capture;
    Json got = sel::resolve(c.visual_type, c.container, c.options);
    // dump() keeps key order, so this also checks the order of the keys.
    EXPECT_EQ(got.dump(), Json::parse(c.expected).dump());
    if (c.warns) {
      EXPECT_EQ(capture.messages(), std::vector<std::string>{missing_ref_warning(c.visual_type, c.container)});
    } else {
      EXPECT_TRUE(capture.messages().empty());
    }
  }
}

TEST(SelectorRules, MatchingFlagsAreNumbers) {
  Json got = sel::resolve("advancedSlicerVisual", "label");
  ASSERT_TRUE(got.contains("hierarchyMatching"));
  EXPECT_TRUE(got["hierarchyMatching"].is_number_integer());
}

TEST(SelectorRules, UnknownKindIsRefused) {
  const sel::SelectorRule odd{.kind = "scope"};
  ravok_test::expect_throw_msg<ravok_object_model::core::ValueError>(
      [&] { sel::selector_for_rule(odd, std::nullopt, std::nullopt); }, "Unknown selector kind 'scope'");
}

}  // namespace
