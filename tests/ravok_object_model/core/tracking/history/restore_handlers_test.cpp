#include "ravok_object_model/core/tracking/history/restore_handlers.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/tracking/test_entities.hpp"

namespace {

using namespace ravok_test::entities;
using Fields = std::set<std::string>;
using F = history::HistoryFields;

class RestoreHandlers : public ::testing::Test {
protected:
  void TearDown() override { history::reset_restore_handlers_for_testing(); }

  bool run(std::string_view field, DirtyTracker& target, const Json& value) {
    auto handler = history::find_restore_handler(field);
    EXPECT_NE(handler, nullptr) << field;
    return handler(hm, target, field, value);
  }

  std::shared_ptr<TestReport> report = sample_report();
  std::shared_ptr<TestPage> page = report->page("P1");
  std::shared_ptr<TestVisual> visual = page->visuals().front();
  history::HistoryManager hm{*report};
};

TEST_F(RestoreHandlers, RegistryHoldsTheNineFields) {
  std::vector<std::string> names;
  for (const auto& [name, handler] : history::restore_handlers()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"__page_objects__", "__theme_visual_styles__",
                                             "__visual_container_objects__", "__visual_objects__", "active_page",
                                             "annotations", "filterConfig.filters", "pages_order",
                                             "visual.query.queryState"}));
  EXPECT_EQ(history::find_restore_handler("filterConfig"), nullptr);
  EXPECT_EQ(history::find_restore_handler("queryState.Values.projections"), nullptr);
  EXPECT_EQ(history::find_restore_handler("Annotations"), nullptr);
}

bool always_false(history::HistoryManager&, DirtyTracker&, std::string_view, const Json&) { return false; }

TEST_F(RestoreHandlers, LaterRegistrationReplaces) {
  EXPECT_EQ(history::register_restore_handler("annotations", &always_false), &always_false);
  EXPECT_EQ(history::find_restore_handler("annotations"), &always_false);
  // A declining handler hands the value to the general rules.
  report->track_history([&] { report->hm()._apply_value(*page, "annotations", Json::array({1})); });
  EXPECT_EQ(page->json()["annotations"], Json::array({1}));
  history::reset_restore_handlers_for_testing();
  EXPECT_EQ(history::find_restore_handler("annotations"), &history::_handle_annotation_restore);
}

TEST_F(RestoreHandlers, VisualObjects) {
  visual->data()["visual"]["objects"] = Json{{"title", Json::array()}};
  EXPECT_TRUE(run(F::VISUAL_OBJECTS, *visual, nullptr));
  EXPECT_FALSE(visual->data()["visual"].contains("objects"));
  EXPECT_EQ(visual->dirty_fields(), Fields({"visual.objects"}));

  auto bare = TestVisual::create("B", "card");
  bare->data().erase("visual");
  EXPECT_TRUE(run(F::VISUAL_OBJECTS, *bare, nullptr));
  EXPECT_EQ(bare->data()["visual"], Json::object());

  auto other = TestVisual::create("C", "card");
  other->data().erase("visual");
  EXPECT_FALSE(run(F::VISUAL_OBJECTS, *other, Json::array()));
  EXPECT_FALSE(other->is_dirty());
  EXPECT_EQ(other->data()["visual"], Json::object());

  Json mapping = Json{{"legend", Json::array()}};
  EXPECT_TRUE(run(F::VISUAL_OBJECTS, *visual, mapping));
  EXPECT_EQ(visual->data()["visual"]["objects"], mapping);
  EXPECT_FALSE(run(F::VISUAL_OBJECTS, *page, mapping));
}

TEST_F(RestoreHandlers, VisualContainerObjects) {
  visual->data()["visual"]["visualContainerObjects"] = Json{{"title", Json::array()}};
  visual->overrides() = {"title.text"};
  EXPECT_TRUE(run(F::VISUAL_CONTAINER_OBJECTS, *visual, Json{{"mapping", nullptr}, {"overrides", Json::array()}}));
  EXPECT_FALSE(visual->data()["visual"].contains("visualContainerObjects"));
  EXPECT_TRUE(visual->overrides().empty());
  EXPECT_EQ(visual->dirty_fields(), Fields({"visualContainerObjects"}));

  visual->overrides() = {"title.text"};
  Json mapping = Json{{"border", Json::array()}};
  EXPECT_TRUE(run(F::VISUAL_CONTAINER_OBJECTS, *visual, Json{{"mapping", mapping}}));
  EXPECT_EQ(visual->data()["visual"]["visualContainerObjects"], mapping);
  EXPECT_TRUE(visual->overrides().empty());

  EXPECT_TRUE(run(F::VISUAL_CONTAINER_OBJECTS, *visual,
                  Json{{"mapping", mapping}, {"overrides", Json::array({"border.show", "title.text"})}}));
  EXPECT_EQ(visual->overrides(), Fields({"border.show", "title.text"}));

  // Overrides that are not a list of texts leave the set as it was.
  EXPECT_TRUE(run(F::VISUAL_CONTAINER_OBJECTS, *visual, Json{{"mapping", mapping}, {"overrides", 5}}));
  EXPECT_EQ(visual->overrides(), Fields({"border.show", "title.text"}));

  visual->mark_clean();
  EXPECT_FALSE(run(F::VISUAL_CONTAINER_OBJECTS, *visual, Json{{"overrides", Json::array()}}));
  EXPECT_FALSE(run(F::VISUAL_CONTAINER_OBJECTS, *visual, Json::array()));
  EXPECT_FALSE(run(F::VISUAL_CONTAINER_OBJECTS, *visual, Json{{"mapping", 3}}));
  EXPECT_FALSE(visual->is_dirty());
}

