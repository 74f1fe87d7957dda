// Relinking a whole report on disk: which documents are walked, what is
// counted and marked, and what the saves write (and leave) on success and on
// failure.

#include <gtest/gtest.h>

#include <map>

#include "relink_fixture.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/migration/migration.hpp"

namespace ravok_object_model::migration {
namespace {

using namespace field_work;
using namespace relink_fixture;

Json bookmark_doc(const std::string& name, const Json& filters) {
  return Json{{"displayName", "Display " + name},
              {"name", name},
              {"explorationState",
               Json{{"version", "1.3"},
                    {"activeSection", "p1"},
                    {"sections", Json{{"p1", Json{{"filters", Json{{"byExpr", filters}}}}}}}}}};
}

class RelinkReportTest : public ReportTest {
protected:
  void SetUp() override { env_.set("XDG_RUNTIME_DIR", (tmp_ / "run").string()); }

  /// Report filter on Sales.Total (tagged); page p1 unchanged itself with
  /// visuals v1 and v2 citing Sales measures and v3 citing a model measure;
  /// page p2 with a page filter on Sales.Margin and no visuals; page p3
  /// without references. Bookmark b1 filters on Sales.Total, b2 on a model
  /// column. Every document of `reportExtensions.json`, `pages.json`,
  /// `bookmarks.json` and a `mobile.json` carries tagged references too.
  std::shared_ptr<Report> write_sample() {
    const Json tagged_from = Json::array({from_entry("Sales")});
    write_pbir(report_dir(),
               Json{{"themeCollection", Json::object()},
                    {"filterConfig", filter_config({filter_item("r1", ext_measure("Sales", "Total"))})}},
               {PageFiles{"p1",
                          Json{{"name", "p1"}, {"displayName", "One"}},
                          {{"v1", visual_doc("v1", "card", {projection(ext_measure("Sales", "Total"), "Sales.Total")})},
                           {"v2", visual_doc("v2", "card", {projection(ext_measure("Sales", "Margin"), "Sales.Margin")})},
                           {"v3", visual_doc("v3", "card", {projection(measure("Model", "Amount"), "Model.Amount")})}}},
                PageFiles{"p2",
                          Json{{"name", "p2"},
                               {"displayName", "Two"},
                               {"filterConfig", filter_config({filter_item("f1", ext_measure("Sales", "Margin"))})}}},
                PageFiles{"p3", Json{{"name", "p3"}, {"displayName", "Three"}}}});
    ravok_test::write_json(definition() / "pages" / "p1" / "visuals" / "v1" / "mobile.json",
                           Json{{"objects", Json{{"ref", ext_measure("Sales", "Total")}}}});
    ravok_test::write_json(definition() / "reportExtensions.json",
                           Json{{"name", "extension"},
                                {"entities", Json::array({Json{{"name", "Sales"},
                                                               {"measures", Json::array({Json{{"name", "Total"}},
                                                                                         Json{{"name", "Margin"}}})},
                                                               {"extra", tagged_from}}})}});
    const fs::path bookmarks = definition() / "bookmarks";
    ravok_test::write_json(bookmarks / "b1.bookmark.json",
                           bookmark_doc("b1", Json::array({Json{{"name", "x"},
                                                               {"type", "Advanced"},
                                                               {"expression", ext_measure("Sales", "Total")},
                                                               {"filter", Json{{"From", tagged_from}}}}})));
    ravok_test::write_json(bookmarks / "b2.bookmark.json",
                           bookmark_doc("b2", Json::array({Json{{"name", "y"}, {"expression", column("Model", "Year")}}})));
    ravok_test::write_json(bookmarks / "bookmarks.json",
                           Json{{"items", Json::array({Json{{"name", "b1"}}, Json{{"name", "b2"}, {"from", tagged_from}}})}});
    return Report::load_from_dir(report_dir());
  }

  /// Both Sales measures moved to the table Measures.
  static RelinkContext to_measures() {
    return build_relink_context({{"Sales", "Total", "Measures"}, {"Sales", "Margin", "Measures"}},
                                {{"Sales", {"Total", "Margin"}}});
  }

  static const Visual& visual_of(Report& report, std::size_t page, std::size_t visual) {
    return *report.pages().at(page)->visuals().at(visual);
  }

