#include "ravok_object_model/_visual/field_rewriting.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ravok_object_model/visual.hpp"

namespace {

namespace fr = ravok_object_model::_visual::field_rewriting;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_object_model::model::FieldRenaming;

std::shared_ptr<Visual> visual_of(const std::string& data) {
  auto visual = Visual::create("v1", "tableEx");
  visual->_data() = Json::parse(data);
  return visual;
}

std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

std::string column(const std::string& table, const std::string& prop) {
  return R"~({"Column":{"Expression":{"SourceRef":{"Entity":")~" + table + R"~("}},"Property":")~" + prop + R"~("}})~";
}
std::string aggregation(const std::string& table, const std::string& prop) {
  return R"~({"Aggregation":{"Expression":)~" + column(table, prop) + R"~(,"Function":0}})~";
}

// ---- field replacement ------------------------------------------------------------------

TEST(FieldReplacement, ProjectionsRewriteExpressionAndReferences) {
  auto visual = visual_of(R"~({"name":"v1","visual":{"visualType":"tableEx","query":{"queryState":{
    "Values":{"projections":[
      {"field":)~" + column("sales", "AMOUNT") + R"~(,"queryRef":"sales.amount","nativeQueryRef":"Amount"},
      {"field":)~" + aggregation("Sales", "Amount") + R"~(,"queryRef":"Sum(Sales.Amount)","nativeQueryRef":"Sum of Amount"},
      {"field":)~" + column("Sales", "Amount") + R"~(},
      {"field":)~" + column("Sales", "Amount") + R"~(,"queryRef":"Sales.Amount+Sales.Amount"}]},
    "Rows":{"projections":[{"field":)~" + column("Other", "X") + R"~(,"queryRef":"Sales.Amount"},
                           {"queryRef":"sales.amount"}]}}}}})~");
  const auto locations = visual->replace_fields("Sales", "Amount", "Products", "Price");
  EXPECT_EQ(sorted(locations), (std::vector<std::string>{"queryState.Rows", "queryState.Values"}));
  const Json& qs = visual->_data()["visual"]["query"]["queryState"];
  EXPECT_EQ(qs["Values"]["projections"][0].dump(),
            R"~({"field":{"Column":{"Expression":{"SourceRef":{"Entity":"Products"}},"Property":"Price"}},"queryRef":"Products.Price","nativeQueryRef":"Price"})~");
  EXPECT_EQ(qs["Values"]["projections"][1]["queryRef"], "Sum(Products.Price)");
  EXPECT_EQ(qs["Values"]["projections"][1]["nativeQueryRef"], "Sum of Price");
  EXPECT_FALSE(qs["Values"]["projections"][2].contains("queryRef"));
  EXPECT_FALSE(qs["Values"]["projections"][2].contains("nativeQueryRef"));
  EXPECT_EQ(qs["Values"]["projections"][3]["queryRef"], "Sales.Amount+Products.Price");
  EXPECT_EQ(qs["Rows"]["projections"][0].dump(),
            R"~({"field":{"Column":{"Expression":{"SourceRef":{"Entity":"Other"}},"Property":"X"}},"queryRef":"Products.Price","nativeQueryRef":"Price"})~");
  EXPECT_EQ(qs["Rows"]["projections"][1].dump(), R"~({"queryRef":"sales.amount"})~");
  EXPECT_TRUE(visual->dirty_fields().count("field_replacement"));
}

TEST(FieldReplacement, SortsStoresSelectorsAndFilters) {
  auto visual = visual_of(R"~({"name":"v1",
    "visual":{"visualType":"tableEx",
      "query":{"sortDefinition":{"sort":[{"field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales","Schema":"extension"}},"Property":"Amount"}},"direction":"Descending"}]}},
      "objects":{"dataPoint":[{"properties":{"fill":{"solid":{"color":{"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}}}}}},
                               "selector":{"metadata":"Sales.Amount","data":[{"scopeId":{"Comparison":{"Left":)~" + column("Sales", "Amount") + R"~(}}}]}},
                              {"properties":{},"selector":{"metadata":"Sum(Sales.Amount)"}},
                              {"properties":{},"selector":{"metadata":"sales.Amount"}}]},
      "visualContainerObjects":{"title":[{"properties":{"text":{"expr":)~" + column("Sales", "Amount") + R"~(}}}]},
      "filterConfig":{"filters":[{"name":"f2","field":)~" + column("Sales", "Amount") + R"~(}]}},
    "filterConfig":{"filters":[{"name":"f1","field":)~" + column("Sales", "Amount") + R"~(},{"name":"f3","field":)~" + column("Sales", "Qty") + R"~(}]}})~");
  EXPECT_EQ(sorted(visual->replace_fields("Sales", "Amount", "Products", "Price")),
            (std::vector<std::string>{"filterConfig", "objects.dataPoint", "objects.dataPoint.selector",
                                      "sortDefinition", "visual.filterConfig", "visualContainerObjects.title"}));
  const Json& v = visual->_data()["visual"];
  EXPECT_EQ(v["query"]["sortDefinition"]["sort"][0]["field"].dump(),
            R"~({"Measure":{"Expression":{"SourceRef":{"Entity":"Products"}},"Property":"Price"}})~");
  EXPECT_EQ(v["objects"]["dataPoint"][0]["selector"]["metadata"], "Products.Price");
  EXPECT_EQ(v["objects"]["dataPoint"][1]["selector"]["metadata"], "Sum(Sales.Amount)");
  EXPECT_EQ(v["objects"]["dataPoint"][2]["selector"]["metadata"], "sales.Amount");
  EXPECT_EQ(visual->_data()["filterConfig"]["filters"][1]["field"].dump(), column("Sales", "Qty"));
}

