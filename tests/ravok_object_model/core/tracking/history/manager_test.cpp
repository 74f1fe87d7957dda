#include "ravok_object_model/core/tracking/history/manager.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/tracking/test_entities.hpp"

namespace {

using namespace ravok_test::entities;
using history::Change;
using history::ChangeType;
using history::CompoundChange;
using history::HistoryEntry;
using history::HistoryEntryPtr;
using history::HistoryManager;
using history::UndoStack;

HistoryEntryPtr property(const std::string& field, Json old_value, Json new_value) {
  return std::make_shared<const HistoryEntry>(
      Change{ChangeType::Property, "report", field, std::move(old_value), std::move(new_value)});
}

std::vector<std::string> texts(const std::vector<HistoryEntryPtr>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(history::to_string(*e));
  return out;
}

const Change& only_change(HistoryManager& hm) {
  EXPECT_EQ(hm.history().size(), 1U);
  return std::get<Change>(*hm.history().back());
}

TEST(UndoStackBound, KeepsNewestSteps) {
  UndoStack stack(3);
  for (int i = 1; i <= 5; ++i) stack.push(property("f", 0, i));
  EXPECT_EQ(stack.undo_count(), 3U);
  EXPECT_EQ(stack.redo_count(), 0U);
  EXPECT_EQ(texts(stack.history()),
            (std::vector<std::string>{"Change(report.f: 0 -> 3)", "Change(report.f: 0 -> 4)",
                                      "Change(report.f: 0 -> 5)"}));
}

TEST(UndoStackBound, ZeroOrNegativeKeepsNothing) {
  for (int bound : {0, -2}) {
    UndoStack stack(bound);
    stack.push(property("f", 0, 1));
    EXPECT_TRUE(stack.history().empty());
    EXPECT_FALSE(stack.can_undo());
  }
}

TEST(UndoStackPush, EqualValuesAreDroppedAndKeepRedoTail) {
  UndoStack stack;
  stack.push(property("a", 1, 2));
  stack.push(property("b", 1, 2));
  stack.push(property("c", 1, 2));
  ASSERT_TRUE(stack.pop_for_undo());
  ASSERT_TRUE(stack.pop_for_undo());
  stack.push(property("w", 1280, 1280.0));
  stack.push(property("o", Json{{"a", 1}, {"b", 2}}, Json{{"b", 2}, {"a", 1}}));
  EXPECT_EQ(stack.redo_count(), 2U);
  EXPECT_EQ(stack.history().size(), 3U);
  // Booleans never equal numbers.
  stack.push(property("t", true, 1));
  EXPECT_EQ(stack.redo_count(), 0U);
}

TEST(UndoStackPush, CompoundStepsAreNeverDropped) {
  UndoStack stack;
  stack.push(std::make_shared<const HistoryEntry>(
      CompoundChange{.changes = {Change{ChangeType::Property, "report", "a", 1, 1}}}));
  EXPECT_EQ(stack.undo_count(), 1U);
}

TEST(UndoStackPointer, PopsAndTailDiscard) {
  UndoStack stack;
  EXPECT_EQ(stack.pop_for_undo(), nullptr);
  for (int i = 1; i <= 5; ++i) stack.push(property("f", 0, i));
  EXPECT_EQ(stack.pop_for_redo(), nullptr);
  auto fifth = stack.pop_for_undo();
  auto fourth = stack.pop_for_undo();
  EXPECT_EQ(history::to_string(*fifth), "Change(report.f: 0 -> 5)");
  EXPECT_EQ(history::to_string(*fourth), "Change(report.f: 0 -> 4)");
  EXPECT_EQ(stack.history().size(), 5U);
  EXPECT_EQ(stack.undo_count(), 3U);
  EXPECT_EQ(stack.redo_count(), 2U);
  EXPECT_EQ(stack.pop_for_redo(), fourth);
  stack.push(property("g", 0, 1));
  EXPECT_EQ(stack.history().size(), 5U);
  EXPECT_EQ(stack.redo_count(), 0U);
  stack.clear();
  EXPECT_TRUE(stack.history().empty());
  EXPECT_EQ(stack.undo_count(), 0U);
}

TEST(HistoryRecording, TargetPaths) {
  auto report = sample_report();
  auto other_report = TestReport::create("Other");
  report->theme = std::make_shared<TestTheme>(Json::object());
  auto bookmark = TestBookmark::create("Bm1", "First view");
  auto page = report->page("P1");
  auto visual = page->visuals().front();
  auto loose = TestVisual::create("Loose", "card");
  auto filter = std::make_shared<TestFilter>(page, "f");
  HistoryManager hm(*report);
  EXPECT_EQ(hm._get_target_path(*report), "report");
  EXPECT_EQ(hm._get_target_path(*page), "pages[P1]");
  EXPECT_EQ(hm._get_target_path(*visual), "pages[P1].visuals[V1]");
  EXPECT_EQ(hm._get_target_path(*loose), "visuals[Loose]");
  EXPECT_EQ(hm._resolve_target("visuals[Loose]"), nullptr);
  EXPECT_EQ(hm._get_target_path(*bookmark), "bookmarks[Bm1]");
  EXPECT_EQ(hm._get_target_path(*report->theme), "theme");
  EXPECT_EQ(hm._get_target_path(*other_report), "unknown");
  EXPECT_EQ(hm._get_target_path(*filter), "unknown");
}

TEST(HistoryRecording, ChildPathsComeFromChildName) {
  auto report = sample_report();
  auto page = report->page("P1");
  HistoryManager hm(*report);
  auto visual = TestVisual::create("Actual", "card");
  hm.record_add(*page, *visual, "MyVisual");
  const auto& change = only_change(hm);
  EXPECT_EQ(change.change_type, ChangeType::AddChild);
  EXPECT_EQ(change.target_path, "pages[P1].visuals[MyVisual]");
  EXPECT_FALSE(change.field.has_value());
  EXPECT_TRUE(change.old_value.is_null());
  EXPECT_EQ(change.new_value["data"]["name"], "Actual");

  auto bookmark = TestBookmark::create("B1", "b");
  hm.record_delete(*report, *bookmark, "B1");
  const auto& deleted = std::get<Change>(*hm.history().back());
  EXPECT_EQ(deleted.target_path, "bookmarks[B1]");
  EXPECT_EQ(deleted.old_value["json"]["name"], "B1");
  EXPECT_TRUE(deleted.new_value.is_null());
}

TEST(HistoryRecording, ChildOfUnknownKindIsRefused) {
  auto report = sample_report();
  report->theme = std::make_shared<TestTheme>(Json::object());
  HistoryManager hm(*report);
  for (DirtyTracker* child : std::initializer_list<DirtyTracker*>{report.get(), report->theme.get()}) {
    try {
      hm.record_add(*report, *child, "x");
      FAIL();
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot build path for unknown object type: " + child->class_name());
    }
  }
  EXPECT_TRUE(hm.history().empty());
}

TEST(Batches, NestedBatchesPushOneCompoundWithOuterDescription) {
  auto report = sample_report();
  auto visual = report->page("P1")->visuals().front();
  report->track_history([&] {
    auto& hm = report->hm();
    hm.batch(
        [&] {
          visual->set_attribute("x", 1);
          hm.batch([&] { visual->set_attribute("y", 2); }, "Inner");
          EXPECT_TRUE(hm.history().empty());
          EXPECT_EQ(hm.batch_depth(), 1);
        },
        "Move visual");
    ASSERT_EQ(hm.history().size(), 1U);
    const auto& compound = std::get<CompoundChange>(*hm.history()[0]);
    EXPECT_EQ(compound.description, "Move visual");
    ASSERT_EQ(compound.changes.size(), 2U);
    EXPECT_EQ(compound.changes[0].field, "x");
    EXPECT_EQ(compound.changes[1].field, "y");
  });
}

TEST(Batches, EqualValuesStayInsideABatch) {
  auto report = sample_report();
  auto page = report->page("P1");
  report->track_history([&] {
    report->batch([&] { page->set_attribute("width", 1280); });
    ASSERT_EQ(report->hm().history().size(), 1U);
    EXPECT_EQ(history::to_string(*report->hm().history()[0]), "CompoundChange(1 changes)");
  });
}

TEST(Batches, EmptyBatchPushesNothingAndKeepsRedoTail) {
  auto report = sample_report();
  auto page = report->page("P1");
  report->track_history([&] {
    page->set_attribute("width", 1);
    report->undo();
    report->batch([] {}, "Nothing");
    EXPECT_EQ(report->hm().redo_count(), 1U);
  });
}

TEST(Batches, ErrorInsideOutermostPushesWhatWasRecorded) {
  auto report = sample_report();
  auto page = report->page("P1");
  report->track_history([&] {
    auto& hm = report->hm();
    EXPECT_THROW(hm.batch([&] {
      page->set_attribute("width", 1);
      page->set_attribute("height", 2);
      throw core::ValueError("stop");
    }),
                 core::ValueError);
    EXPECT_EQ(hm.batch_depth(), 0);
    ASSERT_EQ(hm.history().size(), 1U);
    EXPECT_EQ(std::get<CompoundChange>(*hm.history()[0]).changes.size(), 2U);

    hm.batch([&] {
      EXPECT_THROW(hm.batch([&] {
        page->set_attribute("width", 3);
        throw core::ValueError("inner");
      }),
                   core::ValueError);
      EXPECT_EQ(hm.batch_depth(), 1);
      EXPECT_EQ(hm.history().size(), 1U);
    });
    EXPECT_EQ(hm.history().size(), 2U);
  });
}

TEST(Checkpoints, RestorePutsLogPositionAndBatchBack) {
  auto report = sample_report();
  auto page = report->page("P1");
  report->track_history([&] {
    auto& hm = report->hm();
    page->set_attribute("width", 1);
    page->set_attribute("width", 2);
    report->undo();
    hm.batch([&] {
      page->set_attribute("height", 5);
      const auto token = hm.checkpoint();
      page->set_attribute("height", 6);
      page->set_attribute("height", 7);
      hm.restore(token);
      EXPECT_EQ(hm.batch_changes().size(), 1U);
      EXPECT_EQ(hm.batch_depth(), 1);
      page->set_attribute("height", 8);
      hm.restore(token);
      EXPECT_EQ(hm.batch_changes().size(), 1U);
    });
    const auto token = hm.checkpoint();
    const auto before = texts(hm.history());
    const auto undo_count = hm.undo_count();
    for (int i = 0; i < 3; ++i) page->set_attribute("width", 100 + i);
    hm.restore(token);
    EXPECT_EQ(texts(hm.history()), before);
    EXPECT_EQ(hm.undo_count(), undo_count);
    hm.restore(token);
    EXPECT_EQ(texts(hm.history()), before);
  });
}

TEST(TrackHistory, ScopeOwnsTheManager) {
  auto report = sample_report();
  EXPECT_THROW(report->track_history([&] {
    EXPECT_NE(report->history_manager, nullptr);
    throw core::ValueError("x");
  }),
               core::ValueError);
  EXPECT_EQ(report->history_manager, nullptr);
}

TEST(TrackHistory, NestedScopeWipesOuterLogSafely) {
  auto report = sample_report();
  auto page = report->page("P1");
  report->track_history([&] {
    auto& outer = report->hm();
    outer.batch([&] {
      page->set_attribute("width", 1);
      report->track_history([&] { page->set_attribute("width", 2); });
      // The outer manager is no longer reachable but still alive for us.
      EXPECT_EQ(report->history_manager, nullptr);
      page->set_attribute("width", 3);
    });
    EXPECT_EQ(outer.history().size(), 1U);
  });
}

TEST(TargetResolution, ByInternalNamesOnly) {
  auto report = sample_report();
  report->theme = std::make_shared<TestTheme>(Json::object());
  auto first = TestBookmark::create("B1", "Shared");
  auto second = TestBookmark::create("B2", "B1");
  report->add_bookmark(first);
  report->add_bookmark(second);
  HistoryManager hm(*report);
  EXPECT_EQ(hm._resolve_target("report").get(), report.get());
  EXPECT_EQ(hm._resolve_target("theme"), report->theme);
  EXPECT_EQ(hm._resolve_target("pages[P1]"), report->page("P1"));
  EXPECT_EQ(hm._resolve_target("pages[Overview]"), nullptr);
  EXPECT_EQ(hm._resolve_target("pages[P2].visuals[V3]"), report->page("P2")->visuals().front());
  EXPECT_EQ(hm._resolve_target("pages[P2].visuals[V1]"), nullptr);
  EXPECT_EQ(hm._resolve_target("pages[P9].visuals[V1]"), nullptr);
  // First bookmark in order whose id or display name matches.
  EXPECT_EQ(hm._resolve_target("bookmarks[B1]"), first);
  EXPECT_EQ(hm._resolve_target("bookmarks[Shared]"), first);
  EXPECT_EQ(hm._resolve_target("unknown"), nullptr);
  EXPECT_THROW(hm._resolve_target("pages[P1"), core::ValueError);

  report->theme.reset();
  EXPECT_EQ(hm._resolve_target("theme"), nullptr);
}

}  // namespace
