#include "ravok_object_model/page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ravok_object_model/core/base/config.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "ravok_object_model/_page/card_catalog.hpp"
#include "page_fixture.hpp"
#include "schema_fixture.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using ravok_object_model::Filter;
using ravok_object_model::InteractionType;
using ravok_object_model::DisplayOption;
using ravok_object_model::InvalidPagePropertyError;
using ravok_object_model::Json;
using ravok_object_model::Page;
using ravok_object_model::PageVisibility;
using ravok_object_model::ValidationMode;
using ravok_object_model::Visual;
using ravok_object_model::VisualNotFoundError;
using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using FakeReport = ravok_test::PageRootFake;

Json literal(const std::string& text) { return Json{{"expr", {{"Literal", {{"Value", "'" + text + "'"}}}}}}; }

/// A visual.json of the fixture catalog's card type.
Json visual_json(const std::string& name, Json x, Json y, Json width, Json height, Json z = 0,
                 const std::string& type = "card", const std::optional<std::string>& title = std::nullopt) {
  Json visual{{"visualType", type}};
  if (title) visual["visualContainerObjects"] = Json{{"title", Json::array({{{"properties", {{"text", literal(*title)}}}}})}};
  // The position in the record's own key order, which position writes keep.
  return Json{{"name", name},
              {"position", {{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"z", z}}},
              {"visual", visual}};
}

/// Small built-in schemas (a page admits "$schema", "name", "displayName",
/// "displayOption", "width", "height"), the fixture catalog's card type, and
/// a report folder to put pages in.
class PageTest : public ravok_test::SchemaFixture {
protected:
  void SetUp() override {
    ravok_test::use_card_catalog(tmp_, env_);
    env_.unset("RAVOK_PAGE_WIDTH");
    env_.unset("RAVOK_PAGE_HEIGHT");
    env_.unset("RAVOK_DISPLAY_OPTION");
    reset();
  }
  void TearDown() override { reset(); }
  static void reset() {
    ravok_test::reset_card_catalog();
    core::reset_settings();
  }

  fs::path report_dir() const { return tmp_ / "Sales.Report"; }
  fs::path page_dir(const std::string& folder = "p1") const { return report_dir() / "definition" / "pages" / folder; }

  static Json page_json(const std::string& name = "p1", const std::string& display = "Overview") {
    return Json{{"$schema", ravok_test::report_schema_url("page", ravok_test::bundled("page"))},
                {"name", name},
                {"displayName", display},
                {"displayOption", "FitToPage"},
                {"height", 720},
                {"width", 1280}};
  }

  void write_visual(const std::string& folder, const Json& data, const std::string& page = "p1") const {
    Json document = data;
    document["$schema"] = ravok_test::report_schema_url("visualContainer", ravok_test::bundled("visualContainer"));
    ravok_test::write_file(page_dir(page) / "visuals" / folder / "visual.json", core::dumps_json(document));
  }

  /// Writes page.json and loads it through the page loader, with `parent`.
  std::shared_ptr<Page> load(const Json& json = page_json(), std::weak_ptr<core::DirtyTracker> parent = {},
                             const std::string& folder = "p1") const {
    ravok_test::write_file(page_dir(folder) / "page.json", core::dumps_json(json));
    ravok_object_model::io::LoadedReport report;
    report.report_folder = report_dir();
    return Page::from_loaded(ravok_object_model::io::PageLoader::load(page_dir(folder), report), std::move(parent));
  }

  static std::vector<std::string> names(const std::vector<std::shared_ptr<Visual>>& visuals) {
    std::vector<std::string> out;
    for (const auto& v : visuals) out.push_back(v->name());
    return out;
  }
};

// ---- new ---------------------------------------------------------------------------------------------

TEST_F(PageTest, NewBuildsADetachedCleanPageFromTheSettings) {
  auto page = Page::new_({.display_name = " Sales "});
  const Json& doc = page->_json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "name", "displayName", "displayOption", "width", "height"}));
  EXPECT_EQ(doc["displayName"], " Sales ");
  EXPECT_EQ(doc["displayOption"], "FitToPage");
  EXPECT_EQ(doc["width"], 1280);
  EXPECT_EQ(doc["height"], 720);
  const std::string name = doc["name"].get<std::string>();
  EXPECT_EQ(name.size(), 16u);
  EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  EXPECT_FALSE(page->path());
  EXPECT_FALSE(page->report_dir());
  EXPECT_FALSE(page->is_dirty());
  EXPECT_TRUE(page->visuals().empty());

  env_.set("RAVOK_PAGE_WIDTH", "1920");
  core::reset_settings();
  EXPECT_EQ(Page::new_({.display_name = "A"})->_json()["width"], 1920);
  EXPECT_EQ(Page::new_({.display_name = "A", .name = "Named", .width = Json(800)})->_json()["width"], 800);
  EXPECT_EQ(Page::new_({.display_name = "A", .name = "Named"})->name(), "Named");
}

