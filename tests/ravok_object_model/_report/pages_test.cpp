#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_file;
using ravok_test::write_json;

std::vector<std::string> names_of(const std::vector<std::shared_ptr<Page>>& pages) {
  std::vector<std::string> names;
  for (const auto& page : pages) names.push_back(page->name());
  return names;
}

// ---- the page list and pages.json state -------------------------------------------------------------

TEST_F(ReportTest, PagesFollowTheStoredOrderThenTheRest) {
  auto report = write_and_load();
  EXPECT_EQ(names_of(report->pages()), (std::vector<std::string>{"f6e5d4c3b2", "a1b2c3d4e5", "hidden0001"}));
  EXPECT_EQ(&report->pages(), &report->pages());
  EXPECT_EQ(report->pages()[0]->parent().get(), report.get());
  EXPECT_EQ(report->page_count(), 3u);
  EXPECT_EQ(report->visual_count(), 3);
  EXPECT_EQ(report->bookmark_count(), 2u);
  EXPECT_EQ(report->repr(), "Report('Sales', 3 pages)");
}

TEST_F(ReportTest, ReportWithoutPagesFolderHasNoPages) {
  write_json(definition() / "report.json", Json::object());
  auto report = Report::load_from_dir(report_dir());
  EXPECT_TRUE(report->pages().empty());
  EXPECT_EQ(report->page_count(), 0u);
  EXPECT_TRUE(report->pages_order().empty());
  EXPECT_FALSE(report->active_page());
  expect_throw_msg<PageNotFoundError>([&] { report->get_page("x"); }, "Page 'x' not found in report 'Sales'");
}

TEST_F(ReportTest, GetPageTriesDisplayNameThenNameThenFolder) {
  ravok_test::ReportSpec spec;
  spec.pages = {ravok_test::PageSpec{"p1", "p1", "abc", false, {}},
                ravok_test::PageSpec{"folder2", "abc", "Second", false, {}},
                ravok_test::PageSpec{"p3", "p3", "", false, {}}};
  spec.page_order = std::vector<std::string>{"p1", "abc", "p3"};
  auto report = write_and_load(spec);
  EXPECT_EQ(report->get_page("abc")->name(), "p1");
  EXPECT_EQ(report->get_page("folder2")->name(), "abc");
  EXPECT_TRUE(report->has_page("Second"));
  EXPECT_FALSE(report->has_page("second"));
  expect_throw_msg<PageNotFoundError>([&] { report->get_page("zzz"); },
                                      "Page 'zzz' not found in report 'Sales'. Available pages: abc, Second, p3");
  EXPECT_EQ(names_of(report->find_pages({.display_name = "SEC"})), std::vector<std::string>{"abc"});
  EXPECT_EQ(report->find_pages({.display_name = ""}).size(), 3u);
}

TEST_F(ReportTest, FindPagesAndVisualsApplyEveryCriterion) {
  auto report = write_and_load();
  EXPECT_EQ(names_of(report->find_pages({.is_hidden = true})), std::vector<std::string>{"hidden0001"});
  EXPECT_EQ(report->find_pages({.page_type = Json(nullptr)}).size(), 3u);
  EXPECT_EQ(report->find_visuals("map").size(), 1u);
  EXPECT_EQ(report->find_visuals(std::nullopt, "total").size(), 1u);
  EXPECT_EQ(report->query_pages().count(), 3);
}

