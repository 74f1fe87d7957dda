// Relinking a copy of the workshops Sales report whose visuals, page filter,
// report filter and bookmark were made to cite report-level measures.

#include <gtest/gtest.h>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/migration/migration.hpp"
#include "ravok_object_model/validation.hpp"
#include "relink_fixture.hpp"

namespace ravok_object_model::migration {
namespace {

using namespace field_work;
using namespace relink_fixture;

constexpr const char* kWorkshops = "RuiRomano__workshops-pbinextstep2025/src";
const std::string kSalesPage = "definition/pages/ReportSection89a9619c7025093ade1c";
const std::string kMarginCard = kSalesPage + "/visuals/0f9bcdc145fc9e6fdc33/visual.json";
const std::string kDaysCard = kSalesPage + "/visuals/9472f90b5973fdfeb1a9/visual.json";
const std::string kDetailPage = "definition/pages/ReportSection61481e08c8c340011ce0/page.json";
const std::string kBookmark = "definition/bookmarks/Bookmark7c19b7211ada7de10c30.bookmark.json";
const std::string kReportJson = "definition/report.json";

// How the hand-written references read before the relinking (`before` true)
// or after it: Sales' two measures stay in the table Sales, Calendar's "Ext
// Days" moves to Time Intelligence and its "Ext Weeks" stays at report level.
struct Edition {
  bool before;

  Json sales(const std::string& property) const { return before ? ext_measure("Sales", property) : measure("Sales", property); }
  Json days() const { return before ? ext_measure("Calendar", "Ext Days") : measure("Time Intelligence", "Ext Days"); }

  Json sales_filter(const std::string& name) const {
    return Json{{"name", name},
                {"field", sales("Ext Orders")},
                {"type", "Advanced"},
                {"filter",
                 Json{{"Version", 2},
                      {"From", Json::array({from_entry("Sales", before)})},
                      {"Where", core::parse_json(R"([{"Condition": {"Comparison": {"ComparisonKind": 1,
                        "Left": {"Measure": {"Expression": {"SourceRef": {"Source": "s"}}, "Property": "Ext Orders"}},
                        "Right": {"Literal": {"Value": "0L"}}}}}])")}}},
                {"howCreated", "User"}};
  }

  void apply(const fs::path& report) const {
    edit(report / kMarginCard, [&](Json& doc) {
      Json& projection = doc["visual"]["query"]["queryState"]["Values"]["projections"][0];
      projection["field"] = sales("Ext Margin %");
      projection["queryRef"] = "Sales.Ext Margin %";
    });
    edit(report / kDaysCard, [&](Json& doc) {
      Json& projection = doc["visual"]["query"]["queryState"]["Values"]["projections"][0];
      projection["field"] = days();
      projection["queryRef"] = before ? "Calendar.Ext Days" : "Time Intelligence.Ext Days";
    });
    edit(report / kDetailPage, [&](Json& doc) {
      Json& filters = doc["filterConfig"]["filters"];
      filters.push_back(sales_filter("FilterExtOrders"));
      // Calendar is only partly migrated: this one stays tagged.
      filters.push_back(Json{{"name", "FilterExtWeeks"},
                             {"field", ext_measure("Calendar", "Ext Weeks")},
                             {"type", "Advanced"},
                             {"howCreated", "User"}});
    });
    edit(report / kBookmark, [&](Json& doc) {
      Json filter = sales_filter("FilterExtOrders");
      filter["expression"] = filter["field"];
      filter.erase("field");
      filter["howCreated"] = 1;
      doc["explorationState"]["sections"]["ReportSection89a9619c7025093ade1c"]["filters"]["byExpr"].push_back(filter);
    });
    edit(report / kReportJson, [&](Json& doc) {
      doc["filterConfig"] = filter_config({Json{{"name", "FilterExtDays"}, {"field", days()}, {"type", "Advanced"}}});
    });
  }

