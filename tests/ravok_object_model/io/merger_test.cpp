#include "ravok_object_model/io/merger.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_object_model::io::Conflict;
using ravok_object_model::io::MergeResult;
using ravok_object_model::io::ReportMerger;
using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;

void put(const fs::path& path, const Json& value) { write_file(path, core::dumps_json(value)); }

Json by_connection(const std::string& connection_string) {
  return Json{{"version", "4.0"}, {"datasetReference", {{"byConnection", {{"connectionString", connection_string}}}}}};
}

Json by_path(const std::string& path) {
  return Json{{"version", "4.0"}, {"datasetReference", {{"byPath", {{"path", path}}}}}};
}

/// A minimal report folder: definition.pbir, report.json and the pages named
/// by (id, display name).
void write_report(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& pages,
                  const Json& pbir = by_path("../Sales.SemanticModel")) {
  put(dir / "definition.pbir", pbir);
  put(dir / "definition" / "report.json", Json{{"themeCollection", Json::object()}});
  Json order = Json::array();
  for (const auto& [id, name] : pages) {
    order.push_back(id);
    Json page{{"name", id}};
    if (!name.empty()) page["displayName"] = name;
    page["width"] = 1280;
    put(dir / "definition" / "pages" / id / "page.json", page);
  }
  put(dir / "definition" / "pages" / "pages.json", Json{{"pageOrder", order}, {"activePageName", order.at(0)}});
}

void put_measures(const fs::path& dir, const Json& entities) {
  put(dir / "definition" / "reportExtensions.json", Json{{"name", "extension"}, {"entities", entities}});
}

Json measures_entity(const std::string& table, const std::vector<std::string>& names) {
  Json measures = Json::array();
  for (const auto& name : names) measures.push_back(Json{{"name", name}, {"expression", "1"}});
  return Json{{"name", table}, {"measures", measures}};
}

std::vector<std::string> conflict_types(const std::vector<Conflict>& conflicts) {
  std::vector<std::string> types;
  for (const auto& c : conflicts) types.push_back(c.type);
  return types;
}

/// Every file below `root` with its bytes, to prove a folder unchanged.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
  return files;
}

bool has_staging_leftover(const fs::path& parent, const std::string& output_name) {
  for (const auto& entry : fs::directory_iterator(parent))
    if (entry.path().filename().string().rfind("." + output_name + ".merge-", 0) == 0) return true;
  return false;
}

bool is_page_id(const std::string& id) {
  return id.size() == 16 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// --- records and names ---------------------------------------------------

TEST(MergerRecords, ListsAreFreshAndNamesLoseOneReportEnding) {
  MergeResult a{true, "out"};
  MergeResult b{true, "out"};
  a.merged_pages.push_back("p");
  EXPECT_TRUE(b.merged_pages.empty());
  const Conflict conflict{"theme", "Different themes"};
  EXPECT_TRUE(conflict.sources.empty());
  EXPECT_EQ(ravok_object_model::io::merge_report_name("x/Q1.Reporting.Report"), "Q1.Reporting");
  EXPECT_EQ(ravok_object_model::io::merge_report_name("x/Sales.Report.Report/"), "Sales.Report");
  EXPECT_EQ(ravok_object_model::io::merge_report_name("x/sales.report"), "sales.report");
}

// --- thin to thick ----------------------------------------------------------

class MergeToThick : public ::testing::Test {
protected:
  void SetUp() override {
    report = tmp / "src" / "Sales.Report";
    model = tmp / "src" / "Finance.SemanticModel";
    write_report(report, {{"p1", "Overview"}},
                 by_connection(R"(Data Source="powerbi://x/v1.0/myorg/W";initial catalog="Sales")"));
    write_file(report / ".platform", "{}");
    write_file(model / "definition" / "model.tmdl", "model Model\n");
  }
  TempDir tmp;
  fs::path report, model;
};

TEST_F(MergeToThick, CopiesBothTreesAndRebindsByPath) {
  Json pbir = core::read_json_file(report / "definition.pbir");
  pbir = Json{{"$schema", "s"}, {"datasetReference", pbir["datasetReference"]}, {"version", "4.0"}};
  pbir["datasetReference"]["byConnection"]["extra"] = 1;
  put(report / "definition.pbir", pbir);
  const auto before = snapshot(tmp / "src");
  const fs::path out = tmp / "out" / "nested";

  const MergeResult result = ReportMerger::merge_to_thick(report, model, out);

  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.output_path, out);
  EXPECT_TRUE(result.conflicts.empty() && result.merged_pages.empty() && result.merged_measures.empty());
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(out)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".gitignore", "Finance.SemanticModel", "Sales.Report", "Sales.pbip"}));
  const Json copied = core::read_json_file(out / "Sales.Report" / "definition.pbir");
  EXPECT_EQ(copied.dump(), R"({"$schema":"s","datasetReference":{"byPath":{"path":"../Finance.SemanticModel"}},"version":"4.0"})");
  EXPECT_TRUE(fs::exists(out / "Sales.Report" / ".platform"));
  EXPECT_EQ(read_file(out / "Finance.SemanticModel" / "definition" / "model.tmdl"), "model Model\n");
  const Json pbip = core::read_json_file(out / "Sales.pbip");
  EXPECT_EQ(pbip["artifacts"].dump(),
            R"([{"report":{"path":"Sales.Report"}},{"dataset":{"path":"Finance.SemanticModel"}}])");
  EXPECT_EQ(read_file(out / ".gitignore"),
            "# Power BI Project files\n*.pbi/localSettings.json\n*.pbi/cache.abf\n*.pbi/unappliedChanges.json\n"
            ".DS_Store\n");
  EXPECT_EQ(snapshot(tmp / "src"), before);
}