TEST_F(ReportTest, OrderAndActivePageChangeOnlyMemory) {
  auto report = write_and_load();
  const std::string on_disk = ravok_test::read_file(definition() / "pages" / "pages.json");
  auto order = report->pages_order();
  EXPECT_EQ(order, (std::vector<std::string>{"f6e5d4c3b2", "a1b2c3d4e5"}));
  order.push_back("changed");  // a copy
  EXPECT_EQ(report->pages_order().size(), 2u);
  report->set_pages_order({"b", "a"});
  EXPECT_EQ(report->pages_order(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(report->pages()[0]->name(), "f6e5d4c3b2");
  EXPECT_EQ(report->dirty_fields(), std::set<std::string>{"pages_data"});
  report->set_active_page(std::nullopt);
  report->set_active_page("nowhere");
  EXPECT_EQ(report->active_page(), "nowhere");
  EXPECT_EQ(ravok_test::read_file(definition() / "pages" / "pages.json"), on_disk);
  report->invalidate_pages_cache();
  EXPECT_EQ(report->pages()[0]->name(), "f6e5d4c3b2");  // the loader reads the disk
}

TEST_F(ReportTest, UnreadablePagesJsonFailsEveryTime) {
  auto report = write_and_load();
  write_file(definition() / "pages" / "pages.json", "{bad");
  EXPECT_THROW(report->pages_order(), core::ValueError);
  EXPECT_FALSE(report->_pages_data());
  write_file(definition() / "pages" / "pages.json", R"({"pageOrder": ["x"]})");
  EXPECT_EQ(report->pages_order(), std::vector<std::string>{"x"});
}

// ---- the summary from disk ----------------------------------------------------------------------------

TEST_F(ReportTest, SummaryCountsFoldersAndFilters) {
  write_and_load();
  write_json(definition() / "report.json", Json{{"filterConfig", {{"filters", Json::array({1, 2})}}}});
  write_json(definition() / "pages" / "a1b2c3d4e5" / "page.json",
             Json{{"name", "a1b2c3d4e5"}, {"filterConfig", {{"filters", Json::array({1, 2, 3})}}}});
  write_json(definition() / "pages" / "a1b2c3d4e5" / "visuals" / "v1" / "visual.json",
             Json{{"name", "v1"}, {"filterConfig", {{"filters", Json::array({1})}}}});
  fs::create_directories(definition() / "pages" / "nopage" / "visuals" / "bare");
  write_file(definition() / "pages" / "nopage" / "visuals" / "file.txt", "");
  write_file(definition() / "bookmarks" / "broken.bookmark.json", "{");
  EXPECT_EQ(ReportSummary::from_path(report_dir()), (ReportSummary{4, 4, 3, 6, 2, 3, 1}));
  write_file(definition() / "report.json", "{not json");
  EXPECT_EQ(ReportSummary::from_path(report_dir()), (ReportSummary{4, 4, 3, 4, 0, 3, 1}));
  EXPECT_EQ(ReportSummary::from_path(tmp_ / "nowhere"), ReportSummary{});
  fs::create_directories(tmp_ / "empty");
  EXPECT_EQ(ReportSummary::from_path(tmp_ / "empty"), ReportSummary{});
}

TEST_F(ReportTest, SummaryRefusesAPageFolderLinkedFromOutside) {
  write_and_load();
  fs::create_directories(tmp_ / "outside");
  fs::create_directory_symlink(tmp_ / "outside", definition() / "pages" / "linked");
  expect_throw_msg<core::ValueError>([&] { ReportSummary::from_path(report_dir()); },
                                     "page_dir must stay inside " + fs::canonical(report_dir()).string() + ": " +
                                         (fs::canonical(report_dir()) / "definition" / "pages" / "linked").string());
}

// ---- theme resolution ------------------------------------------------------------------------------------

struct ThemeResolution : ReportTest {
  std::shared_ptr<Report> with_themes(const Json& collection) {
    ravok_test::write_report(report_dir(), {});
    write_json(definition() / "report.json", Json{{"themeCollection", collection}});
    return Report::load_from_dir(report_dir());
  }
  void write_theme(const fs::path& folder, const std::string& name) {
    write_json(folder / (name + ".json"), Json{{"name", name + " at " + folder.filename().string()}});
  }
  fs::path registered() const { return report_dir() / "StaticResources" / "RegisteredResources"; }
  fs::path base_themes() const { return report_dir() / "StaticResources" / "SharedResources" / "BaseThemes"; }
};

TEST_F(ThemeResolution, CustomEntryWinsAndNeverFallsBack) {
  write_theme(registered(), "Custom");
  write_theme(base_themes(), "Base");
  const Json both = {{"customTheme", {{"name", "Custom"}}}, {"baseTheme", {{"name", "Base.json"}}}};
  auto report = with_themes(both);
  EXPECT_EQ(report->theme()->name(), "Custom at RegisteredResources");
  EXPECT_EQ(report->theme(), report->theme());
  EXPECT_EQ(report->theme()->parent().get(), report.get());

  fs::remove(registered() / "Custom.json");
  EXPECT_TRUE(report->theme());  // cached
  report->invalidate_theme_cache();
  EXPECT_FALSE(report->theme());  // the base entry is not tried

  auto base_only = with_themes({{"customTheme", Json::object()}, {"baseTheme", {{"name", "Base.json"}}}});
  EXPECT_EQ(base_only->theme()->name(), "Base at BaseThemes");
}

TEST_F(ThemeResolution, PlacesAreSearchedInOrderAndNoneIsCached) {
  write_theme(registered(), "T");
  write_theme(base_themes(), "T");
  write_theme(definition(), "D");
  EXPECT_EQ(with_themes({{"baseTheme", {{"name", "T"}}}})->theme()->name(), "T at RegisteredResources");
  EXPECT_EQ(with_themes({{"baseTheme", {{"name", "D"}}}})->theme()->name(), "D at definition");
  write_theme(definition(), "U.JSON");
  EXPECT_EQ(with_themes({{"baseTheme", {{"name", "U.JSON"}}}})->theme()->name(), "U.JSON at definition");

  auto none = with_themes(Json::object());
  EXPECT_FALSE(none->theme());
  none->_json()["themeCollection"] = {{"baseTheme", {{"name", "T"}}}};
  EXPECT_FALSE(none->theme());
  none->invalidate_theme_cache();
  EXPECT_TRUE(none->theme());
}

TEST_F(ThemeResolution, UnsafeNamesFailAndAreTriedAgain) {
  auto report = with_themes({{"baseTheme", {{"name", "../x"}}}});
  EXPECT_THROW(report->theme(), core::ValueError);
  EXPECT_FALSE(report->_theme_cache_loaded());
  expect_throw_msg<core::ValueError>(
      [&] {
        with_themes({{"baseTheme", {{"name", ".json"}}}})->theme();
      },
      "theme name cannot be empty or whitespace only");
}

}  // namespace
}  // namespace ravok_object_model
