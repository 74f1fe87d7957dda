#include "ravok_object_model/_visual/object_store.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
using ravok_object_model::Visual;
namespace core = ravok_object_model::core;
namespace store = ravok_object_model::_visual::object_store;
using core::FormattingValue;

std::shared_ptr<Visual> visual_of(const std::string& type, const std::string& visual_json) {
  auto visual = Visual::create("v1", type);
  visual->_data() = Json::parse(visual_json);
  store::populate_overrides(*visual);
  return visual;
}

Json lit(const std::string& value) { return Json::parse(R"({"expr":{"Literal":{"Value":")" + value + R"("}}})"); }

std::string value_text(const FormattingValue& value) { return core::formatting_value_json(value).dump(); }

std::vector<std::string> overrides(Visual& visual) {
  return {visual._visual_overrides().begin(), visual._visual_overrides().end()};
}

// ---- entry operations ----------------------------------------------------------------

TEST(EntryOperations, EnsureContainerCreatesTheLevelsAtTheEnd) {
  auto visual = Visual::create("v1", "card");
  visual->_data() = Json::parse(R"({"name":"v1","position":{}})");
  store::ensure_objects_container(*visual, "legend").push_back(Json::object());
  EXPECT_EQ(visual->_data().dump(), R"({"name":"v1","position":{},"visual":{"objects":{"legend":[{}]}}})");
}

TEST(EntryOperations, ReadsCreateNothing) {
  auto visual = visual_of("card", R"({"name":"v1"})");
  EXPECT_EQ(store::get_object_entries(*visual, "legend"), Json::array());
  EXPECT_FALSE(store::remove_object_entries(*visual, "legend"));
  EXPECT_EQ(store::remove_entries_by_predicate(*visual, "legend", [](const Json&) { return true; }), 0);
  EXPECT_EQ(visual->_data().dump(), R"({"name":"v1"})");
  EXPECT_FALSE(visual->is_dirty());
}

TEST(EntryOperations, AddAppendsWithoutMarkingDirty) {
  auto visual = visual_of("card", R"({"name":"v1"})");
  store::add_object_entry(*visual, "refLine", Json::parse(R"({"properties":{},"selector":{"id":"1"}})"));
  store::add_object_entry(*visual, "refLine", Json::parse(R"({"properties":{"a":1}})"), false);
  EXPECT_EQ(store::get_object_entries(*visual, "refLine").size(), 2u);
  EXPECT_FALSE(visual->is_dirty());
}

TEST(EntryOperations, RemoveKeepsTheBaseOrDropsTheContainer) {
  auto visual = visual_of("card", R"({"visual":{"objects":{"one":[{"p":1}],"three":[{"a":1},{"b":2},{"c":3}],"two":[{"a":1},{"b":2}]}}})");
  EXPECT_FALSE(store::remove_object_entries(*visual, "one", false));
  EXPECT_TRUE(store::remove_object_entries(*visual, "three"));
  EXPECT_TRUE(store::remove_object_entries(*visual, "two", false));
  EXPECT_EQ(visual->_data().dump(), R"({"visual":{"objects":{"one":[{"p":1}],"three":[{"a":1}]}}})");
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"objects"});
}

TEST(EntryOperations, MaxSelectorIdReadsWholeNumbersOnly) {
  auto visual = visual_of("card", R"({"visual":{"objects":{
    "c":[{"selector":{"id":"3"}},{"selector":{"id":7}},{"selector":{"id":"x"}},{"selector":{"id":"2.5"}},
         {"selector":{"id":null}},{"properties":{}},{"selector":{"id":" 5 "}},{"selector":"bad"},"bad"],
    "low":[{"selector":{"id":"-4"}},{"selector":{"id":0}}]}}})");
  EXPECT_EQ(store::get_max_selector_id(*visual, "c"), 7);
  EXPECT_EQ(store::get_max_selector_id(*visual, "low"), 0);
  EXPECT_EQ(store::get_max_selector_id(*visual, "none"), 0);
}