TEST_F(PageTest, NewRefusesBadArgumentsInOrder) {
  struct Case {
    const char* label;
    ravok_object_model::NewPageOptions options;
    std::string message;
  };
  const Case cases[] = {
      {"empty", {.display_name = ""}, "display_name must be a non-empty string"},
      {"number", {.display_name = 5}, "display_name must be a non-empty string"},
      {"empty before width", {.display_name = "", .width = Json(-5)}, "display_name must be a non-empty string"},
      {"blank", {.display_name = "   "}, "display_name cannot be empty or whitespace only"},
      {"zero width", {.display_name = "A", .width = Json(0)}, "width must be positive, got 0"},
      {"width first", {.display_name = "A", .width = Json(-5), .height = Json(0)}, "width must be positive, got -5"},
      {"height", {.display_name = "A", .height = Json(-1.5)}, "height must be positive, got -1.5"},
      {"option case", {.display_name = "A", .display_option = "fittopage"},
       "display_option must be one of ['FitToPage', 'FitToWidth', 'ActualSize'], got 'fittopage'"},
      {"name with slash", {.display_name = "A", .name = "a/b"},
       "page name contains filesystem-unsafe characters: 'a/b'"},
      {"empty name", {.display_name = "A", .name = ""}, "page name must be a non-empty string"},
      {"bracketed name", {.display_name = "A", .name = "p[1]"},
       "page name cannot contain glob characters ([ ] * ?), they make the path unaddressable: 'p[1]'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_throw_msg<core::ValueError>([&] { Page::new_(c.options); }, c.message);
  }
  EXPECT_THROW(Page::new_({.display_name = "A", .width = Json("wide")}), core::TypeError);

  // The settings are not checked when read: a zero width from them fails.
  env_.set("RAVOK_PAGE_WIDTH", "0");
  core::reset_settings();
  expect_throw_msg<core::ValueError>([] { Page::new_({.display_name = "A"}); }, "width must be positive, got 0");
}

// ---- identity and text forms ----------------------------------------------------------------------

TEST_F(PageTest, NamesFallBackToTheFolder) {
  Json without_name = page_json();
  without_name.erase("name");
  without_name["displayName"] = nullptr;
  auto page = load(without_name, {}, "abc.Page");
  EXPECT_EQ(page->name(), "abc");
  EXPECT_EQ(page->display_name(), "");
  EXPECT_EQ(page->str(), "abc.Page");
  EXPECT_EQ(page->repr(), "Page('abc.Page', 1280x720)");
  EXPECT_EQ(page->path(), page_dir("abc.Page"));
  EXPECT_EQ(page->report_dir(), report_dir());

  Json empty_name = page_json();
  empty_name["name"] = "";
  EXPECT_EQ(load(empty_name)->name(), "");
  Json big = page_json("p1", "Sales Overview");
  big["width"] = 1920;
  big["height"] = 1080;
  EXPECT_EQ(load(big)->repr(), "Page('Sales Overview', 1920x1080)");
}

// ---- size and scalar properties ---------------------------------------------------------------------

TEST_F(PageTest, SizeWritesTakeTheValidatedForm) {
  struct Case {
    Json assigned;
    Json stored;
  };
  const Case cases[] = {{Json(1920), Json(1920)}, {Json(1280.0), Json(1280)}, {Json("1280"), Json(1280)},
                        {Json(1280.5), Json(1280.5)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assigned.dump());
    auto page = Page::create(Json::object(), ".", ".");
    EXPECT_EQ(page->width(), 1280);
    EXPECT_EQ(page->height(), 720);
    page->set_width(c.assigned);
    EXPECT_EQ(page->_json().dump(), Json({{"width", c.stored}, {"height", 720}}).dump());
    EXPECT_EQ(page->width(), c.stored);
    EXPECT_EQ(page->dirty_fields(), std::set<std::string>{"dimensions"});
  }
  auto odd = Page::create(Json{{"width", "abc"}}, ".", ".");
  EXPECT_EQ(odd->width(), "abc");
  EXPECT_EQ(odd->height(), 720);

  auto page = Page::create(Json{{"width", 1000}, {"height", 500}}, ".", ".");
  EXPECT_EQ(page->width(), 1000);
  page->_json()["width"] = 2000;
  EXPECT_EQ(page->width(), 1000);  // the record is not refreshed from the document
  page->_invalidate_dimensions_cache();
  EXPECT_EQ(page->width(), 2000);
}

TEST_F(PageTest, SettersRefuseBadValuesWithoutChangeOrUndoStep) {
  auto report = std::make_shared<FakeReport>();
  auto page = load(page_json(), report);
  report->page = page;
  const std::string before = page->_json().dump();
  struct Case {
    const char* label;
    std::function<void()> assign;
    std::string message;
    bool property_error;
  };
  const Case cases[] = {
      {"zero width", [&] { page->set_width(0); }, "Page width must be greater than 0, got 0", false},
      {"negative height", [&] { page->set_height(-1.5); }, "Page height must be greater than 0, got -1.5", false},
      {"page type", [&] { page->set_page_type("drillthrough"); },
       "Invalid page_type: 'drillthrough'. Must be one of: None, Drillthrough, Tooltip", true},
      {"display option", [&] { page->set_display_option(std::string("fittopage")); },
       "Invalid display_option: 'fittopage'. Must be one of: FitToPage, FitToWidth, ActualSize", true},
      {"visibility", [&] { page->set_visibility(std::string("Hidden")); },
       "Invalid visibility: 'Hidden'. Must be one of: AlwaysVisible, HiddenInViewMode", true},
  };
  report->track([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      if (c.property_error) {
        expect_throw_msg<InvalidPagePropertyError>(c.assign, c.message);
      } else {
        expect_throw_msg<core::ValueError>(c.assign, c.message);
      }
      EXPECT_EQ(page->_json().dump(), before);
      EXPECT_EQ(report->manager->undo_count(), 0u);
      EXPECT_FALSE(page->is_dirty());
    }
  });
}

TEST_F(PageTest, ScalarReadsAndTheirDefaults) {
  auto page = Page::create(Json::object(), ".", ".");
  EXPECT_TRUE(page->page_type().is_null());
  EXPECT_FALSE(page->is_drillthrough());
  EXPECT_FALSE(page->is_tooltip());
  EXPECT_EQ(page->display_option(), DisplayOption::FIT_TO_PAGE);
  EXPECT_EQ(page->visibility(), PageVisibility::ALWAYS_VISIBLE);
  EXPECT_EQ(page->ordinal(), 0);
  EXPECT_EQ(page->vertical_alignment(), "Middle");
  EXPECT_EQ(page->horizontal_alignment(), "Center");

  page->set_page_type("Tooltip");
  EXPECT_TRUE(page->is_tooltip());
  page->set_page_type(nullptr);
  EXPECT_EQ(page->_json().find("type"), page->_json().end());
  page->set_is_hidden(false);
  EXPECT_EQ(page->_json()["visibility"], "AlwaysVisible");
  page->hide();
  EXPECT_TRUE(page->is_hidden());
  page->set_display_option(DisplayOption::ACTUAL_SIZE);
  EXPECT_EQ(page->_json()["displayOption"], "ActualSize");
  EXPECT_EQ(page->dirty_fields(), (std::set<std::string>{"displayOption", "pageType", "visibility"}));

  auto stored = Page::create(Json{{"displayOption", "Stretch"}, {"visibility", 3}, {"ordinal", 3.7},
                                  {"verticalAlignment", ""}, {"horizontalAlignment", "Left"}},
                             ".", ".");
  EXPECT_EQ(stored->display_option(), DisplayOption::FIT_TO_PAGE);
  EXPECT_EQ(stored->visibility(), PageVisibility::ALWAYS_VISIBLE);
  EXPECT_EQ(stored->ordinal(), 3);
  EXPECT_EQ(stored->vertical_alignment(), "Middle");
  EXPECT_EQ(stored->horizontal_alignment(), "Left");
  stored->_json()["ordinal"] = nullptr;
  EXPECT_EQ(stored->ordinal(), 0);
  stored->_json()["ordinal"] = "12";
  EXPECT_EQ(stored->ordinal(), 12);
  stored->_json()["ordinal"] = "x";
  expect_throw_msg<core::ValueError>([&] { stored->ordinal(); }, "invalid literal for int() with base 10: 'x'");
}

