#include "ravok_object_model/conditional_formatting/_utils.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Field;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_object_model::core::ScopedWarningCapture;
using ravok_object_model::core::ValueError;
namespace u = ravok_object_model::conditional_formatting::_utils;

std::shared_ptr<Visual> visual_with(const std::string& type, const std::string& query_state = "") {
  auto visual = Visual::create("v1", type);
  if (!query_state.empty()) visual->_data()["visual"]["query"] = Json{{"queryState", Json::parse(query_state)}};
  return visual;
}

const char* const kTableBindings = R"j({"Values": {"projections": [
  {"field": {"Column": {"Expression": {"SourceRef": {"Entity": "Sales"}}, "Property": "Region"}},
   "queryRef": "Sales.Region"},
  {"field": {"Aggregation": {"Expression": {"Column": {"Expression": {"SourceRef": {"Entity": "Sales"}},
   "Property": "Amount"}}, "Function": 0}}, "queryRef": "Sum(Sales.Amount)"}]}})j";

const std::string kWildcard = R"({"dataViewWildcard": {"matchingOption": 1}})";

std::string column_selector(const std::string& metadata) {
  return R"({"data": [)" + kWildcard + R"(], "metadata": ")" + metadata + R"("})";
}

TEST(IsColumnScoped, TablesAndMatricesValuesOnly) {
  EXPECT_TRUE(u::is_column_scoped(*visual_with("tableEx"), "values"));
  EXPECT_TRUE(u::is_column_scoped(*visual_with("pivotTable"), "values"));
  EXPECT_FALSE(u::is_column_scoped(*visual_with("tableEx"), "columnHeaders"));
  EXPECT_FALSE(u::is_column_scoped(*visual_with("barChart"), "values"));
  EXPECT_FALSE(u::is_column_scoped(std::nullopt, "values"));
}

struct SelectorCase {
  std::string name;
  std::string visual_type;
  std::string query_state;
  std::string container;
  u::CfSelectorOptions options;
  std::string expected;
  bool warns;
};

TEST(BuildCfSelector, Cases) {
  const std::vector<SelectorCase> cases = {
      {"bound field gives its query ref", "tableEx", kTableBindings, "values",
       {.field = Field("Sales", "Amount")}, column_selector("Sum(Sales.Amount)"), false},
      {"unbound field gives its plain reference", "tableEx", kTableBindings, "values",
       {.field = Field("Sales", "Cost")}, column_selector("Sales.Cost"), false},
      {"field on a visual without bindings", "pivotTable", "", "values", {.field = Field("Sales", "Cost")},
       column_selector("Sales.Cost"), false},
      {"target field wins over field", "tableEx", kTableBindings, "values",
       {.field = Field("Sales", "Cost"), .target_field = "Sales.Region"}, column_selector("Sales.Region"), false},
      {"neither field nor target", "tableEx", kTableBindings, "values", {}, R"({"data": [)" + kWildcard + "]}",
       true},
      {"unnamed target gets the option", "gauge", "", "dataPoint", {.matching_option = 0},
       R"({"data": [{"dataViewWildcard": {"matchingOption": 0}}]})", false},
      {"tabled target keeps its option", "barChart", "", "dataPoint", {.matching_option = 0},
       R"({"data": [)" + kWildcard + "]}", false},
      {"card value never looks up", "cardVisual", "", "value", {.target_field = "Nope.Nope"},
       R"({"id": "default"})", false},
      {"error container with a target", "barChart", R"({"Y": {"projections": [
        {"field": {"Measure": {"Expression": {"SourceRef": {"Entity": "Sales"}}, "Property": "Total"}},
         "queryRef": "Sales.Total"}]}})", "error", {.target_field = "Sales.Total"},
       R"({"metadata": "Sales.Total"})", false},
      {"error container infers the one value field", "barChart", R"({"Category": {"projections": [
        {"queryRef": "Sales.Region"}]}, "Y": {"projections": [{"queryRef": "Sales.Total"}]}})", "error", {},
       R"({"metadata": "Sales.Total"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto visual = visual_with(c.visual_type, c.query_state);
    ScopedWarningCapture capture;
    Json got = u::build_cf_selector(*visual, c.container, c.options);
    EXPECT_EQ(got.dump(), Json::parse(c.expected).dump());
    EXPECT_EQ(capture.messages().empty(), !c.warns);
  }
}

