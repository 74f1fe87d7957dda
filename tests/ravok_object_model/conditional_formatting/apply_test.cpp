#include "ravok_object_model/conditional_formatting/apply.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/visual.hpp"
#include "cf_fixture.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace ap = ravok_object_model::conditional_formatting::apply;
namespace val = ravok_object_model::conditional_formatting::validators;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using core::KeyError;
using core::ValueError;

// ---- building blocks of entries -----------------------------------------------------------

Json lit(const std::string& text) { return Json{{"Literal", Json{{"Value", text}}}}; }

Json measure_node(const std::string& entity, const std::string& property) {
  Json source = Json::object();
  if (!entity.empty()) source["Entity"] = entity;
  return Json{{"Measure", Json{{"Expression", Json{{"SourceRef", source}}}, {"Property", property}}}};
}

Json stop(const std::string& color, const std::optional<std::string>& value) {
  Json s = Json{{"color", lit("'" + color + "'")}};
  if (value) s["value"] = lit(*value);
  return s;
}

Json solid(Json expr) { return Json{{"solid", Json{{"color", Json{{"expr", std::move(expr)}}}}}}; }

Json gradient2(const std::string& min, const std::string& max, const std::optional<std::string>& min_v = "0D",
               const std::optional<std::string>& max_v = "100D", const std::string& measure = "Margin") {
  Json g = Json{{"min", stop(min, min_v)}, {"max", stop(max, max_v)}};
  return solid(Json{{"FillRule", Json{{"Input", measure_node("Sales", measure)},
                                      {"FillRule", Json{{"linearGradient2", g}}}}}});
}

Json gradient3(const std::string& min, const std::string& mid, const std::string& max,
               const std::optional<std::string>& mid_v = "50D") {
  Json g = Json{{"min", stop(min, "0D")}, {"mid", stop(mid, mid_v)}, {"max", stop(max, "100D")}};
  return solid(Json{{"FillRule", Json{{"Input", measure_node("Sales", "Margin")},
                                      {"FillRule", Json{{"linearGradient3", g}}}}}});
}

Json comparison(int kind, Json left, Json right) {
  return Json{{"Comparison", Json{{"ComparisonKind", kind}, {"Left", std::move(left)}, {"Right", std::move(right)}}}};
}

Json rules(const std::vector<std::string>& colors, const std::optional<std::string>& else_color = std::nullopt) {
  Json cases = Json::array();
  for (std::size_t i = 0; i < colors.size(); ++i) {
    cases.push_back(Json{{"Condition", comparison(1, measure_node("Sales", "Amount"), lit(std::to_string(i) + "D"))},
                         {"Value", lit("'" + colors[i] + "'")}});
  }
  Json conditional = Json{{"Cases", cases}};
  if (else_color) conditional["Else"] = lit("'" + *else_color + "'");
  return solid(Json{{"Conditional", conditional}});
}

const Json kWildcard = Json::parse(R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}]})");

Json entry(Json properties, const std::optional<Json>& selector = kWildcard) {
  Json e = Json{{"properties", std::move(properties)}};
  if (selector) e["selector"] = *selector;
  return e;
}

std::shared_ptr<Visual> visual_of(const std::string& type, const std::string& stores) {
  auto visual = Visual::create("v1", type);
  Json parsed = Json::parse(stores);
  for (const auto& [key, value] : parsed.items()) visual->_data()["visual"][key] = value;
  return visual;
}

std::string dump(const Visual& visual) { return core::dumps_json(visual._data()); }

/// The shipped data folder, with empty caches.
class CfApply : public ravok_test::ShippedCfData {
protected:

  /// Runs `step` under history: one undo step that gives the document back
  /// byte for byte, and a redo that gives the changed one.
  static void expect_one_exact_undo_step(const std::shared_ptr<Visual>& visual,
                                         const std::function<void(Visual&)>& step, const std::string& label = "") {
    ravok_test::visuals::Tree tree(visual);
    const std::string before = dump(*visual);
    tree.report->track([&] {
      step(*visual);
      const std::string after = dump(*visual);
      ASSERT_NE(after, before) << label;
      ASSERT_EQ(tree.report->manager->undo_count(), 1U) << label;
      for (const auto& item : tree.report->manager->history()) {
        std::vector<core::history::Change> changes;
        if (const auto* one = std::get_if<core::history::Change>(&*item)) changes.push_back(*one);
        if (const auto* many = std::get_if<core::history::CompoundChange>(&*item)) changes = many->changes;
        for (const auto& change : changes) {
          EXPECT_TRUE(change.field == core::history::HistoryFields::VISUAL_OBJECTS ||
                      change.field == core::history::HistoryFields::VISUAL_CONTAINER_OBJECTS)
              << label << ": " << change.field.value_or("");
        }
      }
      ASSERT_TRUE(tree.report->manager->undo_one()) << label;
      EXPECT_EQ(dump(*visual), before) << label;
      ASSERT_TRUE(tree.report->manager->redo_one()) << label;
      EXPECT_EQ(dump(*visual), after) << label;
    });
  }
};

const char* const kTableBindings = R"j({"Values": {"projections": [
  {"field": {"Aggregation": {"Expression": {"Column": {"Expression": {"SourceRef": {"Entity": "Sales"}},
   "Property": "Amount"}}, "Function": 0}}, "queryRef": "Sum(Sales.Amount)"}]}})j";

// ---- applying --------------------------------------------------------------------------------

TEST_F(CfApply, ScopedEntryIntoEmptyContainerStandsAfterAFreshBaseEntry) {
  auto visual = visual_of("barChart", "{}");
  const Json e = entry(Json{{"fill", gradient2("#E66C37", "#118DFF")}});
  ap::apply_conditional_format(*visual, "dataPoint", e, {.validate = false});
  EXPECT_EQ(visual->_data()["visual"]["objects"]["dataPoint"], Json::array({Json{{"properties", Json::object()}}, e}));
  EXPECT_TRUE(visual->is_dirty());
}