TEST_F(PageTest, DisplayNameChangeMarksPageAndReportAndReportsValues) {
  auto report = std::make_shared<FakeReport>();
  auto page = load(page_json(), report);
  page->set_display_name("Renamed");
  EXPECT_EQ(page->dirty_fields(), std::set<std::string>{"displayName"});
  EXPECT_EQ(report->dirty_fields(), std::set<std::string>{"child.displayName"});
  EXPECT_EQ(page->get_changes({.include_values = true}).dump(),
            R"({"is_dirty":true,"fields":["displayName"],"values":{"displayName":{"old":"Overview","new":"Renamed"}}})");
}

// ---- undo and redo -----------------------------------------------------------------------------------

TEST_F(PageTest, EverySetterUndoesAndRedoesToTheSameBytes) {
  struct Case {
    const char* label;
    std::function<void(Page&)> change;
  };
  const Case cases[] = {
      {"width", [](Page& p) { p.set_width(1920); }},
      {"width fraction", [](Page& p) { p.set_width(1280.5); }},
      {"height", [](Page& p) { p.set_height(1080); }},
      {"display name", [](Page& p) { p.set_display_name("Renamed"); }},
      {"page type", [](Page& p) { p.set_page_type("Tooltip"); }},
      {"display option", [](Page& p) { p.set_display_option(std::string("ActualSize")); }},
      {"visibility", [](Page& p) { p.set_visibility(PageVisibility::HIDDEN_IN_VIEW_MODE); }},
      {"hide", [](Page& p) { p.hide(); }},
      {"two steps", [](Page& p) {
         p.set_page_type("Drillthrough");
         p.set_page_type("Tooltip");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto report = std::make_shared<FakeReport>();
    auto page = load(page_json(), report);
    report->page = page;
    report->track([&] {
      const std::string before = core::dumps_json(page->_json());
      c.change(*page);
      const std::string after = core::dumps_json(page->_json());
      ASSERT_NE(before, after);
      while (report->manager->can_undo()) ASSERT_TRUE(report->manager->undo_one());
      EXPECT_EQ(core::dumps_json(page->_json()), before);
      EXPECT_EQ(core::dumps_json(page->dimensions().to_json()),
                core::dumps_json(Json{{"width", page->_json()["width"]}, {"height", page->_json()["height"]}}));
      while (report->manager->can_redo()) ASSERT_TRUE(report->manager->redo_one());
      EXPECT_EQ(core::dumps_json(page->_json()), after);
    });
  }
}

TEST_F(PageTest, UndoOfAFirstSizeRemovesTheKey) {
  auto report = std::make_shared<FakeReport>();
  Json json = page_json();
  json.erase("width");
  auto page = load(json, report);
  report->page = page;
  report->track([&] {
    page->set_width(1920);
    ASSERT_TRUE(report->manager->undo_one());
    EXPECT_EQ(page->_json().find("width"), page->_json().end());
    EXPECT_EQ(page->width(), 1280);
  });
}

// ---- the visual cache ----------------------------------------------------------------------------------

TEST_F(PageTest, VisualsLoadOnceInFolderNameOrder) {
  auto page = load();
  EXPECT_TRUE(page->visuals().empty());
  EXPECT_EQ(page->visual_count(), 0u);
  EXPECT_FALSE(page->has_visual("a"));

  auto fresh = load();
  // Made in reverse order: the listing still gives folder-name order.
  write_visual("zeta", visual_json("v1", 0, 0, 100, 100));
  write_visual("Sales Card", visual_json("abc1", 0, 0, 100, 100));
  fs::create_directories(page_dir() / "visuals" / "empty");
  ravok_test::write_file(page_dir() / "visuals" / "note.txt", "x");
  EXPECT_EQ(fresh->visual_count(), 3u);
  const auto& visuals = fresh->visuals();
  EXPECT_EQ(names(visuals), (std::vector<std::string>{"abc1", "v1"}));
  EXPECT_EQ(&fresh->visuals(), &visuals);
  EXPECT_EQ(visuals[0]->parent(), fresh);

  EXPECT_EQ(fresh->get_visual("abc1"), visuals[0]);
  EXPECT_EQ(fresh->get_visual("Sales Card"), visuals[0]);
  EXPECT_FALSE(fresh->has_visual("sales card"));
  expect_throw_msg<VisualNotFoundError>([&] { fresh->get_visual("nosuch"); },
                                        "Visual 'nosuch' not found on page 'Overview'. Available visuals: abc1, v1");
  expect_throw_msg<VisualNotFoundError>([&] { load(page_json("p2"), {}, "p2")->get_visual("nosuch"); },
                                        "Visual 'nosuch' not found on page 'Overview'");

  write_visual("added", visual_json("v3", 0, 0, 100, 100));
  EXPECT_EQ(fresh->visual_count(), 4u);
  EXPECT_EQ(fresh->visuals().size(), 2u);
  const auto old_first = visuals[0];
  fresh->invalidate_visuals_cache();
  EXPECT_EQ(names(fresh->visuals()), (std::vector<std::string>{"abc1", "v3", "v1"}));
  EXPECT_NE(fresh->visuals()[0], old_first);

  auto set = fresh->query_visuals();
  write_visual("b", visual_json("v4", 0, 0, 100, 100));
  fresh->invalidate_visuals_cache();
  EXPECT_EQ(set.count(), 4u);  // read when evaluated
}

TEST_F(PageTest, DetachedPageNeverReadsTheWorkingFolder) {
  write_visual("zeta", visual_json("v1", 0, 0, 100, 100));
  ravok_test::ScopedCwd cwd(page_dir());
  auto page = Page::new_({.display_name = "A"});
  EXPECT_TRUE(page->visuals().empty());
  EXPECT_EQ(page->visual_count(), 0u);
  expect_throw_msg<core::ValueError>(
      [&] { page->save(); },
      "Page '" + page->name() + "' has no folder yet; add it to a report before saving it");
  EXPECT_FALSE(fs::exists(page_dir() / "page.json"));
}

TEST_F(PageTest, DescribeListsVisualsWithTitles) {
  write_visual("a", visual_json("v1", 20, 20, 280, 100, 0, "card", "Total Sales"));
  write_visual("b", visual_json("v2", 5, 6, 7, 8, 0, "card", ""));
  auto page = load();
  EXPECT_EQ(page->describe(),
            "## Overview (1280x720)\n"
            "- card: \"Total Sales\" (20, 20) 280x100\n"
            "- card (5, 6) 7x8");

  Json tooltip = page_json("p2", "Tip");
  tooltip["type"] = "Tooltip";
  tooltip["visibility"] = "HiddenInViewMode";
  EXPECT_EQ(load(tooltip, {}, "p2")->describe(), "## Tip (1280x720) (hidden) [Tooltip]\n- (no visuals)");
}

// ---- layout queries and layers -------------------------------------------------------------------------

TEST_F(PageTest, LayoutForwardsUseThePageVisualsAndSize) {
  write_visual("a", visual_json("A", 0, 0, 100, 100, 1));
  write_visual("b", visual_json("B", 50, 50, 100, 100, 2, "tableEx"));
  Json zero = page_json();
  zero["width"] = 0;
  auto page = load(zero);
  const auto collisions = page->detect_collisions();
  ASSERT_EQ(collisions.size(), 1u);
  EXPECT_EQ(std::get<0>(collisions[0])->name(), "A");
  EXPECT_EQ(std::get<1>(collisions[0])->name(), "B");
  EXPECT_EQ(std::get<2>(collisions[0]).dump(), R"({"area":2500,"x":50,"y":50,"width":50,"height":50})");
  EXPECT_EQ(page->detect_collisions(true).size(), 1u);
  EXPECT_EQ(page->_compute_overlap(*page->visuals()[0], *page->visuals()[1]),
            (ravok_object_model::Rectangle{50, 50, 50, 50}));
  EXPECT_EQ(page->find_visual_at(100, 100)->name(), "B");
  EXPECT_EQ(page->find_visual_at(10, 10)->name(), "A");
  EXPECT_EQ(page->find_visual_at(500, 500), nullptr);
  EXPECT_EQ(names(page->get_visuals_by_layer_order(true)), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(names(page->find_visuals({.visual_type = "tableEx"})), (std::vector<std::string>{"B"}));
  const ravok_object_model::Rectangle edge[] = {{10, 0, 5, 5}};
  const ravok_object_model::Rectangle across[] = {{9, 0, 5, 5}};
  EXPECT_FALSE(Page::_intersects_any(0, 0, 10, 10, edge));
  EXPECT_TRUE(Page::_intersects_any(0, 0, 10, 10, across));

  // A width of 0 counts as 1280, for the free-space search and the drawing.
  EXPECT_EQ(page->find_empty_region(200, 100, {.prefer = "top-right"}), (std::pair<std::int64_t, std::int64_t>{1080, 0}));
  EXPECT_EQ(page->_layout_size(), (std::pair<double, double>{1280, 720}));
  const std::string drawing = page->render_ascii({.width = 128, .height = 72, .show_names = false});
  EXPECT_EQ(drawing.substr(0, 22), "+--------+\n|        |\n");
  EXPECT_EQ(std::count(drawing.begin(), drawing.end(), '\n'), 14);
  EXPECT_EQ(Page::create(Json::object(), ".", ".")->render_ascii(), "");
  Json small = page_json();
  small["width"] = 10;
  EXPECT_EQ(load(small)->_layout_size(), (std::pair<double, double>{10, 720}));
}

TEST_F(PageTest, RenumberLayersByZThenNameWithUndoSteps) {
  write_visual("1", visual_json("b", 0, 0, 10, 10, 5));
  write_visual("2", visual_json("a", 0, 0, 10, 10, 5));
  write_visual("3", visual_json("c", 0, 0, 10, 10, 2));
  auto report = std::make_shared<FakeReport>();
  auto page = load(page_json(), report);
  report->page = page;
  const auto documents = [&] {
    std::string all = core::dumps_json(page->_json());
    for (const auto& v : page->visuals()) all += core::dumps_json(v->_data());
    return all;
  };
  report->track([&] {
    const std::string before = documents();
    page->_renumber_layers();
    EXPECT_EQ(report->manager->undo_count(), 3u);
    std::vector<Json> z;
    for (const auto& v : page->visuals()) z.push_back(v->z());
    EXPECT_EQ(z, (std::vector<Json>{2, 1, 0}));  // b, a, c in folder order
    EXPECT_TRUE(page->dirty_fields().count("child.position"));
    const std::string after = documents();
    page->_renumber_layers();
    EXPECT_EQ(report->manager->undo_count(), 3u);
    while (report->manager->can_undo()) ASSERT_TRUE(report->manager->undo_one());
    EXPECT_EQ(documents(), before);
    while (report->manager->can_redo()) ASSERT_TRUE(report->manager->redo_one());
    EXPECT_EQ(documents(), after);
  });
}

TEST_F(PageTest, VisualsReachTheirPageForBoundsAndLayers) {
  write_visual("a", visual_json("v1", 0, 0, 100, 100, 0));
  write_visual("b", visual_json("v2", 0, 0, 100, 100, 7));
  Json narrow = page_json();
  narrow["width"] = 500;
  auto page = load(narrow);
  const auto& visuals = page->visuals();
  expect_throw_msg<core::ValueError>([&] { visuals[0]->set_x(450); },
                                     "Visual exceeds page width: x(450) + width(100) = 550 > page.width(500)");
  EXPECT_EQ(visuals[0]->bring_to_front(), 1);
  EXPECT_EQ(visuals[1]->z(), 0);
  EXPECT_EQ(page->_report_dir(), report_dir());
}

TEST_F(PageTest, RenameVisualSetsTheTitleAndSavesTheVisualOnly) {
  write_visual("folder1", visual_json("v1", 0, 0, 10, 10));
  auto report = std::make_shared<FakeReport>();
  auto page = load(page_json(), report);
  expect_throw_msg<core::ValueError>([&] { page->rename_visual(std::string("v1"), "   "); },
                                     "new_title cannot be empty");
  EXPECT_THROW(page->rename_visual(std::string("nosuch"), "T"), VisualNotFoundError);
  auto visual = page->rename_visual(std::string("folder1"), " Revenue ");
  EXPECT_EQ(visual, page->get_visual("v1"));
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_EQ(page->find_visuals({.title_contains = "revenue"}).size(), 1u);
  EXPECT_EQ(ravok_object_model::_page::query::readable_title(*visual), " Revenue ");
  const Json saved = core::read_json_file(page_dir() / "visuals" / "folder1" / "visual.json");
  EXPECT_EQ(saved["visual"]["visualContainerObjects"]["title"][0]["properties"]["text"], literal(" Revenue "));
  EXPECT_TRUE(page->dirty_fields().count("child.title"));
  EXPECT_FALSE(fs::exists(page_dir() / "page.json.tmp"));
}

// ---- saving ------------------------------------------------------------------------------------------

TEST_F(PageTest, SaveWritesThePageAndOnlyItsDirtyVisuals) {
  write_visual("a", visual_json("v1", 0, 0, 10, 10));
  write_visual("b", visual_json("v2", 0, 0, 10, 10));
  auto page = load();
  const std::string page_bytes = read_file(page_dir() / "page.json");
  fs::remove(page_dir() / "page.json");
  page->save();  // a clean page is still written
  EXPECT_EQ(read_file(page_dir() / "page.json"), page_bytes);

  page->visuals()[1]->set_x(5);
  page->set_display_name("Renamed");
  const fs::path clean_visual = page_dir() / "visuals" / "a" / "visual.json";
  fs::remove(clean_visual);
  page->save();
  EXPECT_FALSE(fs::exists(clean_visual));
  EXPECT_EQ(core::read_json_file(page_dir() / "visuals" / "b" / "visual.json")["position"]["x"], 5);
  EXPECT_EQ(core::read_json_file(page_dir() / "page.json")["displayName"], "Renamed");
  EXPECT_FALSE(page->is_dirty());
  EXPECT_FALSE(page->visuals()[1]->is_dirty());
}

TEST_F(PageTest, SaveSettlesTheModeFirst) {
  auto page = load();
  page->set_page_type("Tooltip");  // "type" is no member of the small page schema
  expect_throw_msg<core::ValueError>(
      [&] { page->save({.validation_mode = std::string("LENIENT")}); },
      "Invalid validation_mode: 'LENIENT'. Must be one of: strict, lenient, disabled");
  EXPECT_THROW(page->save(), ravok_object_model::SchemaValidationError);
  EXPECT_TRUE(page->is_dirty());
  {
    core::ScopedWarningCapture warnings;
    EXPECT_THROW(page->save({.validation_mode = ValidationMode::LENIENT, .validate = true}),
                 ravok_object_model::SchemaValidationError);
    EXPECT_EQ(warnings.messages().front(), "validate parameter is deprecated, use validation_mode instead");
  }
  core::ScopedWarningCapture warnings;
  page->save({.validate = false});
  EXPECT_EQ(core::read_json_file(page_dir() / "page.json")["type"], "Tooltip");
  EXPECT_FALSE(page->is_dirty());
}

TEST_F(PageTest, UnsafeMarksDirtyEvenWhenTheBodyFails) {
  auto page = load();
  core::ScopedWarningCapture warnings;
  EXPECT_THROW(page->unsafe([](Json& doc) {
    doc["displayName"] = "Raw";
    throw core::RuntimeError("boom");
  }),
               core::RuntimeError);
  EXPECT_EQ(page->display_name(), "Raw");
  EXPECT_EQ(page->dirty_fields(), std::set<std::string>{"unsafe_access"});
  EXPECT_EQ(warnings.messages().size(), 1u);
  EXPECT_EQ(page->get_changes({.include_values = true})["values"]["unsafe_access"].dump(),
            R"({"old":null,"new":null})");
}

// ---- snapshots, change reports, to_dict -----------------------------------------------------------------

TEST_F(PageTest, SnapshotRestoresPageAndVisualsTwice) {
  write_visual("a", visual_json("v1", 0, 0, 10, 10));
  auto report = std::make_shared<FakeReport>();
  auto page = load(page_json(), report);
  const Json bare = page->_create_snapshot_data(false);
  EXPECT_EQ(bare.size(), 2u);
  EXPECT_FALSE(page->_visuals_cache());

  const Json snap = page->snapshot("before");
  const std::string page_before = core::dumps_json(page->_json());
  const std::string visual_before = core::dumps_json(page->visuals()[0]->_data());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    page->set_width(1920);
    page->visuals()[0]->set_x(7);
    EXPECT_EQ(page->width(), 1920);
    ASSERT_TRUE(page->restore("before"));
    EXPECT_EQ(core::dumps_json(page->_json()), page_before);
    EXPECT_EQ(core::dumps_json(page->visuals()[0]->_data()), visual_before);
    EXPECT_EQ(page->width(), 1280);
    EXPECT_FALSE(page->is_dirty());
  }
  EXPECT_EQ(core::dumps_json(snap["children"]["v1"]["data"]), visual_before);
  expect_throw_msg<core::KeyError>([&] { page->_restore_from_snapshot(Json::object()); }, "'data'");
}

TEST_F(PageTest, FromSnapshotKeepsTheVisualRecordsPending) {
  write_visual("a", visual_json("v1", 0, 0, 10, 10));
  auto source = load();
  source->set_display_name("Changed");
  const Json snap = source->_create_snapshot_data();
  auto report = std::make_shared<FakeReport>();
  auto page = Page::_from_snapshot(snap, report);
  EXPECT_EQ(page->display_name(), "Changed");
  EXPECT_TRUE(page->is_dirty());
  EXPECT_EQ(page->path(), fs::path("."));
  EXPECT_TRUE(page->visuals().empty());
  EXPECT_EQ(page->_pending_visual_snapshots().size(), 1u);
  EXPECT_EQ(page->to_dict({.include_metadata = true})["_meta"]["path"], ".");
  Json no_children = snap;
  no_children.erase("children");
  EXPECT_TRUE(Page::_from_snapshot(no_children)->_pending_visual_snapshots().empty());
}

TEST_F(PageTest, ChangeReportsAndDictionaries) {
  write_visual("a", visual_json("v1", 0, 0, 10, 10));
  write_visual("b", visual_json("v2", 0, 0, 10, 10));
  write_visual("c", visual_json("v3", 0, 0, 10, 10, 0, "tableEx"));
  auto page = load();
  EXPECT_EQ(page->get_changes({.include_values = true}).dump(), R"({"is_dirty":false,"fields":[]})");
  page->visuals()[1]->set_x(3);
  EXPECT_EQ(page->get_changes().dump(),
            R"({"is_dirty":true,"fields":[],"children":{"v2":{"is_dirty":true,"fields":["position"]}}})");
  EXPECT_EQ(page->get_changes({.include_children = false}).dump(), R"({"is_dirty":true,"fields":[]})");

  const Json skeleton = page->to_dict({.skeleton_only = true});
  EXPECT_EQ(skeleton.dump(),
            R"({"name":"Overview","dimensions":"1280x720","visual_count":3,"visual_types":["card","card","tableEx"]})");
  const Json full = page->to_dict({.include_children = false, .include_metadata = true});
  std::vector<std::string> keys;
  for (const auto& [key, value] : full.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "display_name", "width", "height", "data", "_meta"}));
  EXPECT_EQ(full["data"], page->_json());
  EXPECT_EQ(full["_meta"]["dirty_fields"], Json::array({"child.position"}));
  EXPECT_EQ(full["_meta"]["path"], page_dir().string());
  EXPECT_EQ(page->to_dict()["visuals"].size(), 3u);
}