TEST_F(MergeToThick, ExistingProjectFolderKeepsItsGitignoreEntries) {
  const fs::path out = tmp / "out";
  write_file(out / ".gitignore", "node_modules\n.DS_Store");
  fs::create_directories(out / "Other.Report");
  ReportMerger::merge_to_thick(report, model, out);
  EXPECT_EQ(read_file(out / ".gitignore"),
            "node_modules\n.DS_Store\n# Power BI Project files\n*.pbi/localSettings.json\n*.pbi/cache.abf\n"
            "*.pbi/unappliedChanges.json\n");
}

TEST_F(MergeToThick, RefusesBadInputsBeforeWriting) {
  const fs::path out = tmp / "out";
  const fs::path lower = tmp / "src" / "sales.report";
  fs::create_directories(lower);
  expect_throw_msg<core::ValueError>([&] { ReportMerger::merge_to_thick(lower, model, out); },
                                     "Invalid report path: " + lower.string());
  expect_throw_msg<core::ValueError>([&] { ReportMerger::merge_to_thick(tmp / "No.Report", model, out); },
                                     "Invalid report path: " + (tmp / "No.Report").string());
  expect_throw_msg<core::ValueError>([&] { ReportMerger::merge_to_thick(report, tmp / "src", out); },
                                     "Invalid model path: " + (tmp / "src").string());
  const fs::path bare = tmp / "src" / "Bare.Report";
  fs::create_directories(bare);
  expect_throw_msg<core::ValueError>([&] { ReportMerger::merge_to_thick(bare, model, out); },
                                     "Report missing definition.pbir: " + bare.string());

  const std::vector<std::pair<Json, std::string>> references = {
      {Json{{"version", "4.0"}}, "Report has no dataset reference"},
      {Json{{"datasetReference", Json::object()}}, "Report has no dataset reference"},
      {by_path("../M.SemanticModel"), "Report already uses byPath (already thick)"},
      {Json{{"datasetReference", {{"byConnection", Json::object()}, {"byPath", {{"path", "../M"}}}}}},
       "Report already uses byPath (already thick)"},
  };
  for (const auto& [pbir, message] : references) {
    put(report / "definition.pbir", pbir);
    expect_throw_msg<core::ValueError>([&] { ReportMerger::merge_to_thick(report, model, out); }, message);
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(MergeToThick, ExistingTargetsAreRefused) {
  const fs::path out = tmp / "out";
  fs::create_directories(out / "Finance.SemanticModel");
  expect_throw_msg<core::FileExistsError>([&] { ReportMerger::merge_to_thick(report, model, out); },
                                          "Model directory already exists: " + (out / "Finance.SemanticModel").string());
  fs::create_directories(out / "Sales.Report");
  expect_throw_msg<core::FileExistsError>([&] { ReportMerger::merge_to_thick(report, model, out); },
                                          "Report directory already exists: " + (out / "Sales.Report").string());
  EXPECT_TRUE(fs::is_empty(out / "Sales.Report"));
}

TEST_F(MergeToThick, OutputInsideASourceIsRefusedWithNothingWritten) {
  const auto before = snapshot(tmp / "src");
  for (const fs::path& out : {report / "project", model, model / "a" / "b"}) {
    const fs::path source = out == report / "project" ? report : model;
    expect_throw_msg<core::ValueError>(
        [&] { ReportMerger::merge_to_thick(report, model, out); },
        "Output directory must lie outside the source folder " + source.string() + ": " + out.string());
  }
  EXPECT_EQ(snapshot(tmp / "src"), before);
  EXPECT_FALSE(fs::exists(report / "project"));
}

TEST(MergeToThickCorpus, CorpusModelWithAHandMadeThinReport) {
  RAVOK_REQUIRE_SHARED("corpus/RuiRomano__fabric-cli-powerbi-cicd-sample");
  const fs::path src = *ravok_test::shared_dir() / "corpus/RuiRomano__fabric-cli-powerbi-cicd-sample/src";
  TempDir tmp;
  const fs::path report = tmp / "Thin.Report";
  write_report(report, {{"p1", "One"}}, by_connection(R"(Data Source="x";initial catalog="SalesSense")"));
  const MergeResult result =
      ReportMerger::merge_to_thick(report, src / "SM_SalesSense.SemanticModel", tmp / "out");
  ASSERT_TRUE(result.success);
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(tmp / "out")) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".gitignore", "SM_SalesSense.SemanticModel", "Thin.Report", "Thin.pbip"}));
  EXPECT_EQ(core::read_json_file(tmp / "out" / "Thin.Report" / "definition.pbir")["datasetReference"].dump(),
            R"({"byPath":{"path":"../SM_SalesSense.SemanticModel"}})");
  EXPECT_EQ(snapshot(tmp / "out" / "SM_SalesSense.SemanticModel"), snapshot(src / "SM_SalesSense.SemanticModel"));
  EXPECT_EQ(read_file(tmp / "out" / ".gitignore"),
            "# Power BI Project files\n*.pbi/localSettings.json\n*.pbi/cache.abf\n*.pbi/unappliedChanges.json\n"
            ".DS_Store\n");
}

