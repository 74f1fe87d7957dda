#include "ravok_object_model/core/tracking/mixins.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/tracking/test_entities.hpp"

namespace {

using namespace ravok_test::entities;
using Fields = std::set<std::string>;

struct Tree {
  std::shared_ptr<TestReport> report = sample_report();
  std::shared_ptr<TestPage> page = report->page("P1");
  std::shared_ptr<TestVisual> visual = page->visuals().front();
};

// An entity whose snapshot or restore hooks can be made to fail.
class Fragile final : public DirtyTracker {
public:
  Fragile() = default;
  std::string class_name() const override { return "Fragile"; }
  bool fail_snapshot = false;
  bool fail_restore = false;
  int value = 0;
  Json _create_snapshot_data(bool) override {
    if (fail_snapshot) throw core::RuntimeError("disk full");
    Json snap = Json::object();
    snap["value"] = value;
    snap["dirty"] = _dirty_record();
    return snap;
  }
  void _restore_from_snapshot(const Json& snap) override {
    if (fail_restore) throw core::OSError("restore broke");
    value = snap["value"].get<int>();
    _apply_dirty_record(snap);
  }
};

TEST(DirtyTracking, PropagatesThroughThreeLevels) {
  Tree t;
  t.visual->mark_dirty("width");
  EXPECT_EQ(t.visual->dirty_fields(), Fields({"width"}));
  EXPECT_EQ(t.page->dirty_fields(), Fields({"child.width"}));
  EXPECT_EQ(t.report->dirty_fields(), Fields({"child.child.width"}));
  EXPECT_TRUE(t.visual->is_dirty());
  EXPECT_TRUE(t.page->is_dirty());
  EXPECT_TRUE(t.report->is_dirty());
}

TEST(DirtyTracking, NamelessAndEmptyFieldsPropagateAsChild) {
  for (std::optional<std::string_view> field : {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
    Tree t;
    t.visual->mark_dirty(field);
    EXPECT_TRUE(t.visual->is_dirty());
    EXPECT_TRUE(t.visual->dirty_fields().empty());
    EXPECT_EQ(t.page->dirty_fields(), Fields({"child"}));
    EXPECT_EQ(t.report->dirty_fields(), Fields({"child.child"}));
  }
}

TEST(DirtyTracking, DirtyFieldsIsACopy) {
  Tree t;
  t.visual->mark_dirty("x");
  auto fields = t.visual->dirty_fields();
  fields.insert("y");
  EXPECT_EQ(t.visual->dirty_fields(), Fields({"x"}));
}

TEST(DirtyTracking, MarkCleanIsLocal) {
  Tree t;
  t.visual->mark_dirty("width");
  t.visual->mark_clean();
  EXPECT_FALSE(t.visual->is_dirty());
  EXPECT_TRUE(t.visual->dirty_fields().empty());
  EXPECT_EQ(t.page->dirty_fields(), Fields({"child.width"}));
  EXPECT_TRUE(t.report->is_dirty());
}

TEST(DirtyTracking, OriginalStateCapturedOncePerDirtyPeriod) {
  Tree t;
  t.page->set_attribute("width", 1920);
  // The setter captured before mutating, so the old value shows.
  auto changes = t.page->get_changes({.include_values = true});
  EXPECT_EQ(changes["values"]["width"], (Json{{"old", 1280}, {"new", 1920}}));

  t.page->set_attribute("width", 1600);
  changes = t.page->get_changes({.include_values = true});
  EXPECT_EQ(changes["values"]["width"]["old"], 1280);

  t.page->mark_clean();
  t.page->set_attribute("width", 1024);
  changes = t.page->get_changes({.include_values = true});
  EXPECT_EQ(changes["values"]["width"], (Json{{"old", 1600}, {"new", 1024}}));
}

TEST(DirtyTracking, CaptureIfNeededDoesNothingWhenDirty) {
  Tree t;
  t.page->mark_dirty("height");  // captures height 720 state
  t.page->json()["width"] = 1;   // a mutation without capture
  t.page->_capture_original_state_if_needed();
  t.page->mark_dirty("width");
  auto changes = t.page->get_changes({.include_values = true});
  EXPECT_EQ(changes["values"]["width"]["old"], 1280);
}

TEST(ChangeReports, CleanEntityAndSortedFields) {
  Tree t;
  EXPECT_EQ(t.visual->get_changes(), (Json{{"is_dirty", false}, {"fields", Json::array()}}));
  t.visual->mark_dirty("b");
  t.visual->mark_dirty("a");
  t.visual->mark_dirty("B");
  EXPECT_EQ(t.visual->get_changes()["fields"], (Json{"B", "a", "b"}));
}

TEST(ChangeReports, ValuesOnlyForValueTrackingEntities) {
  auto report = sample_report();
  auto filterless = TestBookmark::create("B1", "First");
  report->add_bookmark(filterless);
  filterless->mark_dirty("displayName");
  EXPECT_FALSE(filterless->get_changes({.include_values = true}).contains("values"));

  auto visual = report->page("P1")->visuals().front();
  visual->mark_dirty();
  auto changes = visual->get_changes({.include_values = true});
  ASSERT_TRUE(changes.contains("values"));
  EXPECT_TRUE(changes["values"].empty());
}

TEST(ChangeReports, VisualDiffsByDottedPath) {
  Tree t;
  t.visual->set_attribute("x", 99);
  t.visual->mark_dirty("visual.missing.path");
  auto values = t.visual->get_changes({.include_values = true})["values"];
  EXPECT_EQ(values["position.x"], (Json{{"old", 10}, {"new", 99}}));
  EXPECT_EQ(values["visual.missing.path"], (Json{{"old", nullptr}, {"new", nullptr}}));
}

TEST(ChangeReports, ContainersReportOwnFieldsAndDirtyChildren) {
  Tree t;
  t.visual->set_attribute("y", 5);
  t.page->set_attribute("height", 900);
  auto changes = t.report->get_changes({.include_values = true});
  EXPECT_EQ(changes["fields"], Json::array());
  ASSERT_TRUE(changes.contains("children"));
  EXPECT_EQ(changes["children"].size(), 1U);
  const auto& page = changes["children"]["P1"];
  EXPECT_EQ(page["fields"], (Json{"height"}));
  EXPECT_EQ(page["values"]["height"], (Json{{"old", 720}, {"new", 900}}));
  EXPECT_EQ(page["children"]["V1"]["fields"], (Json{"position.y"}));

  auto without = t.report->get_changes({.include_children = false});
  EXPECT_FALSE(without.contains("children"));
}

TEST(ChangeReports, ReportShowsDirtyTheme) {
  auto report = sample_report();
  report->theme = std::make_shared<TestTheme>(Json{{"name", "Base"}});
  report->theme->set_parent(report);
  report->mark_clean();
  report->theme->mark_dirty("colors");
  EXPECT_EQ(report->theme->colour_cache_drops, 1);
  report->mark_clean();  // only the theme stays dirty
  auto changes = report->get_changes();
  EXPECT_EQ(changes["is_dirty"], true);
  EXPECT_EQ(changes["theme"]["fields"], (Json{"colors"}));
}

TEST(ChangeReports, BaseToDictIsNotImplemented) {
  auto bookmark = TestBookmark::create("B", "b");
  try {
    bookmark->to_dict();
    FAIL();
  } catch (const core::NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "Subclasses must implement to_dict()");
  }
}

TEST(Snapshots, AnonymousAndNamedSlotsAreIndependent) {
  Tree t;
  t.page->json()["width"] = 1;
  t.page->snapshot();
  t.page->json()["width"] = 2;
  t.page->snapshot();
  t.page->json()["width"] = 3;
  t.page->snapshot("x");
  t.page->json()["width"] = 4;
  t.page->snapshot("x");
  t.page->json()["width"] = 5;

  EXPECT_TRUE(t.page->restore());
  EXPECT_EQ(t.page->json()["width"], 2);
  EXPECT_TRUE(t.page->restore("x"));
  EXPECT_EQ(t.page->json()["width"], 4);
  EXPECT_TRUE(t.page->restore());
  EXPECT_EQ(t.page->json()["width"], 2);
  EXPECT_TRUE(t.page->has_snapshot());
  EXPECT_TRUE(t.page->has_snapshot("x"));
}

TEST(Snapshots, RestoreTwiceGivesTheSameStateAndKeepsRecord) {
  Tree t;
  t.visual->mark_dirty("a");
  t.page->snapshot();
  for (int i = 0; i < 2; ++i) {
    t.visual->set_attribute("x", 500 + i);
    t.visual->mark_clean();
    ASSERT_TRUE(t.page->restore());
    EXPECT_EQ(t.visual->data()["position"]["x"], 10);
    EXPECT_EQ(t.visual->dirty_fields(), Fields({"a"}));
  }
  EXPECT_TRUE(t.page->has_snapshot());
}

TEST(Snapshots, SnapshotIsACopyOfLiveData) {
  Tree t;
  Json snap = t.visual->snapshot();
  t.visual->set_attribute("x", 1);
  EXPECT_EQ(snap["data"]["position"]["x"], 10);
  EXPECT_EQ(snap["dirty"], (Json{{"is_dirty", false}, {"fields", Json::array()}}));
}

TEST(Snapshots, MissingNamesAndEmptySlots) {
  Tree t;
  EXPECT_FALSE(t.page->restore());
  EXPECT_FALSE(t.page->has_snapshot("missing"));
  for (bool with_other_named : {false, true}) {
    if (with_other_named) t.page->snapshot("other");
    try {
      t.page->restore("missing");
      FAIL();
    } catch (const core::ValueError& e) {
      EXPECT_STREQ(e.what(), "Snapshot 'missing' not found");
    }
  }
  t.page->clear_snapshot("missing");
  t.page->clear_snapshot("other");
  EXPECT_FALSE(t.page->has_snapshot("other"));
  t.page->snapshot();
  t.page->clear_snapshot();
  EXPECT_FALSE(t.page->has_snapshot());
}

TEST(Snapshots, RestoreMatchesChildrenByNameOnly) {
  Tree t;
  t.page->snapshot();
  auto extra = t.page->add_visual(TestVisual::create("V9", "card"));
  t.visual->set_attribute("x", 77);
  extra->set_attribute("x", 5);
  t.page->restore();
  EXPECT_EQ(t.visual->data()["position"]["x"], 10);
  // A child without a record is left alone, and nothing is deleted.
  EXPECT_EQ(extra->data()["position"]["x"], 5);
  EXPECT_EQ(t.page->visuals().size(), 3U);
}

TEST(Transactions, ErrorRestoresEntryState) {
  Tree t;
  t.page->mark_dirty("before");
  EXPECT_THROW(t.page->transaction([&] {
    t.page->set_attribute("width", 1920);
    throw core::ValueError("boom");
  }),
               core::ValueError);
  EXPECT_EQ(t.page->json()["width"], 1280);
  EXPECT_EQ(t.page->dirty_fields(), Fields({"before"}));
  EXPECT_EQ(t.page->_transaction_depth(), 0);
  EXPECT_TRUE(t.page->has_snapshot("_transaction_"));
}

TEST(Transactions, CommitKeepsChangesAndClearsSnapshot) {
  Tree t;
  t.page->snapshot("_transaction_");  // a user's snapshot of that name is replaced
  t.page->transaction([&] { t.page->set_attribute("width", 1920); });
  EXPECT_EQ(t.page->json()["width"], 1920);
  EXPECT_TRUE(t.page->is_dirty());
  EXPECT_FALSE(t.page->has_snapshot("_transaction_"));
  EXPECT_EQ(t.page->_transaction_depth(), 0);
}

TEST(Transactions, AutoSaveCallsSaveAllOnReportAndSaveElsewhere) {
  Tree t;
  t.report->transaction([&] { t.visual->set_attribute("x", 1); }, true);
  EXPECT_EQ(t.report->saves, 1);
  EXPECT_FALSE(t.report->is_dirty());

  t.page->transaction([&] { t.visual->set_attribute("x", 2); }, true);
  EXPECT_EQ(t.page->saves, 1);
  EXPECT_EQ(t.visual->saves, 1);

  t.page->transaction([&] { t.page->transaction([&] { t.visual->set_attribute("x", 3); }, true); });
  EXPECT_EQ(t.page->saves, 1);
}

TEST(Transactions, NestedOnSameEntityRollsBackToOuterEntry) {
  Tree t;
  EXPECT_THROW(t.page->transaction([&] {
    t.page->set_attribute("width", 1000);
    t.page->transaction([&] {
      EXPECT_EQ(t.page->_transaction_depth(), 2);
      t.page->set_attribute("width", 2000);
      throw core::RuntimeError("inner");
    });
  }),
               core::RuntimeError);
  EXPECT_EQ(t.page->json()["width"], 1280);
  EXPECT_FALSE(t.page->is_dirty());
  EXPECT_EQ(t.page->_transaction_depth(), 0);
}

TEST(Transactions, InnerEntityRestoresItselfThenOuterRestoresAll) {
  Tree t;
  auto other = t.report->page("P2");
  EXPECT_THROW(t.report->transaction([&] {
    other->set_attribute("width", 10);
    t.page->transaction([&] {
      t.page->set_attribute("width", 20);
      throw core::ValueError("inner");
    });
  }),
               core::ValueError);
  EXPECT_EQ(other->json()["width"], 1280);
  EXPECT_EQ(t.page->json()["width"], 1280);
  EXPECT_FALSE(t.report->is_dirty());
  EXPECT_EQ(t.page->_transaction_depth(), 0);
  EXPECT_EQ(t.report->_transaction_depth(), 0);
}

TEST(Transactions, FailedRollbackRaisesTransactionFailed) {
  auto entity = std::make_shared<Fragile>();
  try {
    entity->transaction([&] {
      entity->fail_restore = true;
      throw core::ValueError("first");
    });
    FAIL();
  } catch (const core::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Transaction failed: first (rollback also failed: restore broke)");
    ASSERT_TRUE(e.cause());
    EXPECT_THROW(std::rethrow_exception(e.cause()), core::OSError);
  }
  EXPECT_EQ(entity->_transaction_depth(), 0);
}

TEST(Transactions, FailedEntrySnapshotSkipsScope) {
  auto entity = std::make_shared<Fragile>();
  entity->fail_snapshot = true;
  bool ran = false;
  EXPECT_THROW(entity->transaction([&] { ran = true; }), core::RuntimeError);
  EXPECT_FALSE(ran);
  EXPECT_EQ(entity->_transaction_depth(), 0);
  EXPECT_FALSE(entity->has_snapshot("_transaction_"));
}

TEST(Transactions, NonErrorsPassWithoutRollback) {
  struct Interrupt {};
  auto entity = std::make_shared<Fragile>();
  EXPECT_THROW(entity->transaction([&] {
    entity->value = 7;
    throw Interrupt{};
  }),
               Interrupt);
  EXPECT_EQ(entity->value, 7);
  EXPECT_EQ(entity->_transaction_depth(), 0);
}

TEST(Transactions, RollbackLeavesUndoHistory) {
  Tree t;
  t.report->track_history([&] {
    EXPECT_THROW(t.page->transaction([&] {
      t.page->set_attribute("width", 1920);
      throw core::ValueError("x");
    }),
                 core::ValueError);
    EXPECT_EQ(t.report->hm().undo_count(), 1U);
    t.page->snapshot();
    t.page->set_attribute("height", 1);
    t.page->restore();
    EXPECT_EQ(t.report->hm().undo_count(), 2U);
  });
}

TEST(HistoryForwarding, RecordsOnlyWhileTracked) {
  Tree t;
  t.visual->set_attribute("x", 1);
  EXPECT_EQ(t.visual->_get_history_manager(), nullptr);
  t.report->track_history([&] {
    EXPECT_EQ(t.visual->_get_history_manager(), t.report->history_manager.get());
    t.visual->set_attribute("x", 2);
    ASSERT_EQ(t.report->hm().history().size(), 1U);
    EXPECT_EQ(history::to_string(*t.report->hm().history()[0]), "Change(pages[P1].visuals[V1].x: 1 -> 2)");
  });
  EXPECT_EQ(t.report->history_manager, nullptr);
}

TEST(HistoryForwarding, ListChangeRecordsBeforeAndAfter) {
  Tree t;
  t.page->json()["filterConfig"] = Json{{"filters", Json::array({Json{{"name", "f1"}}, Json{{"name", "f2"}}})}};
  t.report->track_history([&] {
    EXPECT_TRUE(t.page->remove_filter("f1"));
    ASSERT_EQ(t.report->hm().history().size(), 1U);
    const auto& change = std::get<history::Change>(*t.report->hm().history()[0]);
    EXPECT_EQ(change.field, "filterConfig.filters");
    EXPECT_EQ(change.old_value.size(), 2U);
    EXPECT_EQ(change.new_value, (Json::array({Json{{"name", "f2"}}})));
  });
}

}  // namespace
