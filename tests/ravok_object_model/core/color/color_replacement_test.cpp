#include "ravok_object_model/core/color/color_replacement.hpp"

#include <gtest/gtest.h>

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

Json hex(const std::string& value) { return Json{{"Literal", {{"Value", "'" + value + "'"}}}}; }
Json solid(const Json& expr) { return Json{{"solid", {{"color", {{"expr", expr}}}}}}; }
Json store(const Json& properties) { return Json{{"dataPoint", Json::array({Json{{"properties", properties}}})}}; }

std::vector<std::string> paths(const std::vector<core::ColorLocation>& locations) {
  std::vector<std::string> out;
  for (const auto& l : locations) out.push_back(l.property_path);
  return out;
}

// Runs the replacement dry and for real on copies of `objects`; both must
// report the same, and the dry run must leave its copy alone.
std::vector<core::ColorLocation> replace(Json& objects, const std::string& old_hex, const std::string& new_hex) {
  Json dry = objects;
  const auto planned = core::replace_hex_in_objects(dry, old_hex, new_hex, "objects", {.dry_run = true});
  EXPECT_EQ(dry, objects);
  const auto done = core::replace_hex_in_objects(objects, old_hex, new_hex, "objects");
  EXPECT_EQ(planned, done);
  return done;
}

Json measure_expr() {
  return Json{{"Measure", {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}}, {"Property", "Color"}}}};
}

}  // namespace

TEST(ColorReplacement, HexLiteralExpr) {
  EXPECT_EQ(core::_hex_literal_expr("#118DFF").dump(), R"({"Literal":{"Value":"'#118DFF'"}})");
  EXPECT_EQ(core::_hex_literal_expr("'#abc'").dump(), R"({"Literal":{"Value":"'#abc'"}})");
}

TEST(ColorReplacement, NothingMatchedLeavesTheStore) {
  Json objects = store({{"fill", solid(hex("#00FF00"))}});
  const Json before = objects;
  EXPECT_TRUE(replace(objects, "#FF0000", "#000000").empty());
  EXPECT_EQ(objects, before);
}

TEST(ColorReplacement, SolidHolderKeepsTheColourAsFound) {
  Json objects = store({{"fill", solid(hex("#118dff"))}, {"show", {{"expr", hex("#118DFF80")}}}});
  const auto done = replace(objects, "#118DFF", "#FF0000");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].expression.hex, "#118dff");
  EXPECT_EQ(done[0].property_path, "dataPoint.fill");
  EXPECT_EQ(objects, store({{"fill", solid(hex("#FF0000"))}, {"show", {{"expr", hex("#118DFF80")}}}}));
}

TEST(ColorReplacement, ShortFormsMatchAndAlphaDoesNot) {
  Json objects = store({{"fill", solid(hex("#F00"))}, {"fontColor", solid(hex("#FF000080"))}});
  EXPECT_EQ(paths(replace(objects, "#FF0000", "#000000")), (std::vector<std::string>{"dataPoint.fill"}));
  EXPECT_EQ(objects, store({{"fill", solid(hex("#000000"))}, {"fontColor", solid(hex("#FF000080"))}}));
}

TEST(ColorReplacement, GradientStopOnlyTheLeafChanges) {
  const Json rule = Json::parse(R"({"FillRule": {
      "Input": {"Measure": {"Property": "Amount"}},
      "FillRule": {"linearGradient2": {
        "min": {"color": {"Literal": {"Value": "'#FF0000'"}}, "value": {"Literal": {"Value": "0D"}}},
        "max": {"color": {"Literal": {"Value": "'#00FF00'"}}},
        "nullColoringStrategy": {"strategy": {"Literal": {"Value": "'specificColor'"}},
                                 "color": {"Literal": {"Value": "'#ff0000'"}}}}}}})");
  Json objects = store({{"fill", solid(rule)}});
  const auto done = replace(objects, "#FF0000", "#123456");
  EXPECT_EQ(paths(done), (std::vector<std::string>{"dataPoint.fill.linearGradient2.min",
                                                   "dataPoint.fill.linearGradient2.nullColor"}));
  Json expected_rule = rule;
  expected_rule["FillRule"]["FillRule"]["linearGradient2"]["min"]["color"] = hex("#123456");
  expected_rule["FillRule"]["FillRule"]["linearGradient2"]["nullColoringStrategy"]["color"] = hex("#123456");
  const Json expected = store({{"fill", solid(expected_rule)}});
  EXPECT_EQ(objects.dump(), expected.dump());  // member order included
}

TEST(ColorReplacement, ConditionalCasesAndDefault) {
  const Json conditional = Json::parse(R"({"Conditional": {"Cases": [
      {"Condition": {"c": 0}, "Value": {"Literal": {"Value": "'#FF0000'"}}},
      {"Condition": {"c": 1}, "Value": {"Literal": {"Value": "'#00FF00'"}}},
      {"Condition": {"c": 2}, "Value": {"Literal": {"Value": "'#FF0000'"}}}],
      "Default": {"Literal": {"Value": "'#f00'"}}}})");
  Json objects = store({{"fill", solid(conditional)}});
  EXPECT_EQ(paths(replace(objects, "#FF0000", "#0000FF")),
            (std::vector<std::string>{"dataPoint.fill.case[0]", "dataPoint.fill.case[2]", "dataPoint.fill.default"}));
  Json expected = conditional;
  expected["Conditional"]["Cases"][0]["Value"] = hex("#0000FF");
  expected["Conditional"]["Cases"][2]["Value"] = hex("#0000FF");
  expected["Conditional"]["Default"] = hex("#0000FF");
  EXPECT_EQ(objects.dump(), store({{"fill", solid(expected)}}).dump());
}