TEST_F(RestoreHandlers, PageObjectsAreCopied) {
  Json mapping = Json{{"background", Json::array({Json{{"properties", Json::object()}}})}};
  EXPECT_TRUE(run(F::PAGE_OBJECTS, *page, mapping));
  page->json()["objects"]["background"].push_back(1);
  EXPECT_EQ(mapping["background"].size(), 1U);
  EXPECT_EQ(page->dirty_fields(), Fields({"objects"}));
  EXPECT_FALSE(run(F::PAGE_OBJECTS, *visual, mapping));
}

TEST_F(RestoreHandlers, ThemeVisualStyles) {
  auto theme = std::make_shared<TestTheme>(Json{{"visualStyles", Json::object()}, {"name", "t"}});
  EXPECT_TRUE(run(F::THEME_VISUAL_STYLES, *theme, nullptr));
  EXPECT_EQ(theme->json(), (Json{{"name", "t"}}));
  EXPECT_EQ(theme->dirty_fields(), Fields({"visualStyles"}));
}

TEST_F(RestoreHandlers, PagesOrder) {
  EXPECT_TRUE(run(F::PAGES_ORDER, *report, Json::array()));
  EXPECT_EQ(report->pages_data()["pageOrder"], Json::array());
  EXPECT_EQ(report->dirty_fields(), Fields({"pages_data"}));
  EXPECT_TRUE(run(F::PAGES_ORDER, *report, Json{"P2", "P1"}));
  EXPECT_EQ(report->pages_order(), (Json{"P2", "P1"}));
  EXPECT_FALSE(run(F::PAGES_ORDER, *report, Json{"P1", 2}));
  EXPECT_FALSE(run(F::PAGES_ORDER, *report, nullptr));
  EXPECT_FALSE(run(F::PAGES_ORDER, *page, Json{"P1"}));
  EXPECT_FALSE(run(F::PAGES_ORDER, *visual, Json{"P1"}));
}

TEST_F(RestoreHandlers, ActivePage) {
  report->pages_data()["activePageName"] = "P1";
  EXPECT_TRUE(run(F::ACTIVE_PAGE, *report, nullptr));
  EXPECT_FALSE(report->pages_data().contains("activePageName"));
  EXPECT_TRUE(run(F::ACTIVE_PAGE, *report, "P2"));
  EXPECT_EQ(report->active_page(), "P2");
  EXPECT_FALSE(run(F::ACTIVE_PAGE, *report, 3));
  EXPECT_FALSE(run(F::ACTIVE_PAGE, *page, "P2"));
}

TEST_F(RestoreHandlers, QueryStateAndArrays) {
  EXPECT_FALSE(run(F::VISUAL_QUERY_STATE, *visual, nullptr));
  EXPECT_FALSE(visual->data()["visual"].contains("query"));
  Json state = Json{{"Values", {{"projections", Json::array()}}}};
  visual->data()["visual"]["query"] = Json{{"queryState", {{"Old", 1}}}, {"sortDefinition", 1}};
  EXPECT_TRUE(run(F::VISUAL_QUERY_STATE, *visual, state));
  EXPECT_EQ(visual->data()["visual"]["query"], (Json{{"queryState", state}, {"sortDefinition", 1}}));
  EXPECT_EQ(visual->dirty_fields(), Fields({"queryState"}));

  auto filter = std::make_shared<TestFilter>(page, "f");
  EXPECT_TRUE(run(F::FILTER_CONFIG_FILTERS, *filter, Json::array({1})));
  EXPECT_TRUE(run(F::ANNOTATIONS, *filter, Json::array({1})));
  EXPECT_FALSE(filter->is_dirty());
}

}  // namespace
