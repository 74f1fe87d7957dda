// Bindings, sorts and the report above, through the visual's members.

#include <gtest/gtest.h>

#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_object_model::Visual;

std::shared_ptr<Visual> bound_table() {
  auto visual = Visual::create("v1", "tableEx");
  visual->_data()["visual"]["query"] = Json::parse(R"({"queryState":{"Values":{"projections":[
      {"field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Region"}},"queryRef":"Sales.Region"},
      {"field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}},"queryRef":"Sales.Revenue"}
  ]}},"sortDefinition":{"sort":[{"field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Region"}},"direction":"Ascending"}]}})");
  return visual;
}

TEST(VisualFields, EveryCitedFieldOnceInOrder) {
  auto visual = bound_table();
  std::vector<std::string> seen;
  for (const auto& field : visual->get_fields()) {
    seen.push_back(field.table + "." + field.name + " " + field.field_type + " @" + field.location);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Sales.Region Column @Values", "Sales.Revenue Measure @Values",
                                            "Sales.Region Column @Sort"}));
  EXPECT_TRUE(Visual::create("v2", "card")->get_fields().empty());
}

TEST(VisualReport, OnlyThroughAPageOnAReport) {
  auto loose = Visual::create("v1", "card");
  EXPECT_EQ(loose->_get_report(), nullptr);
  EXPECT_FALSE(loose->_get_report_path().has_value());
  EXPECT_EQ(loose->_get_semantic_model(), nullptr);
  EXPECT_FALSE(loose->_is_extension_measure("_Measures", "Margin"));

  auto placed = Visual::create("v2", "card");
  ravok_test::visuals::Tree tree(placed);
  EXPECT_EQ(placed->_get_report(), static_cast<ravok_object_model::VisualReportContext*>(tree.page.get()));
  EXPECT_EQ(placed->_get_report_path(), std::filesystem::path("/r/Sales.Report"));
  EXPECT_TRUE(placed->_is_extension_measure("_Measures", "Margin"));
}

// Sorting and visual calculations are one undo step each, and undo gives the
// stored bytes back.
TEST(VisualQueryEdits, OneStepEachThatUndoesExactly) {
  using Edit = std::function<bool(Visual&)>;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"set", [](Visual& v) { return v.set_sort("Sales.Revenue", "Descending"); }},
      {"set again", [](Visual& v) { return v.set_sort("Sales.Region", "Descending"); }},
      {"clear", [](Visual& v) {
         v.clear_sorting();
         return true;
       }},
      {"calculation", [](Visual& v) {
         v.add_visual_calculation("Values", "Share", "DIVIDE(1, 2)");
         return true;
       }},
      {"calculation renamed", [](Visual& v) {
         v.add_visual_calculation("Values", "Share", "1");
         return v.rename_visual_calculation("Share", "Part") == 1;
       }},
      {"calculation removed", [](Visual& v) {
         v.add_visual_calculation("Values", "Share", "1");
         return v.remove_visual_calculation("Share");
       }},
  };
  for (const auto& [label, edit] : edits) {
    auto visual = bound_table();
    ravok_test::visuals::Tree tree(visual);
    const std::string before = core::dumps_json(visual->_data());
    tree.report->track([&] {
      ASSERT_TRUE(edit(*visual)) << label;
      const std::string after = core::dumps_json(visual->_data());
      auto& manager = *tree.report->manager;
      const std::size_t steps = manager.undo_count();
      ASSERT_GE(steps, 1U) << label;
      for (std::size_t i = 0; i < steps; ++i) ASSERT_TRUE(manager.undo_one());
      EXPECT_EQ(core::dumps_json(visual->_data()), before) << label;
      for (std::size_t i = 0; i < steps; ++i) ASSERT_TRUE(manager.redo_one());
      EXPECT_EQ(core::dumps_json(visual->_data()), after) << label;
    });
  }
  auto visual = bound_table();
  ravok_test::visuals::Tree tree(visual);
  tree.report->track([&] {
    EXPECT_FALSE(visual->set_sort("Sales.Missing"));
    EXPECT_EQ(tree.report->manager->undo_count(), 0U);
    EXPECT_EQ(visual->list_sorts().size(), 1U);
  });
}

// A binding that makes the query state is one step that undo takes away
// whole; a position write goes back in the form it was stored in.
TEST(VisualUndo, CreatedStructureAndStoredFormsGoBack) {
  using Edit = std::function<void(Visual&)>;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"first binding",
       [](Visual& v) { v.bind_field(std::string("Sales.Revenue"), "Values", {.field_type = "Measure", .validate = false}); }},
      {"x", [](Visual& v) { v.set_x(Json(40)); }},
      {"tab order", [](Visual& v) { v.set_tab_order(Json(2)); }},
      {"component", [](Visual& v) { v.set_property("title.fontSize", Json(13)); }},
  };
  for (const auto& [label, edit] : edits) {
    auto visual = Visual::create("v1", "card");
    visual->_data()["position"] = Json::parse(R"({"x":10.25,"y":20.5,"z":1000,"height":50.75,"width":60.5})");
    ravok_test::visuals::Tree tree(visual);
    const std::string before = core::dumps_json(visual->_data());
    tree.report->track([&] {
      edit(*visual);
      const std::string after = core::dumps_json(visual->_data());
      ASSERT_NE(after, before) << label;
      ASSERT_EQ(tree.report->manager->undo_count(), 1U) << label;
      ASSERT_TRUE(tree.report->manager->undo_one());
      EXPECT_EQ(core::dumps_json(visual->_data()), before) << label;
      ASSERT_TRUE(tree.report->manager->redo_one());
      EXPECT_EQ(core::dumps_json(visual->_data()), after) << label;
    });
  }
}

}  // namespace
