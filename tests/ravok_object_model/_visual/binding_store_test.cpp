#include "ravok_object_model/_visual/binding_store.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "store_fakes.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace bs = ravok_object_model::_visual::binding_store;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_object_model::VisualBinding;

std::shared_ptr<Visual> visual_with(const std::string& type, const std::string& query_state) {
  auto visual = Visual::create("v1", type);
  visual->_data()["visual"]["query"] = Json{{"queryState", Json::parse(query_state)}};
  return visual;
}

std::string qs_text(const Visual& visual) { return bs::_query_state(visual).dump(); }

Json column(const std::string& table, const std::string& prop) {
  return Json::parse(R"~({"Column":{"Expression":{"SourceRef":{"Entity":")~" + table + R"~("}},"Property":")~" + prop +
                     R"~("}})~");
}

Json projection(const std::string& table, const std::string& prop) {
  return Json{{"queryRef", table + "." + prop}, {"field", column(table, prop)}, {"nativeQueryRef", prop}};
}

const core::history::Change& only_change(ravok_test::visuals::Tree& tree) {
  auto history = tree.report->manager->history();
  EXPECT_EQ(history.size(), 1u);
  return std::get<core::history::Change>(*history.at(0));
}

// ---- role names -----------------------------------------------------------------------

TEST(QueryStateRoles, CanonicalAndValidatedNames) {
  auto table = Visual::create("v1", "tableEx");
  auto custom = Visual::create("v2", "myCustomVisual1234");
  EXPECT_EQ(bs::canonical_query_state_role(*table, "values"), "Values");
  EXPECT_EQ(bs::canonical_query_state_role(*table, "Rows"), "Rows");
  EXPECT_EQ(bs::canonical_query_state_role(*custom, "values"), "values");
  EXPECT_EQ(bs::validate_query_state_role_for_mutation(*table, "VALUES"), "Values");
  EXPECT_EQ(bs::validate_query_state_role_for_mutation(*custom, "anything"), "anything");

  struct Case {
    std::string type, role, message;
  };
  for (const Case& c : std::vector<Case>{
           {"tableEx", "Rows", "Role 'Rows' not valid for tableEx. Available: Values"},
           {"pivotTable", "Legend", "Role 'Legend' not valid for pivotTable. Available: Rows, Columns, Values"},
           {"textbox", "Values", "Visual 'textbox' does not accept data roles"},
       }) {
    auto visual = Visual::create("v1", c.type);
    ravok_test::expect_throw_msg<core::ValueError>(
        [&] { bs::validate_query_state_role_for_mutation(*visual, c.role); }, c.message);
  }
}

TEST(QueryStateRoles, LegacyKeysAreReadInPlaceAndMovedOnEdit) {
  auto visual = visual_with("tableEx", R"~({"Other":{"projections":[]},"values":{"projections":[],"showAll":true},
    "VALUES":{"projections":[]}})~");
  EXPECT_EQ(bs::resolve_query_state_role(*visual, "Values"), "values");
  EXPECT_TRUE(bs::get_show_all(*visual, "Values"));
  EXPECT_EQ(qs_text(*visual), R"~({"Other":{"projections":[]},"values":{"projections":[],"showAll":true},"VALUES":{"projections":[]}})~");

  bs::append_projection(*visual, "VALUES", projection("Sales", "Amount"));
  EXPECT_EQ(qs_text(*visual),
            R"~({"Other":{"projections":[]},"VALUES":{"projections":[]},"Values":{"projections":[{"queryRef":"Sales.Amount","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}},"nativeQueryRef":"Amount"}],"showAll":true}})~");

  // While the declared key exists, variants are never used.
  auto both = visual_with("tableEx", R"~({"values":{"projections":[1]},"Values":{"projections":[]}})~");
  EXPECT_EQ(bs::resolve_query_state_role(*both, "values", nullptr, {.migrate_legacy = true}), "Values");
  EXPECT_EQ(qs_text(*both), R"~({"values":{"projections":[1]},"Values":{"projections":[]}})~");

  auto custom = visual_with("myCustomVisual1234", R"~({"values":{"projections":[]}})~");
  EXPECT_EQ(bs::resolve_query_state_role(*custom, "Values", nullptr, {.migrate_legacy = true}), "Values");
}

