#include "ravok/core/reports.hpp"

#include <gtest/gtest.h>

#include "cli_settings_fixture.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "support/report_fixtures.hpp"

namespace ravok::core {
namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using ravok_test::message_of;

class ReportsTest : public ravok_test::CliSettingsTest {
protected:
  ReportsTest() { rom::_reset_pbix_writebacks(); }
  ~ReportsTest() override { rom::_reset_pbix_writebacks(); }

  /// A.Report (PBIR), b.pbix (a PBIR package) and the legacy C.Report.
  void make_mixed_folder() {
    ravok_test::write_report(work() / "A.Report", ravok_test::ReportSpec{});
    ravok_test::write_report(tmp_ / "src" / "b.Report", ravok_test::ReportSpec{});
    ravok_test::write_zip(work() / "b.pbix", ravok_test::desktop_package_entries(tmp_ / "src" / "b.Report"));
    ravok_test::write_legacy_report(work() / "C.Report");
  }
};

TEST_F(ReportsTest, FindAllReportsLeavesLegacyOut) {
  make_mixed_folder();
  std::vector<Json> entries = find_all_reports(work());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["name"], "A");
  EXPECT_EQ(entries[0]["format"], "pbir");
  EXPECT_EQ(entries[0]["path"], (work() / "A.Report").string());
  EXPECT_EQ(entries[1]["name"], "b");
  EXPECT_EQ(entries[1]["format"], "pbix");
  std::vector<std::string> keys;
  for (const auto& item : entries[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "format"}));
  EXPECT_EQ(format_report_format(entries[0]["format"].get<std::string>()), "");
  EXPECT_EQ(format_report_format(entries[1]["format"].get<std::string>()), " [red dim](pbix)[/red dim]");
}

TEST_F(ReportsTest, RecursionCanBeSwitchedOff) {
  ravok_test::write_report(work() / "team" / "Deep.Report", ravok_test::ReportSpec{});
  EXPECT_EQ(find_all_reports(work()).size(), 1u);
  EXPECT_TRUE(find_all_reports(work(), false).empty());
}

TEST_F(ReportsTest, FormatTags) {
  EXPECT_EQ(format_report_format("pbir"), "");
  EXPECT_EQ(format_report_format("pbir", true), " [red dim](pbir)[/red dim]");
  EXPECT_EQ(format_report_format("PBIR"), " [red dim](PBIR)[/red dim]");
  EXPECT_EQ(format_report_format("pbip"), " [red dim](pbip)[/red dim]");
}

TEST_F(ReportsTest, DetectReportFormat) {
  ravok_test::write_report(work() / "A.Report", ravok_test::ReportSpec{});
  EXPECT_EQ(detect_report_format(work() / "A.Report"), "pbir");
  EXPECT_EQ(detect_report_format(work() / "x.PBIX"), "pbix");
  EXPECT_EQ(detect_report_format(work() / "x.pbip"), "pbip");
}

TEST_F(ReportsTest, ResolvingEntries) {
  make_mixed_folder();
  rom::ReportFilesystem filesystem(work());
  Json folder = Json::parse(R"({"name": "A", "format": "pbip"})");
  folder["path"] = (work() / "A.Report").string();
  EXPECT_EQ(resolve_report_from_item(folder, filesystem), work() / "A.Report");

  Json package = find_all_reports(work())[1];
  fs::path extracted = resolve_report_from_item(package, filesystem);
  EXPECT_TRUE(fs::exists(extracted / "definition"));
  EXPECT_TRUE(rom::pbix_writebacks().empty());
  resolve_report_from_item(package, filesystem, rom::PbixAccessMode::WRITE);
  EXPECT_EQ(rom::pbix_writebacks().size(), 1u);
}

TEST_F(ReportsTest, ResolvingEntriesWithMissingKeys) {
  rom::ReportFilesystem filesystem(work());
  EXPECT_EQ(message_of<rom::KeyError>([&] { resolve_report_from_item(Json::parse(R"({"path": "x"})"), filesystem); }),
            "'format'");
  EXPECT_EQ(message_of<rom::KeyError>([&] { resolve_report_from_item(Json::parse(R"({"format": "pbir"})"), filesystem); }),
            "'path'");
}

TEST_F(ReportsTest, Locations) {
  auto entry = [](const fs::path& p) {
    Json e = Json::object();
    e["path"] = p.string();
    return e;
  };
  EXPECT_EQ(get_report_location(entry(work() / "A.Report"), work()), ".");
  EXPECT_EQ(get_report_location(entry(work() / "team" / "x" / "A.Report"), work()), "team/x");
  EXPECT_EQ(get_report_location(entry(tmp_ / "elsewhere" / "A.Report"), work()), ".");
  EXPECT_EQ(get_report_location(Json::object(), work()), ".");
}

}  // namespace
}  // namespace ravok::core
