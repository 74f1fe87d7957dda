#include "ravok_object_model/model/catalog.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using model::FieldInfo;
using model::Table;

namespace {

FieldInfo hierarchy(std::optional<std::vector<std::string>> levels, std::optional<std::string> level = {}) {
  FieldInfo info{.name = "Calendar", .table = "Date", .field_type = "Hierarchy"};
  info.levels = std::move(levels);
  info.level = std::move(level);
  return info;
}

}  // namespace

TEST(FieldInfo, ColumnProjectionAndActiveFlag) {
  FieldInfo column{.name = "Revenue", .table = "Sales", .field_type = "Column"};
  Json expected = Json::parse(R"({"field": {"Column": {"Expression": {"SourceRef": {"Entity": "Sales"}},
      "Property": "Revenue"}}, "queryRef": "Sales.Revenue", "nativeQueryRef": "Revenue"})");
  EXPECT_EQ(column.to_projection().dump(), expected.dump());
  EXPECT_EQ(column.to_projection(false)["active"], false);
  EXPECT_EQ(column.to_projection(true)["active"], true);
  EXPECT_EQ(column.qualified_name(), "Sales.Revenue");
  EXPECT_EQ(column.full_name(), "Sales.Revenue");
  EXPECT_EQ(column.entity(), "Sales");
  EXPECT_EQ(column.property_name(), "Revenue");
}

TEST(FieldInfo, ExtensionMeasureCarriesTheExtensionSchema) {
  FieldInfo measure{.name = "Margin", .table = "Sales", .field_type = "Measure", .is_extension = true};
  EXPECT_EQ(measure.to_expression().dump(),
            R"({"Measure":{"Expression":{"SourceRef":{"Entity":"Sales","Schema":"extension"}},"Property":"Margin"}})");
}

TEST(FieldInfo, HierarchyLevelProjection) {
  FieldInfo year = hierarchy(std::vector<std::string>{"Year"}, "Year");
  Json projection = year.to_projection();
  EXPECT_EQ(projection["queryRef"], "Date.Calendar.Year");
  EXPECT_EQ(projection["nativeQueryRef"], "Calendar Year");
  EXPECT_EQ(projection["field"].dump(),
            R"({"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Date"}},)"
            R"("Hierarchy":"Calendar"}},"Level":"Year"}})");
}

TEST(FieldInfo, WholeHierarchyCannotBeProjected) {
  FieldInfo whole = hierarchy(std::vector<std::string>{"Year"});
  const std::string message =
      "Cannot build a single expression for whole hierarchy 'Date.Calendar'; bind each level instead (see "
      "hierarchy_level_field_infos()).";
  ravok_test::expect_throw_msg<core::ValueError>([&] { (void)whole.to_expression(); }, message);
  ravok_test::expect_throw_msg<core::ValueError>([&] { (void)whole.to_projection(); }, message);
}

TEST(FieldInfo, HierarchyLevelRecords) {
  EXPECT_TRUE((FieldInfo{.name = "A", .table = "T", .field_type = "Column"}).hierarchy_level_field_infos().empty());
  EXPECT_TRUE(hierarchy(std::nullopt).hierarchy_level_field_infos().empty());
  EXPECT_TRUE(hierarchy(std::vector<std::string>{}).hierarchy_level_field_infos().empty());

  FieldInfo whole = hierarchy(std::vector<std::string>{"Year", "Quarter", "Month"});
  whole.description = "calendar";
  auto levels = whole.hierarchy_level_field_infos();
  ASSERT_EQ(levels.size(), 3U);
  EXPECT_EQ(levels[0].level, "Year");
  EXPECT_EQ(levels[2].level, "Month");
  EXPECT_EQ(levels[1].levels, whole.levels);
  EXPECT_FALSE(levels[1].description);
  levels[0].levels->push_back("Day");
  EXPECT_EQ(levels[1].levels->size(), 3U);
}

TEST(FieldInfo, DictLeavesOutEmptyAndFalseValues) {
  FieldInfo column{.name = "Region", .table = "Sales", .field_type = "Column", .data_type = ""};
  EXPECT_EQ(column.to_dict().dump(),
            R"({"name":"Region","table":"Sales","field_type":"Column","qualified_name":"Sales.Region"})");
  FieldInfo measure{.name = "M", .table = "S", .field_type = "Measure", .format_string = "0", .expression = "1",
                    .is_extension = true};
  EXPECT_EQ(measure.to_dict().dump(),
            R"({"name":"M","table":"S","field_type":"Measure","qualified_name":"S.M","format_string":"0",)"
            R"("expression":"1","is_extension":true})");
}

TEST(FieldInfo, DeprecatedPropertyWarnsOnEveryReadAndUnknownAttributesFail) {
  FieldInfo column{.name = "Region", .table = "Sales", .field_type = "Column"};
  core::ScopedWarningCapture capture;
  EXPECT_EQ(column.property(), "Region");
  EXPECT_EQ(column.get_attribute("property"), "Region");
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_EQ(messages[0], "FieldInfo.property is deprecated, use FieldInfo.property_name instead");
  EXPECT_EQ(capture.records()[0].file, __FILE__);
  EXPECT_EQ(column.get_attribute("qualified_name"), "Sales.Region");
  EXPECT_EQ(column.get_attribute("data_type"), nullptr);
  ravok_test::expect_throw_msg<core::AttributeError>([&] { (void)column.get_attribute("colour"); }, "'FieldInfo' object has no attribute 'colour'");
}

TEST(FieldInfo, TextFormShowsEveryField) {
  FieldInfo column{.name = "Region", .table = "Sales", .field_type = "Column"};
  EXPECT_EQ(column.to_string(),
            "FieldInfo(name='Region', table='Sales', field_type='Column', data_type=None, format_string=None, "
            "expression=None, description=None, is_extension=False, data_category=None, sort_by_column=None, "
            "levels=None, level=None)");
}

TEST(Table, LookupsSizesAndTextForm) {
  Table sales("Sales");
  sales.add_column("Amount", "decimal");
  sales.add_column("Region");
  sales.add_measure("Amount", "#,##0", false, {.expression = "SUM(Sales[Amount])"});
  sales.add_hierarchy("Geo", std::vector<std::string>{"Region"});
  EXPECT_EQ(sales.get("Amount")->field_type, "Column");
  EXPECT_EQ(sales.get("amount"), nullptr);
  EXPECT_TRUE(sales.contains("Geo"));
  EXPECT_EQ(sales.size(), 4U);
  EXPECT_EQ(sales.fields().size(), 4U);
  EXPECT_EQ(sales.measures()[0].expression, "SUM(Sales[Amount])");
  EXPECT_EQ(sales.to_string(), "Table('Sales', columns=2, measures=1)");
  EXPECT_EQ(sales.column_names(), (std::vector<std::string>{"Amount", "Region"}));
}

TEST(Table, AddingANameAgainReplacesInPlace) {
  Table sales("Sales");
  sales.add_column("A", "string");
  sales.add_column("B");
  sales.add_column("A", "int64");
  EXPECT_EQ(sales.column_names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(sales.columns()[0].data_type, "int64");
}

TEST(ModelLoadStatus, ValueTexts) {
  EXPECT_EQ(model::value(model::ModelLoadStatus::NOT_LOADED), "not_loaded");
  EXPECT_EQ(model::value(model::ModelLoadStatus::LOAD_FAILED), "load_failed");
}
