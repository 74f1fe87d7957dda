#include <gtest/gtest.h>

#include <map>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/page.hpp"
#include "report_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::read_file;

fs::path copy_report(const fs::path& source, const fs::path& root) {
  const fs::path copy = root / source.filename();
  fs::create_directories(copy);
  fs::copy(source, copy, fs::copy_options::recursive);
  return copy;
}

std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  }
  return files;
}

/// Every document a sweep may touch, flattened to pointer -> leaf, keyed by
/// the owner.
std::map<std::string, Json> flattened_documents(Report& report) {
  std::map<std::string, Json> documents;
  documents["report"] = report._json().flatten();
  for (const auto& page : report.pages()) {
    documents["page " + page->name()] = page->_json().flatten();
    for (const auto& visual : page->visuals()) {
      documents["visual " + page->name() + "/" + visual->name()] = visual->_data().flatten();
    }
  }
  if (auto theme = report.theme(); theme && theme->_json() != nullptr) documents["theme"] = theme->_json()->flatten();
  return documents;
}

class ReportFormattingCorpusTest : public ReportTest {};

TEST_F(ReportFormattingCorpusTest, ThemeColourReplacementOnReport02TouchesOnlyTheThemeFile) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path source =
      *ravok_test::shared_dir() / "corpus" / "RuiRomano__fabric-cli-powerbi-cicd-sample" / "src" / "RP_Report02.Report";
  ASSERT_TRUE(fs::exists(source));
  const fs::path copy = copy_report(source, tmp_ / "work");
  const auto before = files_under(copy);
  auto report = Report::load_from_dir(copy);

  const auto dry = report->replace_color("262a76", "#010203", {.scope = "theme", .dry_run = true});
  EXPECT_FALSE(report->is_dirty());
  EXPECT_FALSE(report->theme()->is_dirty());
  EXPECT_EQ(report->save_all(), 0);
  EXPECT_EQ(files_under(copy), before);

  const auto rows = report->replace_color("262a76", "#010203", {.scope = "theme"});
  EXPECT_EQ(rows, dry);
  std::vector<std::string> locations;
  for (const Json& row : rows) {
    locations.push_back(row["location"].get<std::string>());
    EXPECT_EQ(row["from"], "#262A76");
    EXPECT_EQ(row["to"], "#010203");
    EXPECT_EQ(row["scope"], "theme");
  }
  EXPECT_EQ(locations, (std::vector<std::string>{"theme dataColors[0]", "theme tableAccent", "theme maximum"}));
  report->save_all();

  const auto after = files_under(copy);
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : after) {
    if (before.at(name) != bytes) changed.push_back(name);
  }
  EXPECT_EQ(changed, (std::vector<std::string>{"StaticResources/SharedResources/BuiltInThemes/Temperature.json"}));
}

TEST_F(ReportFormattingCorpusTest, FontReplacementChangesExactlyTheMatchedLeavesOfEveryCorpusReport) {
  RAVOK_REQUIRE_SHARED("corpus");
  const auto reports = ravok_test::corpus_pbir_reports(*ravok_test::shared_dir() / "corpus");
  ASSERT_FALSE(reports.empty());
  const std::string replacement = "Zz Test Font";
  int replaced_reports = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(reports[i].string());
    const fs::path copy = copy_report(reports[i], tmp_ / "corpus" / std::to_string(i));
    auto report = Report::load_from_dir(copy);
    const auto fonts = report->list_fonts();
    std::string family;
    std::size_t family_rows = 0;
    for (const auto& font : fonts) {
      if (font.kind != "family") continue;
      ++family_rows;
      if (family.empty()) family = font.value;
    }
    if (family.empty()) continue;

    const auto documents = flattened_documents(*report);
    const auto dry = report->replace_font(family, replacement, {.dry_run = true});
    EXPECT_EQ(flattened_documents(*report), documents);
    EXPECT_FALSE(report->is_dirty());
    const auto rows = report->replace_font(family, replacement);
    EXPECT_EQ(rows, dry);
    ASSERT_FALSE(rows.empty());
    ++replaced_reports;

    // The same leaves exist; each changed one now names the new family, and
    // there is one changed leaf per row.
    const auto changed = flattened_documents(*report);
    ASSERT_EQ(changed.size(), documents.size());
    std::size_t changed_leaves = 0;
    for (const auto& [owner, leaves] : documents) {
      const Json& now = changed.at(owner);
      ASSERT_EQ(now.size(), leaves.size()) << owner;
      for (const auto& [pointer, value] : leaves.items()) {
        const Json& current = now.at(pointer);
        if (current == value) continue;
        ++changed_leaves;
        EXPECT_TRUE(current == replacement || current == "'" + replacement + "'") << owner << " " << pointer;
      }
    }
    EXPECT_EQ(changed_leaves, rows.size());
    std::size_t family_rows_after = 0;
    for (const auto& font : report->list_fonts()) {
      if (font.kind != "family") continue;
      ++family_rows_after;
      EXPECT_NE(core::casefold(font.value), core::casefold(family));
    }
    EXPECT_EQ(family_rows_after, family_rows);
  }
  EXPECT_GT(replaced_reports, 0);
}

}  // namespace
}  // namespace ravok_object_model
