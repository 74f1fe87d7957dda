#include "ravok_object_model/_visual/metadata.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ravok_object_model/_visual/history_round_trip.hpp"
#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;
using ravok_test::visuals::expect_undo_redo_round_trip;
using ravok_test::visuals::Tree;

std::shared_ptr<Visual> with_document(const std::string& extra_keys) {
  auto visual = Visual::create("v1", "card");
  const Json extra = Json::parse(extra_keys);
  for (const auto& [key, value] : extra.items()) visual->_data()[key] = value;
  return visual;
}

std::string dump(const Json& value) { return value.dump(); }

std::size_t undo_steps(const Tree& tree) { return tree.report->manager->undo_count(); }

// ---- groups and creation metadata ------------------------------------------------

TEST(VisualGroups, MakeGroupReplacesTheGroupDropsTheVisualAndLeavesNoUndoStep) {
  auto visual = with_document(R"({"visualGroup": {"displayName": "Old", "groupMode": "ScrollMode", "extra": 1}})");
  Tree tree(visual);
  tree.report->track([&] {
    visual->make_group("Header");
    EXPECT_EQ(undo_steps(tree), 0U);
  });
  EXPECT_EQ(dump(visual->_data()), R"({"name":"v1","visualGroup":{"displayName":"Header","groupMode":"ScaleMode"}})");
  EXPECT_TRUE(visual->is_group());
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"visualGroup"});
  EXPECT_TRUE(visual->_visual_overrides().count("visualGroup"));
  EXPECT_EQ(tree.page->dirty_fields(), std::set<std::string>{"child.visualGroup"});
}

TEST(VisualGroups, SingleMemberWritersCreateTheGroupAndKeepTheVisualObject) {
  auto visual = Visual::create("v1", "card");
  visual->set_group_name("Sales");
  EXPECT_TRUE(visual->is_group());
  EXPECT_EQ(visual->group_name(), Json("Sales"));
  EXPECT_EQ(visual->group_mode(), std::nullopt);
  EXPECT_TRUE(visual->_data().contains("visual"));
  visual->set_group_mode("ScrollMode");
  EXPECT_EQ(dump(visual->_data()["visualGroup"]), R"({"displayName":"Sales","groupMode":"ScrollMode"})");
}

TEST(VisualGroups, RemovingAnAbsentGroupStillMarksItSet) {
  auto visual = Visual::create("v1", "card");
  const std::string before = dump(visual->_data());
  visual->set_visual_group(std::nullopt);
  EXPECT_EQ(dump(visual->_data()), before);
  EXPECT_TRUE(visual->_visual_overrides().count("visualGroup"));
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"visualGroup"});
  EXPECT_FALSE(visual->is_group());
}

TEST(VisualGroups, AGroupThatIsNoObjectIsATypeErrorAndChangesNothing) {
  for (const char* stored : {R"("text")", "[]", "null"}) {
    auto visual = with_document(std::string(R"({"visualGroup": )") + stored + "}");
    EXPECT_TRUE(visual->is_group()) << stored;
    const std::string expected = std::string("visualGroup must be an object, got ") +
                                 core::py_type_name(Json::parse(stored));
    expect_throw_msg<core::TypeError>([&] { (void)visual->group_name(); }, expected);
    expect_throw_msg<core::TypeError>([&] { visual->set_group_mode("ScaleMode"); }, expected);
    EXPECT_EQ(dump(visual->_data()["visualGroup"]), stored);
    EXPECT_FALSE(visual->is_dirty()) << stored;
  }
}

TEST(VisualGroups, TheGroupViewIsTheStoredObject) {
  auto visual = with_document(R"({"visualGroup": {"displayName": "G"}})");
  EXPECT_EQ(visual->visual_group(), &visual->_data()["visualGroup"]);
  EXPECT_EQ(Visual::create("v2", "card")->visual_group(), nullptr);
}

TEST(VisualMetadata, AttributeRowsReadAndWriteThroughTheSetters) {
  auto visual = Visual::create("v1", "card");
  EXPECT_EQ(std::get<Json>(*visual->get_attribute("how_created")), Json(nullptr));
  visual->set_attribute("how_created", "Copilot");
  visual->set_attribute("parent_group_name", "g1");
  visual->set_attribute("group_name", "Header");
  EXPECT_EQ(std::get<Json>(*visual->get_attribute("is_group")), Json(true));
  EXPECT_EQ(std::get<Json>(*visual->get_attribute("visual_group")), Json::parse(R"({"displayName":"Header"})"));
  visual->set_attribute("parent_group_name", nullptr);
  visual->set_attribute("visual_group", nullptr);
  EXPECT_EQ(dump(visual->_data()), R"({"name":"v1","visual":{"visualType":"card"},"howCreated":"Copilot"})");
  EXPECT_FALSE(visual->has_settable_attribute("is_group"));
}