TEST_F(CfApply, UnscopedEntryIsWrittenAloneOrMergedIntoTheBaseEntry) {
  auto visual = visual_of("barChart", "{}");
  const Json empty_selector = entry(Json{{"fill", gradient2("#000000", "#FFFFFF")}}, Json::object());
  ap::apply_conditional_format(*visual, "dataPoint", empty_selector, {.validate = false});
  EXPECT_EQ(visual->_data()["visual"]["objects"]["dataPoint"], Json::array({empty_selector}));

  auto merged = visual_of("barChart", R"({"objects": {"dataPoint": [
      {"properties": {"show": 1, "fill": 2}}, {"selector": {"id": "x"}, "properties": {"a": 1}}]}})");
  ap::apply_conditional_format(*merged, "dataPoint", entry(Json{{"fill", 3}, {"b", 4}}, std::nullopt),
                               {.validate = false});
  EXPECT_EQ(merged->_data()["visual"]["objects"]["dataPoint"],
            Json::parse(R"([{"properties": {"show": 1, "fill": 3, "b": 4}}, {"selector": {"id": "x"}, "properties": {"a": 1}}])"));
}

TEST_F(CfApply, SameScopeEntriesAreSuperseded) {
  const Json old_fill = gradient2("#111111", "#222222");
  const Json old_font = rules({"#333333"});
  const Json state = Json::parse(R"({"selector": {"id": "default"}, "properties": {"fill": {"solid": {"color":
      {"expr": {"Literal": {"Value": "'#FF0000'"}}}}}}})");
  auto visual = visual_of("barChart", "{}");
  visual->_data()["visual"]["objects"]["dataPoint"] =
      Json::array({Json{{"properties", Json::object()}}, state, entry(Json{{"fill", old_fill}, {"fontColor", old_font}}),
                   entry(Json{{"fill", old_fill}}, Json::parse(R"({"data": [{"roles": ["Y"]}]})"))});
  const Json fresh = entry(Json{{"fill", gradient2("#444444", "#555555")}});
  ap::apply_conditional_format(*visual, "dataPoint", fresh, {.validate = false});
  // The first conditional entry keeps fontColor in place; the other scope and the state override stay.
  EXPECT_EQ(visual->_data()["visual"]["objects"]["dataPoint"],
            Json::array({Json{{"properties", Json::object()}}, state, entry(Json{{"fontColor", old_font}}),
                         entry(Json{{"fill", old_fill}}, Json::parse(R"({"data": [{"roles": ["Y"]}]})")), fresh}));

  // Entries of the same scope lose every property the new entry sets, literals included.
  const Json newest = entry(Json{{"fontColor", rules({"#666666"})}, {"fill", gradient2("#777777", "#888888")}});
  ap::apply_conditional_format(*visual, "dataPoint", newest, {.validate = false});
  EXPECT_EQ(visual->_data()["visual"]["objects"]["dataPoint"],
            Json::array({Json{{"properties", Json::object()}}, state,
                         entry(Json{{"fill", old_fill}}, Json::parse(R"({"data": [{"roles": ["Y"]}]})")), newest}));
}

TEST_F(CfApply, MetadataNamingOneBoundFieldTwoWaysIsOneScope) {
  auto visual = visual_of("tableEx", "{}");
  visual->_data()["visual"]["query"] = Json{{"queryState", Json::parse(kTableBindings)}};
  const Json wildcard_data = kWildcard["data"];
  const Json by_ref = Json{{"data", wildcard_data}, {"metadata", "Sum(Sales.Amount)"}};
  const Json by_field = Json{{"data", wildcard_data}, {"metadata", "Sales.Amount"}};
  visual->_data()["visual"]["objects"]["values"] =
      Json::array({entry(Json{{"fontColor", rules({"#010101"})}}, by_ref)});
  const Json fresh = entry(Json{{"fontColor", rules({"#020202"})}}, by_field);
  ap::apply_conditional_format(*visual, "values", fresh, {.validate = false});
  EXPECT_EQ(visual->_data()["visual"]["objects"]["values"], Json::array({fresh}));

  // An entry that names no column is superseded by one that does; not the reverse.
  visual->_data()["visual"]["objects"]["values"] = Json::array({entry(Json{{"fontColor", rules({"#030303"})}})});
  ap::apply_conditional_format(*visual, "values", fresh, {.validate = false});
  EXPECT_EQ(visual->_data()["visual"]["objects"]["values"], Json::array({fresh}));
  const Json unnamed = entry(Json{{"fontColor", rules({"#040404"})}});
  ap::apply_conditional_format(*visual, "values", unnamed, {.validate = false});
  EXPECT_EQ(visual->_data()["visual"]["objects"]["values"], Json::array({fresh, unnamed}));
}

TEST_F(CfApply, VisualContainerObjectsAreUsedForUniversalContainers) {
  auto visual = visual_of("barChart", "{}");
  const Json e = entry(Json{{"fontColor", solid(measure_node("Sales", "Colour"))}}, std::nullopt);
  ap::apply_conditional_format(*visual, "title", e, {.validate = false});
  EXPECT_EQ(visual->_data()["visual"]["visualContainerObjects"]["title"], Json::array({e}));
  EXPECT_EQ(visual->_data()["visual"].count("objects"), 0U);
}

