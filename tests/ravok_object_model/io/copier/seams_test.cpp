// The report's page move and the page's cross-report visual move, with the
// copier installed in their copy seams as the entities are to be joined.

#include <gtest/gtest.h>

#include "copier_fixture.hpp"
#include "ravok_object_model/_page/visual_lifecycle.hpp"
#include "ravok_object_model/_report/pages.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model;
using namespace copier_fixture;
using rom::io::copier::ReportCopier;

class CopierSeams : public ::testing::Test {
protected:
  CopierSeams()
      : previous_page_(rom::_report::_set_page_copier([](const rom::_report::PageCopyRequest& request) {
          return rom::_report::PageCopyResult{ReportCopier::copy_page(request.source_report_dir, request.source_page_id,
                                                                      request.target_report_dir,
                                                                      request.new_display_name)
                                                  .new_id};
        })),
        previous_visual_(rom::_page::visual_lifecycle::_set_visual_copier(
            [](const fs::path& source_page, const std::string& folder, const fs::path& target_page) {
              return rom::_page::visual_lifecycle::VisualCopyResult{
                  ReportCopier::copy_visual(source_page, folder, target_page).new_id};
            })) {}
  ~CopierSeams() override {
    rom::_report::_set_page_copier(previous_page_);
    rom::_page::visual_lifecycle::_set_visual_copier(previous_visual_);
  }

  rom::_report::PageCopier previous_page_;
  rom::_page::visual_lifecycle::VisualCopier previous_visual_;
};

TEST_F(CopierSeams, PagesAndVisualsMoveBetweenCorpusReports) {
  RAVOK_REQUIRE_SHARED("corpus");
  ravok_test::TempDir tmp;
  const fs::path corpus = *ravok_test::shared_dir() / "corpus/RuiRomano__fabric-cli-powerbi-cicd-sample/src";
  fs::copy(corpus / "RP_Report01.Report", tmp / "RP_Report01.Report", fs::copy_options::recursive);
  fs::copy(corpus / "RP_Report02.Report", tmp / "RP_Report02.Report", fs::copy_options::recursive);
  auto source = rom::Report::load_from_dir(tmp / "RP_Report01.Report");
  auto target = rom::Report::load_from_dir(tmp / "RP_Report02.Report");

  const std::size_t target_pages = target->pages().size();
  auto moved = source->move_page(std::string("Sales Detail"), target);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->display_name(), "Sales Detail");
  EXPECT_EQ(target->pages().size(), target_pages + 1);
  EXPECT_TRUE(fs::is_regular_file(tmp / "RP_Report02.Report" / "definition" / "pages" / moved->name() / "page.json"));

  auto from_page = source->pages().front();
  const std::size_t visuals_before = from_page->visuals().size();
  auto visual = from_page->visuals().front();
  auto arrived = from_page->move_visual(visual, *moved);
  ASSERT_TRUE(arrived);
  EXPECT_NE(arrived->name(), visual->name());
  EXPECT_EQ(from_page->visuals().size(), visuals_before - 1);
}

}  // namespace