TEST(VisualMetadata, RecordedKeysUndoAndRedoToTheSameDocument) {
  struct Case {
    const char* label;
    const char* start;  // extra root keys
    std::function<void(Visual&)> edit;
    const char* after;  // the edited document's extra keys
  };
  const Case cases[] = {
      {"set parent", "{}", [](Visual& v) { v.set_parent_group_name(Json("g1")); }, R"(,"parentGroupName":"g1")"},
      {"empty parent removes", R"({"parentGroupName": "g1"})", [](Visual& v) { v.set_parent_group_name(Json("")); },
       ""},
      {"unset parent", R"({"parentGroupName": "g1"})", [](Visual& v) { v.set_parent_group_name(std::nullopt); }, ""},
      {"how created", "{}", [](Visual& v) { v.set_how_created(Json("Copilot")); }, R"(,"howCreated":"Copilot")"},
      {"empty how created is kept", R"({"howCreated": "x"})", [](Visual& v) { v.set_how_created(Json("")); },
       R"(,"howCreated":"")"},
      {"unset how created", R"({"howCreated": "x"})", [](Visual& v) { v.set_how_created(std::nullopt); }, ""},
  };
  for (const auto& c : cases) {
    auto visual = with_document(c.start);
    Tree tree(visual);
    expect_undo_redo_round_trip(*visual, tree, c.edit, c.label);
    EXPECT_EQ(dump(visual->_data()), std::string(R"({"name":"v1","visual":{"visualType":"card"})") + c.after + "}")
        << c.label;
    EXPECT_TRUE(visual->is_dirty()) << c.label;
  }
}

TEST(VisualMetadata, TheCurrentValueStillMarksTheFieldDirty) {
  auto visual = with_document(R"({"parentGroupName": "g1", "howCreated": "x"})");
  const std::string before = dump(visual->_data());
  visual->set_parent_group_name(Json("g1"));
  visual->set_how_created(Json("x"));
  EXPECT_EQ(dump(visual->_data()), before);
  EXPECT_EQ(visual->dirty_fields(), (std::set<std::string>{"howCreated", "parentGroupName"}));
}

TEST(VisualMetadata, AnEmptyParentIsRecordedAsGiven) {
  auto visual = with_document(R"({"parentGroupName": "g1"})");
  Tree tree(visual);
  tree.report->track([&] {
    visual->set_parent_group_name(Json(""));
    const auto history = tree.report->manager->history();
    ASSERT_EQ(history.size(), 1U);
    const auto& change = std::get<core::history::Change>(*history.front());
    EXPECT_EQ(change.field, "parentGroupName");
    EXPECT_EQ(change.old_value, Json("g1"));
    EXPECT_EQ(change.new_value, Json(""));
  });
  EXPECT_FALSE(visual->_data().contains("parentGroupName"));
  EXPECT_TRUE(visual->_visual_overrides().count("parentGroupName"));
}

// ---- annotations and best-practice ignores -----------------------------------------

TEST(VisualAnnotations, AReplacedAnnotationMovesToTheEnd) {
  auto visual = with_document(
      R"({"annotations": [{"name": "a", "value": "1"}, {"value": "nameless"}, {"name": "b", "value": "2"}]})");
  visual->add_annotation("a", "3");
  visual->add_annotation("a", "3");
  EXPECT_EQ(dump(visual->_data()["annotations"]),
            R"([{"value":"nameless"},{"name":"b","value":"2"},{"name":"a","value":"3"}])");
  visual->remove_annotation("b");
  visual->remove_annotation("a");
  EXPECT_EQ(dump(visual->_data()["annotations"]), R"([{"value":"nameless"}])");
  visual->remove_annotation("");
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"annotations"});
}

TEST(VisualAnnotations, RemovingFromAVisualWithoutAnnotationsDoesNothing) {
  auto visual = Visual::create("v1", "card");
  Tree tree(visual);
  tree.report->track([&] {
    visual->remove_annotation("a");
    visual->remove_bpa_ignore("rule");
    EXPECT_EQ(undo_steps(tree), 0U);
  });
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_FALSE(visual->_data().contains("annotations"));
}

TEST(VisualAnnotations, RemovingTheLastAnnotationKeepsAnEmptyArray) {
  auto visual = with_document(R"({"annotations": [{"name": "a", "value": "1"}]})");
  visual->remove_annotation("a");
  EXPECT_EQ(dump(visual->_data()["annotations"]), "[]");
}