TEST_F(CfApply, ValidationRefusesBeforeAnythingChanges) {
  auto visual = visual_of("tableEx", "{}");
  const std::string before = dump(*visual);
  const auto expected = val::validate_on("tableEx", "nosuchContainer", std::string("fill"));
  ASSERT_FALSE(expected.first);
  try {
    ap::apply_conditional_format(*visual, "nosuchContainer", entry(Json{{"fill", gradient2("#000000", "#FFFFFF")}}));
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), *expected.second);
  }
  EXPECT_EQ(dump(*visual), before);
  EXPECT_FALSE(visual->is_dirty());
}

TEST_F(CfApply, ApplyUndoesInOneStepExactly) {
  const std::string stores = R"({"objects": {"dataPoint": [{"properties": {}},
      {"selector": {"data": [{"dataViewWildcard": {"matchingOption": 1}}]}, "properties": {"fill": 1}}]}})";
  expect_one_exact_undo_step(visual_of("barChart", "{}"), [](Visual& v) {
    ap::apply_conditional_format(v, "dataPoint", entry(Json{{"fill", gradient2("#000000", "#FFFFFF")}}),
                                 {.validate = false});
  }, "into an empty visual");
  expect_one_exact_undo_step(visual_of("barChart", R"({"objects": {"dataPoint": [
      {"selector": {"data": [{"dataViewWildcard": {"matchingOption": 1}}]},
       "properties": {"fill": )" + gradient2("#000000", "#FFFFFF").dump() + "}}]}}"), [](Visual& v) {
    ap::apply_conditional_format(v, "dataPoint", entry(Json{{"fill", gradient2("#111111", "#FFFFFF")}}),
                                 {.validate = false});
  }, "superseding");
  (void)stores;
}

// ---- listing and removing -------------------------------------------------------------------

/// A visual with conditional formatting in dataPoint (objects), values
/// (objects) and title (both stores), beside base entries and state overrides.
std::shared_ptr<Visual> listed_visual() {
  auto visual = visual_of("barChart", "{}");
  Json& vis = visual->_data()["visual"];
  const Json unscoped_measure = entry(Json{{"fontColor", solid(measure_node("Sales", "Colour"))}}, std::nullopt);
  vis["visualContainerObjects"]["title"] = Json::array({unscoped_measure});
  vis["objects"]["title"] = Json::array({unscoped_measure, entry(Json{{"fontColor", rules({"#000000"})}})});
  vis["objects"]["dataPoint"] = Json::array(
      {Json{{"properties", Json::object()}},
       Json::parse(R"({"selector": {"id": "default"}, "properties": {"fill": {"solid": {"color":
           {"expr": {"Literal": {"Value": "'#FF0000'"}}}}}}})"),
       entry(Json{{"fill", gradient2("#111111", "#222222")}, {"show", lit("true")}})});
  vis["objects"]["values"] = Json::array({entry(Json{{"fontColor", rules({"#333333"})}, {"backColor", rules({"#444444"})}},
                                                Json{{"data", kWildcard["data"]}, {"metadata", "Sales.Amount"}})});
  vis["objects"]["labels"] = Json::array({Json{{"properties", Json::object()}}, 7});
  vis["objects"]["broken"] = Json::object();
  return visual;
}

TEST_F(CfApply, ListingReadsBothStoresUniversalFirst) {
  auto visual = listed_visual();
  auto pairs = ap::_entries_in_both_stores(*visual, "title");
  ASSERT_EQ(pairs.size(), 3U);
  EXPECT_TRUE(pairs[0].is_universal);
  EXPECT_FALSE(pairs[1].is_universal);
  // The measure without a selector counts only in visualContainerObjects.
  auto formats = ap::get_conditional_formats(*visual, "title");
  ASSERT_EQ(formats.size(), 2U);
  EXPECT_EQ(formats[0], pairs[0].entry);
  EXPECT_EQ(formats[1], pairs[2].entry);
  EXPECT_TRUE(ap::has_conditional_format(*visual, "dataPoint"));
  EXPECT_FALSE(ap::has_conditional_format(*visual, "labels"));
  EXPECT_FALSE(ap::has_conditional_format(*visual, "broken"));
  EXPECT_FALSE(ap::has_conditional_format(*visual, "absent"));
  EXPECT_EQ(ap::_entries_in_both_stores(*visual, "labels").size(), 1U);

  using Targets = std::vector<std::pair<std::string, std::string>>;
  const Targets all{{"dataPoint", "fill"}, {"title", "fontColor"}, {"values", "backColor"}, {"values", "fontColor"}};
  EXPECT_EQ(ap::list_cf_targets(*visual), all);
  const Targets values{{"values", "backColor"}, {"values", "fontColor"}};
  EXPECT_EQ(ap::list_cf_targets(*visual, std::string("values")), values);
  EXPECT_TRUE(ap::list_cf_targets(*visual, std::string("")).empty());
  EXPECT_TRUE(ap::list_cf_targets(*visual_of("barChart", "{}")).empty());
}

TEST_F(CfApply, RemovalTakesOnlyConditionalProperties) {
  auto visual = listed_visual();
  // Nothing conditional in labels: nothing removed, nothing marked.
  EXPECT_FALSE(ap::remove_conditional_format(*visual, "labels"));
  EXPECT_FALSE(visual->is_dirty());

  // One named property leaves the entry with its other properties.
  EXPECT_TRUE(ap::remove_conditional_format(*visual, "values", std::string("fontColor")));
  EXPECT_EQ(visual->_data()["visual"]["objects"]["values"][0]["properties"],
            (Json{{"backColor", rules({"#444444"})}}));
  EXPECT_EQ(visual->dirty_fields(), (std::set<std::string>{"objects"}));

  // Without a property, literals stay and base entries and state overrides are kept.
  EXPECT_TRUE(ap::remove_conditional_format(*visual, "dataPoint"));
  const Json& data_point = visual->_data()["visual"]["objects"]["dataPoint"];
  ASSERT_EQ(data_point.size(), 3U);
  EXPECT_EQ(data_point[2]["properties"], (Json{{"show", lit("true")}}));

  // A metadata-only selector matches an entry whose selector also holds data.
  EXPECT_FALSE(ap::remove_conditional_format(*visual, "values", std::nullopt,
                                             {.selector = Json{{"metadata", "Other.Field"}}}));
  EXPECT_TRUE(ap::remove_conditional_format(*visual, "values", std::nullopt,
                                            {.selector = Json{{"metadata", "Sales.Amount"}}}));
  EXPECT_EQ(visual->_data()["visual"]["objects"].count("values"), 0U);
  EXPECT_TRUE(visual->_data()["visual"]["objects"].contains("labels"));
}