TEST(EntryOperations, RemoveByPredicateCountsAndDropsEmptiedContainers) {
  auto visual = visual_of("card", R"({"visual":{"objects":{"c":[{"k":1},{"k":2},{"k":3}]}}})");
  auto is_two = [](const Json& e) { return core::get_or_null(e, "k") == Json(2); };
  EXPECT_EQ(store::remove_entries_by_predicate(*visual, "c", [](const Json&) { return false; }), 0);
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_EQ(store::remove_entries_by_predicate(*visual, "c", is_two), 1);
  EXPECT_EQ(store::remove_entries_by_predicate(*visual, "c", [](const Json&) { return true; }), 2);
  EXPECT_EQ(visual->_data().dump(), R"({"visual":{"objects":{}}})");
}

TEST(EntryOperations, APredicateErrorLeavesTheVisualAsItWas) {
  auto visual = visual_of("card", R"({"visual":{"objects":{"c":[{"k":1}]}}})");
  EXPECT_THROW(store::remove_entries_by_predicate(*visual, "c",
                                                  [](const Json&) -> bool { throw core::ValueError("boom"); }),
               core::ValueError);
  EXPECT_EQ(visual->_data().dump(), R"({"visual":{"objects":{"c":[{"k":1}]}}})");
}

// ---- reads -----------------------------------------------------------------------------

TEST(Reads, DecodeStoredValuesByKindAndName) {
  const std::vector<std::tuple<std::string, Json, std::string>> cases = {
      {"title", lit("'Sales'"), R"("Sales")"},
      {"x", lit("'It''s'"), R"("It's")"},
      {"x", lit("12L"), "12"},
      {"x", lit("12D"), "12"},
      {"x", lit("0.5D"), "0.5"},
      {"x", lit("true"), "true"},
      {"x", lit("datetime'2020-01-01'"), R"("datetime'2020-01-01'")"},
      {"x", lit("'open"), R"("'open")"},
      {"x", Json(5), "null"},
      {"x", Json::parse(R"({"other":1})"), "null"},
      {"text", lit("'Hi'"), lit("'Hi'").dump()},
      {"fontSize", Json::parse(R"({"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"M"}}})"),
       R"({"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"M"}}})"},
      {"fontColor", Json::parse(R"({"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"M"}}})"),
       R"({"solid":{"color":{"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"M"}}}}})"},
  };
  for (const auto& [name, stored, expected] : cases) {
    EXPECT_EQ(value_text(store::parse_property_value(name, stored)), expected) << stored.dump();
  }
  EXPECT_TRUE(std::holds_alternative<core::DynamicText>(store::parse_property_value("text", lit("'Hi'"))));
  EXPECT_TRUE(std::holds_alternative<core::MeasureExpression>(store::parse_property_value(
      "fontSize", Json::parse(R"({"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"M"}}})"))));
}

TEST(Reads, ContainerObjectsWinAndOrderIsKept) {
  auto visual = visual_of("card", R"({"visual":{
    "objects":{"title":[{"properties":{"fontSize":)" + lit("9D").dump() + R"(,"bold":)" + lit("true").dump() + R"(}}],
               "labels":[{"selector":{"id":"interaction:hover"},"properties":{"a":)" + lit("1D").dump() + R"(}},
                         {"selector":{"id":"interaction:hover"},"properties":{"b":)" + lit("2D").dump() + R"(}},
                         {"selector":{"id":"default"},"properties":{"b":)" + lit("3D").dump() + R"(}},
                         {"selector":{"id":"default","metadata":"m"},"properties":{"c":)" + lit("4D").dump() + R"(}}],
               "obj":{"properties":{}}, "empty":[]},
    "visualContainerObjects":{"title":[{"properties":{"fontSize":)" + lit("10D").dump() + R"(}},
                                       {"properties":{"fontSize":)" + lit("11D").dump() + R"(}},
                                       {"selector":null,"properties":{"fontSize":)" + lit("12D").dump() + R"(}}],
                              "border":[{"properties":{"bold":5}}]}}})");
  EXPECT_EQ(value_text(store::get_visual_property(*visual, "title", "fontSize")), "11");
  EXPECT_EQ(value_text(store::get_visual_property(*visual, "title", "bold")), "true");
  EXPECT_EQ(value_text(store::get_visual_property(*visual, "labels", "a")), "1");
  EXPECT_EQ(value_text(store::get_visual_property(*visual, "labels", "b")), "3");
  EXPECT_EQ(value_text(store::get_visual_property(*visual, "labels", "c")), "null");
  EXPECT_EQ(value_text(store::get_visual_property(*visual, "obj", "x")), "null");
  EXPECT_EQ(value_text(store::get_visual_property(*visual, "empty", "x")), "null");
  // A bare number in the frame store reads as none and hides nothing below it.
  EXPECT_EQ(value_text(store::get_visual_property(*visual, "border", "bold")), "null");
}