// ---- edits ---------------------------------------------------------------------------------

TEST(ProjectionEdits, AppendRecordsTheRoleListAndUndoes) {
  auto visual = Visual::create("v1", "tableEx");
  visual->_data().erase("visual");
  ravok_test::visuals::Tree tree(visual);
  tree.report->track([&] {
    // The query state is made by the edit, so the whole query is recorded
    // and undo takes it away again.
    bs::append_projection(*visual, "values", projection("Sales", "Amount"));
    const auto& change = only_change(tree);
    EXPECT_EQ(change.field, "query");
    EXPECT_EQ(change.old_value, Json(nullptr));
    EXPECT_EQ(change.new_value["queryState"]["Values"]["projections"].size(), 1u);
    EXPECT_EQ(visual->_data()["visual"]["visualType"], "tableEx");
    EXPECT_TRUE(visual->dirty_fields().count("queryState"));
    ASSERT_TRUE(tree.report->manager->undo_one());
    EXPECT_EQ(visual->_data()["visual"].dump(), R"({"visualType":"tableEx"})");
    ASSERT_TRUE(tree.report->manager->redo_one());
    EXPECT_EQ(visual->_data()["visual"]["query"]["queryState"]["Values"]["projections"],
              Json::array({projection("Sales", "Amount")}));
  });
  // A role entry that is already there records the list alone.
  auto existing = visual_with("tableEx", R"~({"Values":{"projections":[]}})~");
  ravok_test::visuals::Tree other(existing);
  other.report->track([&] {
    bs::append_projection(*existing, "Values", projection("Sales", "Amount"));
    EXPECT_EQ(only_change(other).field, "queryState.Values.projections");
    EXPECT_EQ(only_change(other).old_value, Json::array());
  });
}

TEST(ProjectionEdits, AppendUniqueSkipsStoredAndRepeatedRefs) {
  auto visual = visual_with("tableEx", R"~({"Values":{"projections":[{"queryRef":"Sales.Amount"},{"x":1}]}})~");
  EXPECT_EQ(bs::append_unique_projections(
                *visual, "Values",
                {projection("Sales", "Amount"), projection("Sales", "Qty"), Json{{"queryRef", "Sales.Qty"}, {"n", 2}},
                 Json{{"y", 2}}, projection("Sales", "amount")}),
            2);
  EXPECT_EQ(qs_text(*visual).find(R"~("n":2)~"), std::string::npos);
  EXPECT_EQ(bs::list_available_field_names(*visual), (std::vector<std::string>{"Qty", "amount"}));

  auto clean = visual_with("tableEx", R"~({"Values":{"projections":[{"queryRef":"Sales.Amount"}]}})~");
  EXPECT_EQ(bs::append_unique_projections(*clean, "Values", {projection("Sales", "Amount")}), 0);
  EXPECT_FALSE(clean->is_dirty());
}

TEST(ProjectionEdits, ShowAllFlag) {
  auto visual = Visual::create("v1", "tableEx");
  bs::set_show_all(*visual, "values", false);
  EXPECT_EQ(qs_text(*visual), R"~({"Values":{"projections":[]}})~");
  EXPECT_FALSE(visual->is_dirty());
  bs::set_show_all(*visual, "values", true);
  EXPECT_TRUE(bs::get_show_all(*visual, "VALUES"));
  visual->mark_clean();
  bs::set_show_all(*visual, "Values", true);
  EXPECT_TRUE(visual->is_dirty());
  bs::set_show_all(*visual, "Values", false);
  EXPECT_EQ(qs_text(*visual), R"~({"Values":{"projections":[]}})~");
  EXPECT_FALSE(bs::get_show_all(*visual, "Values"));
  EXPECT_THROW(bs::set_show_all(*visual, "Rows", true), core::ValueError);
}

