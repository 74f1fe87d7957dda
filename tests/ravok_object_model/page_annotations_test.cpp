#include <gtest/gtest.h>

#include "ravok_object_model/bpa/rule.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/page.hpp"
#include "page_fixture.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace bpa = ravok_object_model::bpa;
using ravok_object_model::Json;
using ravok_object_model::Page;

std::shared_ptr<Page> page_over(Json annotations, std::weak_ptr<core::DirtyTracker> parent = {}) {
  Json json{{"name", "p1"}};
  if (!annotations.is_null()) json["annotations"] = std::move(annotations);
  return Page::create(std::move(json), "/r/definition/pages/p1", "/r", std::move(parent));
}

Json note(const std::string& name, Json value) { return Json{{"name", name}, {"value", std::move(value)}}; }

bpa::BpaRule rule(const std::string& id, const std::string& expression = "true") {
  return bpa::BpaRule(id, id + " name", "Layout", 2, bpa::RuleScope::VISUAL, expression);
}

std::vector<std::string> ids(const bpa::BpaRules& rules) {
  std::vector<std::string> out;
  for (const auto& r : rules) out.push_back(r->id);
  return out;
}

TEST(PageAnnotations, ReadsTakeTheFirstEntryOfAName) {
  auto empty = page_over(nullptr);
  EXPECT_EQ(empty->annotations(), Json::array());
  EXPECT_EQ(empty->get_annotation("x"), std::nullopt);
  EXPECT_TRUE(empty->list_bpa_ignores().empty());
  EXPECT_TRUE(empty->bpa_rules().empty());

  auto page = page_over(Json::array({note("x", "1"), note("x", "2"), note("n", 5), note("b", true), note("z", nullptr),
                                     note("z", "later"), Json{{"value", "nameless"}}}));
  EXPECT_EQ(page->get_annotation("x"), "1");
  EXPECT_EQ(page->get_annotation("n"), "5");
  EXPECT_EQ(page->get_annotation("b"), "True");
  EXPECT_FALSE(page->has_annotation("z"));
  EXPECT_EQ(page->get_annotation("X"), std::nullopt);
}

TEST(PageAnnotations, WritesCollapseANameToOneEntryAtTheEnd) {
  auto page = page_over(Json::array({note("x", "1"), Json{{"value", "nameless"}}, note("x", "2"), note("y", "a")}));
  page->add_annotation("x", "3");
  EXPECT_EQ(page->_json()["annotations"],
            Json::array({Json{{"value", "nameless"}}, note("y", "a"), note("x", "3")}));
  page->remove_annotation("y");
  page->remove_annotation("x");
  EXPECT_EQ(page->_json()["annotations"], Json::array({Json{{"value", "nameless"}}}));

  auto bare = page_over(nullptr);
  bare->remove_annotation("x");
  EXPECT_FALSE(bare->_json().contains("annotations"));
  EXPECT_FALSE(bare->is_dirty());
  bare->set_annotation("only", "v");
  bare->remove_annotation("only");
  EXPECT_EQ(bare->_json()["annotations"], Json::array());
  EXPECT_TRUE(bare->is_dirty());
}

TEST(PageAnnotations, IgnoreListIsReadLooselyAndWrittenWithCommaSpace) {
  auto page = page_over(Json::array({note("bpa-ignore", 7), note("bpa-ignore", "A,, B ,A"), note("k", "v")}));
  EXPECT_EQ(page->list_bpa_ignores(), (std::vector<std::string>{"A", "B", "A"}));
  page->add_bpa_ignore("C,D");
  EXPECT_EQ(page->_json()["annotations"], Json::array({note("k", "v"), note("bpa-ignore", "A, B, A, C,D")}));
  EXPECT_EQ(page->list_bpa_ignores(), (std::vector<std::string>{"A", "B", "A", "C", "D"}));
  page->remove_bpa_ignore("A");
  EXPECT_EQ(page->get_annotation("bpa-ignore"), "B, C, D");
  for (const char* id : {"B", "C", "D"}) page->remove_bpa_ignore(id);
  EXPECT_EQ(page->_json()["annotations"], Json::array({note("k", "v")}));
}

TEST(PageAnnotations, RuleWritesReplaceByIdAndKeepUnreadableEntries) {
  Json stored = Json::array({rule("R1").to_dict(), Json{{"ID", "BROKEN"}}, rule("R2").to_dict()});
  auto page = page_over(Json::array({note("bpa-rules", "  "), note("bpa-rules", Json{{"rules", stored}}.dump())}));
  EXPECT_EQ(ids(page->bpa_rules()), (std::vector<std::string>{"R1", "R2"}));

  page->add_bpa_rule(rule("R1", "false"));
  const Json written = core::parse_json(*page->get_annotation("bpa-rules"));
  ASSERT_TRUE(written.is_array());
  EXPECT_EQ(written, Json::array({rule("R2").to_dict(), Json{{"ID", "BROKEN"}}, rule("R1", "false").to_dict()}));
  const std::string text = *page->get_annotation("bpa-rules");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("\", \""), std::string::npos);

  page->remove_bpa_rule("R1");
  page->remove_bpa_rule("R2");
  EXPECT_EQ(*page->get_annotation("bpa-rules"), R"([{"ID": "BROKEN"}])");
  page->remove_bpa_rule("BROKEN");
  EXPECT_FALSE(page->has_annotation("bpa-rules"));

  auto invalid = page_over(Json::array({note("bpa-rules", "[oops"), note("bpa-rules", stored.dump())}));
  EXPECT_TRUE(invalid->bpa_rules().empty());
  invalid->add_bpa_rule(rule("R9"));
  EXPECT_EQ(ids(invalid->bpa_rules()), (std::vector<std::string>{"R9"}));
}

TEST(PageAnnotations, WritesUndoAndRedoToTheSameBytes) {
  auto report = std::make_shared<ravok_test::PageRootFake>();
  auto page = page_over(nullptr, report);
  report->page = page;
  ravok_test::expect_steps_undo_and_redo(*report, *page,
                                         {[](Page& p) { p.add_annotation("a", "1"); },
                                          [](Page& p) { p.add_bpa_ignore("R1"); },
                                          [](Page& p) { p.remove_annotation("a"); }});
}

}  // namespace