// --- conflict detection -------------------------------------------------------

struct BindingCase {
  const char* label;
  std::optional<Json> a, b;  // nullopt: no definition.pbir
  std::vector<std::string> types;
  std::vector<std::string> sources;  // of the first conflict
};

TEST(DetectConflicts, BindingsAndModels) {
  const std::string sales = R"(Data Source="x";initial catalog="Sales";)";
  const std::vector<BindingCase> cases = {
      {"same model", by_connection(sales), by_connection(sales + "integrated security=ClaimsToken"), {}, {}},
      {"two models", by_connection(sales), by_connection(R"(initial catalog="Finance")"), {"model"},
       {"A: Sales", "B: Finance"}},
      {"path beside connection", by_path("../M.SemanticModel"), by_connection(sales), {"binding"},
       {"A: byPath", "B: byConnection"}},
      {"missing beside thin", std::nullopt, by_connection(sales), {"binding"}, {"A: missing", "B: byConnection"}},
      {"no references", Json{{"version", "4.0"}}, Json{{"datasetReference", Json::object()}}, {}, {}},
      {"both missing", std::nullopt, std::nullopt, {}, {}},
      {"two paths", by_path("../M.SemanticModel"), by_path("../N.SemanticModel"), {"model"},
       {"A: ../M.SemanticModel", "B: ../N.SemanticModel"}},
      {"path without path", Json{{"datasetReference", {{"byPath", Json::object()}}}}, by_path("../M"), {"model"},
       {"A: unknown", "B: ../M"}},
      {"other catalog forms", by_connection(R"(Initial Catalog="Sales")"), by_connection("initial catalog=Finance"),
       {}, {}},
      {"blanks around equals", by_connection(R"(initial catalog = "Sales")"),
       by_connection(R"(initial catalog="Sales")"), {"model"}, {"A: unknown", "B: Sales"}},
      {"empty name skipped", by_connection(R"(initial catalog="";initial catalog="Sales")"), by_connection(sales),
       {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    write_report(tmp / "A.Report", {{"a", "One"}});
    write_report(tmp / "B", {{"b", "Two"}});
    for (const auto& [dir, pbir] : {std::pair{tmp / "A.Report", c.a}, std::pair{tmp / "B", c.b}}) {
      if (pbir) put(dir / "definition.pbir", *pbir);
      else fs::remove(dir / "definition.pbir");
    }
    const auto conflicts = ReportMerger::detect_conflicts({tmp / "A.Report", tmp / "B"});
    EXPECT_EQ(conflict_types(conflicts), c.types);
    if (!conflicts.empty()) {
      EXPECT_EQ(conflicts[0].sources, c.sources);
      EXPECT_EQ(conflicts[0].description, conflicts[0].type == "binding" ? "Mixed binding types (byPath/byConnection)"
                                                                          : "Different model references");
    }
  }
}

TEST(DetectConflicts, ThemesPagesAndMeasuresInOrder) {
  TempDir tmp;
  const fs::path a = tmp / "A.Report", b = tmp / "B.Report", c = tmp / "C.Report";
  write_report(a, {{"a1", "Overview"}, {"a2", "Overview"}, {"a3", ""}});
  write_report(b, {{"b1", "Overview"}, {"b2", ""}});
  write_report(c, {{"c1", "Details"}});
  put(a / "definition" / "report.json", Json{{"themeCollection", {{"customTheme", {{"name", "Corp"}}}}}});
  put_measures(a, Json::array({measures_entity("Sales", {"Total"}), 5}));
  put_measures(b, Json::array({measures_entity("Finance", {"Total", ""}), Json{{"name", "X"}, {"measures", 3}}}));
  put(c / "definition" / "reportExtensions.json", Json{{"entities", Json::object()}});

  const auto conflicts = ReportMerger::detect_conflicts({a, b, c});
  ASSERT_EQ(conflict_types(conflicts),
            (std::vector<std::string>{"theme", "page_name", "page_name", "measure_name"}));
  EXPECT_EQ(conflicts[0].description, "Different themes");
  EXPECT_EQ(conflicts[0].sources, (std::vector<std::string>{"A: Corp", "B: (no theme)", "C: (no theme)"}));
  EXPECT_EQ(conflicts[1].description, "Duplicate page name: 'Overview'");
  EXPECT_EQ(conflicts[1].sources, (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(conflicts[2].sources, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(conflicts[3].description, "Duplicate measure: 'Total'");
  EXPECT_EQ(conflicts[3].sources, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(ReportMerger::detect_conflicts({}).empty());
}

TEST(DetectConflicts, StaticResourcesComparedByBytesWithTheFirstFile) {
  TempDir tmp;
  std::vector<fs::path> reports;
  for (const char* name : {"A.Report", "B.Report", "C.Report"}) {
    reports.push_back(tmp / name);
    write_report(tmp / name, {{std::string(name).substr(0, 1), ""}});
  }
  const std::string png = std::string("\x89PNG\0\x01", 6);
  write_file(reports[0] / "StaticResources" / "RegisteredResources" / "logo.png", png);
  write_file(reports[1] / "StaticResources" / "RegisteredResources" / "logo.png", png);
  write_file(reports[2] / "StaticResources" / "RegisteredResources" / "logo.png", png + "x");
  write_file(reports[1] / "StaticResources" / "b.json", "1");
  write_file(reports[2] / "StaticResources" / "b.json", "2");
  write_file(reports[2] / "StaticResources" / "a.json", "new");

  const auto conflicts = ReportMerger::detect_conflicts(reports);
  ASSERT_EQ(conflict_types(conflicts), (std::vector<std::string>{"resource", "resource"}));
  EXPECT_EQ(conflicts[0].description, "Static resource conflict: 'RegisteredResources/logo.png'");
  EXPECT_EQ(conflicts[0].sources, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(conflicts[1].description, "Static resource conflict: 'b.json'");
  EXPECT_EQ(conflicts[1].sources, (std::vector<std::string>{"B", "C"}));
}

// --- static resources ---------------------------------------------------------

Json package(const Json& name, const Json& type, const Json& items) {
  Json p = Json::object();
  if (!name.is_null()) p["name"] = name;
  if (!type.is_null()) p["type"] = type;
  p["items"] = items;
  return p;
}

TEST(GetOrCreateResourcePackage, IdentityByNameAndTypeAsJsonValues) {
  Json packages = Json::array({5, package("R", "RegisteredResources", Json::array({1})),
                               package("R", "RegisteredResources", Json::array({2})), package("S", nullptr, Json::array())});
  Json& found = ravok_object_model::io::_get_or_create_resource_package(packages, "R", "RegisteredResources");
  found["items"].push_back(9);
  EXPECT_EQ(packages[1]["items"].dump(), "[1,9]");
  ravok_object_model::io::_get_or_create_resource_package(packages, "S", nullptr)["x"] = 1;
  EXPECT_EQ(packages[3]["x"], 1);
  EXPECT_EQ(packages.size(), 4u);
  ravok_object_model::io::_get_or_create_resource_package(packages, "R", "SharedResources");
  ravok_object_model::io::_get_or_create_resource_package(packages, 1, nullptr);
  EXPECT_EQ(packages[4].dump(), R"({"name":"R","type":"SharedResources","items":[]})");
  EXPECT_EQ(packages[5].dump(), R"({"name":1,"type":null,"items":[]})");
}

class StaticResources : public ::testing::Test {
protected:
  void SetUp() override {
    write_report(target, {{"t", ""}});
    write_report(source, {{"s", ""}});
  }
  void report_packages(const fs::path& dir, const Json& packages) {
    put(dir / "definition" / "report.json", Json{{"themeCollection", Json::object()}, {"resourcePackages", packages}});
  }
  TempDir tmp;
  fs::path target = tmp / "T.Report", source = tmp / "S.Report";
};

TEST_F(StaticResources, CopiesMissingFilesAndKeepsTheTargets) {
  write_file(target / "StaticResources" / "a.png", "target");
  write_file(source / "StaticResources" / "a.png", "source");
  write_file(source / "StaticResources" / "deep" / "er" / "b.png", "b");
  fs::permissions(source / "StaticResources" / "deep" / "er" / "b.png", fs::perms::owner_read | fs::perms::owner_write);
  const auto time = fs::last_write_time(source / "StaticResources" / "deep" / "er" / "b.png") - std::chrono::hours(5);
  fs::last_write_time(source / "StaticResources" / "deep" / "er" / "b.png", time);
  const std::string target_report = read_file(target / "definition" / "report.json");

  ReportMerger::_merge_static_resources(target, source);

  EXPECT_EQ(read_file(target / "StaticResources" / "a.png"), "target");
  const fs::path copied = target / "StaticResources" / "deep" / "er" / "b.png";
  EXPECT_EQ(read_file(copied), "b");
  EXPECT_EQ(fs::status(copied).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::last_write_time(copied), time);
  EXPECT_EQ(read_file(target / "definition" / "report.json"), target_report);
}

TEST_F(StaticResources, PackageEntriesMerge) {
  const Json item_a{{"name", "a.png"}, {"path", "a.png"}, {"type", "Image"}};
  Json item_a_other = item_a;
  item_a_other["extra"] = true;
  const Json item_b{{"name", "b.png"}, {"path", "b.png"}, {"type", "Image"}, {"note", 1}};
  const Json item_no_type{{"name", "c.png"}, {"path", "c.png"}};
  report_packages(target, Json::array({package("Reg", "RegisteredResources", Json::array({item_a})),
                                       package("Reg", "RegisteredResources", Json::array())}));
  report_packages(source, Json::array({package("Reg", "RegisteredResources",
                                               Json::array({item_a_other, item_b, 7, item_no_type, item_b})),
                                       package("Shared", "SharedResources", Json::array({item_a, item_a})),
                                       package("Empty", "X", nullptr), "junk"}));
  ReportMerger::_merge_static_resources(target, source);
  const Json packages = core::read_json_file(target / "definition" / "report.json")["resourcePackages"];
  ASSERT_EQ(packages.size(), 4u);
  EXPECT_EQ(packages[0]["items"], Json::array({item_a, item_b, item_no_type}));
  EXPECT_EQ(packages[1]["items"], Json::array());
  const Json shared{{"name", "Shared"}, {"type", "SharedResources"}, {"items", Json::array({item_a})}};
  EXPECT_EQ(packages[2].dump(), shared.dump());
  EXPECT_EQ(packages[3].dump(), R"({"name":"Empty","type":"X","items":[]})");

  // Nothing new the second time: the file keeps its bytes.
  const std::string bytes = read_file(target / "definition" / "report.json");
  ReportMerger::_merge_static_resources(target, source);
  EXPECT_EQ(read_file(target / "definition" / "report.json"), bytes);
}

TEST_F(StaticResources, MissingReportJsonOrPackagesLeaveTheTargetAlone) {
  write_file(source / "StaticResources" / "x.png", "x");
  const std::string target_report = read_file(target / "definition" / "report.json");
  ReportMerger::_merge_static_resources(target, source);  // the source has no "resourcePackages"
  EXPECT_EQ(read_file(target / "definition" / "report.json"), target_report);

  report_packages(source, Json::array({package("Reg", "RegisteredResources", Json::array({Json{{"name", "x"}}}))}));
  fs::remove(target / "definition" / "report.json");
  fs::remove(target / "StaticResources" / "x.png");
  ReportMerger::_merge_static_resources(target, source);
  EXPECT_FALSE(fs::exists(target / "definition" / "report.json"));
  EXPECT_EQ(read_file(target / "StaticResources" / "x.png"), "x");
}

// --- multi-report merge -----------------------------------------------------------

class MergeReports : public ::testing::Test {
protected:
  TempDir tmp;
  fs::path base = tmp / "Base.Report", q2 = tmp / "Q2.Report", q3 = tmp / "Q3.Report", out = tmp / "Merged.Report";
};

TEST_F(MergeReports, PagesAreAppendedAndTakenIdsRenewed) {
  write_report(base, {{"p1", "Home"}});
  write_report(q2, {{"p1", "Overview"}, {"p2", "Two"}, {"ghost", "x"}});
  fs::remove_all(q2 / "definition" / "pages" / "ghost");
  write_report(q3, {{"p2", ""}, {"p3", "Three"}});
  put(q2 / "definition" / "pages" / "p1" / "page.json", Json{{"name", "p1"}, {"displayName", "Overview"}});
  put(q3 / "definition" / "pages" / "p2" / "page.json", Json{{"name", "p2"}});
  put(q3 / "definition" / "pages" / "pages.json", Json{{"sections", Json::array({"p2", "p3", "../../Base.Report"})}});
  const auto before = snapshot(tmp.path());

  const MergeResult result = ReportMerger::merge_reports({base, q2, q3}, out, true);

  ASSERT_TRUE(result.success);
  ASSERT_EQ(result.merged_pages.size(), 4u);
  const std::string renamed_q2 = result.merged_pages[0], renamed_q3 = result.merged_pages[2];
  EXPECT_TRUE(is_page_id(renamed_q2));
  EXPECT_TRUE(is_page_id(renamed_q3));
  EXPECT_EQ(result.merged_pages[1], "p2");
  EXPECT_EQ(result.merged_pages[3], "p3");
  const Json pages = core::read_json_file(out / "definition" / "pages" / "pages.json");
  EXPECT_EQ(pages["pageOrder"], Json::array({"p1", renamed_q2, "p2", renamed_q3, "p3"}));
  EXPECT_EQ(pages["activePageName"], "p1");
  const Json page = core::read_json_file(out / "definition" / "pages" / renamed_q2 / "page.json");
  const Json expected_page{{"name", renamed_q2}, {"displayName", "Q2-Overview"}};
  EXPECT_EQ(page.dump(), expected_page.dump());
  EXPECT_EQ(core::read_json_file(out / "definition" / "pages" / renamed_q3 / "page.json")["displayName"], "Q3-Page");
  EXPECT_EQ(read_file(out / "definition" / "pages" / "p3" / "page.json"),
            read_file(q3 / "definition" / "pages" / "p3" / "page.json"));
  EXPECT_EQ(snapshot(tmp.path()).size(), before.size() + snapshot(out).size());
  for (const auto& [path, bytes] : before) EXPECT_EQ(read_file(tmp / path), bytes) << path;
  EXPECT_FALSE(has_staging_leftover(tmp.path(), "Merged.Report"));
}

TEST_F(MergeReports, MeasuresFirstNameWinsAndNewTablesComeWhole) {
  write_report(base, {{"p1", "Home"}});
  write_report(q2, {{"q2", "Q"}});
  write_report(q3, {{"q3", "R"}});
  put_measures(base, Json::array({measures_entity("Sales", {"Total"})}));
  put_measures(q2, Json::array({measures_entity("Sales", {"Total", "Margin"}), measures_entity("Cost", {"Total", "Unit"})}));
  put(q3 / "definition" / "reportExtensions.json", Json{{"entities", "not a list"}});
  write_file(q3 / "StaticResources" / "q3.png", "q3");

  const MergeResult result = ReportMerger::merge_reports({base, q2, q3}, out, true);

  EXPECT_EQ(result.merged_measures, (std::vector<std::string>{"Margin", "Total", "Unit"}));
  const Json ext = core::read_json_file(out / "definition" / "reportExtensions.json");
  EXPECT_EQ(ext["name"], "extension");
  ASSERT_EQ(ext["entities"].size(), 2u);
  EXPECT_EQ(ext["entities"][0]["measures"].size(), 2u);
  EXPECT_EQ(ext["entities"][0]["measures"][1]["name"], "Margin");
  EXPECT_EQ(ext["entities"][1], measures_entity("Cost", {"Total", "Unit"}));
  EXPECT_EQ(read_file(out / "StaticResources" / "q3.png"), "q3");
  EXPECT_EQ(result.merged_pages, (std::vector<std::string>{"q2", "q3"}));
}

TEST_F(MergeReports, BaseWithoutExtensionsGetsOnlyEntities) {
  write_report(base, {{"p1", "Home"}});
  write_report(q2, {{"q2", "Q"}});
  put_measures(q2, Json::array({measures_entity("Sales", {"Total"})}));
  fs::remove(q2 / "definition" / "pages" / "pages.json");
  write_report(q3, {{"q3", "R"}});
  put(q3 / "definition" / "reportExtensions.json", Json{{"entities", Json::array({measures_entity("S", {"M"})})}});
  ReportMerger::merge_reports({base, q2, q3}, out);
  EXPECT_EQ(read_file(out / "definition" / "reportExtensions.json"),
            core::dumps_json(Json{{"entities", Json::array({measures_entity("S", {"M"})})}}));
  EXPECT_FALSE(fs::exists(out / "definition" / "pages" / "q2"));
}

TEST_F(MergeReports, ConflictsBlockUnlessForcedAndOutputMustBeNew) {
  write_report(base, {{"p1", "Home"}});
  write_report(q2, {{"p2", "Home"}});
  expect_throw_msg<core::ValueError>([&] { ReportMerger::merge_reports({base}, out); },
                                     "Need at least 2 reports to merge");
  const MergeResult blocked = ReportMerger::merge_reports({base, q2}, out);
  EXPECT_FALSE(blocked.success);
  EXPECT_EQ(blocked.output_path, out);
  EXPECT_EQ(conflict_types(blocked.conflicts), (std::vector<std::string>{"page_name"}));
  EXPECT_TRUE(blocked.merged_pages.empty());
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(has_staging_leftover(tmp.path(), "Merged.Report"));

  fs::create_directories(out);
  EXPECT_FALSE(ReportMerger::merge_reports({base, q2}, out).success);  // conflicts come before the output test
  expect_throw_msg<core::FileExistsError>([&] { ReportMerger::merge_reports({base, q2}, out, true); },
                                          "Output directory already exists: " + out.string());
  const fs::path inside = base / "Merged.Report";
  expect_throw_msg<core::ValueError>(
      [&] { ReportMerger::merge_reports({base, q2}, inside, true); },
      "Output directory must lie outside the source folder " + base.string() + ": " + inside.string());
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_FALSE(has_staging_leftover(base, "Merged.Report"));
}

TEST_F(MergeReports, FailureAfterTheFirstPageCopyLeavesNothing) {
  write_report(base, {{"p1", "Home"}});
  write_report(q2, {{"p2", "Two"}, {"p3", "Three"}});
  std::vector<fs::path> written;
  auto previous = core::_set_atomic_write_fault([&](const fs::path&, const fs::path& target) {
    written.push_back(target);
    if (fs::exists(target.parent_path() / "p2")) throw core::OSError("disk full");
  });
  expect_throw_msg<core::OSError>([&] { ReportMerger::merge_reports({base, q2}, out); }, "disk full");
  core::_set_atomic_write_fault(previous);
  EXPECT_FALSE(written.empty());
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(has_staging_leftover(tmp.path(), "Merged.Report"));

  // A malformed further report fails the same way, before anything is staged.
  write_file(q3 / "definition" / "pages" / "pages.json", "{");
  EXPECT_THROW(ReportMerger::merge_reports({base, q2, q3}, out), core::ValueError);
  EXPECT_FALSE(has_staging_leftover(tmp.path(), "Merged.Report"));
}

TEST_F(MergeReports, MergedReportGetsItsOwnIdentity) {
  write_report(base, {{"p1", "Home"}});
  write_report(q2, {{"p2", "Two"}});
  put(base / ".platform", Json{{"metadata", {{"type", "Report"}, {"displayName", "Base"}}},
                              {"config", {{"version", "2.0"}, {"logicalId", "11111111-1111-4111-8111-111111111111"}}}});
  ReportMerger::merge_reports({base, q2}, out);
  const Json platform = core::read_json_file(out / ".platform");
  EXPECT_EQ(platform["metadata"]["displayName"], "Merged");
  const std::string id = platform["config"]["logicalId"].get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_NE(id, "11111111-1111-4111-8111-111111111111");
}

// --- corpus -------------------------------------------------------------------------

class MergeCorpus : public ::testing::Test {
protected:
  void SetUp() override {
    RAVOK_REQUIRE_SHARED("corpus/RuiRomano__fabric-cli-powerbi-cicd-sample");
    src = *ravok_test::shared_dir() / "corpus/RuiRomano__fabric-cli-powerbi-cicd-sample/src";
  }
  fs::path src;
  TempDir tmp;
};

TEST_F(MergeCorpus, TwoCorpusReportsMergeIntoANewFolder) {
  const fs::path r1 = tmp / "RP_Report01.Report", r2 = tmp / "RP_Report02.Report";
  core::copy_tree(src / "RP_Report01.Report", r1);
  core::copy_tree(src / "RP_Report02.Report", r2);
  const auto before1 = snapshot(r1), before2 = snapshot(r2);
  const fs::path out = tmp / "out" / "Combined.Report";

  const MergeResult result = ReportMerger::merge_reports({r1, r2}, out);

  ASSERT_TRUE(result.success);
  EXPECT_TRUE(result.conflicts.empty());
  const Json order = core::read_json_file(out / "definition" / "pages" / "pages.json")["pageOrder"];
  Json expected = core::read_json_file(r1 / "definition" / "pages" / "pages.json")["pageOrder"];
  const Json second = core::read_json_file(r2 / "definition" / "pages" / "pages.json");
  for (const auto& id : second["pageOrder"]) expected.push_back(id);
  EXPECT_EQ(order, expected);
  const Json platform = core::read_json_file(out / ".platform");
  EXPECT_EQ(platform["metadata"]["displayName"], "Combined");
  EXPECT_EQ(platform["config"]["logicalId"].get<std::string>().size(), 36u);
  EXPECT_FALSE(has_staging_leftover(tmp / "out", "Combined.Report"));
  EXPECT_EQ(snapshot(r1), before1);
  EXPECT_EQ(snapshot(r2), before2);
}

TEST_F(MergeCorpus, ReportWithACopyOfItself) {
  const fs::path r1 = src / "RP_Report01.Report", copy = tmp / "Copy.Report";
  core::copy_tree(r1, copy);
  const auto conflicts = ReportMerger::detect_conflicts({r1, copy});
  const Json base_order = core::read_json_file(r1 / "definition" / "pages" / "pages.json")["pageOrder"];
  std::vector<std::string> names;
  for (const auto& id : base_order)
    names.push_back(core::read_json_file(r1 / "definition" / "pages" / id.get<std::string>() / "page.json")["displayName"]);
  ASSERT_EQ(conflicts.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(conflicts[i].type, "page_name");
    EXPECT_EQ(conflicts[i].description, "Duplicate page name: '" + names[i] + "'");
    EXPECT_EQ(conflicts[i].sources, (std::vector<std::string>{"RP_Report01", "Copy"}));
  }

  const fs::path out = tmp / "Out.Report";
  EXPECT_FALSE(ReportMerger::merge_reports({r1, copy}, out).success);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(has_staging_leftover(tmp.path(), "Out.Report"));

  const MergeResult forced = ReportMerger::merge_reports({r1, copy}, out, true);
  ASSERT_TRUE(forced.success);
  ASSERT_EQ(forced.merged_pages.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(is_page_id(forced.merged_pages[i]));
    const Json page = core::read_json_file(out / "definition" / "pages" / forced.merged_pages[i] / "page.json");
    EXPECT_EQ(page["name"], forced.merged_pages[i]);
    EXPECT_EQ(page["displayName"], "Copy-" + names[i]);
  }
}

}  // namespace