// ---- the corpus ----------------------------------------------------------------------------------------

TEST(PageCorpus, EveryPageLoadsDescribesAndSavesUnchanged) {
  RAVOK_REQUIRE_SHARED("corpus");
  const auto reports = ravok_test::corpus_pbir_reports(*ravok_test::shared_dir() / "corpus");
  ASSERT_FALSE(reports.empty());
  ravok_test::TempDir tmp;
  core::ScopedWarningCapture warnings;
  int pages = 0, canonical = 0;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    const fs::path copy = tmp / std::to_string(r) / reports[r].filename();
    fs::create_directories(copy);
    fs::copy(reports[r], copy, fs::copy_options::recursive);
    const auto report = ravok_object_model::io::ReportLoader::load(copy);
    for (auto& loaded : ravok_object_model::io::PageLoader::load_all(copy / "definition" / "pages", report)) {
      const fs::path file = loaded.path / "page.json";
      SCOPED_TRACE(file.string());
      const std::string bytes = read_file(file);
      const std::string written = core::dumps_json(core::read_json_file(file));
      if (bytes == written) ++canonical;
      auto page = Page::from_loaded(std::move(loaded));
      ++pages;
      page->describe();
      page->to_dict({.include_metadata = true});
      EXPECT_EQ(page->visuals().size(), page->visual_count());
      page->save({.validation_mode = ValidationMode::DISABLED});
      EXPECT_EQ(read_file(file), written);
    }
  }
  EXPECT_GT(pages, 10);
  EXPECT_GT(canonical, 5);
}

