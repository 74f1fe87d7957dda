#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/page_properties.hpp"
#include "page_fixture.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
namespace props = ravok_object_model::page_properties;
using ravok_object_model::Json;
using ravok_object_model::Page;
using ravok_object_model::models::FilterCardStyle;
using ravok_test::expect_throw_msg;

const std::string kValid = "Valid page properties: display_name, display_option, height, is_hidden, page_type, "
                           "visibility, width";

std::shared_ptr<Page> page_over(Json json = nullptr, std::weak_ptr<core::DirtyTracker> parent = {}) {
  if (json.is_null()) json = Json{{"name", "p1"}, {"displayName", "Overview"}, {"width", 1280}, {"height", 720}};
  return Page::create(std::move(json), "/r/definition/pages/p1", "/r", std::move(parent));
}

Json literal(const std::string& value) { return Json{{"expr", {{"Literal", {{"Value", value}}}}}}; }

// ---- names and values ---------------------------------------------------------------------------

TEST(PageProperties, NamesResolveThroughTheTables) {
  EXPECT_EQ(props::WRITABLE_PAGE_PROPERTIES(),
            (std::vector<std::string>{"display_name", "display_option", "height", "is_hidden", "page_type",
                                      "visibility", "width"}));
  EXPECT_EQ(props::resolve_writable_page_property("type"), "page_type");
  EXPECT_EQ(props::resolve_writable_page_property("isHidden"), "is_hidden");
  expect_throw_msg<core::ValueError>([] { props::resolve_writable_page_property("verticalAlignment"); },
                                     "Page property 'verticalAlignment' is read-only. " + kValid);
  expect_throw_msg<core::ValueError>([] { props::resolve_writable_page_property("DisplayName"); },
                                     "Unknown page property 'DisplayName'. " + kValid);
}

TEST(PageProperties, ValuesConvertByAccessor) {
  EXPECT_EQ(props::convert_page_property_value("width", Json("1920")), 1920);
  EXPECT_EQ(props::convert_page_property_value("height", Json(1280.9)), 1280);
  EXPECT_EQ(props::convert_page_property_value("is_hidden", Json("false")), true);
  EXPECT_EQ(props::convert_page_property_value("is_hidden", Json("")), false);
  EXPECT_EQ(props::convert_page_property_value("display_option", Json(3)), 3);
  expect_throw_msg<core::ValueError>([] { props::convert_page_property_value("width", Json("wide")); },
                                     "invalid literal for int() with base 10: 'wide'");
  const auto merged = props::normalize_page_updates({{"displayName", "A"}, {"width", 1}, {"display_name", "B"}});
  EXPECT_EQ(merged, (props::PageUpdates{{"display_name", "B"}, {"width", 1}}));
}

// ---- update -------------------------------------------------------------------------------------

TEST(PageUpdate, AppliesInOrderAndChains) {
  auto page = page_over();
  Page& same = page->update({{"display_name", "Sales"}, {"width", "1920"}, {"height", 1080.7}, {"isHidden", 1}});
  EXPECT_EQ(&same, page.get());
  EXPECT_EQ(page->display_name(), "Sales");
  EXPECT_EQ(page->width(), 1920);
  EXPECT_EQ(page->height(), 1080);
  EXPECT_TRUE(page->is_hidden());
  page->update({{"is_hidden", ""}, {"background__transparency", 50}});
  EXPECT_FALSE(page->is_hidden());
  EXPECT_EQ(page->_json()["objects"]["background"][0]["properties"]["transparency"], literal("50D"));
  EXPECT_EQ(&page->update({}), page.get());
}

