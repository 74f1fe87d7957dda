#include "ravok_object_model/batch/runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"
#include "tests/ravok_object_model/batch/batch_test_support.hpp"
#include "tests/support/report_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model::batch;
using ravok_batch_test::corpus_src;
using ravok_batch_test::j;
using ravok_batch_test::thrown_message;
using ravok_object_model::Json;
using ravok_object_model::Report;
using ravok_test::TempDir;
using ravok_test::write_json;

const Json kRegionFilter = j(R"({"name":"f1","field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Region"}},"type":"Categorical"})");
const Json kRevenueFilter = j(R"({"name":"f2","displayName":"Revenue","field":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Total"}},"type":"Advanced"})");
const Json kNamelessFilter = j(R"({"type":"Advanced"})");
const Json kFillRule = j(R"({"dataPoint":[{"properties":{"fill":{"solid":{"color":{"expr":{"FillRule":{"Input":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Total"}},"FillRule":{"linearGradient2":{"min":{"color":{"Literal":{"Value":"'#FFFFFF'"}}},"max":{"color":{"Literal":{"Value":"'#000000'"}}},"nullColoringStrategy":{"strategy":{"Literal":{"Value":"'asZero'"}}}}}}}}}}}}]})");

Json visual_json(const std::string& name, const std::string& type, const Json& position, const Json& extra = Json::object()) {
  Json visual = Json{{"visualType", type}};
  for (const auto& [key, value] : extra.items()) visual[key] = value;
  return Json{{"name", name}, {"position", position}, {"visual", visual}};
}

// Report "Sales" with a report filter pair, a stem-named bookmark, pages
// "b" (display name "Zeta") and "A" (display name present but empty), and
// visuals with bindings, a fractional position, conditional formatting, a
// visual filter and one that does not load.
void write_fixture(const fs::path& report_dir) {
  ravok_test::ReportSpec spec;
  ravok_test::write_report(report_dir, spec);
  const fs::path definition = report_dir / "definition";
  Json report = ravok_object_model::core::read_json_file(definition / "report.json");
  report["filterConfig"] = Json{{"filters", Json::array({kRegionFilter, kRevenueFilter, kNamelessFilter})}};
  write_json(definition / "report.json", report);
  write_json(definition / "bookmarks" / "abc.bookmark.json", Json{{"options", Json::object()}});
  write_json(definition / "bookmarks" / "bm2.bookmark.json", Json{{"name", "B2"}, {"displayName", "Second"}});
  write_json(definition / "bookmarks" / "bookmarks.json", Json{{"items", Json::array({Json{{"name", "B2"}}})}});
  write_json(definition / "pages" / "b" / "page.json", Json{{"name", "b"}, {"displayName", "Zeta"}, {"displayOption", "FitToPage"}});
  write_json(definition / "pages" / "A" / "page.json", Json{{"name", "A"}, {"displayName", ""}, {"displayOption", "FitToPage"}});
  const fs::path visuals = definition / "pages" / "b" / "visuals";
  write_json(visuals / "v2" / "visual.json",
             visual_json("v2", "card", j(R"({"x":10.9,"y":2,"z":1,"width":100.5,"height":50})"),
                         Json{{"query", Json{{"queryState", Json{{"Values", Json{{"projections", Json::array()}}}}}}},
                              {"objects", kFillRule}}));
  write_json(visuals / "v1" / "visual.json",
             visual_json("v1", "tableEx", j(R"({"x":0,"y":0,"z":0,"width":10,"height":10})"),
                         Json{{"objects", Json{{"dataPoint", kFillRule["dataPoint"][0]}}}}));
  Json with_filter = visual_json("v3", "slicer", j(R"({"x":1,"y":1,"z":2,"width":1,"height":1})"));
  with_filter["filterConfig"] = Json{{"filters", Json::array({kRegionFilter})}};
  write_json(visuals / "v3" / "visual.json", with_filter);
}

std::vector<std::string> raws(const std::vector<PlannedTarget>& targets) {
  std::vector<std::string> out;
  for (const auto& target : targets) out.push_back(target.raw);
  return out;
}

const PlannedTarget& find_raw(const std::vector<PlannedTarget>& targets, const std::string& raw) {
  for (const auto& target : targets) {
    if (target.raw == raw) return target;
  }
  throw std::runtime_error("no candidate " + raw);
}