TEST(PageCorpus, KpiPageDescribesItsVisualsInFolderOrder) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path source = *ravok_test::shared_dir() / "corpus" / "RuiRomano__fabric-cli-powerbi-cicd-sample" /
                          "src" / "RP_Report02.Report";
  const std::string page_folder = "definition/pages/ReportSection6687c48ea8a9b7740002";
  const auto describe_copy = [&](bool reversed) {
    ravok_test::TempDir tmp;
    const fs::path copy = tmp / "RP_Report02.Report";
    fs::create_directories(copy / page_folder / "visuals");
    fs::copy(source / "definition" / "report.json", copy / "definition" / "report.json");
    fs::copy(source / page_folder / "page.json", copy / page_folder / "page.json");
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(source / page_folder / "visuals")) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    if (reversed) std::reverse(folders.begin(), folders.end());
    for (const auto& folder : folders) {
      fs::copy(folder, copy / page_folder / "visuals" / folder.filename(), fs::copy_options::recursive);
    }
    const auto report = ravok_object_model::io::ReportLoader::load(copy);
    auto page = Page::from_loaded(ravok_object_model::io::PageLoader::load(copy / page_folder, report));
    std::vector<std::string> types;
    for (const auto& v : page->visuals()) types.push_back(v->visual_type());
    EXPECT_EQ(types, (std::vector<std::string>{"pivotTable", "textbox", "image"}));
    return page->describe();
  };
  const std::string forward = describe_copy(false);
  EXPECT_EQ(forward.rfind("## KPI (1280x720)\n- pivotTable", 0), 0u) << forward;
  EXPECT_EQ(describe_copy(true), forward);
}

}  // namespace