  const std::set<std::string> visual_and_page_files_{
      "definition/pages/p1/visuals/v1/visual.json", "definition/pages/p1/visuals/v2/visual.json",
      "definition/pages/p2/page.json"};
};

TEST_F(RelinkReportTest, CountsMarksAndWritesNothingWithSaveOff) {
  auto report = write_sample();
  const Files before = files_of(report_dir());
  RelinkContext ctx = to_measures();

  const RelinkResult result = relink_report(*report, ctx, {.save = false});

  // report filter 2, v1 3, v2 3, page filter of p2 2, bookmark b1: body 2 + From 2.
  EXPECT_EQ(result, (RelinkResult{.total_changes = 14, .pages_changed = 2, .visuals_changed = 2,
                                  .bookmarks_changed = 1, .unresolved_entities = {}}));
  EXPECT_EQ(changed_paths(before, files_of(report_dir())), std::set<std::string>{});

  EXPECT_TRUE(report->dirty_fields().contains("relink"));
  EXPECT_TRUE(report->dirty_fields().contains("child.relink"));
  const auto& pages = report->pages();
  EXPECT_EQ(pages[0]->dirty_fields(), (std::set<std::string>{"relink", "child.relink"}));
  EXPECT_EQ(pages[1]->dirty_fields(), (std::set<std::string>{"relink"}));
  EXPECT_FALSE(pages[2]->is_dirty());
  EXPECT_EQ(visual_of(*report, 0, 0).dirty_fields(), (std::set<std::string>{"relink"}));
  EXPECT_TRUE(visual_of(*report, 0, 1).is_dirty());
  EXPECT_FALSE(visual_of(*report, 0, 2).is_dirty());

  // The mobile layout is not walked.
  EXPECT_EQ(visual_of(*report, 0, 0)._mobile_data()->at("objects").at("ref"), ext_measure("Sales", "Total"));

  // A later report save writes the pages and visuals, never the rewritten bookmark.
  report->save({.validation_mode = ValidationMode::DISABLED});
  std::set<std::string> expected = visual_and_page_files_;
  expected.insert("definition/report.json");
  EXPECT_EQ(changed_paths(before, files_of(report_dir())), expected);
  const Json v1 = core::read_json_file(definition() / "pages/p1/visuals/v1/visual.json");
  EXPECT_EQ(v1["visual"]["query"]["queryState"]["Values"]["projections"][0],
            projection(measure("Measures", "Total"), "Measures.Total"));
}

TEST_F(RelinkReportTest, SavesTheChangedBookmarksAndTheReportAndNothingElse) {
  auto report = write_sample();
  const Files before = files_of(report_dir());
  RelinkContext ctx = to_measures();

  const RelinkResult result = relink_report(*report, ctx, {.validation_mode = ValidationMode::DISABLED});
  EXPECT_EQ(result.total_changes, 14);
  EXPECT_FALSE(report->is_dirty());

  std::set<std::string> expected = visual_and_page_files_;
  expected.insert({"definition/report.json", "definition/bookmarks/b1.bookmark.json"});
  const Files after = files_of(report_dir());
  std::set<std::string> changed = changed_paths(before, after);
  // The bookmark save rewrites bookmarks.json (adding its "$schema"); its items are not walked.
  if (changed.erase("definition/bookmarks/bookmarks.json")) {
    EXPECT_EQ(core::parse_json(after.at("definition/bookmarks/bookmarks.json"))["items"],
              core::parse_json(before.at("definition/bookmarks/bookmarks.json"))["items"]);
  }
  EXPECT_EQ(changed, expected);

  const Json b1 = core::read_json_file(definition() / "bookmarks/b1.bookmark.json");
  EXPECT_EQ(b1["explorationState"]["sections"]["p1"]["filters"]["byExpr"][0],
            (Json{{"name", "x"},
                  {"type", "Advanced"},
                  {"expression", measure("Measures", "Total")},
                  {"filter", Json{{"From", Json::array({from_entry("Measures", false)})}}}}));
  const Json report_json = core::read_json_file(definition() / "report.json");
  EXPECT_EQ(report_json["filterConfig"], filter_config({filter_item("r1", measure("Measures", "Total"))}));
}

TEST_F(RelinkReportTest, ASecondPassCountsOnFromTheFirst) {
  auto report = write_sample();
  RelinkContext ctx = build_relink_context({{"Sales", "Total", "Measures"}}, {{"Sales", {"Total", "Margin"}}});
  const RelinkResult first = relink_report(*report, ctx, {.save = false});
  // Total is rewritten in the report filter (2), v1 (3) and b1's body (2); the
  // Margin references and b1's From stay, Sales being only partly migrated.
  EXPECT_EQ(first, (RelinkResult{.total_changes = 7, .pages_changed = 1, .visuals_changed = 1,
                                 .bookmarks_changed = 1, .unresolved_entities = {"Sales"}}));

  auto fresh = Report::load_from_dir(report_dir());
  const RelinkResult second = relink_report(*fresh, ctx, {.save = false});
  EXPECT_EQ(second.total_changes, 14);
  EXPECT_EQ(second.visuals_changed, 1);
}

TEST_F(RelinkReportTest, AFailedBookmarkSaveLeavesTheReportFilesUnsaved) {
  auto report = write_sample();
  const Files before = files_of(report_dir());
  RelinkContext ctx = to_measures();
  {
    const FailingWriteGuard failing(definition() / "bookmarks" / "b1.bookmark.json");
    ravok_test::expect_throw_msg<core::OSError>(
        [&] { relink_report(*report, ctx, {.validation_mode = ValidationMode::DISABLED}); }, "injected write failure");
  }

  EXPECT_EQ(changed_paths(before, files_of(report_dir())), std::set<std::string>{});
  // The rewrites and marks stay in memory for a later save.
  EXPECT_TRUE(report->dirty_fields().contains("relink"));
  EXPECT_EQ(report->_json()["filterConfig"], filter_config({filter_item("r1", measure("Measures", "Total"))}));
  EXPECT_EQ(ctx.changes, 14);
}

}  // namespace
}  // namespace ravok_object_model::migration
