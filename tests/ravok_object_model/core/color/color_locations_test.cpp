#include "ravok_object_model/core/color/color_locations.hpp"

#include <gtest/gtest.h>

namespace core = ravok_object_model::core;
using core::ColorType;
using ravok_object_model::Json;

namespace {

Json hex(const std::string& value) { return Json{{"Literal", {{"Value", "'" + value + "'"}}}}; }
Json solid(const Json& expr) { return Json{{"solid", {{"color", {{"expr", expr}}}}}}; }
Json store(const Json& properties, const Json& selector = nullptr) {
  Json entry = {{"properties", properties}};
  if (!selector.is_null()) entry["selector"] = selector;
  return Json{{"dataPoint", Json::array({entry})}};
}

std::vector<std::string> paths(const std::vector<core::ColorLocation>& locations) {
  std::vector<std::string> out;
  for (const auto& l : locations) out.push_back(l.property_path);
  return out;
}

Json measure_expr() {
  return Json{{"Measure", {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}}, {"Property", "Color"}}}};
}

}  // namespace

TEST(ColorLocations, EmptyAndOddStoresYieldNothing) {
  for (const char* text : {"{}", "[]", "null", R"({"a": {}, "b": "x"})", R"({"a": [1, "x", {"properties": 3}]})",
                           R"({"a": [{"properties": {"fill": 3, "b": {"solid": 1}}}]})"}) {
    EXPECT_TRUE(core::extract_colors_from_objects(Json::parse(text), "objects").empty()) << text;
  }
}

TEST(ColorLocations, SolidHolderFieldsAndEntryIndex) {
  Json objects = {{"dataPoint", Json::array({1, Json::object(), {{"properties", {{"fill", solid(hex("#118DFF"))}}}}})}};
  const auto found = core::extract_colors_from_objects(objects, "objects", {.visual_name = "BarChart123456",
                                                                            .visual_type = "barChart"});
  ASSERT_EQ(found.size(), 1u);
  const core::ColorLocation& l = found[0];
  EXPECT_EQ(l.property_name, "fill");
  EXPECT_EQ(l.property_path, "dataPoint.fill");
  EXPECT_EQ(l.property_str(), "dataPoint.fill");
  EXPECT_EQ(l.entry_index, 2);
  EXPECT_FALSE(l.selector.has_value());
  EXPECT_FALSE(l.is_conditional_formatting);
  EXPECT_EQ(l.expression.hex, "#118DFF");
  EXPECT_EQ(l.visual_type, "barChart");
  EXPECT_FALSE(l.page_name.has_value());
  EXPECT_EQ(l.location_str(), "BarChart/objects");
}

TEST(ColorLocations, LocationText) {
  core::ColorLocation l{.page_name = "Page1", .visual_name = "BarChart", .visual_type = std::nullopt,
                        .scope = "objects", .object_name = "o", .property_name = "p",
                        .expression = *core::ColorExpression::parse(hex("#FFF"))};
  EXPECT_EQ(l.location_str(), "Page1/BarChart/objects");
  l.page_name = "";
  l.visual_name = std::nullopt;
  EXPECT_EQ(l.location_str(), "objects");
  l.visual_name = "ÄÖÜabcdefgh";
  EXPECT_EQ(l.location_str(), "ÄÖÜabcde/objects");
}

TEST(ColorLocations, SelectorClassSetsTheConditionalFlag) {
  struct Case {
    const char* selector;
    std::optional<std::string> label;
    bool cf;
  } cases[] = {
      {R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}]})", "per-point", true},
      {R"({"data": [{"dataViewWildcard": {"matchingOption": 0}}]})", "series", true},
      {R"({"data": [{"dataViewWildcard": {"matchingOption": 2}}]})", "totals", true},
      {R"j({"metadata": "Sum(x)"})j", "metadata:Sum(x)", false},
      {R"({"id": "default"})", "specific:default", false},
      {R"({})", std::nullopt, false},
      {R"(0)", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto found = core::extract_colors_from_objects(store({{"fill", solid(hex("#FFF"))}}, Json::parse(c.selector)),
                                                         "objects");
    ASSERT_EQ(found.size(), 1u) << c.selector;
    EXPECT_EQ(found[0].selector, c.label) << c.selector;
    EXPECT_EQ(found[0].is_conditional_formatting, c.cf) << c.selector;
  }
}

