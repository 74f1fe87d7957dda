// Entities outlive the caches and owners that held them: callers keep using
// them after an invalidation, a deletion or the end of the report. Run under
// AddressSanitizer these show that nothing reaches freed memory.

#include <gtest/gtest.h>

#include "ravok_object_model/core/tracking/test_entities.hpp"

namespace {

using namespace ravok_test::entities;

TEST(Lifetime, EntitiesSurviveDroppedCaches) {
  auto report = sample_report();
  auto page = report->page("P1");
  auto visual = page->visuals().front();
  auto visuals = page->query_visuals();

  page->drop_visuals_cache();
  report->drop_pages_cache();

  // The held entities still propagate to their (living) parents.
  visual->set_attribute("x", 5);
  EXPECT_TRUE(page->is_dirty());
  EXPECT_TRUE(report->is_dirty());
  EXPECT_EQ(visuals.count(), 2U);
  EXPECT_EQ(visuals.filter({{"x", 5}}).first(), visual);

  report->track_history([&] {
    visual->set_attribute("x", 6);
    // The page is no longer among the report's pages: the step resolves to
    // nothing and undo changes nothing.
    EXPECT_TRUE(report->hm().undo_one());
    EXPECT_EQ(visual->data()["position"]["x"], 6);
  });
}

TEST(Lifetime, OrphansAfterTheReportIsGone) {
  std::shared_ptr<TestPage> page;
  std::shared_ptr<TestVisual> visual;
  core::VisualQuerySet visuals(core::QueryItems{});
  {
    auto report = sample_report();
    page = report->page("P1");
    visual = page->visuals().front();
    visuals = page->query_visuals();
    report->track_history([&] { visual->set_attribute("x", 1); });
  }
  EXPECT_EQ(page->parent(), nullptr);
  EXPECT_EQ(page->_get_history_manager(), nullptr);
  visual->set_attribute("width", 7);
  page->mark_dirty("height");
  EXPECT_EQ(page->dirty_fields().count("child.position.width"), 1U);
  EXPECT_EQ(visuals.filter({{"width", 7}}).count(), 1U);
  EXPECT_EQ(page->get_changes()["children"]["V1"]["fields"].size(), 2U);

  // The page goes too: the visual is an orphan of its own.
  page.reset();
  visuals = core::VisualQuerySet(core::QueryItems{});
  EXPECT_EQ(visual->parent(), nullptr);
  visual->mark_dirty("y");
  EXPECT_TRUE(visual->is_dirty());
  visual->snapshot();
  EXPECT_TRUE(visual->restore());
}

TEST(Lifetime, DeletedChildrenStayUsable) {
  auto report = sample_report();
  auto page = report->page("P1");
  auto visual = page->visuals().back();
  report->track_history([&] {
    page->delete_visual(visual->name());
    visual->set_attribute("x", 3);  // still linked to its page, which lives
    EXPECT_TRUE(page->is_dirty());
    report->delete_page("P1");
    page->set_attribute("width", 9);
    EXPECT_EQ(report->undo(4), 4);
  });
  EXPECT_EQ(report->page("P1")->visuals().size(), 2U);
  EXPECT_NE(report->page("P1"), page);
}

TEST(Lifetime, ComponentsDroppedByRestore) {
  auto visual = sample_report()->page("P1")->visuals().front();
  auto title = std::get<std::shared_ptr<AttributeHost>>(*visual->get_attribute("title"));
  visual->snapshot();
  visual->restore();  // clears the component cache; our reference stays valid
  title->set_attribute("text", "After restore");
  EXPECT_EQ(visual->property("title", "text"), "After restore");
}

}  // namespace