TEST(ColorReplacement, OtherColourFormsAreNeverMatched) {
  Json objects = store({{"fill", solid(Json{{"ThemeDataColor", {{"ColorId", 2}, {"Percent", 0}}}})},
                        {"fontColor", solid(hex("good"))},
                        {"backColor", solid(measure_expr())}});
  const Json before = objects;
  EXPECT_TRUE(replace(objects, "#118DFF", "#000000").empty());
  EXPECT_TRUE(replace(objects, "good", "#000000").empty());
  EXPECT_EQ(objects, before);
}

TEST(ColorReplacement, NestedContainerAndUnreachableParts) {
  // A fill rule held one member below the property is listed but its stops
  // cannot be reached by their paths, so they are left out.
  const Json rule = Json::parse(R"({"FillRule": {"FillRule": {"linearGradient2": {
      "min": {"color": {"Literal": {"Value": "'#FF0000'"}}}}}}})");
  Json objects = store({{"fill", {{"color", {{"expr", hex("#FF0000")}}}}},
                        {"deep", {{"inner", {{"expr", rule}}}}}});
  const auto done = replace(objects, "#FF0000", "#000000");
  EXPECT_EQ(paths(done), (std::vector<std::string>{"dataPoint.fill.color"}));
  EXPECT_EQ(objects, store({{"fill", {{"color", {{"expr", hex("#000000")}}}}}, {"deep", {{"inner", {{"expr", rule}}}}}}));
}

TEST(ColorReplacement, SetColorNodeAtRefusesPathsThatDoNotFit) {
  const Json conditional = Json::parse(R"({"Conditional": {"Cases": [{"Value": {"Literal": {"Value": "'#FF0000'"}}}]}})");
  const Json objects = store({{"fill", solid(conditional)}});
  const core::ColorExpression any = *core::ColorExpression::parse(hex("#FFF"));
  auto at = [&](const std::string& path, std::int64_t index = 0) {
    return core::ColorLocation{.page_name = {}, .visual_name = {}, .visual_type = {}, .scope = "objects",
                               .object_name = "", .property_name = "", .expression = any,
                               .property_path = path, .entry_index = index};
  };
  for (const auto& location : {at("foreground"), at("dataPoint.fill.case[x]"), at("dataPoint.fill.case[1]"),
                               at("dataPoint.fill.default"), at("dataPoint.fill", 1), at("dataPoint.fill", -1),
                               at("dataPoint.missing"), at("other.fill"), at("dataPoint.fill.linearGradient2.min"),
                               at("dataPoint.fill.linearGradient2")}) {
    Json copy = objects;
    EXPECT_FALSE(core::set_color_node_at(copy, location, hex("#000000"))) << location.property_path;
    EXPECT_EQ(copy, objects) << location.property_path;
  }
  Json copy = objects;
  EXPECT_TRUE(core::set_color_node_at(copy, at("dataPoint.fill.case[0]"), hex("#000000")));
  EXPECT_EQ(copy.at("dataPoint")[0]["properties"]["fill"]["solid"]["color"]["expr"]["Conditional"]["Cases"][0]["Value"],
            hex("#000000"));
}

TEST(ColorReplacement, SetColorHolderShapes) {
  const Json expr = hex("#000000");
  Json empty_color = {{"solid", {{"color", Json::object()}}}, {"x", 1}};
  EXPECT_TRUE(core::_set_color_holder(empty_color, expr));
  EXPECT_EQ(empty_color.dump(), R"({"solid":{"color":{"expr":{"Literal":{"Value":"'#000000'"}}}},"x":1})");
  Json color = {{"color", {{"expr", 1}, {"y", 2}}}};
  EXPECT_TRUE(core::_set_color_holder(color, expr));
  EXPECT_EQ(color.dump(), R"({"color":{"expr":{"Literal":{"Value":"'#000000'"}},"y":2}})");
  Json bare = {{"a", 1}, {"expr", 1}};
  EXPECT_TRUE(core::_set_color_holder(bare, expr));
  EXPECT_EQ(bare.dump(), R"({"a":1,"expr":{"Literal":{"Value":"'#000000'"}}})");
  for (Json no : {Json::object(), Json{{"color", Json::object()}}, Json(3), Json::array()}) {
    EXPECT_FALSE(core::_set_color_holder(no, expr)) << no.dump();
  }
}

TEST(ColorReplacement, ReplaceColorInExpr) {
  Json entries = Json::array({Json{{"properties",
                                    {{"fill", solid(hex("#FFFFFF"))},
                                     {"fontColor", {{"expr", hex("#FFFFFF")}}},
                                     {"border", {{"solid", {{"color", Json::object()}}}}}}}}});
  const Json expr = Json{{"ThemeDataColor", {{"ColorId", 3}, {"Percent", 0}}}};
  EXPECT_TRUE(core::replace_color_in_expr(entries, 0, "fill", expr));
  EXPECT_TRUE(core::replace_color_in_expr(entries, 0, "fontColor", expr));
  const Json before = entries;
  EXPECT_FALSE(core::replace_color_in_expr(entries, 1, "fill", expr));
  EXPECT_FALSE(core::replace_color_in_expr(entries, -1, "fill", expr));
  EXPECT_FALSE(core::replace_color_in_expr(entries, 0, "missing", expr));
  EXPECT_FALSE(core::replace_color_in_expr(entries, 0, "border", expr));
  EXPECT_EQ(entries, before);
  EXPECT_EQ(entries[0]["properties"]["fill"], solid(expr));
  EXPECT_EQ(entries[0]["properties"]["fontColor"], Json({{"expr", expr}}));
}