TEST(BuildCfSelector, UnboundTargetFieldFails) {
  // The lookup's own error reaches the caller unchanged.
  auto visual = visual_with("tableEx", kTableBindings);
  try {
    u::build_cf_selector(*visual, "values", {.target_field = "Sales.Cost"});
    ADD_FAILURE() << "expected a ValueError";
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Field 'Sales.Cost' is not bound to this visual in role(s) ", 0), 0U)
        << e.what();
  }
}

TEST(BuildCfSelector, ErrorContainerNeedsOneField) {
  auto none = visual_with("barChart");
  ravok_test::expect_throw_msg<ValueError>(
      [&] { u::build_cf_selector(*none, "error"); },
      "'barChart.error' conditional formatting must name the field it applies to; pass target_field='Table.Field' "
      "(the visual has no value bindings to infer from)");
  auto two = visual_with("barChart", R"({"Y": {"projections": [{"queryRef": "Sales.A"}, {"queryRef": "Sales.B"},
    {"queryRef": "Sales.A"}]}, "y": {"projections": [{"queryRef": "Sales.C"}]}})");
  ravok_test::expect_throw_msg<ValueError>(
      [&] { u::build_cf_selector(*two, "error"); },
      "'barChart.error' conditional formatting must name the field it applies to; pass target_field=one of "
      "Sales.A, Sales.B, Sales.C");
  ravok_test::expect_throw_msg<ValueError>(
      [&] { u::build_cf_selector(*two, "error", {.target_field = "Sales.Z"}); },
      "'Sales.Z' is not bound to this visual; bound fields are Sales.A, Sales.B, Sales.C");
  ravok_test::expect_throw_msg<ValueError>(
      [&] { u::build_cf_selector(*none, "error", {.target_field = "Sales.Z"}); },
      "'Sales.Z' is not bound to this visual; the visual has no value bindings");
}

TEST(CfSelectorMatches, Cases) {
  const Json short_form = Json::parse(R"({"metadata": "Sales.A"})");
  const Json stored = Json::parse(R"({"id": "default", "metadata": "Sales.A"})");
  const Json stored_plain = Json::parse(R"({"metadata": "Sales.A"})");
  const Json with_id = Json::parse(R"({"metadata": "Sales.A", "id": "default"})");
  const Json null_meta = Json::parse(R"({"metadata": null})");
  const Json reordered = Json::parse(R"({"metadata": "Sales.A", "id": "default"})");
  EXPECT_TRUE(u::cf_selector_matches(nullptr, nullptr));
  EXPECT_FALSE(u::cf_selector_matches(&stored, nullptr));
  EXPECT_FALSE(u::cf_selector_matches(nullptr, &short_form));
  EXPECT_TRUE(u::cf_selector_matches(&stored, &short_form));
  EXPECT_TRUE(u::cf_selector_matches(&stored, &reordered));
  EXPECT_FALSE(u::cf_selector_matches(&stored_plain, &with_id));
  EXPECT_FALSE(u::cf_selector_matches(&stored, &null_meta));
  EXPECT_TRUE(u::cf_selector_matches(&null_meta, &null_meta));
  const Json other = Json::parse(R"({"metadata": "sales.a"})");
  EXPECT_FALSE(u::cf_selector_matches(&stored, &other));
  const Json text = "Sales.A";
  EXPECT_FALSE(u::cf_selector_matches(&text, &short_form));
}

TEST(ExtractCfExpr, Cases) {
  auto expr_of = [](const std::string& text) -> std::optional<Json> {
    const Json value = Json::parse(text);
    const Json* found = u::extract_cf_expr(value);
    return found ? std::optional<Json>(*found) : std::nullopt;
  };
  EXPECT_EQ(expr_of(R"({"solid": {"color": {"expr": {"FillRule": {}}}}})"), Json::parse(R"({"FillRule": {}})"));
  EXPECT_EQ(expr_of(R"({"solid": {}, "value": {"expr": 1}, "expr": 2})"), std::nullopt);
  EXPECT_EQ(expr_of(R"({"solid": {"color": {}}, "expr": 2})"), std::nullopt);
  EXPECT_EQ(expr_of(R"({"solid": {"color": "red"}, "expr": 2})"), Json(2));
  EXPECT_EQ(expr_of(R"({"solid": "x", "value": {"expr": {"Measure": {}}}})"), Json::parse(R"({"Measure": {}})"));
  EXPECT_EQ(expr_of(R"({"value": {}, "expr": 2})"), std::nullopt);
  EXPECT_EQ(expr_of(R"({"value": 3, "expr": "text"})"), Json("text"));
  EXPECT_EQ(expr_of(R"("text")"), std::nullopt);
  EXPECT_EQ(expr_of(R"({})"), std::nullopt);
}

}  // namespace