// ---- interactions and drillthrough -----------------------------------------------------------------------

namespace {

const fs::path kReport02 = fs::path("RuiRomano__fabric-cli-powerbi-cicd-sample") / "src" / "RP_Report02.Report";
const std::string kKpiPage = "definition/pages/ReportSection6687c48ea8a9b7740002";

/// A loaded copy of one corpus page folder, under `tmp`.
std::shared_ptr<Page> load_corpus_page(const ravok_test::TempDir& tmp, const fs::path& report,
                                       const std::string& page_folder,
                                       std::weak_ptr<core::DirtyTracker> parent = {}) {
  const fs::path source = *ravok_test::shared_dir() / "corpus" / report;
  const fs::path copy = tmp / report.filename();
  fs::create_directories(copy / page_folder);
  fs::copy(source / "definition" / "report.json", copy / "definition" / "report.json");
  fs::copy(source / page_folder, copy / page_folder, fs::copy_options::recursive);
  ravok_object_model::io::LoadedReport loaded;
  loaded.report_folder = copy;
  return Page::from_loaded(ravok_object_model::io::PageLoader::load(copy / page_folder, loaded), std::move(parent));
}

}  // namespace

TEST(PageInteractionsCorpus, SetReplacesThePairAndDefaultRemovesIt) {
  RAVOK_REQUIRE_SHARED("corpus");
  ravok_test::TempDir tmp;
  auto page = load_corpus_page(tmp, kReport02, kKpiPage);
  page->set_interaction("4ebf", "9265", std::string("filter"));
  page->set_interaction("4ebf", "9265.Visual", std::string(" HIGHLIGHT "));
  EXPECT_EQ(page->_json()["visualInteractions"].dump(),
            R"([{"source":"4ebf2d5595cb5ae43396","target":"92658440a6c902ba3d82","type":"HighlightFilter"}])");
  EXPECT_EQ(page->get_interaction("4ebf2d5595cb5ae43396", "9265"), "HighlightFilter");
  EXPECT_EQ(page->get_interaction("9265", "4ebf"), "Default");
  page->set_interaction("4ebf", "9265", InteractionType::DEFAULT);
  EXPECT_FALSE(page->_json().contains("visualInteractions"));
  expect_throw_msg<ravok_object_model::InvalidInteractionError>(
      [&] { page->set_interaction("4ebf2d5595cb5ae43396", "4ebf2d5595cb5ae43396.Visual"); },
      "Source and target cannot be the same visual");
  EXPECT_THROW(page->set_interaction("4ebf", "9265", std::string("sideways")), core::RecordValidationError);
  EXPECT_FALSE(page->_json().contains("visualInteractions"));

  EXPECT_EQ(page->disable_interactions_from("c821"), 2);
  EXPECT_EQ(page->interactions().size(), 2u);
  Json copies = page->interactions();
  copies[0]["type"] = "DataFilter";
  EXPECT_EQ(page->_json()["visualInteractions"][0]["type"], "NoFilter");
  EXPECT_EQ(page->clear_interactions(), 2);
  page->mark_clean();
  EXPECT_EQ(page->clear_interactions(), 0);
  EXPECT_FALSE(page->is_dirty());
}