  template <class F>
  static void edit(const fs::path& file, F&& change) {
    Json doc = core::read_json_file(file);
    change(doc);
    ravok_test::write_json(file, doc);
  }
};

class RelinkCorpusTest : public ReportTest {
protected:
  void SetUp() override {
    RAVOK_REQUIRE_SHARED(std::string("corpus/") + kWorkshops + "/Sales.Report");
    env_.set("XDG_RUNTIME_DIR", (tmp_ / "run").string());
    const fs::path source = *ravok_test::shared_dir() / "corpus" / kWorkshops;
    fs::create_directories(tmp_ / "copy");
    fs::copy(source, tmp_ / "copy", fs::copy_options::recursive);
    folder_ = tmp_ / "copy" / "Sales.Report";
    ravok_test::write_json(
        folder_ / "definition" / "reportExtensions.json",
        core::parse_json(R"j({"$schema": "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/reportExtension/1.0.0/schema.json",
          "name": "extension", "entities": [
          {"name": "Sales", "measures": [
            {"name": "Ext Margin %", "dataType": "Double", "expression": "DIVIDE([Margin], [Sales Amount])"},
            {"name": "Ext Orders", "dataType": "Integer", "expression": "COUNTROWS(Sales)"}]},
          {"name": "Calendar", "measures": [
            {"name": "Ext Days", "dataType": "Integer", "expression": "COUNTROWS(Calendar)"},
            {"name": "Ext Weeks", "dataType": "Integer", "expression": "DIVIDE([Ext Days], 7)"}]}]})j"));
    // A second copy gets the references as an ideal relinking leaves them.
    expected_ = tmp_ / "expected";
    fs::copy(folder_, expected_, fs::copy_options::recursive);
    Edition{.before = true}.apply(folder_);
    Edition{.before = false}.apply(expected_);
  }

  static RelinkContext context() {
    return build_relink_context({{"Sales", "Ext Margin %", "Sales"},
                                 {"Sales", "Ext Orders", "Sales"},
                                 {"Calendar", "Ext Days", "Time Intelligence"}},
                                {{"Sales", {"Ext Margin %", "Ext Orders"}}, {"Calendar", {"Ext Days", "Ext Weeks"}}});
  }

  fs::path folder_;
  fs::path expected_;
};

const std::vector<std::string> kRelinked{kMarginCard, kDaysCard, kDetailPage, kBookmark, kReportJson};

TEST_F(RelinkCorpusTest, RelinksExactlyTheCitingMembersAndSavesValidFiles) {
  auto report = Report::load_from_dir(folder_);
  const Files before = files_of(folder_);
  std::map<std::string, std::vector<std::string>> errors_before;
  for (const auto& file : validate_report_files(folder_, {.threads = 1})) {
    if (file.result) errors_before[file.relative_path] = file.result->error_messages();
  }

  RelinkContext ctx = context();
  const RelinkResult result = relink_report(*report, ctx, {.validation_mode = ValidationMode::STRICT});

  // Margin card 1 (tag), Ext Days card 3, page filter 2 (body and From),
  // bookmark 2 (expression and From), report filter 2.
  EXPECT_EQ(result, (RelinkResult{.total_changes = 10, .pages_changed = 2, .visuals_changed = 2,
                                  .bookmarks_changed = 1, .unresolved_entities = {"Calendar"}}));
  EXPECT_FALSE(report->is_dirty());

  // Every document parsed, compared with the hand-made expectation; member order included.
  const Files after = files_of(folder_);
  const Files expected = files_of(expected_);
  ASSERT_EQ(after.size(), expected.size());
  for (const auto& [path, content] : expected) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(after.contains(path));
    if (path.ends_with(".json") || path.ends_with(".pbir") || path.ends_with(".platform")) {
      EXPECT_EQ(core::parse_json(after.at(path)).dump(), core::parse_json(content).dump());
    } else {
      EXPECT_EQ(after.at(path), content);
    }
  }
  std::set<std::string> written = changed_paths(before, after);
  for (const std::string& path : kRelinked) EXPECT_TRUE(written.contains(path)) << path;

  for (const auto& file : validate_report_files(folder_, {.threads = 1})) {
    if (!written.contains(file.relative_path)) continue;
    SCOPED_TRACE(file.relative_path);
    ASSERT_TRUE(file.result.has_value()) << file.error.value_or("");
    EXPECT_EQ(file.result->error_messages(), errors_before[file.relative_path]);
  }
}

TEST_F(RelinkCorpusTest, WithSaveOffNoFileChanges) {
  auto report = Report::load_from_dir(folder_);
  const Files before = files_of(folder_);
  RelinkContext ctx = context();
  EXPECT_EQ(relink_report(*report, ctx, {.save = false}).total_changes, 10);
  EXPECT_EQ(changed_paths(before, files_of(folder_)), std::set<std::string>{});
}

TEST_F(RelinkCorpusTest, AFailedBookmarkSaveLeavesTheReportFilesUnsaved) {
  auto report = Report::load_from_dir(folder_);
  const Files before = files_of(folder_);
  RelinkContext ctx = context();
  {
    const FailingWriteGuard failing(folder_ / kBookmark);
    ravok_test::expect_throw_msg<core::OSError>([&] { relink_report(*report, ctx); }, "injected write failure");
  }
  EXPECT_EQ(changed_paths(before, files_of(folder_)), std::set<std::string>{});
  EXPECT_TRUE(report->is_dirty());
}

}  // namespace
}  // namespace ravok_object_model::migration
