#include "ravok_object_model/core/catalog/data_roles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ravok_object_model/core/catalog/custom_visual_roles.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"
#include "tests/ravok_object_model/core/catalog/role_test_support.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_test::keys;
using ravok_test::TempDir;
using ravok_test::write_json;

namespace {

// A report folder holding one custom visual package ("ratingStars") and one
// visual of a type that no package covers ("pulseChart").
class DataRolesWithReport : public ::testing::Test {
protected:
  void SetUp() override {
    core::clear_custom_visual_roles_cache();
    write_json(report_ / "StaticResources" / "RegisteredResources" / "ratingStars.json",
               Json::parse(R"({"dataRoles": [
                 {"name": "category", "kind": "Grouping", "requiredTypes": [{"text": true}]},
                 {"name": "score", "kind": "Measure", "allowMultiple": true}]})"));
    write_json(report_ / "definition" / "pages" / "p" / "visuals" / "v" / "visual.json",
               Json::parse(R"({"visual": {"visualType": "pulseChart", "query": {"queryState":
                 {"Values": {"projections": [{"field": {"Measure": {"Property": "M"}}}]}}}}})"));
  }
  void TearDown() override { core::clear_custom_visual_roles_cache(); }

  TempDir temp_;
  fs::path report_ = temp_ / "R.Report";
};

TEST(DataRoleTable, HoldsEveryTypeInOrderWithItsRoles) {
  const Json& table = core::VISUAL_DATA_ROLES;
  EXPECT_EQ(&table, &core::visual_data_roles());
  ASSERT_EQ(table.size(), 52u);
  EXPECT_EQ(keys(table).front(), "kpi");
  EXPECT_EQ(keys(table).back(), "keyDriversVisual");

  std::vector<std::string> empty;
  for (const auto& [type, roles] : table.items())
    if (roles.empty()) empty.push_back(type);
  EXPECT_EQ(empty, (std::vector<std::string>{"actionButton", "bookmarkNavigator", "pageNavigator", "image", "textbox",
                                             "shape", "groupVisual", "qnaVisual", "aiNarratives", "textSlicer",
                                             "scorecard"}));

  const std::vector<std::tuple<std::string, std::vector<std::string>>> orders = {
      {"kpi", {"Indicator", "TrendLine", "Goal"}},
      {"clusteredBarChart", {"Category", "Y", "Series", "Rows", "Tooltips"}},
      {"stackedColumnChart", {"Category", "Y", "Series"}},
      {"scatterChart", {"Category", "X", "Y", "Size", "Series", "Play", "Tooltips"}},
      {"azureMap", {"Category", "X", "Y", "Size", "Series", "PathID", "PointOrder", "Tooltips"}},
      {"advancedSlicerVisual", {"Label", "Tooltips", "Values"}},
      {"rdlVisual", {"parameterValues"}},
      {"keyDriversVisual", {"Details", "ExplainBy", "Target"}},
  };
  for (const auto& [type, roles] : orders) EXPECT_EQ(keys(table.at(type)), roles) << type;

  EXPECT_EQ(table.at("clusteredBarChart").at("Category").dump(),
            R"({"required":true,"multiple":false,"types":["Column"],"render_optional_when_bound":["Y"]})");
  EXPECT_EQ(table.at("kpi").at("TrendLine").dump(),
            R"({"required":false,"multiple":false,"types":["Column"],"render_required":true})");
  EXPECT_EQ(table.at("gauge").at("Tooltips").dump(), R"({"required":false,"multiple":true,"types":["Column","Measure"]})");

  int with_waiver = 0, render_required = 0;
  for (const auto& [type, roles] : table.items()) {
    for (const auto& [name, record] : roles.items()) {
      with_waiver += record.contains("render_optional_when_bound");
      render_required += record.contains("render_required");
    }
  }
  EXPECT_EQ(with_waiver, 8);
  EXPECT_EQ(render_required, 1);
  EXPECT_EQ(core::APRIL_2026_ROLE_AUDIT_SOURCE,
            "Power BI visual capabilities dataRoles[].name contract; audited against bundled visual schemas and the "
            "visual type registry in April 2026.");
}