TEST(ProjectionEdits, HiddenFlagAndDisplayNames) {
  auto visual = visual_with("tableEx", R"~({"Values":{"projections":[
    {"queryRef":"Sum(Sales.Amount)","field":{"Aggregation":{"Expression":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}},"Function":0}}},
    {"queryRef":"Sales.Amount"}]}})~");
  bs::set_field_hidden(*visual, "Values", "sales.amount", true);
  bs::set_field_hidden(*visual, "Values", "Sales.Qty", true);
  bs::set_field_hidden(*visual, "Values", "Sales.Cost", false);
  const Json& projections = bs::_query_state(*visual)["Values"]["projections"];
  EXPECT_EQ(projections[0]["hidden"], true);
  EXPECT_FALSE(projections[1].contains("hidden"));
  EXPECT_EQ(projections[2].dump(), R"~({"queryRef":"Sales.Qty","hidden":true})~");
  EXPECT_EQ(projections[3].dump(), R"~({"queryRef":"Sales.Cost"})~");
  bs::set_field_hidden(*visual, "Values", "Sales.Qty", false);
  EXPECT_EQ(projections[2].dump(), R"~({"queryRef":"Sales.Qty"})~");

  bs::set_field_display_name(*visual, "Values", "SALES.AMOUNT", "Revenue");
  EXPECT_EQ(projections[0]["displayName"], "Revenue");
  EXPECT_FALSE(projections[1].contains("displayName"));
  bs::set_field_display_name(*visual, "Values", "Sales.Amount", "");
  EXPECT_FALSE(projections[0].contains("displayName"));

  auto empty = Visual::create("v1", "tableEx");
  bs::set_field_display_name(*empty, "Values", "Sales.Amount", "x");
  EXPECT_EQ(empty->_data().dump(), R"~({"name":"v1","visual":{"visualType":"tableEx"}})~");
}

TEST(ProjectionEdits, UnbindRemovesEveryMatchIncludingAggregations) {
  auto visual = visual_with("tableEx", R"~({"values":{"projections":[
    {"queryRef":"Sum(Sales.Amount)","field":{"Aggregation":{"Expression":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}},"Function":0}}},
    {"queryRef":"Sales.Qty"},{"queryRef":"Sales.Amount"}]}})~");
  ravok_test::visuals::Tree tree(visual);
  tree.report->track([&] {
    EXPECT_FALSE(bs::unbind_field(*visual, "Values", "Sales.Cost"));
    EXPECT_TRUE(tree.report->manager->history().empty());
    EXPECT_FALSE(visual->is_dirty());
    EXPECT_TRUE(bs::unbind_field(*visual, "Values", "Sales.Amount"));
    EXPECT_EQ(qs_text(*visual), R"~({"Values":{"projections":[{"queryRef":"Sales.Qty"}]}})~");
    EXPECT_EQ(only_change(tree).field, "queryState.Values.projections");
  });
  auto level = visual_with("tableEx", R"~({"Values":{"projections":[{"queryRef":"Date.Cal.Year","field":{"HierarchyLevel":
    {"Expression":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Date"}},"Hierarchy":"Cal"}},"Level":"Year"}}}]}})~");
  EXPECT_TRUE(bs::unbind_field(*level, "Values", "Date.Cal.Year.Hierarchy"));
}

TEST(ProjectionEdits, ClearRoleAndClearAll) {
  auto visual = visual_with("tableEx", R"~({"Values":{"projections":[1,2,3],"showAll":true},"Extra":{"projections":[]}})~");
  ravok_test::visuals::Tree tree(visual);
  tree.report->track([&] {
    EXPECT_EQ(bs::clear_binding_role(*visual, "values"), 3);
    EXPECT_EQ(only_change(tree).old_value.dump(), "[1,2,3]");
    EXPECT_EQ(qs_text(*visual), R"~({"Values":{"projections":[],"showAll":true},"Extra":{"projections":[]}})~");
    EXPECT_EQ(bs::clear_binding_role(*visual, "Missing"), 0);
    EXPECT_EQ(bs::clear_bindings(*visual), 2);
    auto history = tree.report->manager->history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(std::get<core::history::Change>(*history[1]).field, "visual.query.queryState");
    EXPECT_EQ(qs_text(*visual), "{}");
    ASSERT_TRUE(tree.report->manager->undo_one());
    EXPECT_EQ(qs_text(*visual), R"~({"Values":{"projections":[],"showAll":true},"Extra":{"projections":[]}})~");
  });
  auto bare = Visual::create("v1", "tableEx");
  EXPECT_EQ(bs::clear_bindings(*bare), 0);
  EXPECT_EQ(bs::clear_binding_role(*bare, "Values"), 0);
  EXPECT_FALSE(bare->is_dirty());
}