TEST(PageUpdate, PreflightRefusalChangesNothingAndLaterFailuresKeepEarlierEntries) {
  struct Case {
    core::AttributeValues values;
    std::string message;
    bool display_name_changed;
  };
  const Case cases[] = {
      {{{"display_name", "X"}, {"ordinal", 3}}, "Page property 'ordinal' is read-only. " + kValid, false},
      {{{"background__transparency", 50}, {"Width", 1}}, "Unknown page property 'Width'. " + kValid, false},
      {{{"display_name", "X"}, {"width", "wide"}}, "invalid literal for int() with base 10: 'wide'", false},
      {{{"display_name", "X"}, {"nope__x", 1}}, "Unknown component: nope", true},
      {{{"display_name", "X"}, {"__x", 1}}, "Unknown component: ", true},
      {{{"display_name", "X"}, {"background__a__b", 1}}, "Unknown property path: background__a__b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto page = page_over();
    const std::string before = core::dumps_json(page->_json());
    expect_throw_msg<core::ValueError>([&] { page->update(c.values); }, c.message);
    EXPECT_EQ(page->display_name(), c.display_name_changed ? "X" : "Overview");
    if (!c.display_name_changed) {
      EXPECT_EQ(core::dumps_json(page->_json()), before);
      EXPECT_FALSE(page->is_dirty());
    }
    EXPECT_FALSE(page->_json().contains("objects"));
  }
  auto page = page_over();
  EXPECT_THROW(page->update({{"display_name", "X"}, {"display_option", "Huge"}}),
               ravok_object_model::InvalidPagePropertyError);
  EXPECT_EQ(page->display_name(), "X");
}

// ---- containers ---------------------------------------------------------------------------------

TEST(PageContainers, ComponentsAreCachedPerName) {
  auto page = page_over();
  EXPECT_EQ(page->component("background"), page->component("background"));
  EXPECT_EQ(page->_get_objects_container("background"), Json::object());
  EXPECT_FALSE(page->_json().contains("objects"));
  expect_throw_msg<core::AttributeError>([&] { page->component("width"); }, "'Page' has no attribute 'width'");
  page->component("filterCard")->set_attribute("fontFamily", Json("Segoe UI"));
  EXPECT_EQ(page->_get_objects_container("filterCard")["fontFamily"], literal("'Segoe UI'"));
  EXPECT_TRUE(page->dirty_fields().count("filterCard"));
}

TEST(PageContainers, BackgroundColourKeepsOtherPropertiesAndQuotesThroughTheLiteralWriter) {
  auto page = page_over(Json{{"name", "p1"},
                             {"objects", {{"background", Json::array({{{"properties", {{"image", {{"k", 1}}}}}}})}}}});
  page->set_background_color("#O'1", 50);
  const Json properties = page->_get_objects_container("background");
  EXPECT_EQ(properties["image"], (Json{{"k", 1}}));
  EXPECT_EQ(properties["color"], (Json{{"solid", {{"color", literal("'#O''1'")}}}}));
  EXPECT_EQ(properties["transparency"], literal("50D"));

  auto empty = page_over(Json{{"name", "p1"}, {"objects", {{"background", Json::array()}}}});
  empty->set_background_color("#FFFFFF");
  EXPECT_EQ(empty->_json()["objects"]["background"].size(), 1u);
  EXPECT_EQ(empty->_get_objects_container("background")["transparency"], literal("0D"));
}

TEST(PageContainers, FilterCardsMergeBySelector) {
  auto page = page_over();
  page->set_filter_card_style("Available", FilterCardStyle{.background_color = "#111111", .transparency = 10});
  page->set_filter_card_style("Available", FilterCardStyle{.font_family = "Segoe UI"});
  page->set_filter_card_style("Applied", FilterCardStyle{.border = true});
  const Json& cards = page->_json()["objects"]["filterCard"];
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0]["selector"], (Json{{"id", "Available"}}));
  EXPECT_EQ(cards[0]["properties"]["backgroundColor"], (Json{{"solid", {{"color", "#111111"}}}}));
  EXPECT_EQ(cards[0]["properties"]["fontFamily"], "Segoe UI");
  EXPECT_EQ(cards[1]["properties"], (Json{{"border", true}}));
  EXPECT_EQ(cards[1].begin().key(), "selector");
}

TEST(PageContainers, ContainerWritersUndoAndRedoToTheSameBytes) {
  auto report = std::make_shared<ravok_test::PageRootFake>();
  auto page = page_over(nullptr, report);
  report->page = page;
  ravok_test::expect_steps_undo_and_redo(
      *report, *page,
      {[](Page& p) { p.set_background_color("#123456", 20); },
       [](Page& p) { p.set_filter_card_style("Applied", FilterCardStyle{.text_size = 12}); }});
}

}  // namespace