TEST(FieldReplacement, EmptyOldFieldMovesTableReferencesAndExtensionMeasures) {
  auto visual = visual_of(R"~({"name":"v1","visual":{"visualType":"tableEx","query":{"queryState":{"Values":{"projections":[
      {"field":)~" + column("Sales", "Amount") + R"~(,"queryRef":"Sales.Amount","nativeQueryRef":"Amount"},
      {"queryRef":"sales.Amount"}]}}},
    "objects":{"x":[{"properties":{},"selector":{"metadata":"Sales.Amount"}}]}}})~");
  EXPECT_EQ(sorted(visual->replace_fields("Sales", "", "Products", "Price")),
            (std::vector<std::string>{"objects.x.selector", "queryState.Values"}));
  const Json& projections = visual->_data()["visual"]["query"]["queryState"]["Values"]["projections"];
  EXPECT_EQ(projections[0].dump(), R"~({"field":)~" + column("Sales", "Amount") +
                                       R"~(,"queryRef":"Products.Amount","nativeQueryRef":"Amount"})~");
  EXPECT_EQ(projections[1].dump(), R"~({"queryRef":"sales.Amount"})~");
  EXPECT_EQ(visual->_data()["visual"]["objects"]["x"][0]["selector"]["metadata"], "Products.Amount");

  auto measure = visual_of(R"~({"visual":{"query":{"queryState":{"Values":{"projections":[
    {"field":{"Measure":{"Expression":{"SourceRef":{"Entity":"S"}},"Property":"M"}},"queryRef":"S.M"}]}}}}})~");
  measure->replace_fields("S", "M", "_Ext", "N", true);
  EXPECT_EQ(measure->_data()["visual"]["query"]["queryState"]["Values"]["projections"][0]["field"].dump(),
            R"~({"Measure":{"Expression":{"SourceRef":{"Entity":"_Ext","Schema":"extension"}},"Property":"N"}})~");

  auto bare = visual_of(R"({"name":"v1"})");
  EXPECT_TRUE(bare->replace_fields("Sales", "Amount", "P", "Q").empty());
  EXPECT_FALSE(bare->is_dirty());
}

// ---- table renaming -------------------------------------------------------------------------