TEST(Reads, SelectorAndStateReads) {
  Json measure = Json::parse(R"({"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"M"}}})");
  auto visual = visual_of("card", R"({"visual":{"objects":{"dataPoint":[
      {"properties":{"fill":)" + measure.dump() + R"(}},
      {"selector":{"metadata":"S.A"},"properties":{"fill":{"expr":{"ThemeDataColor":{"ColorId":2,"Percent":0.4}}}}},
      {"selector":{"id":"interaction:hover","data":[]},"properties":{"fill":)" + lit("1D").dump() + R"(}},
      {"selector":{"id":"interaction:hover","metadata":"S.A"},"properties":{"fill":)" + lit("2D").dump() + R"(}}]}},
    "visualContainerObjects":{"dataPoint":[{"selector":{"id":"interaction:press"},"properties":{"fill":)" +
                          lit("3D").dump() + R"(}}]}})");
  EXPECT_EQ(value_text(store::get_object_property(*visual, "dataPoint", "fill")), measure.dump());
  auto themed = store::get_object_property(*visual, "dataPoint", "fill", Json::parse(R"({"metadata":"S.A"})"));
  ASSERT_TRUE(std::holds_alternative<core::Color>(themed));
  EXPECT_EQ(std::get<core::Color>(themed), core::Color::from_theme(2, 0.4));
  EXPECT_EQ(value_text(store::get_state_property(*visual, "dataPoint", "fill", "interaction:hover")), "2");
  EXPECT_EQ(value_text(store::get_state_property(*visual, "dataPoint", "fill", "interaction:press")), "null");
}

// ---- serialisation ---------------------------------------------------------------------

TEST(SerializeValue, WritesEachKindInItsStoredForm) {
  using V = FormattingValue;
  core::MeasureExpression measure{"T", "M", false};
  const std::vector<std::tuple<V, std::optional<std::string>, std::optional<bool>, std::string>> cases = {
      {Json(true), {}, {}, lit("true").dump()},
      {Json(18), {}, {}, lit("18D").dump()},
      {Json(0.5), {}, {}, lit("0.5D").dump()},
      {Json(1e-05), {}, {}, lit("1e-05D").dump()},
      {Json("#FF0000"), "fontColor", {}, R"({"solid":{"color":)" + lit("'#FF0000'").dump() + "}}"},
      {Json("#FF0000"), "text", {}, lit("'#FF0000'").dump()},
      {Json("#FF0000"), "fontColor", false, lit("'#FF0000'").dump()},
      {Json("#FF0000"), "anything", true, R"({"solid":{"color":)" + lit("'#FF0000'").dump() + "}}"},
      {Json("red"), "fontColor", {}, lit("'red'").dump()},
      {Json("'Sales'"), {}, {}, lit("'Sales'").dump()},
      {Json("Sales"), {}, {}, lit("'Sales'").dump()},
      {Json("It's"), {}, {}, lit("'It''s'").dump()},
      {V(measure), "fontColor", {}, measure.to_json().dump()},
      {V(measure), "x", true, R"({"solid":{"color":)" + measure.to_json().dump() + "}}"},
      {Json(nullptr), {}, {}, "null"},
      {Json::parse(R"({"kept":[1]})"), {}, {}, R"({"kept":[1]})"},
  };
  for (const auto& [value, name, color, expected] : cases) {
    std::optional<std::string_view> name_view;
    if (name) name_view = *name;
    EXPECT_EQ(store::serialize_value(value, name_view, color).dump(), expected) << expected;
  }
  for (std::string bad : {"#F00", "#FF000080"}) {
    ravok_test::expect_throw_msg<core::ValueError>([&] { store::serialize_value(Json(bad), "fontColor"); },
                                                   "Invalid hex color: " + bad + ". Must be #RRGGBB format");
  }
}

TEST(SerializeValue, ColourNames) {
  for (std::string name : {"titleColor", "Color", "color", "fill", "stroke"}) EXPECT_TRUE(store::is_color_property(name)) << name;
  for (std::string name : {"fontcolor", "colorScheme", ""}) EXPECT_FALSE(store::is_color_property(name)) << name;
}

// ---- selector and state writes ---------------------------------------------------------------

TEST(SelectorWrites, FindOrAppendTheEntryAndPrune) {
  auto visual = visual_of("nosuchtype", R"({"visual":{"objects":{"lineStyles":[{"properties":{"a":1}},{"selector":null,"properties":{}}]}}})");
  Json meta = Json::parse(R"({"metadata":"S.A"})");
  store::set_object_property(*visual, "lineStyles", "strokeWidth", Json(2), meta);
  store::set_object_property(*visual, "lineStyles", "show", Json(true), meta);
  store::set_object_property(*visual, "lineStyles", "b", Json(1), Json::object());
  EXPECT_EQ(visual->_data()["visual"]["objects"]["lineStyles"].dump(),
            R"([{"properties":{"a":1,"b":)" + lit("1D").dump() + R"(}},{"selector":null,"properties":{}},{"properties":{"strokeWidth":)" +
                lit("2D").dump() + R"(,"show":)" + lit("true").dump() + R"(},"selector":{"metadata":"S.A"}}])");
  EXPECT_FALSE(visual->is_dirty());
  store::set_object_property(*visual, "lineStyles", "strokeWidth", Json(nullptr), meta);
  store::set_object_property(*visual, "lineStyles", "show", Json(nullptr), meta);
  EXPECT_EQ(visual->_data()["visual"]["objects"]["lineStyles"].size(), 2u);
  EXPECT_EQ(overrides(*visual), (std::vector<std::string>{"lineStyles.a", "lineStyles.b"}));
  store::set_object_property(*visual, "gone", "x", Json(nullptr));
  EXPECT_EQ(core::find(visual->_data()["visual"]["objects"], "gone"), nullptr);
}

TEST(SelectorWrites, StateWritesShareOneEntryAndSkipDataSelectors) {
  auto visual = visual_of("nosuchtype", R"({"visual":{"objects":{"labels":[{"selector":{"id":"interaction:hover","data":[]},"properties":{}}]}}})");
  store::set_state_property(*visual, "labels", "fontSize", Json(9), "interaction:hover");
  store::set_state_property(*visual, "labels", "bold", Json(true), "interaction:hover");
  EXPECT_EQ(visual->_data()["visual"]["objects"]["labels"][1].dump(),
            R"({"properties":{"fontSize":)" + lit("9D").dump() + R"(,"bold":)" + lit("true").dump() +
                R"(},"selector":{"id":"interaction:hover"}})");
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"objects"});
  EXPECT_EQ(overrides(*visual), (std::vector<std::string>{"labels.bold@interaction:hover", "labels.fontSize@interaction:hover"}));
}