// ---- listings ------------------------------------------------------------------------------

TEST(BoundFields, ListBindingsCoversEveryKind) {
  auto visual = visual_with("tableEx", R"~({"Category":{"projections":[]},"Values":{"projections":[
    {"queryRef":"Sales.Amount","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales","Schema":"extension"}},"Property":"Amount"}}},
    {"queryRef":"_M.Margin","field":{"Measure":{"Expression":{"SourceRef":{"Schema":"extension","Entity":"_M"}},"Property":"Margin"}}},
    {"queryRef":"Sum(Sales.Qty)","field":{"Aggregation":{"Expression":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Qty"}},"Function":0}}},
    {"queryRef":"Date.Cal.Year","field":{"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Date"}},"Hierarchy":"Cal"}},"Level":"Year"}}},
    {"queryRef":"Date.Cal","field":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Date"}},"Hierarchy":"Cal"}}},
    {"queryRef":"select","field":{"NativeVisualCalculation":{"Name":"Run"}}},
    {"queryRef":7,"field":{"Odd":{}}}, "skipped", {"field":{"Column":"bad"}}]},"Broken":3})~");
  using B = VisualBinding;
  const std::vector<B> expected{
      B{"Category", std::nullopt, std::nullopt, std::nullopt, false},
      B{"Values", "Sales.Amount", "Column", "Amount", true},
      B{"Values", "_M.Margin", "Measure", "Margin", true},
      B{"Values", "Sum(Sales.Qty)", "Aggregation", "Qty", false},
      B{"Values", "Date.Cal.Year", "HierarchyLevel", "Year", false},
      B{"Values", "Date.Cal", "Hierarchy", "Cal", false},
      B{"Values", "select", "NativeVisualCalculation", "Run", false},
      B{"Values", std::nullopt, "Unknown", std::nullopt, false},
      B{"Values", std::nullopt, "Column", std::nullopt, false},
      B{"Broken", std::nullopt, std::nullopt, std::nullopt, false},
  };
  EXPECT_EQ(bs::list_bindings(*visual), expected);
  EXPECT_EQ(expected[2].display_type(), "Extension Measure");
  EXPECT_EQ(expected[1].display_type(), "Column");
  EXPECT_EQ(expected[4].display_type(), "Hierarchy level");
  EXPECT_EQ(expected[0].display_type(), "");
  EXPECT_EQ(bs::list_available_field_names(*visual),
            (std::vector<std::string>{"Amount", "Margin", "Qty", "Year", "Cal", "Run"}));
  EXPECT_TRUE(bs::list_bindings(*Visual::create("v1", "tableEx")).empty());
}

