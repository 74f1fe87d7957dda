#include "ravok_object_model/core/files/discovery.hpp"

#include <gtest/gtest.h>

#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::core;
using ravok_object_model::Json;
using ravok_test::ScopedCwd;
using ravok_test::TempDir;
using ravok_test::write_file;
namespace fs = std::filesystem;

std::string pbip_naming(const std::string& folder) {
  return R"({"version": "1.0", "artifacts": [{"report": {"path": ")" + folder + R"("}}]})";
}

std::vector<std::string> names(const std::vector<DiscoveredReport>& reports) {
  std::vector<std::string> out;
  for (const DiscoveredReport& report : reports) out.push_back(report.name);
  return out;
}

class DiscoveryTest : public ::testing::Test {
protected:
  fs::path base() const { return tmp_ / "base"; }
  fs::path folder(const fs::path& path) {
    ravok_test::ReportSpec spec = ravok_test::sample_report_spec();
    ravok_test::write_report(path, spec);
    return path;
  }
  fs::path package(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ravok_test::write_zip(path, {{"Report/definition/report.json", "{}"}});
    return path;
  }
  fs::path legacy_package(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ravok_test::write_raw_zip(path, {{"Report/Layout", std::string("{\0}\0", 4)}});
    return path;
  }
  TempDir tmp_;
};

TEST_F(DiscoveryTest, DetectFormat) {
  EXPECT_EQ(detect_format(tmp_ / "missing.PBIX"), ReportFormat::PBIX);
  EXPECT_EQ(detect_format(tmp_ / "missing.pbip"), ReportFormat::PBIP);
  EXPECT_EQ(detect_format(tmp_ / "missing.Report"), ReportFormat::PBIR);

  const fs::path sales = folder(base() / "Sales.Report");
  EXPECT_EQ(detect_format(sales), ReportFormat::PBIR);
  for (const char* broken : {"", "\xff\xfe", "{bad", "[1]", R"({"artifacts": "x"})", R"({"artifacts": [1]})"}) {
    write_file(base() / "a.pbip", broken);
    EXPECT_EQ(detect_format(sales), ReportFormat::PBIR) << broken;
  }
  write_file(base() / "b.pbip", pbip_naming("Sales.Report"));
  EXPECT_EQ(detect_format(sales), ReportFormat::PBIP) << "a broken .pbip beside does not stop detection";
  EXPECT_EQ(detect_format(sales, base()), ReportFormat::PBIP);
  EXPECT_EQ(detect_format(sales, tmp_ / "elsewhere"), ReportFormat::PBIR) << "the parent lies outside the boundary";

  for (const char* other : {"./Sales.Report", "sales.report", "Other.Report"}) {
    write_file(base() / "b.pbip", pbip_naming(other));
    EXPECT_EQ(detect_format(sales), ReportFormat::PBIR) << other;
  }
  {
    ScopedCwd cwd(base());
    write_file(base() / "b.pbip", pbip_naming("Sales.Report"));
    EXPECT_EQ(detect_format("Sales.Report"), ReportFormat::PBIP) << "a bare folder name looks beside itself";
  }
}

TEST_F(DiscoveryTest, FoldersPackagesAndProjects) {
  folder(base() / "Sales.Report");
  package(base() / "Sales.pbix");
  package(base() / "Budget.2024.pbix");
  folder(base() / "Finance" / "Q1" / "Project.Report");
  write_file(base() / "Finance" / "Q1" / "Project.pbip", pbip_naming("Project.Report"));
  write_file(base() / "Orphan.pbip", pbip_naming("Orphan.Report"));
  folder(base() / "Sales.Report" / "Inner.Report");
  package(base() / "Project2.Report" / "Hidden.pbix");
  folder(base() / ".hidden" / "Dotted.Report");

  const std::vector<DiscoveredReport> reports = find_reports(base());
  ASSERT_EQ(names(reports), (std::vector<std::string>{"Budget.2024", "Dotted", "Project", "Project2", "Sales"}));
  EXPECT_EQ(reports[0], (DiscoveredReport{"Budget.2024", base() / "Budget.2024.pbix", ReportFormat::PBIX, "."}));
  EXPECT_EQ(reports[1].location, ".hidden");
  EXPECT_EQ(reports[2], (DiscoveredReport{"Project", base() / "Finance" / "Q1" / "Project.Report", ReportFormat::PBIP,
                                          "Finance/Q1"}));
  EXPECT_EQ(reports[4].path, base() / "Sales.Report") << "the folder stands for the package beside it";
  EXPECT_EQ(reports[4].format, ReportFormat::PBIR);

  EXPECT_EQ(reports[2].to_dict(),
            (Json{{"name", "Project"}, {"path", (base() / "Finance" / "Q1" / "Project.Report").string()},
                  {"format", "pbip"}, {"location", "Finance/Q1"}}));

  EXPECT_EQ(names(find_reports(base(), {.recursive = false})),
            (std::vector<std::string>{"Budget.2024", "Project2", "Sales"}));
}

