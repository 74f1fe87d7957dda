#include "ravok_object_model/_visual/query_state.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/_visual/binding_store.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace qs = ravok_object_model::_visual::query_state;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_object_model::VisualSort;

std::shared_ptr<Visual> visual_with_query(const std::string& type, const std::string& query) {
  auto visual = Visual::create("v1", type);
  visual->_data()["visual"]["query"] = Json::parse(query);
  return visual;
}

std::string query_text(const Visual& visual) { return visual._data()["visual"]["query"].dump(); }

// ---- sorts -----------------------------------------------------------------------------

TEST(VisualSorts, ListReadsEveryFieldForm) {
  auto visual = visual_with_query("tableEx", R"~({"sortDefinition":{"sort":[
    {"field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}},"direction":"Descending"},
    {"field":{"Measure":{"Expression":{"SourceRef":{"Entity":"","Source":"s"}},"Property":"Total"}}},
    {"field":{"Column":{"Expression":{"SourceRef":{"Entity":3}},"Property":{"x":1}}, "Measure":{}}},
    {"field":{"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Date"}},"Hierarchy":"Cal"}},"Level":"Year"}}},
    {"field":{"Aggregation":{"Function":0,"Expression":{"Column":{"Property":"Straße","Expression":{}}}}}},
    {"direction":"Ascending"}, "skipped"],"isDefaultSort":true}})~");
  using S = VisualSort;
  const std::vector<S> expected{
      S{"Descending", "Column", "Sales", "Revenue", std::nullopt},
      S{"Ascending", "Measure", "s", "Total", std::nullopt},
      S{"Ascending", "Column", std::nullopt, std::nullopt, std::nullopt},
      S{"Ascending", "HierarchyLevel", "Date", "Year", std::nullopt},
      S{"Ascending", "Unknown", std::nullopt, std::nullopt,
        R"~({"Aggregation": {"Expression": {"Column": {"Expression": {}, "Property": "Stra\u00dfe"}}, "Function": 0}})~"},
      S{"Ascending", "Unknown", std::nullopt, std::nullopt, "{}"},
  };
  EXPECT_EQ(qs::list_sorts(*visual), expected);
  EXPECT_TRUE(qs::list_sorts(*Visual::create("v1", "tableEx")).empty());
  EXPECT_TRUE(qs::list_sorts(*visual_with_query("tableEx", R"({"sortDefinition":{"sort":{}}})")).empty());
  EXPECT_TRUE(qs::list_sorts(*visual_with_query("tableEx", R"({"sortDefinition":[]})")).empty());
}

TEST(VisualSorts, SetSortTakesTheFirstUsableBoundField) {
  auto visual = visual_with_query("tableEx", R"~({"queryState":{
      "Rows":{"projections":[{"queryRef":"Sales.Revenue"}]},
      "Values":{"projections":[{"queryRef":"Sales.Revenue","field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}}},
                               {"queryRef":"x","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}}}]}},
    "sortDefinition":{"sort":[{"field":{},"direction":"Ascending"},{"field":{}}],"isDefaultSort":false}})~");
  EXPECT_TRUE(qs::set_sort(*visual, "SALES.revenue", "descending"));
  EXPECT_EQ(visual->_data()["visual"]["query"]["sortDefinition"].dump(),
            R"~({"sort":[{"field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}},"direction":"descending"}],"isDefaultSort":true})~");
  EXPECT_TRUE(visual->dirty_fields().count("sortDefinition"));

  auto unbound = visual_with_query("tableEx", R"({"queryState":{"Rows":{"projections":[{"queryRef":"A.B"}]}}})");
  EXPECT_FALSE(qs::set_sort(*unbound, "A.B"));
  EXPECT_FALSE(unbound->is_dirty());

  auto bare = Visual::create("v1", "tableEx");
  EXPECT_FALSE(qs::set_sort(*bare, "A.B"));
  EXPECT_EQ(bare->_data()["visual"].dump(), R"({"visualType":"tableEx","query":{"queryState":{}}})");
  EXPECT_FALSE(bare->is_dirty());
}

TEST(VisualSorts, ClearRemovesOnlyTheDefinition) {
  auto visual = visual_with_query("tableEx", R"({"queryState":{},"sortDefinition":{"sort":[]}})");
  qs::clear_sorting(*visual);
  EXPECT_EQ(query_text(*visual), R"({"queryState":{}})");
  EXPECT_TRUE(visual->dirty_fields().count("sortDefinition"));
  visual->mark_clean();
  qs::clear_sorting(*visual);
  EXPECT_FALSE(visual->is_dirty());
}

// ---- visual calculations ------------------------------------------------------------------