class BatchRuntimeTest : public ::testing::Test {
protected:
  TempDir tmp;
};

TEST_F(BatchRuntimeTest, AnchorRebasesOnlyExistingReportFolders) {
  fs::create_directories(tmp / "work" / "Sales.Report");
  fs::create_directories(tmp / "work" / "Lower.report");
  const fs::path work = tmp / "work";
  const fs::path real_work = fs::canonical(work);

  AnchoredRoot anchored = anchor_batch_root("Sales.Report", work);
  EXPECT_EQ(anchored, (AnchoredRoot{"Sales.Report", real_work, work, real_work / "Sales.Report"}));
  anchored = anchor_batch_root("Sales.Report", work, work / "assets");
  EXPECT_EQ(anchored.asset_base_dir, work / "assets");
  // An absolute root is rebased whatever the base folder.
  anchored = anchor_batch_root((work / "Sales.Report").string(), tmp.path());
  EXPECT_EQ(anchored, (AnchoredRoot{"Sales.Report", real_work, tmp.path(), real_work / "Sales.Report"}));

  for (const std::string root : {"Sales.Report/Overview.Page", "Missing.Report", "Lower.report", "*.Report"}) {
    EXPECT_EQ(anchor_batch_root(root, work), (AnchoredRoot{root, work, std::nullopt, std::nullopt})) << root;
  }
  EXPECT_EQ(anchor_batch_root(std::nullopt, work, work / "a"), (AnchoredRoot{std::nullopt, work, work / "a", std::nullopt}));
  EXPECT_EQ(anchor_batch_root("Sales.Report", std::nullopt), (AnchoredRoot{"Sales.Report", std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(BatchRuntimeTest, ConstructionChecksTheSource) {
  write_fixture(tmp / "Sales.Report");
  auto report = Report::load_from_dir(tmp / "Sales.Report");
  struct Row {
    BatchRuntimeArgs args;
    std::string message;
  };
  std::vector<Row> rows = {
      {BatchRuntimeArgs{}, "Provide exactly one execution source: base_dir or report"},
      {BatchRuntimeArgs{.base_dir = tmp.path(), .report = report, .report_path = "Sales.Report"},
       "Provide exactly one execution source: base_dir or report"},
      {BatchRuntimeArgs{.report = report}, "report execution source requires report_path"},
      {BatchRuntimeArgs{.report = report, .report_path = ""}, "report execution source requires report_path"},
      {BatchRuntimeArgs{.report = report, .report_path = "Sales.Report/Overview.Page"},
       "report_path must reference a .Report path"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(thrown_message<BatchValidationError>([&] { BatchRuntime runtime(row.args); }), row.message);
  }
}

TEST_F(BatchRuntimeTest, ReportModeLoadsAndRefusesForeignTargets) {
  write_fixture(tmp / "team" / "Sales.Report");
  auto report = Report::load_from_dir(tmp / "team" / "Sales.Report");
  BatchRuntime runtime(BatchRuntimeArgs{.report = report, .report_path = "team/Sales.Report"});
  EXPECT_TRUE(runtime.is_report_mode());
  EXPECT_EQ(runtime.report_path(), "team/Sales.Report");
  // The folder the report path is relative to.
  EXPECT_EQ(runtime.asset_base_dir(), tmp.path());

  const std::vector<PlannedTarget> candidates = runtime.list_candidates();
  const PlannedTarget& report_target = candidates.front();
  const PlannedTarget& visual = find_raw(candidates, "team/Sales.Report/Zeta.Page/v2.Visual");
  EXPECT_EQ(runtime.load_report(report_target), report);
  EXPECT_EQ(runtime.load_report(visual), runtime.load_report(report_target));
  EXPECT_EQ(std::get<2>(runtime.load_visual(visual))->name(), "v2");
  EXPECT_EQ(runtime.load_page(visual).second->display_name(), "Zeta");

  using ravok_object_model::core::ValueError;
  PlannedTarget foreign{.raw = "Other.Report/Overview.Page", .path_type = "Page", .page_name = "Overview"};
  EXPECT_EQ(thrown_message<ValueError>([&] { runtime.load_report(foreign); }),
            "Target 'Other.Report/Overview.Page' does not belong to loaded report 'team/Sales.Report'");
  EXPECT_EQ(thrown_message<ValueError>([&] { runtime.load_page(report_target); }),
            "Target 'team/Sales.Report' is not a page");
  const PlannedTarget& page = find_raw(candidates, "team/Sales.Report/Zeta.Page");
  EXPECT_EQ(thrown_message<ValueError>([&] { runtime.load_visual(page); }),
            "Target 'team/Sales.Report/Zeta.Page' is not a visual");
  EXPECT_EQ(thrown_message<ValueError>([&] { runtime.load_target_object(candidates[1]); }),
            "Unsupported target type: Filter");
  const PlannedTarget& bookmark = find_raw(candidates, "team/Sales.Report/bookmark:Second");
  EXPECT_EQ(thrown_message<ValueError>([&] { runtime.load_target_object(bookmark); }),
            "Unsupported target type: Bookmark");
}

TEST_F(BatchRuntimeTest, FilesystemModeLoadsAfreshEachTime) {
  write_fixture(tmp / "Sales.Report");
  BatchRuntime runtime(BatchRuntimeArgs{.base_dir = tmp.path()});
  const PlannedTarget target{.raw = "Sales.Report/Zeta.Page/v1.Visual", .path_type = "Visual",
                             .page_name = "Zeta", .visual_name = "v1"};
  auto first = runtime.load_report(target);
  auto second = runtime.load_report(target);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::dynamic_pointer_cast<ravok_object_model::Visual>(runtime.load_target_object(target))->visual_type(),
            "tableEx");
}

TEST_F(BatchRuntimeTest, ResolvesLocalPaths) {
  write_fixture(tmp / "Sales.Report");
  const fs::path real = fs::canonical(tmp.path());
  BatchRuntime with_assets(BatchRuntimeArgs{.base_dir = tmp.path(), .asset_base_dir = tmp / "assets"});
  EXPECT_EQ(with_assets.resolve_local_path("/abs/../x.png"), fs::path("/abs/../x.png"));
  EXPECT_EQ(with_assets.resolve_local_path("img/../logo.png"), real / "assets" / "logo.png");
  BatchRuntime without_assets(BatchRuntimeArgs{.base_dir = tmp.path()});
  EXPECT_EQ(without_assets.resolve_local_path("logo.png"), real / "logo.png");
  BatchRuntime resolver(BatchRuntimeArgs{.base_dir = tmp.path(),
                                         .local_path_resolver = [](const std::string& p) { return fs::path("/r" + p); }});
  EXPECT_EQ(resolver.resolve_local_path("/abs.png"), fs::path("/r/abs.png"));
}

TEST_F(BatchRuntimeTest, FilesystemCandidatesInFolderOrderWithDiskNames) {
  write_fixture(tmp / "team" / "q1" / "Sales.Report");
  // A visual that does not load is left out, with its filters.
  ravok_test::write_file(tmp / "team" / "q1" / "Sales.Report" / "definition" / "pages" / "b" / "visuals" / "v0" / "visual.json", "{");
  fs::create_directories(tmp / "Empty.Report");  // no definition/report.json
  BatchRuntime runtime(BatchRuntimeArgs{.base_dir = tmp.path()});
  const std::vector<PlannedTarget> candidates = runtime.list_candidates();
  const std::string r = "team/q1/Sales.Report";
  EXPECT_EQ(raws(candidates), (std::vector<std::string>{
                                  r,
                                  r + "/Sales.Region.Filter",
                                  r + "/Sales.Total.Filter",
                                  r + "/bookmark:abc.bookmark",
                                  r + "/bookmark:Second",
                                  r + "/.Page",
                                  r + "/Zeta.Page",
                                  r + "/Zeta.Page/v1.Visual",
                                  r + "/Zeta.Page/v2.Visual",
                                  r + "/Zeta.Page/v3.Visual",
                                  r + "/Zeta.Page/v3.Visual/Sales.Region.Filter",
                              }));
  EXPECT_EQ(candidates[0].to_dict(), j(R"({"raw":"team/q1/Sales.Report","path_type":"Report","report_name":"Sales"})"));
  EXPECT_EQ(candidates[2].filter_name, "Revenue");
  EXPECT_EQ(candidates[2].has_bindings, std::nullopt);
  EXPECT_EQ(candidates[8].to_dict(),
            j(R"({"raw":"team/q1/Sales.Report/Zeta.Page/v2.Visual","path_type":"Visual","report_name":"Sales",
                  "page_name":"Zeta","visual_name":"v2","visual_type":"card","x":10,"y":2,"width":100,"height":50,"z":1,
                  "has_bindings":true,"has_conditional_formatting":true})"));
  // A container holding a single object instead of a list is never counted.
  EXPECT_EQ(candidates[7].has_conditional_formatting, false);
  EXPECT_EQ(candidates[7].has_bindings, false);
  EXPECT_EQ(candidates[10].to_dict(),
            j(R"({"raw":"team/q1/Sales.Report/Zeta.Page/v3.Visual/Sales.Region.Filter","path_type":"Filter",
                  "report_name":"Sales","page_name":"Zeta","visual_name":"v3","filter_name":"f1"})"));

  // One report folder set: only it is listed.
  write_fixture(tmp / "Other.Report");
  BatchRuntime scoped(BatchRuntimeArgs{.base_dir = tmp / "team" / "q1", .report_dir = tmp / "team" / "q1" / "Sales.Report"});
  EXPECT_EQ(scoped.list_candidates().front().raw, "Sales.Report");
  EXPECT_EQ(scoped.list_candidates().size(), 11u);
  EXPECT_EQ(BatchRuntime(BatchRuntimeArgs{.base_dir = tmp / "team" / "q1" / "Sales.Report" / "definition"}).list_candidates().size(),
            0u);
}

TEST_F(BatchRuntimeTest, FilesystemModeEntersNoFolderLinks) {
  write_fixture(tmp / "elsewhere" / "Linked.Report");
  fs::create_directories(tmp / "base");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "base" / "link");
  EXPECT_TRUE(BatchRuntime(BatchRuntimeArgs{.base_dir = tmp / "base"}).list_candidates().empty());
  // A link named like a report folder is listed when its path reaches it again.
  fs::create_directory_symlink(tmp / "elsewhere" / "Linked.Report", tmp / "base" / "Alias.Report");
  const auto candidates = BatchRuntime(BatchRuntimeArgs{.base_dir = tmp / "base"}).list_candidates();
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front().raw, "Alias.Report");
}

TEST_F(BatchRuntimeTest, ReportModeCandidatesInCollectionOrderWithEntityNames) {
  write_fixture(tmp / "Sales.Report");
  auto report = Report::load_from_dir(tmp / "Sales.Report");
  BatchRuntime runtime(BatchRuntimeArgs{.report = report, .report_path = "Sales.Report"});
  const std::vector<PlannedTarget> candidates = runtime.list_candidates();
  std::vector<std::string> got = raws(candidates);
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[0], "Sales.Report");
  // Report mode names a filter by display name, then name.
  EXPECT_EQ(got[1], "Sales.Report/f1.Filter");
  EXPECT_EQ(got[2], "Sales.Report/Revenue.Filter");
  EXPECT_EQ(candidates[2].filter_name, "Revenue");
  EXPECT_NE(std::find(got.begin(), got.end(), "Sales.Report/Zeta.Page/v3.Visual/f1.Filter"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "Sales.Report/bookmark:Second"), got.end());
  const PlannedTarget& visual = find_raw(candidates, "Sales.Report/Zeta.Page/v2.Visual");
  EXPECT_EQ(visual.x, 10);
  EXPECT_EQ(visual.has_conditional_formatting, true);
}


// Raw paths with the report prefix "R1/" standing for "RP_Report01.Report/".
std::vector<std::string> expand(const std::vector<std::string>& short_raws) {
  std::vector<std::string> out;
  for (const auto& raw : short_raws) {
    if (raw.rfind("R1", 0) == 0) {
      out.push_back("RP_Report01.Report" + raw.substr(2));
    } else if (raw.rfind("R2", 0) == 0) {
      out.push_back("RP_Report02.Report" + raw.substr(2));
    } else {
      out.push_back(raw);
    }
  }
  return out;
}

TEST_F(BatchRuntimeTest, CorpusCandidatesInBothModes) {
  auto src = corpus_src();
  if (!src) GTEST_SKIP() << "corpus absent";
  ravok_object_model::core::copy_tree(*src, tmp / "src");
  BatchRuntime on_disk(BatchRuntimeArgs{.base_dir = tmp / "src"});
  const std::vector<PlannedTarget> disk = on_disk.list_candidates();
  EXPECT_EQ(raws(disk), expand({
      "R1",
      "R1/bookmark:Bookmark 1",
      "R1/bookmark:Bookmark 2",
      "R1/Sales Detail.Page",
      "R1/Sales Detail.Page/Sales.Sales Amount.Filter",
      "R1/Sales Detail.Page/Sales.Sales Qty.Filter",
      "R1/Sales Detail.Page/3852e5607b224b8ebd1a.Visual",
      "R1/Sales Detail.Page/4f6dae33de0a9290b055.Visual",
      "R1/Sales Detail.Page/72185a2306e4981c0a32.Visual",
      "R1/Sales Detail.Page/7df3763f63115a096029.Visual",
      "R1/Sales Detail.Page/e04b35ccb498a1d0a1ba.Visual",
      "R1/Sales Detail.Page/e1795a417ee6a1b4bbb6.Visual",
      "R1/Sales.Page",
      "R1/Sales.Page/Calendar.Year.Filter",
      "R1/Sales.Page/Product.Category.Filter",
      "R1/Sales.Page/Product.Subcategory.Filter",
      "R1/Sales.Page/Store.Store.Filter",
      "R1/Sales.Page/32b08d7f32cb5f9816cc.Visual",
      "R1/Sales.Page/32b08d7f32cb5f9816cc.Visual/Calendar.Year.Filter",
      "R1/Sales.Page/3641d5ce63678e76a370.Visual",
      "R1/Sales.Page/3641d5ce63678e76a370.Visual/About.Key.Filter",
      "R1/Sales.Page/484fbdd73143c5bf71fa.Visual",
      "R1/Sales.Page/4b18758374093c2e23fb.Visual",
      "R1/Sales.Page/59c8c6375c6a2e3c31b0.Visual",
      "R1/Sales.Page/5acb1caf298449a8acb4.Visual",
      "R1/Sales.Page/8b8727ff328bdc49692c.Visual",
      "R1/Sales.Page/dba8a24c00bdb87e71e0.Visual",
      "R1/Sales.Page/eb5c360e357e8b54eb88.Visual",
      "R2",
      "R2/bookmark:Bookmark 1",
      "R2/bookmark:Bookmark 2",
      "R2/KPI.Page",
      "R2/KPI.Page/4ebf2d5595cb5ae43396.Visual",
      "R2/KPI.Page/92658440a6c902ba3d82.Visual",
      "R2/KPI.Page/c8211711ab5e5370e807.Visual"
                        }));
  auto report = Report::load_from_dir(tmp / "src" / "RP_Report01.Report");
  BatchRuntime loaded(BatchRuntimeArgs{.report = report, .report_path = "RP_Report01.Report"});
  const std::vector<PlannedTarget> in_memory = loaded.list_candidates();
  EXPECT_EQ(raws(in_memory), expand({
      "R1",
      "R1/bookmark:Bookmark 1",
      "R1/bookmark:Bookmark 2",
      "R1/Sales.Page",
      "R1/Sales.Page/Filterf99428c5489cc4e6747a.Filter",
      "R1/Sales.Page/Filter78bda1908a0bd749d86a.Filter",
      "R1/Sales.Page/Filter9ce4dd28c25b24ab1603.Filter",
      "R1/Sales.Page/Filterfa59dace34a0d2b060c1.Filter",
      "R1/Sales.Page/32b08d7f32cb5f9816cc.Visual",
      "R1/Sales.Page/32b08d7f32cb5f9816cc.Visual/Filter.Filter",
      "R1/Sales.Page/3641d5ce63678e76a370.Visual",
      "R1/Sales.Page/3641d5ce63678e76a370.Visual/Filterf1ec25bb722d30be4755.Filter",
      "R1/Sales.Page/484fbdd73143c5bf71fa.Visual",
      "R1/Sales.Page/4b18758374093c2e23fb.Visual",
      "R1/Sales.Page/59c8c6375c6a2e3c31b0.Visual",
      "R1/Sales.Page/5acb1caf298449a8acb4.Visual",
      "R1/Sales.Page/8b8727ff328bdc49692c.Visual",
      "R1/Sales.Page/dba8a24c00bdb87e71e0.Visual",
      "R1/Sales.Page/eb5c360e357e8b54eb88.Visual",
      "R1/Sales Detail.Page",
      "R1/Sales Detail.Page/a82b0745bc1e3d513030.Filter",
      "R1/Sales Detail.Page/26850684c1d8405c0d51.Filter",
      "R1/Sales Detail.Page/3852e5607b224b8ebd1a.Visual",
      "R1/Sales Detail.Page/4f6dae33de0a9290b055.Visual",
      "R1/Sales Detail.Page/72185a2306e4981c0a32.Visual",
      "R1/Sales Detail.Page/7df3763f63115a096029.Visual",
      "R1/Sales Detail.Page/e04b35ccb498a1d0a1ba.Visual",
      "R1/Sales Detail.Page/e1795a417ee6a1b4bbb6.Visual"
                             }));
  // Visual facts agree between the modes.
  for (const auto& target : in_memory) {
    if (target.path_type == "Visual") {
      EXPECT_EQ(find_raw(disk, target.raw), target) << target.raw;
    }
  }
}

TEST(BatchRuntimeFacts, FilterSegmentsOnDisk) {
  struct Row {
    std::string filter;
    std::optional<std::string> segment;
  };
  const std::vector<Row> rows = {
      {kRegionFilter.dump(), "Sales.Region"},
      {kRevenueFilter.dump(), "Sales.Total"},
      // An empty entity gives way to the measure, then to the names.
      {R"({"field":{"Column":{"Expression":{"SourceRef":{"Entity":""}},"Property":"A"},"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"M"}}})", "T.M"},
      {R"({"field":{"HierarchyLevel":{}},"displayName":"Level","name":"n"})", "Level"},
      {R"({"displayName":"","name":"n"})", "n"},
      {R"({"displayName":5,"name":""})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(_filter_field_path(j(row.filter)), row.segment) << row.filter;
}