TEST(SelectorWrites, AValueThatCannotBeWrittenChangesNothing) {
  auto visual = visual_of("nosuchtype", R"({"name":"v1"})");
  const std::string before = visual->_data().dump();
  EXPECT_THROW(store::set_state_property(*visual, "labels", "fontColor", Json("#F00"), "default"), core::ValueError);
  EXPECT_THROW(store::set_object_property(*visual, "labels", "fontColor", Json("#F00")), core::ValueError);
  EXPECT_THROW(store::set_property(*visual, "title", "fontColor", Json("#F00")), core::ValueError);
  EXPECT_EQ(visual->_data().dump(), before);
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_TRUE(visual->_visual_overrides().empty());
}

// ---- plain write ---------------------------------------------------------------------------------

TEST(PlainWrite, UnownedContainersGoByExistingEntriesThenByName) {
  auto visual = visual_of("nosuchtype", R"({"name":"v1"})");
  store::set_property(*visual, "title", "fontSize", Json(12));
  store::set_property(*visual, "legend", "fontSize", Json(8));
  EXPECT_EQ(visual->_data()["visual"].dump(),
            R"({"visualContainerObjects":{"title":[{"properties":{"fontSize":)" + lit("12D").dump() +
                R"(}}]},"objects":{"legend":[{"properties":{"fontSize":)" + lit("8D").dump() + R"(}}]}})");
  EXPECT_EQ(visual->dirty_fields(), (std::set<std::string>{"legend", "title"}));
}

