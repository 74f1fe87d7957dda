#include "ravok_object_model/core/tracking/history/apply.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/tracking/history/restore_handlers.hpp"
#include "ravok_object_model/core/tracking/test_entities.hpp"

namespace {

using namespace ravok_test::entities;
using history::Change;
using history::ChangeType;
using history::HistoryEntry;
using Fields = std::set<std::string>;

class Playback : public ::testing::Test {
protected:
  void SetUp() override {
    report = sample_report();
    page = report->page("P1");
    visual = page->visuals().front();
  }
  void TearDown() override { history::reset_restore_handlers_for_testing(); }

  // Runs `body` inside the report's history scope.
  void tracked(const std::function<void(history::HistoryManager&)>& body) {
    report->track_history([&] { body(report->hm()); });
  }
  static void push(history::HistoryManager& hm, Change change) {
    hm.stack().push(std::make_shared<const HistoryEntry>(std::move(change)));
  }

  std::shared_ptr<TestReport> report;
  std::shared_ptr<TestPage> page;
  std::shared_ptr<TestVisual> visual;
};

TEST_F(Playback, NothingToUndoOrRedo) {
  tracked([&](auto& hm) {
    EXPECT_FALSE(hm.undo_one());
    EXPECT_FALSE(hm.redo_one());
    EXPECT_TRUE(hm.enabled());
  });
  EXPECT_FALSE(page->is_dirty());
}

TEST_F(Playback, PropertyUndoAndRedoGoThroughTheSetter) {
  tracked([&](auto& hm) {
    page->set_attribute("width", 1920);
    page->mark_clean();
    EXPECT_TRUE(hm.undo_one());
    EXPECT_EQ(page->json()["width"], 1280);
    EXPECT_EQ(page->dirty_fields(), Fields({"width"}));
    EXPECT_TRUE(hm.redo_one());
    EXPECT_EQ(page->json()["width"], 1920);
    // Playback recorded nothing: the log still holds the one step.
    EXPECT_EQ(hm.history().size(), 1U);
    EXPECT_EQ(hm.undo_count(), 1U);
  });
}

TEST_F(Playback, BatchUndoesInReverseAndRedoesInOrder) {
  tracked([&](auto& hm) {
    hm.batch([&] {
      for (int width : {1, 2, 3}) page->set_attribute("width", width);
    });
    ASSERT_EQ(hm.history().size(), 1U);
    EXPECT_TRUE(hm.undo_one());
    EXPECT_EQ(page->json()["width"], 1280);
    EXPECT_TRUE(hm.redo_one());
    EXPECT_EQ(page->json()["width"], 3);
  });
}

TEST_F(Playback, TargetThatIsGoneIsSkipped) {
  tracked([&](auto& hm) {
    page->set_attribute("width", 10);
    push(hm, Change{ChangeType::Property, "pages[Gone]", "width", 1, 2});
    push(hm, Change{ChangeType::Property, "unknown", "width", 1, 2});
    EXPECT_TRUE(hm.undo_one());
    EXPECT_TRUE(hm.undo_one());
    EXPECT_EQ(page->json()["width"], 10);
    EXPECT_TRUE(hm.undo_one());
    EXPECT_EQ(page->json()["width"], 1280);
  });
}

TEST_F(Playback, ProjectionsOfOneRole) {
  tracked([&](auto& hm) {
    visual->data()["visual"]["query"] = Json{{"queryState", {{"Values", {{"projections", {1}}, {"keep", true}}}}}};
    hm._apply_value(*visual, "queryState.Values.projections", Json::array());
    EXPECT_EQ(visual->data()["visual"]["query"]["queryState"]["Values"],
              (Json{{"projections", Json::array()}, {"keep", true}}));

    auto bare = TestVisual::create("B", "card");
    bare->data().erase("visual");
    hm._apply_value(*bare, "queryState.Values.projections", nullptr);
    EXPECT_EQ(bare->data()["visual"], (Json{{"query", {{"queryState", Json::object()}}}}));
    EXPECT_EQ(bare->dirty_fields(), Fields({"query"}));

    Json projection = Json::array({Json{{"queryRef", "Sales.Amount"}}});
    hm._apply_value(*bare, "queryState.Category.projections", projection);
    EXPECT_EQ(bare->data()["visual"]["query"]["queryState"]["Category"]["projections"], projection);

    // A page has no visual JSON: nothing happens.
    hm._apply_value(*page, "queryState.Values.projections", projection);
    EXPECT_FALSE(page->json().contains("visual"));
  });
}

TEST_F(Playback, DottedFieldsOnVisualPageAndTheme) {
  tracked([&](auto& hm) {
    hm._apply_value(*visual, "title.fontSize", 14);
    EXPECT_EQ(visual->property("title", "fontSize"), 14);

    hm._apply_value(*page, "background.transparency", 50);
    EXPECT_EQ(page->json()["objects"],
              (Json{{"background", Json::array({Json{{"properties", {{"transparency", 50}}}}})}}));
    EXPECT_EQ(page->dirty_fields(), Fields({"background", "child.visual.objects"}));
    hm._apply_value(*page, "background.transparency", nullptr);
    EXPECT_EQ(page->json()["objects"], (Json{{"background", Json::array({Json{{"properties", Json::object()}}})}}));

    hm._apply_value(*page, "a.b.c", 1);
    EXPECT_EQ(page->json()["objects"]["a"][0]["properties"]["b.c"], 1);

    auto theme = std::make_shared<TestTheme>(Json::object());
    hm._apply_value(*theme, "card.title.fontSize", 12);
    EXPECT_EQ(theme->json()["visualStyles"]["card"]["*"]["title"][0]["fontSize"], 12);
    try {
      hm._apply_value(*theme, "card.fontSize", 12);
      FAIL();
    } catch (const core::ValueError& e) {
      EXPECT_STREQ(e.what(), "Theme visual formatting history requires '<container>.<property>' paths");
    }
  });
}

TEST_F(Playback, MalformedContainersFail) {
  tracked([&](auto& hm) {
    page->json()["objects"] = Json{{"background", Json::object()}};
    EXPECT_THROW(hm._apply_value(*page, "background.transparency", 1), core::TypeError);
    visual->data()["visual"]["query"] = Json::array();
    EXPECT_THROW(hm._apply_value(*visual, "queryState.Values.projections", Json::array({1})), core::TypeError);
  });
}

TEST_F(Playback, PositionAndPlainKeysOfVisualJson) {
  tracked([&](auto& hm) {
    auto bare = TestVisual::create("B", "card");
    bare->data().erase("position");
    hm._apply_value(*bare, "tabOrder", nullptr);
    EXPECT_EQ(bare->data()["position"], Json::object());
    EXPECT_EQ(bare->dirty_fields(), Fields({"position"}));

    hm._apply_value(*bare, "z", 5);
    EXPECT_EQ(bare->data()["position"]["z"], 5);

    bare->mark_clean();
    hm._apply_value(*bare, "howCreated", nullptr);
    EXPECT_FALSE(bare->is_dirty());
    hm._apply_value(*bare, "howCreated", "Copilot");
    EXPECT_EQ(bare->data()["howCreated"], "Copilot");
    hm._apply_value(*bare, "howCreated", nullptr);
    EXPECT_FALSE(bare->data().contains("howCreated"));
    EXPECT_EQ(bare->dirty_fields(), Fields({"howCreated"}));

    page->mark_clean();
    hm._apply_value(*page, "visualInteractions", nullptr);
    EXPECT_FALSE(page->is_dirty());
    hm._apply_value(*page, "visualInteractions", Json::array());
    EXPECT_EQ(page->json()["visualInteractions"], Json::array());
  });
}

TEST_F(Playback, FilterArrays) {
  tracked([&](auto& hm) {
    page->json()["filterConfig"] = Json{{"filters", {1}}};
    hm._apply_value(*page, "filterConfig.filters", Json::array());
    EXPECT_FALSE(page->json().contains("filterConfig"));
    EXPECT_EQ(page->dirty_fields(), Fields({"filterConfig"}));

    page->json()["filterConfig"] = Json{{"filters", {1}}, {"filterSortOrder", "Custom"}};
    hm._apply_value(*page, "filterConfig.filters", nullptr);
    EXPECT_EQ(page->json()["filterConfig"], (Json{{"filterSortOrder", "Custom"}}));

    Json filters = Json::array({Json{{"name", "f"}}});
    hm._apply_value(*visual, "filterConfig.filters", filters);
    EXPECT_EQ(visual->data()["filterConfig"]["filters"], filters);
    EXPECT_EQ(visual->dirty_fields(), Fields({"filterConfig"}));
  });
}

TEST_F(Playback, AnnotationsPreferEntityJson) {
  tracked([&](auto& hm) {
    Json annotations = Json::array({Json{{"name", "a"}, {"value", "1"}}});
    hm._apply_value(*page, "annotations", annotations);
    EXPECT_EQ(page->json()["annotations"], annotations);
    hm._apply_value(*visual, "annotations", annotations);
    EXPECT_EQ(visual->data()["annotations"], annotations);
    hm._apply_value(*page, "annotations", Json::array());
    EXPECT_FALSE(page->json().contains("annotations"));
  });
}

TEST_F(Playback, AddAndDeleteOfVisuals) {
  tracked([&](auto& hm) {
    auto added = page->add_visual(TestVisual::create("V9", "card"));
    added->set_attribute("x", 42);
    report->disk_log.clear();

    EXPECT_TRUE(hm.undo_one());  // x
    EXPECT_TRUE(hm.undo_one());  // the addition: deleted on disk at once
    EXPECT_EQ(report->disk_log, (std::vector<std::string>{"delete visual V9"}));
    EXPECT_EQ(page->visuals().size(), 2U);

    EXPECT_TRUE(hm.redo_one());  // rebuilt from the snapshot taken at the addition
    auto rebuilt = page->visuals().back();
    EXPECT_EQ(rebuilt->name(), "V9");
    EXPECT_NE(rebuilt, added);
    EXPECT_EQ(rebuilt->parent(), page);
    EXPECT_TRUE(hm.redo_one());
    EXPECT_EQ(rebuilt->data()["position"]["x"], 42);
    EXPECT_EQ(hm.history().size(), 2U);
  });
}

TEST_F(Playback, UndoOfDeleteVisualBatchRebuildsThenRestoresInteractions) {
  Json interactions = Json::array({Json{{"source", "V1"}, {"target", "V2"}, {"type", "NoFilter"}}});
  page->json()["visualInteractions"] = interactions;
  tracked([&](auto& hm) {
    page->delete_visual("V2");
    ASSERT_EQ(hm.history().size(), 1U);
    EXPECT_EQ(history::to_string(*hm.history()[0]), "CompoundChange(Delete visual)");
    EXPECT_EQ(page->json()["visualInteractions"], Json::array());
    report->disk_log.clear();
    page->mark_clean();

    EXPECT_TRUE(hm.undo_one());
    EXPECT_EQ(report->disk_log, (std::vector<std::string>{"write visual V2"}));
    EXPECT_EQ(page->visuals().back()->name(), "V2");
    EXPECT_EQ(page->json()["visualInteractions"], interactions);
    EXPECT_TRUE(page->dirty_fields().contains("visualInteractions"));

    EXPECT_TRUE(hm.redo_one());
    EXPECT_EQ(page->visuals().size(), 1U);
    EXPECT_EQ(page->json()["visualInteractions"], Json::array());
  });
}

TEST_F(Playback, AddAndDeleteOfPagesWithTheirVisuals) {
  tracked([&](auto& hm) {
    report->delete_page("P1");
    EXPECT_EQ(report->pages().size(), 1U);
    EXPECT_TRUE(hm.undo_one());
    auto back = report->page("P1");
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, page);
    EXPECT_EQ(back->visuals().size(), 2U);
    EXPECT_EQ(back->visuals()[1]->name(), "V2");
    EXPECT_EQ(back->visuals()[1]->parent(), back);
    EXPECT_EQ(report->pages_order(), (Json{"P2", "P1"}));
    EXPECT_TRUE(hm.redo_one());
    EXPECT_EQ(report->page("P1"), nullptr);
  });
}