TEST(BatchRuntimeFacts, ConditionalFormattingLooksAtObjectListsOnly) {
  const Json rule = kFillRule["dataPoint"][0];
  struct Row {
    Json data;
    bool expected;
  };
  const std::vector<Row> rows = {
      {Json{{"visual", Json{{"objects", kFillRule}}}}, true},
      {Json{{"visual", Json{{"objects", Json{{"dataPoint", rule}}}}}}, false},
      {Json{{"visual", Json{{"objects", Json{{"dataPoint", Json::array({1, "x", rule})}}}}}}, true},
      {Json{{"visual", Json{{"visualContainerObjects", kFillRule}}}}, false},
      {Json{{"visual", Json{{"objects", Json::array()}}}}, false},
      {Json::object(), false},
  };
  for (const auto& row : rows) EXPECT_EQ(has_conditional_formatting(row.data, "barChart"), row.expected) << row.data.dump();
}

TEST(BatchRuntimeSorting, WindowsRuleIgnoresCaseOnlyOnWindows) {
  std::vector<fs::path> paths = {"pages/b", "pages/A", "pages/a0", "Pages/c"};
  std::vector<fs::path> posix = paths;
  _sort_paths(posix, false);
  EXPECT_EQ(posix, (std::vector<fs::path>{"Pages/c", "pages/A", "pages/a0", "pages/b"}));
  std::vector<fs::path> windows = paths;
  _sort_paths(windows, true);
  EXPECT_EQ(windows, (std::vector<fs::path>{"pages/A", "pages/a0", "pages/b", "Pages/c"}));
  EXPECT_EQ(_path_sort_key("Team\\Q1/Sales.Report", true), (std::vector<std::string>{"team", "q1", "sales.report"}));
  // Components compare one by one: "a/b" sorts before "a-b".
  std::vector<fs::path> components = {"a-b", "a/b"};
  _sort_paths(components, false);
  EXPECT_EQ(components, (std::vector<fs::path>{"a/b", "a-b"}));
}

}  // namespace