TEST(TableRenaming, RulesForReferences) {
  auto visual = visual_of(R"~({"name":"v1","visual":{"visualType":"tableEx","query":{"queryState":{
    "Values":{"projections":[
      {"field":)~" + aggregation("Sales", "Amount") + R"~(,"queryRef":"Sum(Sales.Amount)","nativeQueryRef":"Sum of Amount"},
      {"field":)~" + column("SALES", "Amount") + R"~(,"queryRef":"sales.Amount"},
      {"field":)~" + column("Sales", "Amount") + R"~(,"queryRef":"Calc"},
      {"field":)~" + column("MySales", "Amount") + R"~(,"queryRef":"x"}]},
    "Rows":{"projections":[{"field":)~" + column("Other", "A") + R"~(,"queryRef":"Sales.Amount"},
                           {"field":)~" + column("Other", "A") + R"~(,"queryRef":"Sum(Sales.Amount)"},
                           {"queryRef":"Sales."}]}}},
    "objects":{"x":[{"properties":{},"selector":{"metadata":"sales.Amount"}},{"selector":{"metadata":"Sum(Sales.Amount)"}},
                    {"selector":{"metadata":7}}]}}})~");
  EXPECT_EQ(sorted(visual->replace_table("Sales", "Products")),
            (std::vector<std::string>{"objects.x.selector", "queryState.Rows", "queryState.Values"}));
  const Json& qs = visual->_data()["visual"]["query"]["queryState"];
  EXPECT_EQ(qs["Values"]["projections"][0]["queryRef"], "Sum(Products.Amount)");
  EXPECT_EQ(qs["Values"]["projections"][0]["nativeQueryRef"], "Sum of Amount");
  EXPECT_EQ(qs["Values"]["projections"][1]["queryRef"], "Products.Amount");
  EXPECT_EQ(qs["Values"]["projections"][1]["field"].dump(), column("Products", "Amount"));
  EXPECT_EQ(qs["Values"]["projections"][2]["queryRef"], "Calc");
  EXPECT_EQ(qs["Values"]["projections"][3]["queryRef"], "x");
  EXPECT_EQ(qs["Rows"]["projections"][0]["queryRef"], "Products.Amount");
  EXPECT_EQ(qs["Rows"]["projections"][1]["queryRef"], "Sum(Sales.Amount)");
  EXPECT_EQ(qs["Rows"]["projections"][2]["queryRef"], "Products.");
  EXPECT_EQ(visual->_data()["visual"]["objects"]["x"][0]["selector"]["metadata"], "Products.Amount");
  EXPECT_EQ(visual->_data()["visual"]["objects"]["x"][1]["selector"]["metadata"], "Sum(Sales.Amount)");
  EXPECT_TRUE(visual->dirty_fields().count("table_replacement"));

  auto inner = visual_of(R"~({"visual":{"query":{"queryState":{"V":{"projections":[
    {"field":)~" + aggregation("Sales", "Amount") + R"~(,"queryRef":"Sum(MySales.Amount)"}]}}}}})~");
  inner->replace_table("Sales", "Products");
  EXPECT_EQ(inner->_data()["visual"]["query"]["queryState"]["V"]["projections"][0]["queryRef"],
            "Sum(MyProducts.Amount)");

  auto same = visual_of(R"~({"visual":{"query":{"sortDefinition":{"sort":[{"field":)~" + column("Sales", "A") +
                        R"~(}]}}}})~");
  EXPECT_EQ(same->replace_table("Sales", "Sales"), (std::vector<std::string>{"sortDefinition"}));
  EXPECT_TRUE(same->is_dirty());
  auto none = visual_of(R"~({"visual":{"query":{"sortDefinition":{"sort":[{"field":)~" + column("Sales", "A") +
                        R"~(}]}}}})~");
  EXPECT_TRUE(none->replace_table("Orders", "X").empty());
  EXPECT_FALSE(none->is_dirty());
}

// ---- display names --------------------------------------------------------------------------

TEST(DisplayNames, ListSetAndClear) {
  auto visual = visual_of(R"~({"name":"v1","visual":{"visualType":"tableEx","query":{"queryState":{
      "Values":{"projections":[{"queryRef":"Sales.Revenue","displayName":""},{"queryRef":"Sales.Cost"},
                               {"field":)~" + column("Sales", "Revenue") + R"~(,"displayName":"R2"}]},
      "Rows":{"projections":[{"queryRef":"SALES.revenue"}]}}},
      "filterConfig":{"filters":[{"name":"f2","field":)~" + column("Sales", "Revenue") + R"~(,"displayName":"F2"}]}},
    "filterConfig":{"filters":[{"name":"f1","field":)~" + column("Sales", "Revenue") + R"~(,"displayName":"F1"},
                               {"field":)~" + column("Sales", "Cost") + R"~(}]}})~");
  const std::vector<FieldRenaming> expected{
      {"v1 (tableEx)", "projection", "Sales.Revenue", "", "Values", ""},
      {"v1 (tableEx)", "projection", "", "R2", "Values", ""},
      {"v1 (tableEx) (visual filter)", "filter", "Sales.Revenue", "F1", "", "f1"},
      {"v1 (tableEx) (visual.filterConfig)", "filter", "Sales.Revenue", "F2", "", "f2"},
  };
  EXPECT_EQ(visual->get_field_renamings(), expected);

  EXPECT_EQ(visual->set_field_display_name_all("Sales.Nothing", "x"), 0);
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_EQ(visual->set_field_display_name_all("sales.REVENUE", "Rev"), 3);
  EXPECT_TRUE(visual->dirty_fields().count("field_display_name"));
  EXPECT_EQ(visual->_data()["visual"]["query"]["queryState"]["Rows"]["projections"][0]["displayName"], "Rev");

  EXPECT_EQ(visual->clear_field_display_names(std::string("sales.revenue")), 3);
  EXPECT_EQ(visual->get_field_renamings().size(), 2u);
  EXPECT_EQ(visual->clear_field_display_names(), 2);
  EXPECT_TRUE(visual->get_field_renamings().empty());

  auto bare = visual_of(R"({"name":"v1"})");
  EXPECT_TRUE(bare->get_field_renamings().empty());
  EXPECT_EQ(bare->clear_field_display_names(), 0);
  EXPECT_EQ(bare->set_field_display_name_all("A.B", "x"), 0);
  EXPECT_FALSE(bare->is_dirty());
}

}  // namespace