TEST(BoundFields, DecodedFieldsPerCanonicalRole) {
  auto visual = visual_with("tableEx", R"~({"values":{"projections":[
    {"field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales","Schema":""}},"Property":"Amount"}}},
    {"field":{"Aggregation":{"Expression":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Qty"}}}}},
    {"field":{"NativeVisualCalculation":{"Name":"Run"}}}]},
    "Other":{"projections":[]},
    "Values":{"projections":[
    {"field":{"Measure":{"Expression":{"SourceRef":{"Entity":"_M","Schema":"extension"}},"Property":"Margin"}}},
    {"field":{"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"PropertyVariationSource":{"Expression":{"SourceRef":{"Entity":"Orders"}},"Name":"Variation","Property":"Date"}},"Hierarchy":"Date Hierarchy"}},"Level":"Year"}}},
    {"field":{"HierarchyLevel":{"Level":"Month"}}},
    {"field":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Geo"}},"Hierarchy":"Places"}}}]}})~");
  const auto fields = bs::get_bound_fields(*visual);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].first, "Values");
  EXPECT_EQ(fields[1].first, "Other");
  EXPECT_TRUE(fields[1].second.empty());
  using ravok_object_model::Field;
  const std::vector<Field> expected{Field("Sales", "Amount"), Field("_M", "Margin", "extension"),
                                    Field("Orders", "Date Hierarchy.Year"), Field("", "Month"), Field("Geo", "Places")};
  ASSERT_EQ(fields[0].second, expected);
  EXPECT_FALSE(fields[0].second[0].schema);
  EXPECT_TRUE(bs::get_bound_fields(*Visual::create("v1", "tableEx")).empty());
}

TEST(BoundFields, TablesByType) {
  auto visual = visual_with("tableEx", R"~({"Values":{"projections":[
    {"field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Total"}}},
    {"field":{"Measure":{"Expression":{"SourceRef":{"Entity":""}},"Property":"Loose"}}},
    {"field":{"Aggregation":{"Expression":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Qty"}}}}},
    {"field":{"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"PropertyVariationSource":{"Expression":{"SourceRef":{"Entity":"Orders"}},"Name":"Variation","Property":"Date"}},"Hierarchy":"Date Hierarchy"}},"Level":"Year"}}}]}})~");
  auto [columns, measures] = bs::get_bound_fields_by_type(*visual);
  EXPECT_EQ(columns, (std::set<std::string>{"Orders", "Sales"}));
  EXPECT_EQ(measures, (std::set<std::string>{"Sales"}));
}

TEST(QueryRefResolution, ExactBeatsStructuralAndRolesFilter) {
  auto visual = visual_with("pivotTable", R"~({"Rows":{"projections":[
      {"queryRef":"Min(Sales.Amount)","field":{"Aggregation":{"Expression":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}},"Function":3}}}]},
    "Values":{"projections":[{"queryRef":"Sales.Amount","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}}},
      {"queryRef":"Sales.Total2","field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Total"}}},
      {"field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"NoRef"}}}]}})~");
  EXPECT_EQ(bs::resolve_query_ref(*visual, "Sales.Amount"), "Sales.Amount");
  EXPECT_EQ(bs::resolve_query_ref(*visual, "Sales.Amount", std::vector<std::string>{"ROWS"}), "Min(Sales.Amount)");
  EXPECT_EQ(bs::resolve_query_ref(*visual, "Sales.Total"), "Sales.Total2");
  EXPECT_THROW(bs::resolve_query_ref(*visual, "Sales.NoRef"), core::KeyError);

  struct Case {
    std::shared_ptr<Visual> visual;
    std::string ref;
    std::optional<std::vector<std::string>> roles;
    std::string message;
  };
  const std::vector<Case> cases{
      {Visual::create("v1", "tableEx"), "Amount", std::nullopt,
       "Visual has no field bindings; bind fields with `ravok visuals bind --add <Role>:<Table.Field> --type "
       "<Measure|Column>` first"},
      {visual, "Amount", std::nullopt, "Field reference must be Table.Column format, got: 'Amount'"},
      {visual, "sales.amount", std::nullopt,
       "Field 'sales.amount' is not bound to this visual. Bind it first with `ravok visuals bind --add "
       "<Role>:sales.amount --type <Measure|Column>`"},
      {visual, "Sales.Amount", std::vector<std::string>{},
       "Field 'Sales.Amount' is not bound to this visual in role(s) []. Bind it first with `ravok visuals bind "
       "--add <Role>:Sales.Amount --type <Measure|Column>`"},
      {visual, "Sales.Qty", std::vector<std::string>{"Values", "Rows", "values"},
       "Field 'Sales.Qty' is not bound to this visual in role(s) ['rows', 'values']. Bind it first with `ravok "
       "visuals bind --add <Role>:Sales.Qty --type <Measure|Column>`"},
  };
  for (const Case& c : cases) {
    ravok_test::expect_throw_msg<core::ValueError>([&] { bs::resolve_query_ref(*c.visual, c.ref, c.roles); },
                                                   c.message);
  }
}

}  // namespace