TEST(VisualCalculations, AddCreatesTheRoleAndMovesLegacyKeys) {
  auto visual = Visual::create("v1", "clusteredColumnChart");
  qs::add_visual_calculation(*visual, "y", "Running", "RUNNINGSUM([Sales])");
  EXPECT_EQ(query_text(*visual),
            R"~({"queryState":{"Y":{"projections":[{"field":{"NativeVisualCalculation":{"Language":"dax","Expression":"RUNNINGSUM([Sales])","Name":"Running"}},"queryRef":"select","nativeQueryRef":"Running"}]}}})~");
  EXPECT_TRUE(visual->dirty_fields().count("queryState"));

  auto legacy = visual_with_query("tableEx", R"({"queryState":{"values":{"projections":[{"queryRef":"A.B"}]},"Z":{}}})");
  qs::add_visual_calculation(*legacy, "Values", "C", "1", "dax2");
  EXPECT_EQ(query_text(*legacy),
            R"~({"queryState":{"Z":{},"Values":{"projections":[{"queryRef":"A.B"},{"field":{"NativeVisualCalculation":{"Language":"dax2","Expression":"1","Name":"C"}},"queryRef":"select","nativeQueryRef":"C"}]}}})~");

  auto refused = Visual::create("v1", "tableEx");
  ravok_test::expect_throw_msg<core::ValueError>([&] { qs::add_visual_calculation(*refused, "Rows", "C", "1"); },
                                                 "Role 'Rows' not valid for tableEx. Available: Values");
  EXPECT_FALSE(refused->is_dirty());

  auto no_list = visual_with_query("tableEx", R"({"queryState":{"Values":{}}})");
  ravok_test::expect_throw_msg<core::KeyError>([&] { qs::add_visual_calculation(*no_list, "Values", "C", "1"); },
                                               "'projections'");
  EXPECT_FALSE(no_list->is_dirty());
}

TEST(VisualCalculations, ListUpdateRenameRemoveClear) {
  const char* start = R"~({"queryState":{
    "Category":{"projections":[{"queryRef":"Sales.Region"}]},
    "Y":{"projections":[{"field":{"NativeVisualCalculation":{"Name":"Run","Expression":"1"}},"queryRef":"select","nativeQueryRef":"Run"},
                        {"field":{"NativeVisualCalculation":{"Language":"dax","Expression":"2","Name":"Run"}},"queryRef":"select","nativeQueryRef":"Other"},
                        {"field":{"NativeVisualCalculation":"odd"}}]}}})~";
  auto visual = visual_with_query("clusteredColumnChart", start);
  auto listed = qs::list_visual_calculations(*visual, true);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].dump(),
            R"~({"role":"Y","name":"Run","expression":"1","language":"","query_ref":"select","native_query_ref":"Run","raw":{"field":{"NativeVisualCalculation":{"Name":"Run","Expression":"1"}},"queryRef":"select","nativeQueryRef":"Run"}})~");
  listed[0]["raw"]["queryRef"] = "changed";
  EXPECT_EQ(qs::list_visual_calculations(*visual)[0].dump(),
            R"~({"role":"Y","name":"Run","expression":"1","language":"","query_ref":"select","native_query_ref":"Run"})~");

  EXPECT_EQ(qs::update_visual_calculation(*visual, "Run", "2"), 1);
  EXPECT_EQ(qs::update_visual_calculation(*visual, "Run", "2"), 0);
  EXPECT_EQ(visual->_data()["visual"]["query"]["queryState"]["Y"]["projections"][0]["field"].dump(),
            R"~({"NativeVisualCalculation":{"Name":"Run","Expression":"2","Language":"dax"}})~");
  visual->mark_clean();
  EXPECT_EQ(qs::rename_visual_calculation(*visual, "run", "X"), 0);
  EXPECT_EQ(qs::rename_visual_calculation(*visual, "Run", "Run"), 1);
  EXPECT_EQ(qs::rename_visual_calculation(*visual, "Run", "Total"), 2);
  EXPECT_EQ(qs::list_visual_calculations(*visual)[1]["native_query_ref"], "Total");

  EXPECT_FALSE(qs::remove_visual_calculation(*visual, "Run"));
  EXPECT_TRUE(qs::remove_visual_calculation(*visual, "Total"));
  EXPECT_EQ(query_text(*visual),
            R"~({"queryState":{"Category":{"projections":[{"queryRef":"Sales.Region"}]},"Y":{"projections":[{"field":{"NativeVisualCalculation":"odd"}}]}}})~");

  auto again = visual_with_query("clusteredColumnChart", start);
  again->mark_clean();
  EXPECT_EQ(qs::clear_visual_calculations(*again), 3);
  EXPECT_EQ(query_text(*again), R"~({"queryState":{"Category":{"projections":[{"queryRef":"Sales.Region"}]}}})~");
  EXPECT_TRUE(again->dirty_fields().count("queryState"));
  again->mark_clean();
  EXPECT_EQ(qs::clear_visual_calculations(*again), 0);
  EXPECT_FALSE(again->is_dirty());
  EXPECT_EQ(qs::clear_visual_calculations(*Visual::create("v1", "tableEx")), 0);
}

}  // namespace
