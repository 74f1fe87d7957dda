#include <gtest/gtest.h>

#include <regex>

#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/errors.hpp"
#include "pages_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_json;

std::vector<std::string> staging_folders(const fs::path& report_dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(report_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".page-delete-")) found.push_back(name);
  }
  return found;
}

TEST_F(PageWriteTest, TheOnlyPageOfACorpusReportIsNotDeleted) {
  RAVOK_REQUIRE_SHARED("corpus");
  auto report = load_corpus_copy("RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report02.Report");
  const fs::path folder = report->report_dir();
  const auto files = files_of(folder);
  expect_throw_msg<core::ValueError>(
      [&] { report->delete_page("KPI"); },
      "Cannot delete the final page 'KPI' from report 'RP_Report02'; Power BI reports must contain at least one page");
  EXPECT_THROW(report->delete_page("no such page"), PageNotFoundError);
  EXPECT_EQ(files_of(folder), files);
}

TEST_F(PageWriteTest, DeletingStagesTheFolderThenDropsItAndTheListEntry) {
  auto report = write_and_load();
  report->pages();
  report->_get_pages_data();
  auto page = report->get_page("Sales Overview");
  std::vector<std::string> staged;
  _report::_set_page_write_fault([&](std::string_view step) {
    if (step == "remove") staged = staging_folders(report_dir());
  });
  EXPECT_TRUE(report->delete_page("Sales Overview"));
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(std::regex_match(staged[0], std::regex(R"(\.page-delete-a1b2c3d4e5-[0-9a-f]{8})")));
  EXPECT_TRUE(staging_folders(report_dir()).empty());
  EXPECT_FALSE(fs::exists(definition() / "pages" / "a1b2c3d4e5"));
  EXPECT_EQ(names_of(report->pages()), (std::vector<std::string>{"f6e5d4c3b2", "hidden0001"}));
  EXPECT_EQ(*report->_pages_data(), core::read_json_file(definition() / "pages" / "pages.json"));
  EXPECT_EQ(report->_pages_data()->at("pageOrder"), Json::array({"f6e5d4c3b2"}));
  // Without an undo history the visuals are not read.
  EXPECT_FALSE(page->_visuals_cache());
  EXPECT_FALSE(report->is_dirty());
}

TEST_F(PageWriteTest, DeletingAPageWhoseFolderIsGoneStillDropsTheEntry) {
  auto report = write_and_load();
  report->pages();
  fs::remove_all(definition() / "pages" / "a1b2c3d4e5");
  EXPECT_TRUE(report->delete_page("a1b2c3d4e5"));
  EXPECT_EQ(core::read_json_file(definition() / "pages" / "pages.json")["pageOrder"], Json::array({"f6e5d4c3b2"}));
  EXPECT_FALSE(report->_pages_data());
}

TEST_F(PageWriteTest, AFailureAtAnyStepOfADeletionPutsEverythingBack) {
  for (const bool with_pages_json : {true, false}) {
    for (const std::string step : {"rename", "pages_json", "remove"}) {
      SCOPED_TRACE(step + (with_pages_json ? " with pages.json" : " without pages.json"));
      fs::remove_all(report_dir());
      auto spec = ravok_test::sample_report_spec();
      if (!with_pages_json) spec.page_order.reset();
      auto report = write_and_load(spec);
      const auto files = files_of(report_dir());
      report->track_history([&](Report& tracked) {
        auto page = tracked.get_page("Sales Overview");
        _report::_set_page_write_fault([&](std::string_view at) {
          if (at == step) throw core::PermissionError("denied");
        });
        expect_throw_msg<core::PermissionError>([&] { tracked.delete_page("Sales Overview"); }, "denied");
        _report::_set_page_write_fault({});
        EXPECT_TRUE(tracked.history().empty());
        EXPECT_FALSE(page->_visuals_cache());
        EXPECT_EQ(tracked.pages().size(), 3u);
      });
      EXPECT_EQ(files_of(report_dir()), files);
      EXPECT_TRUE(staging_folders(report_dir()).empty());
    }
  }
}

TEST_F(PageWriteTest, AFailedRollbackSaysSoAndKeepsTheStagedFolder) {
  auto report = write_and_load();
  _report::_set_page_write_fault([&](std::string_view at) {
    if (at == "remove") throw core::OSError("remove failed");
    if (at == "restore_folder") throw core::OSError("rename back failed");
  });
  try {
    report->delete_page("Sales Overview");
    FAIL() << "expected a failure";
  } catch (const core::RuntimeError& error) {
    EXPECT_STREQ(error.what(), "Page deletion failed and rollback could not restore all artifacts");
    EXPECT_EQ(core::exception_text(error.cause()), "rename back failed");
    EXPECT_EQ(core::exception_text(error.context()), "remove failed");
  }
  const auto staged = staging_folders(report_dir());
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(fs::exists(report_dir() / staged[0] / "page.json"));
  // pages.json was still put back.
  EXPECT_EQ(core::read_json_file(definition() / "pages" / "pages.json")["pageOrder"],
            Json::array({"f6e5d4c3b2", "a1b2c3d4e5"}));
}

// An interrupt that arrives during the writes waits until the rollback has
// put the folder back.
bool g_folder_back_at_interrupt = false;
fs::path g_watched_folder;
void note_interrupt() { g_folder_back_at_interrupt = fs::exists(g_watched_folder / "page.json"); }

TEST_F(PageWriteTest, AnInterruptDuringADeletionWaitsForTheRollback) {
  auto report = write_and_load();
  g_watched_folder = definition() / "pages" / "a1b2c3d4e5";
  g_folder_back_at_interrupt = false;
  core::set_deferred_interrupt_handler(&note_interrupt);
  _report::_set_page_write_fault([&](std::string_view at) {
    if (at != "remove") return;
    EXPECT_TRUE(core::defer_interrupt());
    throw core::OSError("remove failed");
  });
  EXPECT_THROW(report->delete_page("Sales Overview"), core::OSError);
  core::set_deferred_interrupt_handler(nullptr);
  EXPECT_TRUE(g_folder_back_at_interrupt);
  EXPECT_FALSE(core::in_critical_section());
}

TEST_F(PageWriteTest, ADeletionUnderHistoryIsOneStepHoldingTheVisuals) {
  auto report = write_and_load();
  report->track_history([&](Report& tracked) {
    tracked.delete_page("Sales Overview");
    ASSERT_EQ(tracked.history().size(), 1u);
    const auto& change = std::get<core::history::Change>(*tracked.history()[0]);
    EXPECT_EQ(change.old_value["children"].size(), 2u);
    tracked.undo();
    // Back at its place in the list, with its visuals.
    EXPECT_EQ(core::read_json_file(definition() / "pages" / "pages.json")["pageOrder"],
              Json::array({"f6e5d4c3b2", "a1b2c3d4e5"}));
    EXPECT_EQ(tracked.get_page("Sales Overview")->visuals().size(), 2u);
  });
}

TEST_F(PageWriteTest, ABulkDeleteOfEveryPageIsRefusedBeforeAnyRemoval) {
  auto report = write_and_load();
  const auto files = files_of(report_dir());
  expect_throw_msg<core::ValueError>([&] { report->query_pages().delete_(); },
                                     "Cannot delete the final page 'Tooltip Page' from report 'Sales'; Power BI "
                                     "reports must contain at least one page");
  EXPECT_EQ(files_of(report_dir()), files);
  EXPECT_EQ(report->pages().size(), 3u);
}

}  // namespace
}  // namespace ravok_object_model
