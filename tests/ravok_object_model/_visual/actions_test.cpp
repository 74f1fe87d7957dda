#include "ravok_object_model/_visual/actions.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace act = ravok_object_model::_visual::actions;
using ravok_object_model::ActionType;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_test::expect_throw_msg;

std::shared_ptr<Visual> visual_of(const std::string& visual_json) {
  auto visual = Visual::create("v1", "actionButton");
  visual->_data() = Json::parse(visual_json);
  ravok_object_model::_visual::object_store::populate_overrides(*visual);
  return visual;
}

std::string lit(const std::string& value) { return R"({"expr":{"Literal":{"Value":)" + Json(value).dump() + "}}}"; }

std::string link_of(const Visual& visual) {
  return visual._data()["visual"]["visualContainerObjects"]["visualLink"].dump();
}

const std::string kStart =
    R"({"name":"v1","visual":{"visualType":"actionButton","visualContainerObjects":{"title":[{"properties":{"show":)" +
    lit("true") + "}}]}}}";

TEST(VisualActions, CorpusBackButtonReads) {
  const auto shared = ravok_test::shared_dir();
  if (!shared) GTEST_SKIP() << "the shared corpus is absent";
  const auto file = *shared / "corpus/RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report01.Report/definition/pages/"
                              "ReportSection61481e08c8c340011ce0/visuals/72185a2306e4981c0a32";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "RP_Report01 is absent from the corpus";
  auto visual = Visual::load(file, {.apply_theme = false});
  EXPECT_EQ(visual->action_type(), ActionType::BACK);
  EXPECT_TRUE(visual->has_action());
  EXPECT_EQ(visual->action_target(), std::nullopt);
  EXPECT_EQ(visual->get_action_details(), (act::ActionDetails{ActionType::BACK, std::nullopt, std::nullopt}));
}

TEST(VisualActions, EachTypeSetsReadsClearsAndUndoes) {
  struct Case {
    std::string label;
    std::function<void(Visual&)> set;
    ActionType type;
    std::optional<std::string> target;
    std::string link;
  };
  const std::string show = R"("show":)" + lit("true");
  const std::string tip = R"(,"tooltip":)" + lit("'Bob''s tip'") + R"(,"showDefaultTooltip":)" + lit("true");
  auto typed = [&](const std::string& type, const std::string& rest) {
    return R"([{"properties":{)" + show + R"(,"type":)" + lit("'" + type + "'") + rest + "}}]";
  };
  const std::vector<Case> cases = {
      {"page", [](Visual& v) { v.set_action_navigate_to_page("Bob's page", "Bob's tip"); }, ActionType::PAGE_NAVIGATION,
       "Bob's page", typed("PageNavigation", R"(,"navigationSection":)" + lit("'Bob''s page'") + tip)},
      {"bookmark", [](Visual& v) { v.set_action_apply_bookmark("Bookmark1"); }, ActionType::BOOKMARK, "Bookmark1",
       typed("Bookmark", R"(,"bookmark":)" + lit("'Bookmark1'"))},
      {"drillthrough", [](Visual& v) { v.set_action_drillthrough("Detail", ""); }, ActionType::DRILLTHROUGH, "Detail",
       typed("Drillthrough", R"(,"drillthroughSection":)" + lit("'Detail'"))},
      {"web", [](Visual& v) { v.set_action_web_url("https://x.test/?a=1"); }, ActionType::WEB_URL,
       "https://x.test/?a=1", typed("WebUrl", R"(,"webUrl":)" + lit("'https://x.test/?a=1'"))},
      {"back", [](Visual& v) { v.set_action("Back", "ignored", "Bob's tip"); }, ActionType::BACK, std::nullopt,
       typed("Back", tip)},
      {"qna", [](Visual& v) { v.set_action_qna(); }, ActionType::QNA, std::nullopt, typed("Qna", "")},
      {"apply", [](Visual& v) { v.set_action_apply_all_slicers(); }, ActionType::APPLY_ALL_SLICERS, std::nullopt,
       typed("ApplyAllSlicers", "")},
      {"clear", [](Visual& v) { v.set_action_clear_all_slicers(); }, ActionType::CLEAR_ALL_SLICERS, std::nullopt,
       typed("ClearAllSlicers", "")},
  };
  for (const auto& c : cases) {
    auto visual = visual_of(kStart);
    ravok_test::visuals::Tree tree(visual);
    const std::string before = core::dumps_json(visual->_data());
    tree.report->track([&] {
      c.set(*visual);
      EXPECT_EQ(link_of(*visual), Json::parse(c.link).dump()) << c.label;
      EXPECT_EQ(visual->action_type(), c.type) << c.label;
      EXPECT_EQ(visual->action_target(), c.target) << c.label;
      EXPECT_TRUE(visual->_visual_overrides().contains("visualLink.type")) << c.label;
      EXPECT_TRUE(visual->is_dirty()) << c.label;
      const std::string after = core::dumps_json(visual->_data());
      ASSERT_TRUE(tree.report->manager->undo_one()) << c.label;
      EXPECT_EQ(core::dumps_json(visual->_data()), before) << c.label;
      EXPECT_FALSE(visual->_visual_overrides().contains("visualLink.type")) << c.label;
      ASSERT_TRUE(tree.report->manager->redo_one()) << c.label;
      EXPECT_EQ(core::dumps_json(visual->_data()), after) << c.label;

      EXPECT_TRUE(visual->clear_action()) << c.label;
      EXPECT_FALSE(visual->has_action()) << c.label;
      EXPECT_EQ(visual->get_action_details(), std::nullopt) << c.label;
      EXPECT_EQ(core::dumps_json(visual->_data()), before) << c.label;  // the title container stays
      ASSERT_TRUE(tree.report->manager->undo_one()) << c.label;
      EXPECT_EQ(core::dumps_json(visual->_data()), after) << c.label;
      EXPECT_TRUE(visual->_visual_overrides().contains("visualLink.type")) << c.label;
    });
  }
}