TEST_F(DiscoveryTest, NamesAndOrder) {
  folder(base() / "beta.Report");
  folder(base() / "Alpha.Report");
  folder(base() / "Budget.Reports.Report");
  folder(base() / "x" / "Same.Report");
  folder(base() / "y" / "Same.Report");
  package(base() / "Same.pbix");
  const std::vector<DiscoveredReport> reports = find_reports(base());
  EXPECT_EQ(names(reports), (std::vector<std::string>{"Alpha", "beta", "Budgets", "Same", "Same", "Same"}));
  EXPECT_EQ(reports[5].format, ReportFormat::PBIX) << "folders before packages among equal names";
}

TEST_F(DiscoveryTest, LegacyReportsAreKeptApart) {
  folder(base() / "Current.Report");
  ravok_test::write_legacy_report(base() / "Old.Report");
  write_file(base() / "Old.pbip", pbip_naming("Old.Report"));
  legacy_package(base() / "sub" / "OldPkg.pbix");
  ravok_test::write_legacy_report(base() / "Current.Report" / "Nested.Report");
  legacy_package(base() / "Old.pbix");

  EXPECT_EQ(names(find_reports(base())), (std::vector<std::string>{"Current"}));
  const std::vector<DiscoveredReport> all = find_reports(base(), {.include_legacy = true});
  EXPECT_EQ(names(all), (std::vector<std::string>{"Current", "Old", "OldPkg"}));
  EXPECT_EQ(all[1].format, ReportFormat::PBIP);

  const std::vector<DiscoveredReport> legacy = find_legacy_reports(base());
  ASSERT_EQ(names(legacy), (std::vector<std::string>{"Old", "OldPkg"}));
  EXPECT_EQ(legacy[0].format, ReportFormat::PBIR) << "no .pbip probe for legacy folders";
  EXPECT_EQ(legacy[1], (DiscoveredReport{"OldPkg", base() / "sub" / "OldPkg.pbix", ReportFormat::PBIX, "sub"}));
  EXPECT_EQ(names(find_legacy_reports(base(), false)), (std::vector<std::string>{"Old"}));
}

TEST_F(DiscoveryTest, LinksInsideAndOutsideTheTree) {
  folder(base() / "Real.Report");
  fs::create_directory_symlink(base() / "Real.Report", base() / "Alias.Report");
  folder(tmp_ / "outside" / "Far.Report");
  fs::create_directory_symlink(tmp_ / "outside" / "Far.Report", base() / "Far.Report");
  fs::create_directory_symlink(tmp_ / "outside", base() / "linkdir");

  const std::vector<DiscoveredReport> reports = find_reports(base());
  ASSERT_EQ(reports.size(), 1u) << "one record for one real folder; links out of the tree ignored";
  EXPECT_TRUE(reports[0].path == base() / "Real.Report" || reports[0].path == base() / "Alias.Report");
  EXPECT_TRUE(find_legacy_reports(base()).empty());
}

TEST_F(DiscoveryTest, EdgesOfTheBaseFolder) {
  EXPECT_TRUE(find_reports(tmp_ / "missing").empty());
  write_file(tmp_ / "file", "x");
  EXPECT_TRUE(find_reports(tmp_ / "file").empty());
  EXPECT_TRUE(find_legacy_reports(tmp_ / "missing").empty());

  const fs::path outer = folder(base() / "Outer.Report");
  folder(outer / "Inner.Report");
  EXPECT_EQ(names(find_reports(outer)), (std::vector<std::string>{"Inner"})) << "the base itself is not reported";

  ScopedCwd cwd(base());
  const std::vector<DiscoveredReport> relative = find_reports(".");
  ASSERT_EQ(relative.size(), 1u);
  EXPECT_EQ(relative[0].path, "Outer.Report");
  EXPECT_EQ(relative[0].location, ".");
}

TEST_F(DiscoveryTest, LocationsAndNesting) {
  const DiscoveredReport deep{"S", "/b/Finance/Q1/S.Report", ReportFormat::PBIR};
  EXPECT_EQ(get_report_location(deep, "/b"), "Finance/Q1");
  EXPECT_EQ(get_report_location(deep, "/b/"), "Finance/Q1");
  EXPECT_EQ(get_report_location(deep, "/other"), ".");
  EXPECT_EQ(get_report_location({"S", "/b/S.Report", ReportFormat::PBIR}, "/b"), ".");

  EXPECT_TRUE(is_nested_report("/b/A.Report/x/B.Report", "/b"));
  EXPECT_FALSE(is_nested_report("/b/x/B.Report", "/b"));
  EXPECT_FALSE(is_nested_report("/b/B.Report", "/b/A.Report/.."));
  EXPECT_FALSE(is_nested_report("A.Report", "."));
  EXPECT_TRUE(is_nested_report("A.Report/B.Report", "."));

  EXPECT_TRUE(_is_relative_to("/a/b", "/a"));
  EXPECT_TRUE(_is_relative_to("/a", "/a"));
  EXPECT_FALSE(_is_relative_to("/ab", "/a"));
  EXPECT_EQ(report_format_value(ReportFormat::PBIP), "pbip");
}

}  // namespace
