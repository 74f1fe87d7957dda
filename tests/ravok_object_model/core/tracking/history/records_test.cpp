#include "ravok_object_model/core/tracking/history/records.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/tracking/history/paths.hpp"
#include "ravok_object_model/core/tracking/test_entities.hpp"

namespace {

using namespace ravok_test::entities;
using history::Change;
using history::ChangeType;
using history::CompoundChange;
using history::ParsedPath;

TEST(ChangeRecords, TypeValues) {
  EXPECT_EQ(history::change_type_value(ChangeType::Property), "property");
  EXPECT_EQ(history::change_type_value(ChangeType::AddChild), "add_child");
  EXPECT_EQ(history::change_type_value(ChangeType::DeleteChild), "delete_child");
}

TEST(ChangeRecords, TextForms) {
  struct Case {
    Change change;
    const char* text;
  } cases[] = {
      {{ChangeType::Property, "pages[MyPage]", "width", 1280, 1920}, "Change(pages[MyPage].width: 1280 -> 1920)"},
      {{ChangeType::Property, "pages[MyPage]", "width", 1280, 1920.0},
       "Change(pages[MyPage].width: 1280 -> 1920.0)"},
      {{ChangeType::Property, "pages[MyPage].visuals[MyVisual]", "title.text", "Sales", "Revenue"},
       "Change(pages[MyPage].visuals[MyVisual].title.text: 'Sales' -> 'Revenue')"},
      {{ChangeType::Property, "pages[P].visuals[V]", "legend.position", "Top", nullptr},
       "Change(pages[P].visuals[V].legend.position: 'Top' -> None)"},
      {{ChangeType::Property, "report", std::nullopt, true, Json{{"k", Json::array({1, "a"})}}},
       "Change(report.None: True -> {'k': [1, 'a']})"},
      {{ChangeType::AddChild, "pages[MyPage].visuals[MyVisual]", std::nullopt, nullptr, Json::object()},
       "Change(ADD pages[MyPage].visuals[MyVisual])"},
      {{ChangeType::DeleteChild, "bookmarks[MyBookmark]", std::nullopt, Json::object(), nullptr},
       "Change(DELETE bookmarks[MyBookmark])"},
  };
  for (const auto& c : cases) EXPECT_EQ(history::to_string(c.change), c.text);
}

TEST(ChangeRecords, CompoundTextForms) {
  Change one{ChangeType::Property, "report", "a", 1, 2};
  EXPECT_EQ(history::to_string(CompoundChange{}), "CompoundChange(0 changes)");
  EXPECT_EQ(history::to_string(CompoundChange{.changes = {one}}), "CompoundChange(1 changes)");
  EXPECT_EQ(history::to_string(CompoundChange{.changes = {one, one, one}, .description = ""}),
            "CompoundChange(3 changes)");
  EXPECT_EQ(history::to_string(CompoundChange{.changes = {one}, .description = "Move visual"}),
            "CompoundChange(Move visual)");
}

TEST(ChangeRecords, TimestampIsCreationTime) {
  const double before = history::current_timestamp();
  Change change{ChangeType::Property, "report", "a", 1, 2};
  CompoundChange compound;
  const double after = history::current_timestamp();
  EXPECT_GE(change.timestamp, before);
  EXPECT_LE(change.timestamp, after);
  EXPECT_GE(compound.timestamp, before);
  EXPECT_TRUE(compound.changes.empty());
  EXPECT_FALSE(compound.description.has_value());
  Change stamped{ChangeType::Property, "report", "a", 1, 2, 12.5};
  EXPECT_EQ(stamped.timestamp, 12.5);
}

TEST(HistoryPaths, ParseTable) {
  using O = ObjectType;
  using S = std::optional<std::string>;
  struct Case {
    const char* path;
    O type;
    S page, visual, bookmark;
  } cases[] = {
      {"report", O::Report, {}, {}, {}},
      {"theme", O::Theme, {}, {}, {}},
      {"Report", O::Unknown, {}, {}, {}},
      {"reports", O::Unknown, {}, {}, {}},
      {" report", O::Unknown, {}, {}, {}},
      {"pages[MyPage]", O::Page, "MyPage", {}, {}},
      {"pages[]", O::Page, "", {}, {}},
      {"pages[My.Page].visuals[Card 1]", O::Visual, "My.Page", "Card 1", {}},
      {"pages[a[b]", O::Page, "a[b", {}, {}},
      {"pages[P].visuals[a[b]", O::Visual, "P", "a[b", {}},
      {"pages[a]b]", O::Page, "a", {}, {}},
      {"pages[P]xyz", O::Page, "P", {}, {}},
      {"pages[P].visuals[V].title", O::Visual, "P", "V", {}},
      {"pages[P].Visuals[V]", O::Page, "P", {}, {}},
      {"bookmarks[B]", O::Bookmark, {}, {}, "B"},
      {"bookmarks[B].visuals[V]", O::Bookmark, {}, {}, "B"},
      {"visuals[V]", O::Unknown, {}, {}, {}},
      {"unknown", O::Unknown, {}, {}, {}},
      {"", O::Unknown, {}, {}, {}},
      {"pages[Umsätze]", O::Page, "Umsätze", {}, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParsedPath::parse(c.path);
    EXPECT_EQ(parsed.object_type, c.type) << c.path;
    EXPECT_EQ(parsed.page_name, c.page) << c.path;
    EXPECT_EQ(parsed.visual_name, c.visual) << c.path;
    EXPECT_EQ(parsed.bookmark_name, c.bookmark) << c.path;
    EXPECT_EQ(parsed.raw_path, c.path);
  }
}

TEST(HistoryPaths, MissingClosingBracketFails) {
  for (const char* path : {"pages[P", "bookmarks[B", "pages[P].visuals[V"}) {
    EXPECT_THROW(ParsedPath::parse(path), core::ValueError) << path;
  }
}

TEST(HistoryPaths, KindsOfEntities) {
  auto report = sample_report();
  auto page = report->page("P1");
  auto theme = std::make_shared<TestTheme>(Json::object());
  auto bookmark = TestBookmark::create("B", "b");
  auto filter = std::make_shared<TestFilter>(page, "f");
  EXPECT_EQ(history::_get_object_type(*report), ObjectType::Report);
  EXPECT_EQ(history::_get_object_type(*page), ObjectType::Page);
  EXPECT_EQ(history::_get_object_type(*page->visuals().front()), ObjectType::Visual);
  EXPECT_EQ(history::_get_object_type(*theme), ObjectType::Theme);
  EXPECT_EQ(history::_get_object_type(*bookmark), ObjectType::Bookmark);
  EXPECT_EQ(history::_get_object_type(*filter), ObjectType::Unknown);
}

TEST(HistoryFieldNames, ExactStrings) {
  using F = history::HistoryFields;
  EXPECT_EQ(F::FILTER_CONFIG_FILTERS, "filterConfig.filters");
  EXPECT_EQ(F::VISUAL_QUERY_STATE, "visual.query.queryState");
  EXPECT_EQ(F::VISUAL_CONTAINER_OBJECTS, "__visual_container_objects__");
  EXPECT_EQ(F::POSITION_FIELDS.back(), "tabOrder");
}

}  // namespace