TEST(VisualActions, RefusalsTouchNothing) {
  const std::string listed =
      "['ApplyAllSlicers', 'Back', 'Bookmark', 'ClearAllSlicers', 'Drillthrough', 'PageNavigation', 'Qna', 'WebUrl']";
  auto visual = visual_of(kStart);
  ravok_test::visuals::Tree tree(visual);
  const std::string before = core::dumps_json(visual->_data());
  tree.report->track([&] {
    expect_throw_msg<core::ValueError>([&] { visual->set_action("back"); },
                                       "Invalid action type 'back'. Valid types: " + listed);
    expect_throw_msg<core::ValueError>([&] { visual->set_action_web_url(""); },
                                       "Action type 'WebUrl' requires a target");
    expect_throw_msg<core::ValueError>([&] { visual->set_action(ActionType::BOOKMARK); },
                                       "Action type 'Bookmark' requires a target");
    EXPECT_EQ(core::dumps_json(visual->_data()), before);
    EXPECT_FALSE(visual->is_dirty());
    EXPECT_EQ(tree.report->manager->undo_count(), 0u);
    EXPECT_FALSE(visual->clear_action());  // nothing to remove: nothing recorded
    EXPECT_EQ(tree.report->manager->undo_count(), 0u);
    EXPECT_FALSE(visual->is_dirty());
  });
  auto broken = visual_of(R"({"name":"v1","visual":[1]})");
  EXPECT_THROW(broken->set_action("Back"), core::TypeError);
  EXPECT_THROW((void)broken->has_action(), core::TypeError);
  EXPECT_EQ(broken->_data().dump(), R"({"name":"v1","visual":[1]})");
}

TEST(VisualActions, WritesIntoMissingStoresAndRecordsTheAbsentMapping) {
  auto visual = Visual::create("v1", "actionButton");
  ravok_test::visuals::Tree tree(visual);
  tree.report->track([&] {
    visual->set_action(ActionType::QNA);
    visual->set_action("Back");
    auto history = tree.report->manager->history();
    ASSERT_EQ(history.size(), 2u);
    const auto& change = std::get<core::history::Change>(*history[0]);
    EXPECT_EQ(change.field, "__visual_container_objects__");
    EXPECT_EQ(change.old_value.dump(), R"({"mapping":null,"overrides":[]})");
    EXPECT_EQ(change.new_value["overrides"].dump(), R"(["visualLink.type"])");
  });
  EXPECT_EQ(visual->_data()["visual"].dump(),
            R"({"visualType":"actionButton","visualContainerObjects":{"visualLink":[{"properties":{"show":)" +
                lit("true") + R"(,"type":)" + lit("'Back'") + "}}]}}");
}

TEST(VisualActions, ReadersTakeTheFirstEntryAndTheFirstTargetKey) {
  struct Case {
    std::string label, link;
    bool has;
    std::optional<act::ActionDetails> details;
  };
  const std::vector<Case> cases = {
      {"empty array", "[]", false, std::nullopt},
      {"unknown type", R"([{"properties":{"type":)" + lit("'Jump'") + "}}]", true,
       act::ActionDetails{std::nullopt, std::nullopt, std::nullopt}},
      {"bare entry", "[{}]", true, act::ActionDetails{}},
      {"quotes only", R"([{"properties":{"type":)" + lit("''") + R"(,"webUrl":)" + lit("''") + R"(,"tooltip":)" +
                          lit("''") + "}}]",
       true, act::ActionDetails{std::nullopt, "", ""}},
      {"navigation first", R"([{"properties":{"type":)" + lit("'Bookmark'") + R"(,"bookmark":)" + lit("'B'") +
                               R"(,"navigationSection":)" + lit("'N'") + "}}]",
       true, act::ActionDetails{ActionType::BOOKMARK, "N", std::nullopt}},
      {"later entries unread", R"([{"properties":{}},{"properties":{"type":)" + lit("'Back'") + "}}]", true,
       act::ActionDetails{}},
  };
  for (const auto& c : cases) {
    auto visual = visual_of(R"({"visual":{"visualContainerObjects":{"visualLink":)" + c.link + "}}}");
    EXPECT_EQ(visual->has_action(), c.has) << c.label;
    EXPECT_EQ(visual->get_action_details(), c.details) << c.label;
  }
}

TEST(VisualActions, ReplacingAnActionDropsItsOldKeysAndClearingAnEmptyLink) {
  auto visual = visual_of(kStart);
  visual->set_action_apply_bookmark("B1", "tip");
  visual->set_action_web_url("https://x.test", "");
  EXPECT_EQ(link_of(*visual), Json::parse(R"([{"properties":{"show":)" + lit("true") + R"(,"type":)" +
                                          lit("'WebUrl'") + R"(,"webUrl":)" + lit("'https://x.test'") + "}}]")
                                  .dump());
  auto empty = visual_of(R"({"visual":{"visualContainerObjects":{"visualLink":[]}}})");
  EXPECT_FALSE(empty->has_action());
  EXPECT_TRUE(empty->clear_action());
  EXPECT_EQ(empty->_data().dump(), R"({"visual":{"visualContainerObjects":{}}})");
}

}  // namespace