TEST_F(Playback, AddAndDeleteOfBookmarks) {
  tracked([&](auto& hm) {
    report->add_bookmark(TestBookmark::create("Bm1", "First"));
    EXPECT_TRUE(report->remove_bookmark("First"));
    EXPECT_TRUE(hm.undo_one());
    ASSERT_EQ(report->bookmarks().size(), 1U);
    EXPECT_EQ(report->bookmarks()[0]->display_name(), "First");
    EXPECT_TRUE(hm.undo_one());
    EXPECT_TRUE(report->bookmarks().empty());
    EXPECT_TRUE(hm.redo_one());
    EXPECT_EQ(report->bookmarks().size(), 1U);
  });
}

TEST_F(Playback, SnapshotThatIsNoMappingOrPageThatIsMissingDoesNothing) {
  tracked([&](auto& hm) {
    push(hm, Change{ChangeType::AddChild, "pages[P1].visuals[X]", std::nullopt, nullptr, "not a snapshot"});
    push(hm, Change{ChangeType::DeleteChild, "pages[P1].visuals[Y]", std::nullopt, Json::array(), nullptr});
    push(hm, Change{ChangeType::DeleteChild, "pages[P9].visuals[Z]", std::nullopt, Json::object(), nullptr});
    report->disk_log.clear();
    EXPECT_TRUE(hm.undo_one());  // recreate on a page that is not found
    EXPECT_TRUE(hm.undo_one());  // a deletion snapshot that is no mapping
    hm.stack().pop_for_undo();
    EXPECT_TRUE(hm.redo_one());  // an addition snapshot that is no mapping
    EXPECT_TRUE(report->disk_log.empty());
    EXPECT_EQ(page->visuals().size(), 2U);
  });
}

