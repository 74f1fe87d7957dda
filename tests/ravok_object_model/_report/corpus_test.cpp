#include <gtest/gtest.h>

#include <array>
#include <map>

#include "ravok_object_model/core/base/config.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/page.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::read_file;

std::vector<fs::path> corpus_reports() {
  return ravok_test::corpus_pbir_reports(*ravok_test::shared_dir() / "corpus");
}

// Each corpus report copied into its own folder under `root`.
std::vector<fs::path> copy_corpus(const fs::path& root) {
  std::vector<fs::path> copies;
  const auto reports = corpus_reports();
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const fs::path copy = root / std::to_string(i) / reports[i].filename();
    fs::create_directories(copy);
    fs::copy(reports[i], copy, fs::copy_options::recursive);
    copies.push_back(copy);
  }
  return copies;
}

TEST_F(ReportTest, EveryCorpusReportLoadsAndSavesEveryFileUnchanged) {
  RAVOK_REQUIRE_SHARED("corpus");
  const auto copies = copy_corpus(tmp_ / "corpus");
  ASSERT_FALSE(copies.empty());
  for (const fs::path& copy : copies) {
    SCOPED_TRACE(copy.string());
    core::get_settings()->set_base_dir_override(copy.parent_path());
    auto by_folder = Report::load(copy.string());
    if (copy.extension() == ".Report") {  // an object path names a ".Report" folder
      auto by_path = Report::load(copy.filename().string());
      EXPECT_EQ(by_path->report_dir(), by_folder->report_dir());
    }
    auto bounded = Report::load(copy.string(), {.filesystem_boundary = copy.parent_path().string()});
    EXPECT_EQ(bounded->pages().size(), by_folder->pages().size());

    // The bytes a save must give: the house form of what was read.
    std::map<fs::path, std::string> expected;
    for (const auto& entry : fs::recursive_directory_iterator(copy)) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = read_file(entry.path());
      expected[entry.path()] = bytes;
    }
    auto report = by_folder;
    report->mark_dirty("corpus");
    const auto rewritten = [&](const fs::path& file) {
      expected[file] = core::dumps_json(core::read_json_file(file));
    };
    rewritten(copy / "definition" / "report.json");
    if (report->_platform()) rewritten(copy / ".platform");
    for (const auto& page : report->pages()) {
      page->mark_dirty();
      rewritten(*page->path() / "page.json");
      for (const auto& visual : page->visuals()) {
        visual->mark_dirty();
        rewritten(*visual->_visual_path());
      }
    }
    report->save({.validation_mode = ValidationMode::DISABLED});
    for (const auto& [file, bytes] : expected) EXPECT_EQ(read_file(file), bytes) << file;
  }
}

TEST_F(ReportTest, CorpusSummariesArePinned) {
  RAVOK_REQUIRE_SHARED("corpus");
  // (pages, visuals, bookmarks, report, page and visual filters) by report folder name.
  const std::multimap<std::string, std::array<std::int64_t, 6>> pinned = {
      {"Sales.Report", {6, 0, 0, 0, 0, 0}},        {"RP_Report01.Report", {2, 15, 2, 0, 6, 2}},
      {"RP_Report02.Report", {1, 3, 2, 0, 0, 0}},  {"templateReport", {1, 8, 0, 0, 0, 0}},
      {"Sales.Report", {5, 44, 2, 0, 9, 15}},      {"Dashboard.Report", {1, 3, 0, 0, 0, 4}},
  };
  const auto reports = corpus_reports();
  ASSERT_EQ(reports.size(), pinned.size());
  for (const fs::path& report : reports) {
    SCOPED_TRACE(report.string());
    const ReportSummary summary = ReportSummary::from_path(report);
    const std::array<std::int64_t, 6> counts = {summary.page_count,          summary.visual_count,
                                                 summary.bookmark_count,      summary.report_filter_count,
                                                 summary.page_filter_count,   summary.visual_filter_count};
    const auto [first, last] = pinned.equal_range(report.filename().string());
    EXPECT_TRUE(std::any_of(first, last, [&](const auto& entry) { return entry.second == counts; }));
    EXPECT_EQ(summary.filter_count,
              summary.report_filter_count + summary.page_filter_count + summary.visual_filter_count);
    auto loaded = Report::load_from_dir(report);
    EXPECT_EQ(loaded->summary(), summary);
    EXPECT_EQ(loaded->page_count(), static_cast<std::size_t>(summary.page_count));
    EXPECT_EQ(loaded->bookmark_count(), static_cast<std::size_t>(summary.bookmark_count));
  }
}

TEST_F(ReportTest, CloneOfACorpusReportKeepsReportJsonByteForByte) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path source = *ravok_test::shared_dir() / "corpus" / "RuiRomano__fabric-cli-powerbi-cicd-sample" /
                          "src" / "RP_Report02.Report";
  if (!fs::exists(source)) GTEST_SKIP() << "RP_Report02 is not in the corpus";
  const fs::path copy = tmp_ / "src" / "RP_Report02.Report";
  fs::create_directories(copy);
  fs::copy(source, copy, fs::copy_options::recursive);
  auto report = Report::load_from_dir(copy);
  const std::string old_id = (*report->_platform())["config"]["logicalId"].get<std::string>();
  auto clone = report->clone("RP_Copy");
  EXPECT_EQ(clone->display_name(), "RP_Copy");
  EXPECT_NE((*clone->_platform())["config"]["logicalId"].get<std::string>(), old_id);
  EXPECT_EQ(read_file(tmp_ / "src" / "RP_Copy.Report" / "definition" / "report.json"),
            read_file(source / "definition" / "report.json"));
  EXPECT_EQ(clone->pages().size(), report->pages().size());
}

}  // namespace
}  // namespace ravok_object_model
