#include "ravok_object_model/filterpane.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::FilterPane;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;

struct FakeReport final : ravok_object_model::core::DirtyTracker {
  std::string class_name() const override { return "Report"; }
};

Json flag(const char* value) { return Json{{"expr", {{"Literal", {{"Value", value}}}}}}; }

TEST(FilterPane, MissingPiecesReadVisibleAndExpanded) {
  auto report = std::make_shared<FakeReport>();
  Json doc = Json::object();
  FilterPane pane(doc, report);
  EXPECT_EQ(doc, (Json{{"objects", Json::object()}}));
  EXPECT_FALSE(report->is_dirty());
  EXPECT_TRUE(pane.visible());
  EXPECT_TRUE(pane.expanded());
  EXPECT_EQ(pane.repr(), "FilterPane(visible=True, expanded=True)");
  EXPECT_EQ(pane.getConfig(), Json::object());
  pane.getConfig()["x"] = 1;
  EXPECT_EQ(doc, (Json{{"objects", Json::object()}}));

  pane.hide();
  EXPECT_EQ(doc.at("objects").dump(), R"({"outspacePane":[{"properties":{"visible":)" + flag("false").dump() + "}}]}");
  EXPECT_EQ(report->dirty_fields(), (std::set<std::string>{"objects.outspacePane"}));
  EXPECT_FALSE(pane.visible());
  EXPECT_TRUE(pane.expanded());
  pane.expand();
  EXPECT_EQ(doc["objects"]["outspacePane"][0]["properties"].dump(),
            R"({"visible":)" + flag("false").dump() + R"(,"expanded":)" + flag("true").dump() + "}");
  EXPECT_EQ(pane.repr(), "FilterPane(visible=False, expanded=True)");
  pane.getConfig()["extra"] = 1;
  EXPECT_EQ(doc["objects"]["outspacePane"][0]["extra"], 1);
}

TEST(FilterPane, ReadsOnlyTheExactLiteralTrue) {
  struct Case {
    Json visible;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{flag("true"), true},
                                         {flag("false"), false},
                                         {flag("True"), false},
                                         {Json{{"expr", {{"Literal", {{"Value", true}}}}}}, false},
                                         {Json{{"other", 1}}, false},
                                         {Json::object(), true},
                                         {nullptr, true}}) {
    Json doc{{"objects", {{"outspacePane", Json::array({Json{{"properties", {{"visible", c.visible}}}}})}}}};
    EXPECT_EQ(FilterPane(doc).visible(), c.expected) << c.visible.dump();
  }
}

TEST(FilterPane, WritesKeepOtherPropertiesAndMarkEveryCall) {
  auto report = std::make_shared<FakeReport>();
  Json color{{"solid", {{"color", "#FFFFFF"}}}};
  Json doc{{"objects", {{"outspacePane", Json::array({Json{{"properties", {{"backgroundColor", color}}}}, Json{{"n", 2}}})}}}};
  FilterPane pane(doc, report);
  pane.show();
  pane.show();
  EXPECT_EQ(doc["objects"]["outspacePane"][0]["properties"].dump(),
            R"({"backgroundColor":)" + color.dump() + R"(,"visible":)" + flag("true").dump() + "}");
  EXPECT_EQ(doc["objects"]["outspacePane"][1], (Json{{"n", 2}}));
  EXPECT_TRUE(report->is_dirty());
  report->mark_clean();
  pane.show();
  EXPECT_TRUE(report->is_dirty());

  // A pane without owner changes the document only.
  Json lone = Json::object();
  FilterPane(lone).collapse();
  EXPECT_FALSE(FilterPane(lone).expanded());
}

TEST(FilterPane, MalformedPaneFailsWritesWithNothingChanged) {
  auto report = std::make_shared<FakeReport>();
  Json doc{{"objects", {{"outspacePane", Json::array({Json::object()})}}}};
  const Json before = doc;
  FilterPane pane(doc, report);
  EXPECT_TRUE(pane.visible());
  expect_throw_msg<ravok_object_model::core::KeyError>([&] { pane.hide(); }, "'properties'");
  Json empty{{"objects", {{"outspacePane", Json::array()}}}};
  FilterPane empty_pane(empty, report);
  expect_throw_msg<ravok_object_model::core::IndexError>([&] { empty_pane.collapse(); }, "list index out of range");
  expect_throw_msg<ravok_object_model::core::IndexError>([&] { empty_pane.getConfig(); }, "list index out of range");
  EXPECT_EQ(doc, before);
  EXPECT_FALSE(report->is_dirty());
  doc.erase("objects");
  expect_throw_msg<ravok_object_model::core::KeyError>([&] { pane.show(); }, "'objects'");
}

}  // namespace