TEST(PlainWrite, KeepsOneSelectorlessHolderAndCleansTheOtherStore) {
  auto visual = visual_of("nosuchtype", R"({"visual":{
    "visualContainerObjects":{"legend":[{"properties":{"show":)" + lit("false").dump() + R"(}},{"properties":{"show":)" + lit("true").dump() + R"(}},{"properties":{}}]},
    "objects":{"legend":[{"properties":{"show":)" + lit("false").dump() + R"(}},{"selector":{"metadata":"m"},"properties":{"show":1}}]}}})");
  store::set_property(*visual, "legend", "show", Json(true));
  EXPECT_EQ(visual->_data()["visual"].dump(),
            R"({"visualContainerObjects":{"legend":[{"properties":{"show":)" + lit("true").dump() +
                R"(}}]},"objects":{"legend":[{"selector":{"metadata":"m"},"properties":{"show":1}}]}})");
  EXPECT_TRUE(visual->is_dirty());
}

TEST(PlainWrite, GoesToTheStateEntryThatHoldsTheProperty) {
  auto visual = visual_of("nosuchtype", R"({"visual":{"objects":{"labels":[
    {"properties":{"fontSize":)" + lit("8D").dump() + R"(}},
    {"selector":{"id":"interaction:hover"},"properties":{"fontSize":)" + lit("9D").dump() + R"(}}]}}})");
  store::set_property(*visual, "labels", "fontSize", Json(10));
  EXPECT_EQ(visual->_data()["visual"]["objects"]["labels"].dump(),
            R"([{"selector":{"id":"interaction:hover"},"properties":{"fontSize":)" + lit("10D").dump() + R"(}}])");
  EXPECT_EQ(overrides(*visual), (std::vector<std::string>{"labels.fontSize@interaction:hover"}));
}

TEST(PlainWrite, ShowStaysSelectorlessAndRemovalTakesEveryCopy) {
  auto visual = visual_of("nosuchtype", R"({"visual":{"objects":{"labels":[
    {"properties":{"show":)" + lit("true").dump() + R"(}},
    {"selector":{"id":"interaction:hover"},"properties":{"show":)" + lit("true").dump() + R"(}},
    {"selector":{"id":"default"},"properties":{"show":)" + lit("true").dump() + R"(}}]}}})");
  store::set_property(*visual, "labels", "show", Json(nullptr));
  EXPECT_EQ(visual->_data()["visual"]["objects"].dump(), "{}");
  EXPECT_TRUE(visual->_visual_overrides().empty());
}

TEST(PlainWrite, RewritingTheStoredValueIsNoChange) {
  auto visual = visual_of("nosuchtype", R"({"visual":{"objects":{"legend":[{"properties":{"fontSize":)" + lit("8D").dump() + R"(}}]}}})");
  store::set_property(*visual, "legend", "fontSize", Json(8));
  EXPECT_FALSE(visual->is_dirty());
  store::set_property(*visual, "nowhere", "x", Json(nullptr));
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"nowhere"});
}

// ---- override index ---------------------------------------------------------------------------------

TEST(OverrideIndex, KeysFollowStoresSelectorsAndPosition) {
  auto visual = visual_of("nosuchtype", R"({"position":{"x":1,"y":2},"visual":{"position":{"z":1},
    "visualContainerObjects":{"title":[{"properties":{"show":null}},{"selector":{"id":"default"},"properties":{"a":1}}],"bad":{}},
    "objects":{"label":[{"selector":{"id":"default"},"properties":{"show":1}},
                        {"selector":{"id":"interaction:hover"},"properties":{"fontColor":1}},
                        {"selector":{"metadata":"m"},"properties":{"plain":1}},
                        {"selector":{"data":[],"id":"x"},"properties":{"cf":1}},
                        {"selector":{"id":""},"properties":{"emptyId":1}},
                        {"properties":{}},{}]}}})");
  EXPECT_EQ(overrides(*visual),
            (std::vector<std::string>{"label.emptyId", "label.fontColor@interaction:hover", "label.plain",
                                      "label.show@default", "position.x", "position.y", "title.show"}));
  auto once = visual->_visual_overrides();
  store::populate_overrides(*visual);
  EXPECT_EQ(visual->_visual_overrides(), once);
}