TEST_F(Playback, FailedUndoKeepsTheStepAndItsPosition) {
  auto lone = TestReport::create();
  lone->track_history([&] {
    auto& hm = lone->hm();
    auto only = TestPage::create("Only", "Only page");
    hm.batch([&] {
      lone->add_page(only);
      only->set_attribute("width", 5);
    });
    try {
      hm.undo_one();
      FAIL();
    } catch (const core::ValueError& e) {
      EXPECT_STREQ(e.what(),
                   "Cannot delete the final page 'Only page' from report 'Sales'; Power BI reports must contain "
                   "at least one page");
    }
    EXPECT_TRUE(hm.enabled());
    // The step stays undoable; what was applied before the failure stays.
    EXPECT_EQ(hm.undo_count(), 1U);
    EXPECT_EQ(hm.redo_count(), 0U);
    EXPECT_EQ(only->json()["width"], 1280);
  });
}

TEST_F(Playback, FailedRedoKeepsTheStepRedoable) {
  tracked([&](auto& hm) {
    page->delete_visual("V2");
    EXPECT_TRUE(hm.undo_one());
    page->drop_visuals_cache();  // the rebuilt V2 is no longer on the page
    EXPECT_THROW(hm.redo_one(), ravok_object_model::VisualNotFoundError);
    EXPECT_TRUE(hm.enabled());
    EXPECT_EQ(hm.redo_count(), 1U);
  });
}

