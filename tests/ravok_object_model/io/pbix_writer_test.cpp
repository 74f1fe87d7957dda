#include "ravok_object_model/io/pbix_writer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <set>

#include "ravok_object_model/core/exceptions.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::io::PbixWriter;
using ravok_test::read_file;
using ravok_test::read_zip;
using ravok_test::TempDir;
using ravok_test::write_file;
using ravok_test::ZipEntryInfo;
namespace fs = std::filesystem;
namespace core = ravok_object_model::core;

std::vector<std::string> names_of(const std::vector<ZipEntryInfo>& entries) {
  std::vector<std::string> names;
  for (const ZipEntryInfo& entry : entries) names.push_back(entry.name);
  return names;
}

bool temporary_left(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".tmp.") != std::string::npos) return true;
  return false;
}

void expect_same_entry(const ZipEntryInfo& before, const ZipEntryInfo& after) {
  EXPECT_EQ(after.name, before.name);
  EXPECT_EQ(after.method, before.method) << before.name;
  EXPECT_EQ(after.mtime, before.mtime) << before.name;
  EXPECT_EQ(after.crc, before.crc) << before.name;
  EXPECT_EQ(after.raw, before.raw) << before.name;
  EXPECT_EQ(after.data, before.data) << before.name;
  EXPECT_EQ(after.opsys, before.opsys) << before.name;
  EXPECT_EQ(after.attributes, before.attributes) << before.name;
}

class PbixWriterTest : public ::testing::Test {
protected:
  fs::path report() const { return tmp_ / "extract" / "Report"; }
  fs::path pbix() const { return tmp_ / "Sales.pbix"; }

  void make_package() {
    ravok_test::write_report(report(), ravok_test::sample_report_spec());
    ravok_test::write_zip(pbix(), ravok_test::desktop_package_entries(report()));
  }

  TempDir tmp_;
};

TEST_F(PbixWriterTest, EditWrittenBackKeepsEveryOtherEntryExactly) {
  make_package();
  const std::vector<ZipEntryInfo> before = read_zip(pbix());

  write_file(report() / "definition" / "report.json", R"({"edited": true})");
  fs::remove_all(report() / "definition" / "bookmarks");
  write_file(report() / "definition" / "pages" / "new page" / "page.json", R"({"name": "new page"})");
  write_file(report() / "source_pbix.json", "{}");
  write_file(report() / ".ravok_clean.json", "{}");
  write_file(report() / ".pbi" / "localSettings.json", "{}");
  write_file(report() / "definition" / ".pbip", "x");
  write_file(report() / "StaticResources" / "source_pbix.json", "packaged below the top");

  EXPECT_EQ(PbixWriter::replace_report_definition(pbix(), report()), pbix());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());

  // The old entries, less the removed bookmarks, in their old order; only
  // the edited one differs.
  std::vector<ZipEntryInfo> kept;
  for (const ZipEntryInfo& entry : before)
    if (!entry.name.starts_with("Report/definition/bookmarks/")) kept.push_back(entry);
  ASSERT_EQ(after.size(), kept.size() + 2);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].name != "Report/definition/report.json") {
      expect_same_entry(kept[i], after[i]);
      continue;
    }
    EXPECT_EQ(after[i].name, kept[i].name);
    EXPECT_EQ(after[i].data, R"({"edited": true})");
    EXPECT_EQ(after[i].method, kept[i].method);
  }
  std::vector<std::string> appended = {after[kept.size()].name, after[kept.size() + 1].name};
  std::sort(appended.begin(), appended.end());
  EXPECT_EQ(appended, (std::vector<std::string>{"Report/StaticResources/source_pbix.json",
                                                "Report/definition/pages/new page/page.json"}));
  EXPECT_EQ(after.back().method, ZIP_CM_DEFLATE);
  EXPECT_FALSE(temporary_left(tmp_.path()));
}

TEST_F(PbixWriterTest, EditedStoredEntryStaysStored) {
  write_file(report() / "definition" / "report.json", "{}");
  ravok_test::write_zip(pbix(), {{"Report/definition/report.json", "{\"old\": 1}", true}});
  write_file(report() / "definition" / "report.json", "{\"new\": 1}");
  PbixWriter::replace_report_definition(pbix(), report());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].method, ZIP_CM_STORE);
  EXPECT_EQ(after[0].data, "{\"new\": 1}");
}

TEST_F(PbixWriterTest, UnchangedFolderLeavesThePackageAsItWas) {
  make_package();
  const std::vector<ZipEntryInfo> before = read_zip(pbix());
  PbixWriter::replace_report_definition(pbix(), report());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) expect_same_entry(before[i], after[i]);
}

