#include <gtest/gtest.h>

#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/page.hpp"
#include "page_fixture.hpp"

namespace {

namespace core = ravok_object_model::core;
using ravok_object_model::Filter;
using ravok_object_model::Json;
using ravok_object_model::Page;

Json entry(const std::string& name, const std::string& table = "Sales") {
  return Json{{"name", name},
              {"field", {{"Column", {{"Expression", {{"SourceRef", {{"Entity", table}}}}}, {"Property", "Region"}}}}},
              {"type", "Categorical"}};
}

std::shared_ptr<Page> page_over(Json json, std::weak_ptr<core::DirtyTracker> parent = {}) {
  if (json.is_null()) json = Json{{"name", "p1"}, {"displayName", "Overview"}, {"width", 1280}, {"height", 720}};
  return Page::create(std::move(json), "/r/definition/pages/p1", "/r", std::move(parent));
}

std::shared_ptr<Filter> detached(const std::string& name) { return Filter::create_detached(entry(name), "x.json"); }

TEST(PageFilters, ReadsNeverCreateTheSection) {
  auto page = page_over(nullptr);
  const std::string before = core::dumps_json(page->_json());
  EXPECT_EQ(page->filter_count(), 0u);
  EXPECT_TRUE(page->filters().empty());
  Json config = page->filter_config();
  EXPECT_EQ(config, Json::object());
  config["filters"] = Json::array({1});
  EXPECT_EQ(core::dumps_json(page->_json()), before);
  EXPECT_FALSE(page->is_dirty());
  EXPECT_EQ(page->filter_config_path(), "/r/definition/pages/p1/page.json");
}

TEST(PageFilters, AddedFilterSharesThePageEntryAndKeepsOtherKeys) {
  Json json = Json{{"name", "p1"}, {"filterConfig", {{"filterSortOrder", "Custom"}}}};
  auto page = page_over(json);
  auto filter = detached("f1");
  page->add_filter(filter);
  EXPECT_EQ(page->_json()["filterConfig"]["filterSortOrder"], "Custom");
  ASSERT_EQ(page->filter_count(), 1u);
  EXPECT_EQ(filter->_path(), page->filter_config_path());
  page->mark_clean();
  filter->set_is_hidden(true);
  EXPECT_EQ(page->_json()["filterConfig"]["filters"][0]["isHiddenInViewMode"], true);
  EXPECT_TRUE(page->is_dirty());

  // A listed filter is a live wrapper too; two listings give new objects.
  auto first = page->filters();
  auto second = page->filters();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0], second[0]);
  first[0]->set_display_name("Region");
  EXPECT_EQ(page->_json()["filterConfig"]["filters"][0]["displayName"], "Region");
  EXPECT_EQ(second[0]->display_name(), "Region");
}

TEST(PageFilters, RemovalTakesTheFirstOfANameAndPrunesTheSection) {
  auto page = page_over(nullptr);
  page->add_filter(detached("dup"));
  Json second = entry("dup", "Other");
  page->add_filter(Filter::create_detached(second, "x.json"));
  EXPECT_TRUE(page->remove_filter("dup"));
  ASSERT_EQ(page->filter_count(), 1u);
  EXPECT_EQ(page->_json()["filterConfig"]["filters"][0], second);
  EXPECT_TRUE(page->remove_filter("dup"));
  EXPECT_FALSE(page->_json().contains("filterConfig"));

  auto kept = page_over(Json{{"name", "p1"}, {"filterConfig", {{"filters", Json::array({entry("a")})}, {"k", 1}}}});
  EXPECT_TRUE(kept->remove_filter("a"));
  EXPECT_EQ(kept->_json()["filterConfig"], (Json{{"k", 1}}));

  auto clean = page_over(Json{{"name", "p1"}, {"filterConfig", {{"filters", Json::array({entry("a")})}}}});
  EXPECT_FALSE(clean->remove_filter("missing"));
  EXPECT_FALSE(clean->remove_filter(""));
  EXPECT_FALSE(clean->is_dirty());
}

TEST(PageFilters, AddAndRemoveUndoAndRedoToTheSameBytes) {
  auto report = std::make_shared<ravok_test::PageRootFake>();
  auto page = page_over(Json{{"name", "p1"}, {"width", 1280}}, report);
  report->page = page;
  ravok_test::expect_steps_undo_and_redo(*report, *page,
                                         {[](Page& p) { p.add_filter(detached("a")); },
                                          [](Page& p) { p.add_filter(detached("b")); },
                                          [](Page& p) { ASSERT_TRUE(p.remove_filter("a")); }});
}

TEST(PageFilters, QuerySetRemovesMatchesAndClearsEverything) {
  auto page = page_over(nullptr);
  for (const char* name : {"a", "b", "c"}) page->add_filter(detached(name));
  EXPECT_EQ(page->query_filters().filter({{"name", "b"}}).remove(), 1);
  EXPECT_EQ(page->filter_count(), 2u);
  EXPECT_EQ(page->query_filters().filter({{"name", "a"}}).clear(), 2);
  EXPECT_FALSE(page->_json().contains("filterConfig"));
}

}  // namespace