TEST_F(CfApply, RemovalCandidatesFollowPropertyAndSelector) {
  const Json literal_fill = Json::parse(R"({"solid": {"color": {"expr": {"Literal": {"Value": "'#FF0000'"}}}}})");
  auto visual = visual_of("barChart", "{}");
  Json& objects = visual->_data()["visual"]["objects"];
  objects["dataPoint"] = Json::array({entry(Json{{"fill", literal_fill}}),
                                      entry(Json{{"fill", rules({"#1"})}}, std::nullopt),
                                      entry(Json{{"fill", rules({"#2"})}}, Json::object())});
  const std::string before = dump(*visual);
  // A literal is no candidate even when named.
  EXPECT_FALSE(ap::remove_conditional_format(*visual, "labels", std::string("fill")));
  EXPECT_FALSE(visual->remove_cf_entries("dataPoint", std::string("fontColor")));
  // A selector never matches an entry without one; an empty selector only an empty one.
  EXPECT_FALSE(ap::remove_conditional_format(*visual, "dataPoint", std::nullopt, {.selector = kWildcard}));
  EXPECT_EQ(dump(*visual), before);
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_TRUE(ap::remove_conditional_format(*visual, "dataPoint", std::nullopt, {.selector = Json::object()}));
  EXPECT_EQ(objects["dataPoint"], Json::array({entry(Json{{"fill", literal_fill}}),
                                               entry(Json{{"fill", rules({"#1"})}}, std::nullopt)}));
  EXPECT_TRUE(ap::remove_conditional_format(*visual, "dataPoint", std::string("fill")));
  EXPECT_EQ(objects["dataPoint"], Json::array({entry(Json{{"fill", literal_fill}})}));
}

TEST_F(CfApply, RemovingEverythingCountsContainersOnce) {
  auto visual = listed_visual();
  EXPECT_EQ(ap::remove_all_conditional_formats(*visual), 3);
  EXPECT_EQ(visual->_data()["visual"]["visualContainerObjects"], Json::object());
  // The unscoped measure of objects.title is not conditional there and stays.
  EXPECT_EQ(visual->_data()["visual"]["objects"]["title"].size(), 1U);
  EXPECT_EQ(ap::remove_all_conditional_formats(*visual), 0);
  EXPECT_EQ(ap::remove_all_conditional_formats(*visual_of("barChart", "{}")), 0);
  auto bare = Visual::create("v2", "barChart");
  bare->_data().erase("visual");
  EXPECT_EQ(ap::remove_all_conditional_formats(*bare), 0);
  EXPECT_FALSE(ap::remove_conditional_format(*bare, "dataPoint"));
}

TEST_F(CfApply, RemovalUndoesInOneStepExactly) {
  expect_one_exact_undo_step(listed_visual(), [](Visual& v) { ap::remove_conditional_format(v, "title"); },
                             "both stores");
  expect_one_exact_undo_step(listed_visual(), [](Visual& v) { ap::remove_all_conditional_formats(v); }, "all");
  expect_one_exact_undo_step(listed_visual(), [](Visual& v) {
    ap::remove_conditional_format(v, "values", std::string("backColor"));
  }, "one property");

  auto quiet = listed_visual();
  ravok_test::visuals::Tree tree(quiet);
  tree.report->track([&] {
    EXPECT_TRUE(quiet->remove_cf_entries("dataPoint", std::nullopt, {.record_change = false}));
    EXPECT_EQ(tree.report->manager->undo_count(), 0U);
    EXPECT_TRUE(quiet->is_dirty());
  });
}

// ---- copying ----------------------------------------------------------------------------------

TEST_F(CfApply, CopyReplacesTheTargetsConditionalFormattingContainerByContainer) {
  auto source = visual_of("barChart", "{}");
  source->_data()["visual"]["objects"]["dataPoint"] =
      Json::array({Json{{"properties", Json::object()}}, entry(Json{{"fill", gradient2("#010101", "#020202")},
                                                                    {"show", lit("true")}})});
  source->_data()["visual"]["objects"]["labels"] =
      Json::array({Json::parse(R"({"selector": {"id": "default"}, "properties": {"color": 1}})")});
  auto target = Visual::create("v2", "barChart");
  const Json state = Json::parse(R"({"selector": {"id": "default"}, "properties": {"fill": 5}})");
  const Json old_labels = Json::array({entry(Json{{"color", rules({"#999999"})}})});
  target->_data()["visual"]["objects"]["dataPoint"] = Json::array({state, entry(Json{{"fill", rules({"#888888"})}})});
  target->_data()["visual"]["objects"]["labels"] = old_labels;

  EXPECT_EQ(ap::copy_cf_entries(*source, *target), std::vector<std::string>{"dataPoint"});
  // Only the conditional property travels; the override stays, no base entry is added.
  EXPECT_EQ(target->_data()["visual"]["objects"]["dataPoint"],
            Json::array({state, entry(Json{{"fill", gradient2("#010101", "#020202")}})}));
  // A source container without conditional formatting leaves the target's alone.
  EXPECT_EQ(target->_data()["visual"]["objects"]["labels"], old_labels);
  EXPECT_TRUE(target->dirty_fields().count("objects") != 0);

  // A target without the container gets a base entry first; the copies share nothing with the source.
  auto empty = Visual::create("v3", "barChart");
  empty->_data().erase("visual");
  EXPECT_EQ(ap::copy_cf_entries(*source, *empty, {.containers = std::vector<std::string>{"dataPoint", "nope"}}),
            std::vector<std::string>{"dataPoint"});
  const Json& copied = empty->_data()["visual"]["objects"]["dataPoint"];
  ASSERT_EQ(copied.size(), 2U);
  EXPECT_EQ(copied[0], (Json{{"properties", Json::object()}}));
  EXPECT_EQ(ap::copy_cf_entries(*source, *empty, {.containers = std::vector<std::string>{"labels"}}),
            std::vector<std::string>{});
  EXPECT_EQ(ap::copy_cf_entries(*visual_of("barChart", "{}"), *target), std::vector<std::string>{});
}