TEST_F(PbixWriterTest, ReportEntriesAreThoseUnderThePrefix) {
  write_file(report() / "definition" / "report.json", "{}");
  ravok_test::write_raw_zip(pbix(), {{"Version", "1"},
                                     {"/Report/StaticResources/logo.png", "png"},
                                     {"Report", "x"},
                                     {"Reports/keep.json", "kept"},
                                     {"Report/definition/report.json", "old"}});
  PbixWriter::replace_report_definition(pbix(), report(), {.report_prefix = "/Report/"});
  EXPECT_EQ(names_of(read_zip(pbix())),
            (std::vector<std::string>{"Version", "Reports/keep.json", "Report/definition/report.json"}));
}

TEST_F(PbixWriterTest, OnlyTheLastEntryOfANameIsKeptInItsOwnPlace) {
  write_file(report() / "definition" / "report.json", "{}");
  ravok_test::write_raw_zip(pbix(), {{"Settings", "first"}, {"Version", "1"}, {"/Settings", "second"}});
  PbixWriter::replace_report_definition(pbix(), report());
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  EXPECT_EQ(names_of(after), (std::vector<std::string>{"Version", "/Settings", "Report/definition/report.json"}));
  EXPECT_EQ(after[1].data, "second");
}

TEST_F(PbixWriterTest, EmptyPrefixReplacesTheTopLevelReportAndKeepsTheOtherParts) {
  // An extraction of a top-level report holds every package part beside it.
  const fs::path folder = tmp_ / "top";
  write_file(folder / "Version", "1");
  write_file(folder / "DataModel", "changed here but not ours to write");
  write_file(folder / "definition" / "report.json", "{\"new\": 1}");
  write_file(folder / "StaticResources" / "a.png", "a");
  write_file(folder / "source_pbix.json", "{}");
  ravok_test::write_zip(pbix(), {{"Version", "1", true},
                                 {"definition/report.json", "{}"},
                                 {"DataModel", "model", true},
                                 {"StaticResources/old.png", "old"}});
  const std::vector<ZipEntryInfo> before = read_zip(pbix());

  PbixWriter::replace_report_definition(pbix(), folder, {.report_prefix = "/"});
  const std::vector<ZipEntryInfo> after = read_zip(pbix());
  EXPECT_EQ(names_of(after),
            (std::vector<std::string>{"Version", "definition/report.json", "DataModel", "StaticResources/a.png"}));
  expect_same_entry(before[0], after[0]);
  EXPECT_EQ(after[1].data, "{\"new\": 1}");
  expect_same_entry(before[2], after[2]);
}

TEST_F(PbixWriterTest, MissingInputsAreNamed) {
  try {
    PbixWriter::replace_report_definition(tmp_ / "missing.pbix", report());
    FAIL() << "no error";
  } catch (const core::FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "PBIX file not found: " + (tmp_ / "missing.pbix").string());
  }
  write_file(pbix(), "x");
  try {
    PbixWriter::replace_report_definition(pbix(), tmp_ / "a" / ".." / "gone");
    FAIL() << "no error";
  } catch (const core::FileNotFoundError& e) {
    EXPECT_EQ(e.message(), "Report directory not found: " + (tmp_ / "gone").string());
  }
}

TEST_F(PbixWriterTest, FailuresLeaveThePackageUnchanged) {
  make_package();
  const std::string original = read_file(pbix());

  write_file(tmp_ / "secret.txt", "outside");
  fs::create_symlink(tmp_ / "secret.txt", report() / "definition" / "leak.json");
  try {
    PbixWriter::replace_report_definition(pbix(), report());
    FAIL() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(e.message(), "report_file must stay inside " + report().string() + ": " +
                               (report() / "definition" / "leak.json").string());
  }
  EXPECT_EQ(read_file(pbix()), original);
  fs::remove(report() / "definition" / "leak.json");

  write_file(pbix(), "not a zip");
  EXPECT_THROW(PbixWriter::replace_report_definition(pbix(), report()), core::ValueError);
  EXPECT_EQ(read_file(pbix()), "not a zip");
  EXPECT_FALSE(temporary_left(tmp_.path()));
}

TEST_F(PbixWriterTest, PackageKeepsItsPermissionBits) {
  make_package();
  fs::permissions(pbix(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  write_file(report() / "definition" / "report.json", "{}");
  PbixWriter::replace_report_definition(pbix(), report());
  EXPECT_EQ(fs::status(pbix()).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
