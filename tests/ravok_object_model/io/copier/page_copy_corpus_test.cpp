// Page copies between real reports of the shared corpus, each copied into a
// temporary folder first.

#include <gtest/gtest.h>

#include <set>

#include "copier_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model::io::copier;
using namespace copier_fixture;
using ravok_test::read_file;
using ravok_test::TempDir;

const char* const kTemplate = "corpus/RuiRomano__workshops-pbinextstep2025/.labs/lab1/resources/templateReport";

std::string page_named(const fs::path& report, const std::string& display_name) {
  for (const auto& entry : fs::directory_iterator(report / "definition" / "pages")) {
    const fs::path page = entry.path() / "page.json";
    if (fs::is_regular_file(page) && read(page).value("displayName", "") == display_name)
      return entry.path().filename().string();
  }
  return {};
}

/// Every `name` of every visual.json below the report's pages.
std::multiset<std::string> visual_names(const fs::path& report) {
  std::multiset<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(report / "definition" / "pages"))
    if (entry.path().filename() == "visual.json") names.insert(read(entry.path())["name"].get<std::string>());
  return names;
}

void expect_sales_detail_copy(const fs::path& source, const fs::path& target) {
  const std::string page_id = page_named(source, "Sales Detail");
  ASSERT_FALSE(page_id.empty());
  const auto before = files(target);
  const Json report_before = read(target / "definition" / "report.json");
  const Json pages_before = read(target / "definition" / "pages" / "pages.json");

  const CopyResult result = ReportCopier::copy_page(source, page_id, target);
  ASSERT_EQ(result.new_id.size(), 16u);
  EXPECT_EQ(result.source_name, "Sales Detail");
  const fs::path copy = target / "definition" / "pages" / result.new_id;
  const Json page = read(copy / "page.json");
  EXPECT_EQ(page["name"], result.new_id);

  // Visual folders keep their names, every visual name is new and unique.
  std::set<std::string> source_folders, copied_folders;
  for (const auto& entry : fs::directory_iterator(source / "definition" / "pages" / page_id / "visuals"))
    source_folders.insert(entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(copy / "visuals")) {
    copied_folders.insert(entry.path().filename().string());
    const std::string name = read(entry.path() / "visual.json")["name"];
    EXPECT_EQ(visual_names(target).count(name), 1u) << name;
    EXPECT_NE(name, read(source / "definition" / "pages" / page_id / "visuals" / entry.path().filename() /
                         "visual.json")["name"]);
  }
  EXPECT_EQ(copied_folders, source_folders);

  // New filter, binding and parameter names; each bound filter is a page filter of the copy.
  const Json source_page = read(source / "definition" / "pages" / page_id / "page.json");
  std::set<std::string> filters;
  for (const Json& filter : page["filterConfig"]["filters"]) filters.insert(filter["name"].get<std::string>());
  for (const Json& filter : source_page["filterConfig"]["filters"]) EXPECT_FALSE(filters.count(filter["name"]));
  EXPECT_NE(page["pageBinding"]["name"], source_page["pageBinding"]["name"]);
  ASSERT_FALSE(page["pageBinding"]["parameters"].empty());
  for (std::size_t i = 0; i < page["pageBinding"]["parameters"].size(); ++i) {
    const Json& parameter = page["pageBinding"]["parameters"][i];
    EXPECT_NE(parameter["name"], source_page["pageBinding"]["parameters"][i]["name"]);
    EXPECT_TRUE(filters.count(parameter["boundFilter"].get<std::string>()));
  }

  Json pages_after = read(target / "definition" / "pages" / "pages.json");
  Json expected_pages = pages_before;
  expected_pages["pageOrder"].push_back(result.new_id);
  EXPECT_EQ(pages_after, expected_pages);
  EXPECT_EQ(read(target / "definition" / "report.json"), report_before);
  for (const auto& entry : fs::directory_iterator(target))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".page-copy-"));

  // Outside the new page, every file keeps its bytes but the two metadata files.
  const std::string prefix = "definition/pages/" + result.new_id + "/";
  auto after = files(target);
  std::erase_if(after, [&](const auto& file) { return file.first.starts_with(prefix); });
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].first, before[i].first);
    if (after[i].first != "definition/report.json" && after[i].first != "definition/pages/pages.json") {
      EXPECT_EQ(after[i].second, before[i].second) << after[i].first;
    }
  }
}

TEST(CopyPageCorpus, SalesDetailIntoAnotherReportAndIntoItself) {
  RAVOK_REQUIRE_SHARED("corpus");
  TempDir tmp;
  const fs::path report01 = copy_of(kReport01, tmp / "RP_Report01.Report");
  const fs::path report02 = copy_of(kReport02, tmp / "RP_Report02.Report");
  expect_sales_detail_copy(report01, report02);
  expect_sales_detail_copy(report01, report01);
}

TEST(CopyPageCorpus, ResourcesAndCustomVisualsFollowThePage) {
  RAVOK_REQUIRE_SHARED("corpus");
  TempDir tmp;
  const fs::path sales = copy_of(kSales, tmp / "Sales.Report");
  const fs::path lab = copy_of(kTemplate, tmp / "Template.Report");
  const std::string page_id = page_named(sales, "Sales Detail");
  const std::string image = "_7abfc6c7-1a23-4b5f-bd8b-8dc472366284171093267.jpg";

  ReportCopier::copy_page(sales, page_id, lab);
  EXPECT_EQ(read_file(lab / "StaticResources" / "RegisteredResources" / image),
            read_file(sales / "StaticResources" / "RegisteredResources" / image));
  const Json report = read(lab / "definition" / "report.json");
  const Json& registered = report["resourcePackages"][1];
  EXPECT_EQ(registered["name"], "RegisteredResources");
  ASSERT_EQ(registered["items"].size(), 2u);
  EXPECT_EQ(registered["items"][0]["name"], "theme.json");
  EXPECT_EQ(registered["items"][1]["name"], image);
  EXPECT_EQ(report["publicCustomVisuals"], Json::array({"FilterByList507A2DBEC31244C8AAABDE9BA541F723"}));

  const auto resources_before = files(lab / "StaticResources");
  ReportCopier::copy_page(sales, page_id, lab);
  EXPECT_EQ(files(lab / "StaticResources"), resources_before);
  EXPECT_EQ(read(lab / "definition" / "report.json"), report);
}

}  // namespace