TEST_F(CfApply, CopyUndoesInOneStepExactly) {
  auto source = listed_visual();
  expect_one_exact_undo_step(visual_of("barChart", R"({"objects": {"dataPoint": [{"properties": {"x": 1}}]}})"),
                             [&](Visual& v) { ap::copy_cf_entries(*source, v); });
}

// ---- inspecting and recolouring ---------------------------------------------------------------

TEST_F(CfApply, InfoDescribesTheFirstEntryWithAnExpression) {
  auto visual = visual_of("barChart", "{}");
  Json& objects = visual->_data()["visual"]["objects"];
  objects["dataPoint"] = Json::array({entry(Json{{"fill", gradient3("#010101", "#020202", "#030303")}})});
  EXPECT_EQ(ap::get_cf_info(*visual, "dataPoint", "fill")->dump(),
            R"({"container":"dataPoint","prop":"fill","type":"gradient-3","field_entity":"Sales","field_property":"Margin"})");
  objects["dataPoint"] = Json::array({entry(Json{{"fill", rules({"#1", "#2", "#3", "#4"})}})});
  EXPECT_EQ(ap::get_cf_info(*visual, "dataPoint", "fill")->dump(),
            R"({"container":"dataPoint","prop":"fill","type":"rules","case_count":4})");
  objects["dataPoint"] = Json::array({entry(Json{{"fill", solid(measure_node("", "Colour"))}})});
  EXPECT_EQ(ap::get_cf_info(*visual, "dataPoint", "fill")->at("type"), "unknown");
  // An entry whose value holds no expression is passed over.
  const Json bars = Json{{"positiveColor", lit("'#00FF00'")}};
  objects["dataPoint"] = Json::array({entry(Json{{"dataBars", bars}}),
                                      entry(Json{{"dataBars", gradient2("#010101", "#020202")}})});
  EXPECT_EQ(ap::get_cf_info(*visual, "dataPoint", "dataBars")->at("type"), "gradient-2");
  EXPECT_FALSE(ap::get_cf_info(*visual, "dataPoint", "fontColor"));
  // A gradient fed by a column is still a gradient, without field keys.
  Json column_fed = gradient2("#010101", "#020202");
  column_fed["solid"]["color"]["expr"]["FillRule"]["Input"] = Json::parse(
      R"({"Aggregation": {"Expression": {"Column": {"Expression": {"SourceRef": {"Entity": "S"}}, "Property": "A"}}, "Function": 0}})");
  objects["dataPoint"] = Json::array({entry(Json{{"fill", column_fed}})});
  EXPECT_EQ(ap::get_cf_info(*visual, "dataPoint", "fill")->dump(),
            R"({"container":"dataPoint","prop":"fill","type":"gradient-2"})");
}

TEST_F(CfApply, UpdateColorsFailures) {
  auto visual = visual_of("barChart", "{}");
  Json& objects = visual->_data()["visual"]["objects"];
  const auto bad = val::validate_color("nonsense");
  ASSERT_FALSE(bad.first);
  struct Case {
    std::string label;
    Json value;
    ap::UpdateColorsOptions options;
    std::string message;
  };
  const std::string rules_hint =
      "For rules CF, provide case_colors={index: color} or use min_color/max_color for first/last case";
  const std::vector<Case> cases = {
      {"invalid colour first", gradient2("#010101", "#020202"), {.min_color = "nonsense"},
       "min_color: " + *bad.second},
      {"invalid case colour", rules({"#010101"}), {.case_colors = ap::CaseColors{{2, "nonsense"}}},
       "case_colors[2]: " + *bad.second},
      {"mid on two cases", rules({"#010101", "#020202"}), {.mid_color = "#FFFFFF"}, rules_hint},
      {"max on one case", rules({"#010101"}), {.max_color = "#FFFFFF"}, rules_hint},
      {"no colour for rules", rules({"#010101"}), {}, rules_hint},
      {"index out of range", rules({"#1", "#2", "#3"}), {.case_colors = ap::CaseColors{{5, "#FFFFFF"}}},
       "Case index 5 out of range (0-2)"},
      {"measure-driven", solid(measure_node("Sales", "Colour")), {.min_color = "#FFFFFF"},
       "Cannot update colors on measure-driven CF. Colors come from the DAX measure expression."},
      {"mid on two colours", gradient2("#010101", "#020202"), {.min_color = "#FFFFFF", .mid_color = "#EEEEEE"},
       "Cannot set mid_color on 2-color gradient. Use a 3-color gradient instead."},
  };
  for (const auto& c : cases) {
    objects["dataPoint"] = Json::array({entry(Json{{"fill", c.value}})});
    try {
      ap::update_cf_colors(*visual, "dataPoint", "fill", c.options);
      ADD_FAILURE() << c.label << ": no error";
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.label;
    }
  }
  // The min colour written before the failing mid colour stays.
  EXPECT_EQ(objects["dataPoint"][0]["properties"]["fill"], gradient2("#FFFFFF", "#020202"));
  try {
    ap::update_cf_colors(*visual, "dataPoint", "fontColor", {});
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "No conditional formatting found for 'dataPoint.fontColor'");
  }
  // The first conditional entry decides, even without an expression.
  objects["dataPoint"] = Json::array({entry(Json{{"dataBars", Json{{"positiveColor", lit("'#00FF00'")}}}}),
                                      entry(Json{{"dataBars", gradient2("#010101", "#020202")}})});
  try {
    ap::update_cf_colors(*visual, "dataPoint", "dataBars", {.min_color = "#FFFFFF"});
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Cannot find expression in 'dataPoint.dataBars'");
  }
  objects["dataPoint"] = Json::array({entry(Json{{"fill", rules({"#1"})}})});
  objects["dataPoint"][0]["properties"]["fill"]["solid"]["color"]["expr"]["Conditional"]["Cases"][0]["Value"] =
      Json::parse(R"({"ThemeDataColor": {"ColorId": 1, "Percent": 0}})");
  EXPECT_THROW(ap::update_cf_colors(*visual, "dataPoint", "fill", {.min_color = "#FFFFFF"}), KeyError);
}