// ---- undo --------------------------------------------------------------------------------------------

TEST(StoreUndo, EveryKindOfStoreChangeUndoesAndRedoesExactly) {
  const std::string start = R"({"name":"v1","visual":{"visualType":"nosuchtype",
    "objects":{"refLine":[{"properties":{"a":)" + lit("1D").dump() + R"(}},{"selector":{"id":"1"},"properties":{}}],
               "labels":[{"selector":{"id":"default"},"properties":{"fontSize":)" + lit("9D").dump() + R"(}}]},
    "visualContainerObjects":{"title":[{"properties":{"show":)" + lit("true").dump() + R"(}}]}}})";
  using Step = std::function<void(Visual&)>;
  const std::vector<std::pair<std::string, Step>> steps = {
      {"add", [](Visual& v) { store::add_object_entry(v, "refLine", Json::parse(R"({"properties":{"b":1}})")); }},
      {"add new", [](Visual& v) { store::add_object_entry(v, "fresh", Json::parse(R"({"properties":{}})")); }},
      {"remove", [](Visual& v) { store::remove_object_entries(v, "refLine", false); }},
      {"predicate", [](Visual& v) { store::remove_entries_by_predicate(v, "refLine", [](const Json&) { return true; }); }},
      {"plain", [](Visual& v) { store::with_store_undo(v, [&] { store::set_property(v, "title", "show", Json(false)); }); }},
      {"plain move", [](Visual& v) { store::with_store_undo(v, [&] { store::set_property(v, "legend", "show", Json(true)); }); }},
      {"state", [](Visual& v) {
         store::with_store_undo(v, [&] { store::set_state_property(v, "labels", "fontSize", Json(nullptr), "default"); });
       }},
      {"selector", [](Visual& v) {
         store::with_store_undo(v, [&] {
           store::set_object_property(v, "refLine", "c", Json("x"), Json::parse(R"({"id":"2"})"));
         });
       }},
  };
  for (const auto& [label, step] : steps) {
    auto visual = visual_of("nosuchtype", start);
    ravok_test::visuals::Tree tree(visual);
    const std::string before = core::dumps_json(visual->_data());
    const auto overrides_before = visual->_visual_overrides();
    std::string after;
    std::set<std::string> overrides_after;
    tree.report->track([&] {
      step(*visual);
      after = core::dumps_json(visual->_data());
      overrides_after = visual->_visual_overrides();
      ASSERT_NE(after, before) << label;
      ASSERT_EQ(tree.report->manager->undo_count(), 1u) << label;
      ASSERT_TRUE(tree.report->manager->undo_one()) << label;
      EXPECT_EQ(core::dumps_json(visual->_data()), before) << label;
      EXPECT_EQ(visual->_visual_overrides(), overrides_before) << label;
      ASSERT_TRUE(tree.report->manager->redo_one()) << label;
      EXPECT_EQ(core::dumps_json(visual->_data()), after) << label;
      EXPECT_EQ(visual->_visual_overrides(), overrides_after) << label;
      ASSERT_TRUE(tree.report->manager->undo_one()) << label;
      EXPECT_EQ(core::dumps_json(visual->_data()), before) << label;
    });
  }
}

TEST(StoreUndo, RecordsWholeStoresNeverLabels) {
  auto visual = visual_of("nosuchtype", R"({"name":"v1"})");
  ravok_test::visuals::Tree tree(visual);
  tree.report->track([&] {
    store::add_object_entry(*visual, "refLine", Json::parse(R"({"properties":{}})"));
    auto history = tree.report->manager->history();
    ASSERT_EQ(history.size(), 1u);
    const auto& change = std::get<core::history::Change>(*history[0]);
    EXPECT_EQ(change.target_path, "pages[P].visuals[v1]");
    EXPECT_EQ(change.field, "__visual_objects__");
    EXPECT_EQ(change.old_value, Json(nullptr));
    EXPECT_EQ(change.new_value.dump(), R"({"refLine":[{"properties":{}}]})");
  });
}

}  // namespace