TEST(DataRoleTable, ValidatesRolesWithExactMessages) {
  const std::vector<std::tuple<std::string, std::string, bool, std::string>> cases = {
      {"lineChart", "category", true, "Category"},
      {"gauge", "targetvalue", true, "TargetValue"},
      {"card", "VALUES", true, "Values"},
      {"clusteredBarChart", "Legend", false,
       "Role 'Legend' not valid for clusteredBarChart. Available: Category, Y, Series, Rows, Tooltips"},
      {"pieChart", "SmallMultiples", false, "Role 'SmallMultiples' not valid for pieChart. Available: Category, Y, Series, Tooltips"},
      {"stackedBarChart", "Rows", false, "Role 'Rows' not valid for stackedBarChart. Available: Category, Y, Series"},
      {"card", " Values ", false, "Role ' Values ' not valid for card. Available: Values"},
      {"textbox", "Values", false, "Visual 'textbox' does not accept data roles"},
      {"LineChart", "Category", false, "Data roles for 'LineChart' not found (for custom visuals, provide report_path)"},
      {"", "Category", false, "Data roles for '' not found (for custom visuals, provide report_path)"},
  };
  for (const auto& [type, role, valid, text] : cases) {
    EXPECT_EQ(core::validate_role(type, role), std::make_pair(valid, text)) << type << " / " << role;
  }
}

TEST(DataRoleTable, NormalizesOnlyAgainstTheTable) {
  EXPECT_EQ(core::normalize_role_name("values"), "values");
  EXPECT_EQ(core::normalize_role_name("values", ""), "values");
  EXPECT_EQ(core::normalize_role_name("values", "card"), "Values");
  EXPECT_EQ(core::normalize_role_name("values", "Card"), "values");
  EXPECT_EQ(core::normalize_role_name("values", "myCustomVisual"), "values");
  EXPECT_EQ(core::normalize_role_name(" Values ", "card"), " Values ");
  EXPECT_EQ(core::normalize_role_name("legend", "barChart"), "legend");
}

TEST(DataRoleTable, ListsRequiredRolesAndDeclaredContracts) {
  const std::vector<std::tuple<std::string, std::vector<std::string>>> cases = {
      {"scatterChart", {"X", "Y"}},
      {"kpi", {"Indicator"}},
      {"lineClusteredColumnComboChart", {"Category"}},
      {"clusteredBarChart", {"Category", "Y"}},
      {"keyDriversVisual", {"ExplainBy", "Target"}},
      {"image", {}},
      {"notAType", {}},
  };
  for (const auto& [type, required] : cases) EXPECT_EQ(core::get_required_roles_for_type(type), required) << type;

  EXPECT_TRUE(core::has_declared_role_contract("image"));
  EXPECT_TRUE(core::get_data_roles("image")->empty());
  EXPECT_TRUE(core::has_declared_role_contract("card"));
  EXPECT_FALSE(core::has_declared_role_contract("Card"));
  EXPECT_TRUE(core::get_data_roles("Card")->empty());
  EXPECT_EQ(core::get_data_roles("card").get(), &core::VISUAL_DATA_ROLES.at("card"));
}

TEST(DataRoleTable, FindsRoleDefinitionsIgnoringCase) {
  const core::RoleMapRef pie_y = core::get_role_definition("pieChart", "y");
  ASSERT_NE(pie_y, nullptr);
  EXPECT_EQ(pie_y->dump(), R"({"required":true,"multiple":false,"types":["Measure"]})");
  EXPECT_EQ(pie_y.get(), &core::VISUAL_DATA_ROLES.at("pieChart").at("Y"));
  EXPECT_EQ(core::get_role_definition("pieChart", "Legend"), nullptr);
  EXPECT_EQ(core::get_role_definition("textbox", "Values"), nullptr);
}

TEST(DataRoleTable, ChecksFieldTypesWithExactMessages) {
  const std::vector<std::tuple<std::string, std::string, std::string, bool, std::string>> cases = {
      {"pivotTable", "rows", "Hierarchy", true, "OK"},
      {"pivotTable", "Rows", "Column", true, "OK"},
      {"card", "Values", "Measure", true, "OK"},
      {"pivotTable", "Values", "Column", false, "Role 'Values' accepts ['Measure'], not 'Column'"},
      {"gauge", "Y", "Hierarchy", false, "Role 'Y' accepts ['Measure'], not 'Hierarchy'"},
      {"card", "Values", "measure", false, "Role 'Values' accepts ['Column', 'Measure'], not 'measure'"},
      {"card", "Legend", "Column", false, "Role 'Legend' not found for card"},
      {"textbox", "Values", "Column", false, "Role 'Values' not found for textbox"},
  };
  for (const auto& [type, role, field, ok, text] : cases) {
    EXPECT_EQ(core::check_field_type_compatible(type, role, field), std::make_pair(ok, text))
        << type << " / " << role << " / " << field;
  }
}