TEST_F(CfApply, UpdateColorsWritesTheChosenEntryAndUndoesExactly) {
  auto visual = visual_of("barChart", "{}");
  Json& objects = visual->_data()["visual"]["objects"];
  const Json by_margin = Json{{"data", kWildcard["data"]}, {"metadata", "Sales.Margin"}};
  objects["dataPoint"] = Json::array({entry(Json{{"fill", gradient3("#010101", "#020202", "#030303")}}),
                                      entry(Json{{"fill", rules({"#1", "#2", "#3"})}}, by_margin)});
  EXPECT_TRUE(ap::update_cf_colors(*visual, "dataPoint", "fill",
                                   {.min_color = "#A0A0A0", .mid_color = "minColor", .max_color = "#C0C0C0"}));
  EXPECT_EQ(objects["dataPoint"][0]["properties"]["fill"], gradient3("#A0A0A0", "minColor", "#C0C0C0"));
  EXPECT_TRUE(visual->is_dirty());
  ap::update_cf_colors(*visual, "dataPoint", "fill",
                       {.mid_color = "#D0D0D0", .selector = Json{{"metadata", "Sales.Margin"}}});
  EXPECT_EQ(objects["dataPoint"][1]["properties"]["fill"], rules({"#1", "#D0D0D0", "#3"}));
  ap::update_cf_colors(*visual, "dataPoint", "fill",
                       {.min_color = "#EEEEEE", .case_colors = ap::CaseColors{{2, "#E0E0E0"}},
                        .selector = Json{{"metadata", "Sales.Margin"}}});
  EXPECT_EQ(objects["dataPoint"][1]["properties"]["fill"], rules({"#1", "#D0D0D0", "#E0E0E0"}));

  expect_one_exact_undo_step(visual_of("barChart", R"({"visualContainerObjects": {"title": [)" +
                                                       entry(Json{{"fontColor", rules({"#1", "#2"})}}).dump() + "]}}"),
                             [](Visual& v) { ap::update_cf_colors(v, "title", "fontColor", {.max_color = "#FFFFFF"}); });
}

TEST_F(CfApply, ThemeColorsReplaceOnlyHexColours) {
  auto visual = visual_of("barChart", "{}");
  Json& objects = visual->_data()["visual"]["objects"];
  Json gradient = gradient3("#E66C37", "#FFFFFF", "maxColor");
  gradient["solid"]["color"]["expr"]["FillRule"]["FillRule"]["linearGradient3"]["nullColoringStrategy"] =
      Json{{"strategy", lit("'specificColor'")}, {"color", lit("'#123456'")}};
  objects["dataPoint"] = Json::array({entry(Json{{"fill", gradient}})});
  EXPECT_EQ(ap::convert_to_theme_colors(*visual, "dataPoint", "fill").dump(), R"({"min":"minColor","mid":"midColor"})");
  EXPECT_EQ(ap::convert_to_theme_colors(*visual, "dataPoint", "fill").dump(), "{}");
  EXPECT_EQ(ap::convert_to_theme_colors(*visual, "dataPoint", "fill", {.null_color = "nullColor"}).dump(),
            R"({"null":"nullColor"})");

  objects["dataPoint"] = Json::array({entry(Json{{"fill", rules({"#111111", "#222222", "#abc", "#abcd", "#555555"})}})});
  EXPECT_EQ(ap::convert_to_theme_colors(*visual, "dataPoint", "fill").dump(),
            R"({"case0":"minColor","case1":"midColor","case2":"midColor","case4":"maxColor"})");
  objects["dataPoint"] = Json::array({entry(Json{{"fill", rules({"#111111", "#222222", "#333333"})}})});
  EXPECT_EQ(ap::convert_to_theme_colors(*visual, "dataPoint", "fill", {.mid_color = ""}).dump(),
            R"({"case0":"minColor","case2":"maxColor"})");
  objects["dataPoint"] = Json::array({entry(Json{{"fill", solid(measure_node("Sales", "Colour"))}})});
  try {
    ap::convert_to_theme_colors(*visual, "dataPoint", "fill");
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot convert measure-driven CF to theme colors. Edit the DAX measure directly to use theme tokens.");
  }
}