TEST_F(PageTest, VisualReferencesPreferWholeFolderNamesAndRefuseTheEmptyOne) {
  write_visual("ab", visual_json("first", 0, 0, 10, 10));
  write_visual("a", visual_json("second", 20, 0, 10, 10));
  write_visual("c.Visual", visual_json("third", 40, 0, 10, 10));
  auto page = load();
  EXPECT_EQ(page->_resolve_visual_id("a"), "second");
  EXPECT_EQ(page->_resolve_visual_id("a.Visual"), "second");
  EXPECT_EQ(page->_resolve_visual_id("ab"), "first");
  EXPECT_EQ(page->_resolve_visual_id("c"), "third");
  for (const char* ref : {"", ".Visual", "ABCDEF0123456789ABCD", "zz"}) {
    SCOPED_TRACE(ref);
    const std::string shown = std::string(ref) == ".Visual" ? "" : ref;
    expect_throw_msg<VisualNotFoundError>([&] { page->_resolve_visual_id(ref); },
                                          "Visual '" + shown +
                                              "' not found on page 'Overview'. Available visuals: second, first, third");
  }
  auto empty = load(page_json("p2", "Blank"), {}, "p2");
  expect_throw_msg<VisualNotFoundError>([&] { empty->_resolve_visual_id("x"); },
                                        "Visual 'x' not found on page 'Blank'");
}

TEST_F(PageTest, RemovingAVisualsInteractionsUndoesAndRedoesToTheSameBytes) {
  write_visual("a", visual_json("va", 0, 0, 10, 10));
  write_visual("b", visual_json("vb", 20, 0, 10, 10));
  write_visual("c", visual_json("vc", 40, 0, 10, 10));
  auto report = std::make_shared<FakeReport>();
  auto page = load(page_json(), report);
  report->page = page;
  page->set_interaction("a", "b", std::string("filter"));
  page->set_interaction("c", "a", std::string("none"));
  page->set_interaction("b", "c", std::string("highlight"));
  report->track([&] {
    const std::string before = core::dumps_json(page->_json());
    EXPECT_EQ(page->remove_interactions_for_visual("va"), 2);
    EXPECT_EQ(page->_json()["visualInteractions"].size(), 1u);
    const std::string after = core::dumps_json(page->_json());
    EXPECT_EQ(page->remove_interactions_for_visual("nobody"), 0);
    EXPECT_EQ(report->manager->undo_count(), 1u);
    ASSERT_TRUE(report->manager->undo_one());
    EXPECT_EQ(core::dumps_json(page->_json()), before);
    ASSERT_TRUE(report->manager->redo_one());
    EXPECT_EQ(core::dumps_json(page->_json()), after);
    EXPECT_EQ(page->remove_interactions_for_visual("vc"), 1);
    EXPECT_FALSE(page->_json().contains("visualInteractions"));
    ASSERT_TRUE(report->manager->undo_one());
    EXPECT_EQ(core::dumps_json(page->_json()), after);
  });
}

TEST_F(PageTest, DrillthroughFieldsBindFiltersAndClearingRemovesTheSetUp) {
  auto page = load();
  page->add_drillthrough_field("Product", "Color");
  page->add_drillthrough_field("Product", "Color", false, true);
  const Json& doc = page->_json();
  EXPECT_EQ(doc["type"], "Drillthrough");
  const Json& filters = doc["filterConfig"]["filters"];
  ASSERT_EQ(filters.size(), 2u);
  const Json& binding = doc["pageBinding"];
  std::vector<std::string> binding_keys;
  for (const auto& [key, value] : binding.items()) binding_keys.push_back(key);
  EXPECT_EQ(binding_keys, (std::vector<std::string>{"name", "type", "parameters", "referenceScope"}));
  ASSERT_EQ(binding["parameters"].size(), 2u);
  const Json column = Json{{"Column", {{"Expression", {{"SourceRef", {{"Entity", "Product"}}}}}, {"Property", "Color"}}}};
  for (std::size_t i = 0; i < 2; ++i) {
    const Json& parameter = binding["parameters"][i];
    std::vector<std::string> keys;
    for (const auto& [key, value] : parameter.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "boundFilter", "asAggregation", "qnaSingleSelectRequired",
                                              "fieldExpr"}));
    EXPECT_EQ(parameter["boundFilter"], filters[i]["name"]);
    EXPECT_EQ(parameter["fieldExpr"], column);
    EXPECT_EQ(filters[i]["howCreated"], "Drillthrough");
    EXPECT_EQ(filters[i]["name"].get<std::string>().size(), 20u);
  }
  EXPECT_EQ(page->drillthrough_fields(), Json::array({column, column}));
  EXPECT_EQ(page->drillthrough_scope(), "CrossReport");
  page->set_drillthrough_scope(std::nullopt);
  EXPECT_FALSE(page->_json()["pageBinding"].contains("referenceScope"));
  expect_throw_msg<ravok_object_model::DrillthroughError>(
      [&] { page->set_drillthrough_scope("crossreport"); },
      "Drillthrough error: Invalid scope: crossreport. Must be None or 'CrossReport'");

  const std::string binding_name = doc["pageBinding"]["name"];
  page->add_filter(Filter::create_detached(Json{{"name", "kept"}}, "x.json"));
  page->clear_drillthrough();
  EXPECT_FALSE(page->_json().contains("pageBinding"));
  EXPECT_FALSE(page->_json().contains("type"));
  EXPECT_EQ(page->_json()["filterConfig"]["filters"], Json::array({Json{{"name", "kept"}}}));
  page->remove_filter("kept");
  EXPECT_FALSE(page->_json().contains("filterConfig"));
  expect_throw_msg<ravok_object_model::DrillthroughError>(
      [&] { page->set_drillthrough_scope("CrossReport"); },
      "Drillthrough error: Can only set drillthrough scope on drillthrough pages");

  // A binding without parameters gets them; a filter section of another kind
  // is refused before anything changes.
  Json odd = page_json("p3");
  odd["pageBinding"] = Json{{"type", "Drillthrough"}};
  auto bare = load(odd, {}, "p3");
  bare->add_drillthrough_field("Sales", "Region");
  EXPECT_EQ(bare->_json()["pageBinding"]["parameters"].size(), 1u);
  Json refused = page_json("p4");
  refused["filterConfig"] = Json::array();
  auto wrong = load(refused, {}, "p4");
  expect_throw_msg<core::TypeError>([&] { wrong->add_drillthrough_field("Sales", "Region"); },
                                    "'filterConfig' of the page must be a dict, got list");
  EXPECT_FALSE(wrong->_json().contains("type"));
  EXPECT_FALSE(wrong->is_dirty());
}