TEST(VisualAnnotations, AnnotationsThatAreNoListOfObjectsAreATypeError) {
  auto not_list = with_document(R"({"annotations": {"a": 1}})");
  expect_throw_msg<core::TypeError>([&] { not_list->add_annotation("a", "1"); },
                                    "annotations must be a list, got dict");
  auto not_objects = with_document(R"({"annotations": ["a"]})");
  expect_throw_msg<core::TypeError>([&] { not_objects->remove_annotation("a"); },
                                    "annotations entries must be objects, got str");
  EXPECT_EQ(dump(not_objects->_data()["annotations"]), R"(["a"])");
  EXPECT_FALSE(not_objects->is_dirty());
  EXPECT_TRUE(not_list->list_bpa_ignores().empty());
}

TEST(VisualBpaIgnores, TheFirstStringValuedAnnotationIsRead) {
  struct Case {
    const char* annotations;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {R"([{"name": "bpa-ignore", "value": " r1 ,, r2,r1 , "}])", {"r1", "r2", "r1"}},
      {R"([{"name": "bpa-ignore", "value": 3}, {"name": "bpa-ignore", "value": "r2"}])", {"r2"}},
      {R"([{"name": "bpa-ignore", "value": ""}, {"name": "bpa-ignore", "value": "r2"}])", {}},
      {R"([{"name": "bpa-ignore"}, {"name": "bpa-ignore", "value": "r2"}])", {}},
      {R"([{"name": "other", "value": "r1"}])", {}},
  };
  for (const auto& c : cases) {
    auto visual = with_document(std::string(R"({"annotations": )") + c.annotations + "}");
    EXPECT_EQ(visual->list_bpa_ignores(), c.ids) << c.annotations;
  }
}

TEST(VisualBpaIgnores, AddingRewritesTheAnnotationAtTheEnd) {
  auto visual = with_document(
      R"({"annotations": [{"name": "bpa-ignore", "value": "r1,,  r2"}, {"name": "x", "value": "1"},
                          {"name": "bpa-ignore", "value": "old"}]})");
  Tree tree(visual);
  tree.report->track([&] {
    visual->add_bpa_ignore("r1");
    EXPECT_EQ(undo_steps(tree), 1U);
  });
  EXPECT_EQ(dump(visual->_data()["annotations"]),
            R"([{"name":"x","value":"1"},{"name":"bpa-ignore","value":"r1, r2"}])");
  visual->add_bpa_ignore("a,b");
  EXPECT_EQ(visual->list_bpa_ignores(), (std::vector<std::string>{"r1", "r2", "a", "b"}));
}

TEST(VisualBpaIgnores, RemovingTheLastIdRemovesTheAnnotation) {
  auto visual = with_document(R"({"annotations": [{"name": "bpa-ignore", "value": "r1, r2, r1"},
                                                  {"name": "bpa-ignore", "value": "r9"}]})");
  visual->remove_bpa_ignore("r1");
  EXPECT_EQ(dump(visual->_data()["annotations"]), R"([{"name":"bpa-ignore","value":"r2"}])");
  visual->remove_bpa_ignore("r2");
  EXPECT_EQ(dump(visual->_data()["annotations"]), "[]");
  visual->add_bpa_ignore("");
  EXPECT_EQ(dump(visual->_data()["annotations"]), R"([{"name":"bpa-ignore","value":""}])");
}

TEST(VisualAnnotations, UndoAndRedoGiveTheSameDocuments) {
  struct Case {
    const char* label;
    const char* start;
    std::function<void(Visual&)> edit;
  };
  const Case cases[] = {
      {"first annotation", "{}", [](Visual& v) { v.add_annotation("a", "1"); }},
      {"replace", R"({"annotations": [{"name": "a", "value": "1"}, {"name": "b", "value": "2"}]})",
       [](Visual& v) { v.add_annotation("a", "9"); }},
      {"first ignore", "{}", [](Visual& v) { v.add_bpa_ignore("rule-1"); }},
      {"ignore removed", R"({"annotations": [{"name": "bpa-ignore", "value": "r1"}, {"name": "b", "value": "2"}]})",
       [](Visual& v) { v.remove_bpa_ignore("r1"); }},
  };
  for (const auto& c : cases) {
    auto visual = with_document(c.start);
    Tree tree(visual);
    expect_undo_redo_round_trip(*visual, tree, c.edit, c.label);
    EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"annotations"}) << c.label;
  }
}

}  // namespace