bool probe_handler(history::HistoryManager& hm, DirtyTracker& target, std::string_view, const Json&) {
  // Everything an entity might record while a value is played back.
  auto& report = static_cast<TestReport&>(hm.report());
  auto page = report.page("P1");
  hm.record_change(target, "width", 1, 2);
  hm.record_add(*page, *page->visuals().front(), "X");
  hm.record_delete(report, *page, "P1");
  hm.batch([&] { hm.record_change(target, "height", 1, 2); });
  target.mark_dirty("probe");
  return true;
}

TEST_F(Playback, RecordingIsOffWhileApplying) {
  history::register_restore_handler("probe", &probe_handler);
  tracked([&](auto& hm) {
    push(hm, Change{ChangeType::Property, "pages[P1]", "probe", 1, 2});
    EXPECT_TRUE(hm.undo_one());
    EXPECT_EQ(hm.history().size(), 1U);
    EXPECT_EQ(hm.redo_count(), 1U);
    EXPECT_TRUE(hm.enabled());
    EXPECT_TRUE(page->dirty_fields().contains("probe"));
  });
}

TEST_F(Playback, ReportJsonKeys) {
  tracked([&](auto& hm) {
    report->mark_clean();
    hm._apply_value(*report, "layoutOptimization", nullptr);
    EXPECT_FALSE(report->is_dirty());
    hm._apply_value(*report, "layoutOptimization", "None");
    EXPECT_EQ(report->json()["layoutOptimization"], "None");
    EXPECT_EQ(report->dirty_fields(), Fields({"layoutOptimization"}));
  });
}

}  // namespace