TEST_F(PageTest, TooltipPageChecksTheSizeFirst) {
  auto page = load();
  const std::string before = core::dumps_json(page->_json());
  expect_throw_msg<core::ValueError>([&] { page->set_as_tooltip_page(320, 0); },
                                     "Page height must be greater than 0, got 0");
  EXPECT_EQ(core::dumps_json(page->_json()), before);
  page->set_as_tooltip_page();
  EXPECT_EQ(page->page_type(), "Tooltip");
  EXPECT_EQ(page->width(), 320);
  EXPECT_EQ(page->height(), 240);
  EXPECT_EQ(page->_json()["displayOption"], "ActualSize");
  EXPECT_TRUE(page->drillthrough_fields().empty());
}

// ---- fields across the page --------------------------------------------------------------------------

namespace {

/// Every text equal to `from` (or starting with `from` and a dot) turned
/// into `to`, so a rename can be compared with the document before it.
Json rename_texts(const Json& value, const std::string& from, const std::string& to) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text == from) return to;
    if (text.starts_with(from + ".")) return to + text.substr(from.size());
    return value;
  }
  if (value.is_array() || value.is_object()) {
    Json out = value;
    for (auto it = out.begin(); it != out.end(); ++it) *it = rename_texts(*it, from, to);
    return out;
  }
  return value;
}

}  // namespace

TEST(PageFieldsCorpus, TableRenameChangesOnlyThatTablesReferences) {
  RAVOK_REQUIRE_SHARED("corpus");
  ravok_test::TempDir tmp;
  const fs::path report = fs::path("RuiRomano__workshops-pbinextstep2025") / "src" / "Sales.Report";
  auto page = load_corpus_page(tmp, report, "definition/pages/ReportSection8a2d1e93c8442763827c");
  const Json page_before = page->_json();
  std::vector<Json> visuals_before;
  for (const auto& visual : page->visuals()) visuals_before.push_back(*visual->_data_document());

  struct Case {
    std::string table;
    bool in_page_filters;
  };
  for (const Case& c : {Case{"Smart Calcs", true}, Case{"Dynamic Measure", false}}) {
    SCOPED_TRACE(c.table);
    const auto changes = page->replace_table(c.table, "Renamed " + c.table);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().scope == "page", c.in_page_filters);
    for (const auto& change : changes) EXPECT_EQ(change.page_name, page->display_name());
  }
  const auto restore = [](const Json& doc) {
    return rename_texts(rename_texts(doc, "Renamed Smart Calcs", "Smart Calcs"), "Renamed Dynamic Measure",
                        "Dynamic Measure");
  };
  EXPECT_NE(page->_json(), page_before);
  EXPECT_EQ(restore(page->_json()), page_before);
  ASSERT_EQ(page->visuals().size(), visuals_before.size());
  int changed = 0;
  for (std::size_t i = 0; i < visuals_before.size(); ++i) {
    const Json now = *page->visuals()[i]->_data_document();
    if (now != visuals_before[i]) ++changed;
    EXPECT_EQ(restore(now), visuals_before[i]) << page->visuals()[i]->name();
  }
  EXPECT_GT(changed, 0);
  EXPECT_TRUE(page->dirty_fields().count("table_replacement"));
}

TEST(PageFields, DisplayNamesOfPageFiltersAreListedAndCleared) {
  auto page = Page::create(Json{{"name", "p1"},
                                {"displayName", ""},
                                {"filterConfig",
                                 {{"filters", Json::array({Json{{"displayName", ""},
                                                                {"field", {{"Column", {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}},
                                                                                       {"Property", "Region"}}}}}},
                                                           Json{{"name", "f2"},
                                                                {"displayName", "Shown"},
                                                                {"field", {{"Column", {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}},
                                                                                       {"Property", "Year"}}}}}}})}}}},
                           ".", ".");
  const auto renamings = page->get_field_renamings();
  ASSERT_EQ(renamings.size(), 2u);
  EXPECT_EQ(renamings[0].location, "p1 (page filter)");
  EXPECT_EQ(renamings[0].query_ref, "Sales.Region");
  EXPECT_EQ(renamings[0].filter_name, "");
  EXPECT_EQ(renamings[1].filter_name, "f2");
  EXPECT_EQ(page->clear_field_display_names(std::string("Sales.Year")), 1);
  EXPECT_EQ(page->clear_field_display_names(), 1);
  EXPECT_TRUE(page->dirty_fields().count("field_display_name"));
  EXPECT_EQ(page->clear_field_display_names(), 0);
  const auto changes = page->replace_fields("Sales", "Region", "Sales", "Area");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (ravok_object_model::model::FieldReplacementChange{
                            .scope = "page", .page_name = "p1", .locations = {"filterConfig"}}));
  EXPECT_TRUE(page->replace_fields("Sales", "Nothing", "Sales", "Else").empty());
}