TEST(DataRoleTable, RenderRoleChecks) {
  const Json& category = core::VISUAL_DATA_ROLES.at("clusteredBarChart").at("Category");
  const std::vector<std::tuple<std::string, bool>> cases = {
      {R"({"Y": {"projections": [{"field": {}}]}})", false},
      {R"({"Y": {"projections": []}})", true},
      {R"({"Y": {"projections": null}})", true},
      {R"({"Y": {}})", true},
      {R"({"Y": [1]})", true},
      {R"({"Category": {"projections": []}})", false},
      {R"({"Category": null})", false},
      {R"({})", true},
  };
  for (const auto& [state, missing] : cases)
    EXPECT_EQ(core::is_render_role_missing("Category", category, Json::parse(state)), missing) << state;

  const Json& trend = core::VISUAL_DATA_ROLES.at("kpi").at("TrendLine");
  EXPECT_TRUE(core::is_render_role_missing("TrendLine", trend, Json::object()));
  EXPECT_TRUE(core::is_render_role_missing("TrendLine", trend, Json::parse(R"({"Y": {"projections": [1]}})")));
}

TEST_F(DataRolesWithReport, CustomVisualsAnswerOnlyWithAReportFolder) {
  EXPECT_TRUE(core::get_data_roles("ratingStars")->empty());
  EXPECT_FALSE(core::has_declared_role_contract("ratingStars"));
  EXPECT_EQ(keys(*core::get_data_roles("ratingStars", report_)), (std::vector<std::string>{"Category", "Score"}));
  EXPECT_TRUE(core::has_declared_role_contract("ratingStars", report_));
  EXPECT_TRUE(core::has_declared_role_contract("pulseChart", report_));
  EXPECT_FALSE(core::has_declared_role_contract("otherVisual", report_));
  EXPECT_EQ(core::get_required_roles_for_type("ratingStars", report_), (std::vector<std::string>{"Category"}));

  EXPECT_EQ(core::validate_role("ratingStars", "score", report_), std::make_pair(true, std::string("Score")));
  EXPECT_EQ(core::validate_role("ratingStars", "Size", report_),
            std::make_pair(false, std::string("Role 'Size' not valid for ratingStars. Available: Category, Score")));
  EXPECT_EQ(core::validate_role("otherVisual", "Values", report_),
            std::make_pair(false, std::string("Data roles for 'otherVisual' not found")));
  EXPECT_EQ(core::validate_role("textbox", "Values", report_),
            std::make_pair(false, std::string("Visual 'textbox' does not accept data roles")));
  EXPECT_EQ(core::normalize_role_name("score", "ratingStars"), "score");

  EXPECT_EQ(core::check_field_type_compatible("ratingStars", "category", "Hierarchy", report_),
            std::make_pair(true, std::string("OK")));
  EXPECT_EQ(core::check_field_type_compatible("pulseChart", "values", "Column", report_),
            std::make_pair(false, std::string("Role 'values' accepts ['Measure'], not 'Column'")));
}

TEST_F(DataRolesWithReport, TableTypesNeverReadTheReport) {
  EXPECT_EQ(core::validate_role("textbox", "Values", report_).second, "Visual 'textbox' does not accept data roles");
  EXPECT_EQ(core::validate_role("lineChart", "y", report_).second, "Y");
  EXPECT_TRUE(core::has_declared_role_contract("image", report_));
  // Had the report been read, its table would be cached without this package.
  write_json(report_ / "StaticResources" / "RegisteredResources" / "late.json",
             Json::parse(R"({"dataRoles": [{"name": "x"}]})"));
  EXPECT_EQ(keys(*core::get_data_roles("late", report_)), (std::vector<std::string>{"X"}));
}

TEST_F(DataRolesWithReport, TheTableWinsOverTheReport) {
  // A built-in type seen among the report's visuals keeps its table entry.
  write_json(report_ / "definition" / "pages" / "p" / "visuals" / "w" / "visual.json",
             Json::parse(R"({"visual": {"visualType": "textbox", "query": {"queryState": {"Values": {}}}}})"));
  EXPECT_EQ(core::get_data_roles("textbox", report_).get(), &core::VISUAL_DATA_ROLES.at("textbox"));
  EXPECT_TRUE(core::get_data_roles("textbox", report_)->empty());
}

TEST(DataRoleRecords, InferredRolesWithoutFieldsTakeEitherKind) {
  core::clear_custom_visual_roles_cache();
  TempDir temp;
  const fs::path report = temp / "X.Report";
  write_json(report / "definition" / "pages" / "p" / "visuals" / "v" / "visual.json",
             Json::parse(R"({"visual": {"visualType": "untyped", "query": {"queryState": {"Any": {"projections": []}}}}})"));
  for (const char* field : {"Column", "Measure", "Hierarchy"})
    EXPECT_EQ(core::check_field_type_compatible("untyped", "Any", field, report), std::make_pair(true, std::string("OK")))
        << field;
  EXPECT_EQ(core::check_field_type_compatible("untyped", "Any", "Table", report),
            std::make_pair(false, std::string("Role 'Any' accepts ['Column', 'Measure'], not 'Table'")));
  core::clear_custom_visual_roles_cache();
}

}  // namespace