// ---- conversion to measure-driven DAX --------------------------------------------------------

class RecordingSink final : public ap::ExtensionMeasureSink {
public:
  void add_extension_measure(const ap::ExtensionMeasureRequest& measure) override {
    for (const auto& existing : added) {
      if (existing.table == measure.table && existing.name == measure.name) {
        throw ValueError("Measure '" + measure.name + "' already exists in table '" + measure.table + "'");
      }
    }
    added.push_back(measure);
  }
  std::vector<ap::ExtensionMeasureRequest> added;
};

TEST(CfDax, GradientAndRulesTextIsExact) {
  EXPECT_EQ(ap::_generate_dax_from_cf(gradient2("#E66C37", "#118DFF")["solid"]["color"]["expr"]),
            "SWITCH(\n    TRUE(),\n    [Margin] < 50.0, \"#E66C37\",\n    \"#118DFF\"\n)");
  EXPECT_EQ(ap::_generate_dax_from_cf(gradient2("#1", "#2", "10D", "25D")["solid"]["color"]["expr"]),
            "SWITCH(\n    TRUE(),\n    [Margin] < 17.5, \"#1\",\n    \"#2\"\n)");
  EXPECT_EQ(ap::_generate_dax_from_cf(gradient2("#1", "#2", std::nullopt, std::nullopt)["solid"]["color"]["expr"]),
            "SWITCH(\n    TRUE(),\n    [Margin] < 0.0, \"#1\",\n    \"#2\"\n)");
  EXPECT_EQ(ap::_generate_dax_from_cf(gradient3("#1", "#2", "#3", std::nullopt)["solid"]["color"]["expr"]),
            "SWITCH(\n    TRUE(),\n    [Margin] < 0.0, \"#1\",\n    [Margin] = 0.0, \"#2\",\n    \"#3\"\n)");
  EXPECT_EQ(ap::_generate_dax_from_cf(gradient3("#1", "#2", "#3", "1e-05D")["solid"]["color"]["expr"]),
            "SWITCH(\n    TRUE(),\n    [Margin] < 1e-05, \"#1\",\n    [Margin] = 1e-05, \"#2\",\n    \"#3\"\n)");

  const Json conditional = Json::parse(R"({"Conditional": {"Cases": [
      {"Condition": {"Comparison": {"ComparisonKind": 1, "Left": {"Measure": {"Expression": {"SourceRef":
         {"Entity": "Sales"}}, "Property": "Sales"}}, "Right": {"Literal": {"Value": "100D"}}}},
       "Value": {"Literal": {"Value": "'#FF0000'"}}},
      {"Condition": {"IsNull": {"Expression": {"Measure": {"Expression": {"SourceRef": {"Entity": "Sales"}},
         "Property": "Sales"}}}}, "Value": {"Literal": {"Value": "'#000000'"}}}]}})");
  EXPECT_EQ(ap::_generate_dax_from_cf(conditional),
            "SWITCH(\n    TRUE(),\n    [Sales] > 100.0, \"#FF0000\",\n    ISBLANK([Sales]), \"#000000\",\n"
            "    BLANK()\n)");
  Json with_else = conditional;
  with_else["Conditional"]["Else"] = lit("'#FFFFFF'");
  EXPECT_EQ(ap::_generate_dax_from_cf(with_else),
            "SWITCH(\n    TRUE(),\n    [Sales] > 100.0, \"#FF0000\",\n    ISBLANK([Sales]), \"#000000\",\n"
            "    \"#FFFFFF\"\n)");
  with_else["Conditional"]["Else"] = Json::object();
  EXPECT_EQ(ap::_generate_dax_from_cf(with_else), ap::_generate_dax_from_cf(conditional));
  with_else["Conditional"]["Cases"][0]["Value"] = Json::parse(R"({"ThemeDataColor": {"ColorId": 1, "Percent": 0}})");
  EXPECT_NE(ap::_generate_dax_from_cf(with_else).find("[Sales] > 100.0, \"\",\n"), std::string::npos);

  try {
    ap::_generate_dax_from_cf(Json{{"Literal", Json{{"Value", "'#FFFFFF'"}}}});
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Cannot generate DAX from this expression type");
  }
  Json column_fed = gradient2("#1", "#2")["solid"]["color"]["expr"];
  column_fed["FillRule"]["Input"] = Json::parse(R"({"Column": {"Expression": {"SourceRef": {"Entity": "S"}}, "Property": "A"}})");
  EXPECT_THROW(ap::_generate_dax_from_cf(column_fed), ValueError);
}

TEST(CfDax, Conditions) {
  const Json sales = measure_node("Sales", "Sales");
  const std::vector<std::pair<Json, std::string>> cases = {
      {comparison(2, Json::object(), lit("100D")), "[Value] >= 100.0"},
      {comparison(5, sales, lit("100L")), "[Sales] <> 100L"},
      {comparison(0, sales, lit("'High'")), "[Sales] = High"},
      {comparison(3, sales, lit("0.5d")), "[Sales] < 0.5"},
      {comparison(4, sales, lit("1e16D")), "[Sales] <= 1e+16"},
      {comparison(9, sales, lit("1D")), "[Sales] = 1.0"},
      {Json::parse(R"({"Comparison": {"Left": {"Measure": {"Property": "NoTable"}}}})"), "[Unknown] = 0"},
      {Json::parse(R"({"IsNull": {"Expression": {"Column": {}}}})"), "ISBLANK([Value])"},
      {Json::parse(R"({"And": {}})"), "TRUE()"},
      // Names and texts stay valid DAX whatever they hold.
      {comparison(1, measure_node("T", "A]B"), lit("1D")), "[A]]B] > 1.0"},
  };
  for (const auto& [condition, expected] : cases) EXPECT_EQ(ap::_condition_to_dax(condition), expected) << expected;
  EXPECT_THROW(ap::_condition_to_dax(comparison(1, sales, lit("xD"))), ValueError);
  EXPECT_EQ(ap::_title_case("dataPoint"), "Datapoint");
  EXPECT_EQ(ap::_title_case("x2y"), "X2Y");
  EXPECT_EQ(ap::_title_case("line_styles"), "Line_Styles");
}