TEST(ColorLocations, BareExpressionsCountByTypeOrPropertyName) {
  const Json named = hex("good");
  Json properties = {
      {"fontSize", {{"expr", hex("#000000")}}},       // hex: any name
      {"fill", {{"expr", named}}},                    // named: colour property only
      {"fontFamily", {{"expr", named}}},
      {"fontColor", {{"expr", measure_expr()}}},      // measure: colour property only
      {"labelDisplayUnits", {{"expr", measure_expr()}}},
      {"nested", {{"color", {{"expr", named}}}, {"inner", {{"expr", hex("#111111")}}}}},
      {"broken", solid(Json{{"Aggregation", Json::object()}})},
  };
  const auto found = core::extract_colors_from_objects(store(properties), "vcObjects");
  EXPECT_EQ(paths(found), (std::vector<std::string>{"dataPoint.fontSize", "dataPoint.fill", "dataPoint.fontColor",
                                                    "dataPoint.nested.inner"}));
  EXPECT_EQ(found[3].property_name, "nested.inner");
  EXPECT_EQ(found[2].expression.type, ColorType::MEASURE);
}

TEST(ColorLocations, NestedContainerAndNonColourSolid) {
  Json properties = {{"fill", {{"color", {{"expr", hex("#ABCDEF")}}}}},
                     // A solid holder that is no colour hides everything below it.
                     {"title", {{"solid", {{"color", {{"expr", hex("text")}}}}}, {"x", {{"expr", hex("#FFF")}}}}}};
  const auto found = core::extract_colors_from_objects(store(properties), "objects");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].property_name, "fill.color");
  EXPECT_EQ(found[0].property_path, "dataPoint.fill.color");
}

TEST(ColorLocations, FillRuleStopsFollowTheirHolder) {
  Json gradient2 = {{"min", {{"color", hex("#FF0000")}, {"value", 0}}},
                    {"max", {{"color", Json{{"ThemeDataColor", {{"ColorId", 2}, {"Percent", 0}}}}}}},
                    {"nullColoringStrategy", {{"strategy", "specificColor"}, {"color", hex("good")}}}};
  Json gradient3 = {{"mid", {{"color", hex("#00FF00")}}}, {"min", Json::object()}};
  Json rule = {{"FillRule", {{"Input", 1}, {"FillRule", {{"linearGradient2", gradient2}, {"linearGradient3", gradient3}}}}}};
  const auto found = core::extract_colors_from_objects(store({{"fill", solid(rule)}}), "objects");
  EXPECT_EQ(paths(found), (std::vector<std::string>{
                              "dataPoint.fill", "dataPoint.fill.linearGradient2.min",
                              "dataPoint.fill.linearGradient2.max", "dataPoint.fill.linearGradient2.nullColor",
                              "dataPoint.fill.linearGradient3.mid"}));
  EXPECT_EQ(found[0].expression.type, ColorType::FILL_RULE);
  EXPECT_FALSE(found[0].is_conditional_formatting);
  for (std::size_t i = 1; i < found.size(); ++i) EXPECT_TRUE(found[i].is_conditional_formatting) << i;
  EXPECT_EQ(found[2].expression.type, ColorType::THEME_DATA_COLOR);
  EXPECT_EQ(found[3].expression.type, ColorType::NAMED_THEME);
  EXPECT_EQ(found[1].property_name, "fill.linearGradient2.min");
}

TEST(ColorLocations, ConditionalCasesAndDefault) {
  Json conditional = {{"Conditional",
                       {{"Cases", Json::array({{{"Condition", 1}, {"Value", hex("#FF0000")}},
                                               {{"Condition", 2}, {"Value", measure_expr()}},
                                               {{"Condition", 3}, {"Value", hex("good")}},
                                               5})},
                        {"Default", hex("#00FF00")}}}};
  const auto found = core::extract_colors_from_objects(store({{"fill", solid(conditional)}}), "objects");
  EXPECT_EQ(paths(found), (std::vector<std::string>{"dataPoint.fill", "dataPoint.fill.case[0]",
                                                    "dataPoint.fill.case[2]", "dataPoint.fill.default"}));
  EXPECT_EQ(found[0].expression.case_count, 4);
  EXPECT_TRUE(found[3].is_conditional_formatting);
}

TEST(ColorLocations, DocumentOrderAcrossObjectsEntriesAndProperties) {
  Json objects = Json::parse(R"({
    "title": [{"properties": {"fontColor": {"solid": {"color": {"expr": {"Literal": {"Value": "'#111111'"}}}}},
                              "background": {"solid": {"color": {"expr": {"Literal": {"Value": "'#222222'"}}}}}}}],
    "dataPoint": [{"properties": {"fill": {"solid": {"color": {"expr": {"Literal": {"Value": "'#333333'"}}}}}}},
                  {"properties": {"fill": {"solid": {"color": {"expr": {"Literal": {"Value": "'#333333'"}}}}}}}]
  })");
  const auto found = core::extract_colors_from_objects(objects, "objects");
  EXPECT_EQ(paths(found), (std::vector<std::string>{"title.fontColor", "title.background", "dataPoint.fill",
                                                    "dataPoint.fill"}));
  EXPECT_EQ(found[3].entry_index, 1);
}
