// Report-wide display-name and visual-calculation sweeps: what the pages
// give, what the report's own filters add, and what gets marked dirty.

#include <gtest/gtest.h>

#include "field_work_fixture.hpp"

namespace ravok_object_model {
namespace {

using namespace field_work;
using model::FieldRenaming;

Json with_display_name(Json item, const std::string& display_name) {
  item["displayName"] = display_name;
  return item;
}

class FieldSweepsTest : public ReportTest {
protected:
  /// Report filters: "rf1" on Sales.Amount shown as "Amt", an unnamed one on
  /// no readable field shown as "Odd", and "rf3" without an override. Page
  /// "Overview": a page filter on Sales.Region shown as "Area", a card whose
  /// Sales.Amount is shown as "Money", a table with a visual calculation.
  /// Page "Detail": a table whose Sales.Cost is shown as "Spend".
  std::shared_ptr<Report> sweep_report() {
    Json unnamed = with_display_name(Json{{"field", Json::object()}, {"type", "Advanced"}}, "Odd");
    const Json report_json{
        {"themeCollection", Json::object()},
        {"filterConfig", filter_config({with_display_name(filter_item("rf1", column("Sales", "Amount")), "Amt"),
                                        unnamed, filter_item("rf3", column("Sales", "Amount"))})}};
    write_pbir(
        report_dir(), report_json,
        {PageFiles{"p1",
                   Json{{"name", "p1"},
                        {"displayName", "Overview"},
                        {"filterConfig",
                         filter_config({with_display_name(filter_item("pf", column("Sales", "Region")), "Area")})}},
                   {{"v1", visual_doc("v1", "card",
                                      {with_display_name(projection(column("Sales", "Amount"), "Sales.Amount"), "Money")})},
                    {"v2", visual_doc("v2", "tableEx",
                                      {projection(column("Sales", "Region"), "Sales.Region"),
                                       projection(visual_calculation("Running"), "Running")})}}},
         PageFiles{"p2",
                   Json{{"name", "p2"}, {"displayName", "Detail"}},
                   {{"v3", visual_doc("v3", "tableEx",
                                      {projection(column("Sales", "Amount"), "Sales.Amount"),
                                       with_display_name(projection(column("Sales", "Cost"), "Sales.Cost"), "Spend")})}}}});
    return Report::load_from_dir(report_dir());
  }
};

TEST_F(FieldSweepsTest, RenamingsListThePagesThenTheReportFiltersThatCarryAnOverride) {
  auto report = sweep_report();
  const auto renamings = report->get_all_field_renamings();
  EXPECT_EQ(renamings, (std::vector<FieldRenaming>{
                           {"Overview/v1 (card)", "projection", "Sales.Amount", "Money", "Values", ""},
                           {"Overview (page filter)", "filter", "Sales.Region", "Area", "", "pf"},
                           {"Detail/v3 (tableEx)", "projection", "Sales.Cost", "Spend", "Values", ""},
                           {"Report (report filter)", "filter", "Sales.Amount", "Amt", "", "rf1"},
                           {"Report (report filter)", "filter", "Unknown", "Odd", "", ""},
                       }));
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(FieldSweepsTest, SettingADisplayNameEverywhereTouchesProjectionsOnly) {
  auto report = sweep_report();
  const Json filters_before = report->_json()["filterConfig"];
  const Json page_before = report->get_page("Overview")->_json();
  EXPECT_EQ(report->set_field_display_name_all("Sales.Amount", "Revenue"), 2);
  EXPECT_EQ(report->_json()["filterConfig"], filters_before);
  EXPECT_EQ(report->get_page("Overview")->_json(), page_before);
  EXPECT_TRUE(report->get_page("Detail")->get_visual("v3")->dirty_fields().contains("field_display_name"));
  EXPECT_FALSE(report->dirty_fields().contains("field_display_name"));
  EXPECT_TRUE(report->dirty_fields().contains("child.child.field_display_name"));
}

TEST_F(FieldSweepsTest, ClearingComparesReportFiltersExactlyAndMarksTheReportForAnyClearedOverride) {
  auto report = sweep_report();
  // Only the projection on "Detail" cites Sales.Cost; the report marks itself all the same.
  EXPECT_EQ(report->clear_field_display_names("Sales.Cost"), 1);
  EXPECT_TRUE(report->dirty_fields().contains("field_display_name"));

  // A report filter's reference differing in case keeps its override.
  report->clear_field_display_names("sales.amount");
  EXPECT_EQ(report->_json()["filterConfig"]["filters"][0]["displayName"], "Amt");

  EXPECT_EQ(report->clear_field_display_names("Sales.Amount"), 1);
  EXPECT_FALSE(report->_json()["filterConfig"]["filters"][0].contains("displayName"));
  EXPECT_EQ(report->clear_field_display_names(), 2);  // the page filter and the unnamed report filter
  EXPECT_TRUE(report->get_all_field_renamings().empty());
  EXPECT_EQ(report->clear_field_display_names(), 0);
}

TEST_F(FieldSweepsTest, NothingToClearLeavesTheReportClean) {
  auto report = sweep_report();
  EXPECT_EQ(report->clear_field_display_names("Nowhere.Field"), 0);
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(FieldSweepsTest, VisualCalculationsAreRemovedAcrossPages) {
  auto report = sweep_report();
  EXPECT_EQ(report->clear_visual_calculations(), 1);
  const auto table = report->get_page("Overview")->get_visual("v2");
  EXPECT_EQ(table->_data()["visual"]["query"]["queryState"]["Values"]["projections"].size(), 1u);
  EXPECT_TRUE(table->dirty_fields().contains("queryState"));
  EXPECT_FALSE(report->dirty_fields().contains("queryState"));

  auto clean = sweep_report();
  clean->get_page("Overview")->get_visual("v2")->_data()["visual"]["query"]["queryState"]["Values"]["projections"]
      .erase(1);
  EXPECT_EQ(clean->clear_visual_calculations(), 0);
  EXPECT_FALSE(clean->is_dirty());
}

}  // namespace
}  // namespace ravok_object_model