TEST_F(CfApply, ConversionAddsTheMeasureAndPointsTheEntryAtIt) {
  auto visual = visual_of("barChart", "{}");
  Json& objects = visual->_data()["visual"]["objects"];
  objects["dataPoint"] = Json::array({entry(Json{{"fill", gradient2("#E66C37", "#118DFF")}, {"show", lit("true")}},
                                            std::nullopt)});
  RecordingSink sink;
  const Json result = ap::convert_to_measure_driven(*visual, "dataPoint", "fill", sink);
  const std::string dax = "SWITCH(\n    TRUE(),\n    [Margin] < 50.0, \"#E66C37\",\n    \"#118DFF\"\n)";
  EXPECT_EQ(result.dump(), Json({{"table", "_Fmt"}, {"measure", "CF Datapoint Fill"}, {"dax", dax}}).dump());
  ASSERT_EQ(sink.added.size(), 1U);
  EXPECT_EQ(sink.added[0].table, "_Fmt");
  EXPECT_EQ(sink.added[0].name, "CF Datapoint Fill");
  EXPECT_EQ(sink.added[0].expression, dax);
  EXPECT_EQ(sink.added[0].data_type, "Text");
  EXPECT_TRUE(sink.added[0].hidden);
  EXPECT_EQ(sink.added[0].description, "Auto-generated from dataPoint.fill CF conversion");
  EXPECT_EQ(objects["dataPoint"][0].dump(),
            R"({"properties":{"fill":{"solid":{"color":{"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"_Fmt",)"
            R"("Schema":"extension"}},"Property":"CF Datapoint Fill"}}}}},"show":{"Literal":{"Value":"true"}}},)"
            R"("selector":{"data":[{"dataViewWildcard":{"matchingOption":1}}]}})");
  EXPECT_TRUE(visual->is_dirty());
  try {
    ap::convert_to_measure_driven(*visual, "dataPoint", "fill", sink);
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "'dataPoint.fill' is already measure-driven. No conversion needed.");
  }
  try {
    ap::convert_to_measure_driven(*visual, "dataPoint", "fontColor", sink);
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "No conditional formatting found for 'dataPoint.fontColor'");
  }
}

TEST_F(CfApply, ConversionRefusedByTheReportLeavesTheVisualAlone) {
  auto visual = visual_of("barChart", "{}");
  visual->_data()["visual"]["objects"]["dataPoint"] = Json::array({entry(Json{{"fill", rules({"#1"})}})});
  RecordingSink sink;
  sink.added.push_back({.table = "T", .name = "M"});
  const std::string before = dump(*visual);
  try {
    ap::convert_to_measure_driven(*visual, "dataPoint", "fill", sink, {.measure_table = "T", .measure_name = "M"});
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Measure 'M' already exists in table 'T'");
  }
  EXPECT_EQ(dump(*visual), before);
  EXPECT_FALSE(visual->is_dirty());
}

TEST_F(CfApply, ConversionInVisualContainerObjectsUndoesExactly) {
  auto visual = visual_of("barChart", R"({"visualContainerObjects": {"title": [)" +
                                          entry(Json{{"fontColor", rules({"#1"})}}, std::nullopt).dump() + "]}}");
  RecordingSink sink;
  expect_one_exact_undo_step(visual, [&](Visual& v) {
    ap::convert_to_measure_driven(v, "title", "fontColor", sink, {.measure_name = ""});
  });
  EXPECT_EQ(sink.added.at(0).name, "");
  const Json& converted = visual->_data()["visual"]["visualContainerObjects"]["title"][0];
  EXPECT_EQ(converted["properties"]["fontColor"]["solid"]["color"]["expr"]["Measure"]["Property"], "");
}

// ---- corpus round trips -----------------------------------------------------------------------

// Every corpus visual with conditional formatting: a copy onto a bare visual
// of the same type carries the same targets, and removing everything leaves
// none and undoes in one step to the same bytes.
TEST_F(CfApply, CorpusVisualsRoundTrip) {
  RAVOK_REQUIRE_SHARED("corpus");
  namespace fs = std::filesystem;
  int formatted = 0;
  for (const auto& item : fs::recursive_directory_iterator(*ravok_test::shared_dir() / "corpus")) {
    if (!item.is_regular_file() || item.path().filename() != "visual.json") continue;
    SCOPED_TRACE(item.path().string());
    const Json document = core::read_json_file(item.path());
    const Json* type = core::find_path(document, {"visual", "visualType"});
    if (type == nullptr || !type->is_string()) continue;
    auto visual = Visual::create("v1", type->get<std::string>());
    visual->_data() = document;
    const auto targets = ap::list_cf_targets(*visual);
    if (targets.empty()) continue;
    ++formatted;

    auto copy = Visual::create("v2", type->get<std::string>());
    ap::copy_cf_entries(*visual, *copy);
    EXPECT_EQ(ap::list_cf_targets(*copy), targets);

    expect_one_exact_undo_step(visual, [&](Visual& v) {
      EXPECT_GT(ap::remove_all_conditional_formats(v), 0);
      EXPECT_TRUE(ap::list_cf_targets(v).empty());
    });
  }
  EXPECT_GT(formatted, 0);
}

}  // namespace
