#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/io/pages_metadata.hpp"
#include "pages_fixture.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;

// Copies the page folder under a new id, as the report copier does, and
// appends the id to the target's page order.
class FakeCopier {
public:
  _report::PageCopyResult operator()(const _report::PageCopyRequest& request) {
    ++calls;
    const std::string new_id = "moved" + std::to_string(calls);
    const fs::path from = request.source_report_dir / "definition" / "pages" / request.source_page_id;
    const fs::path to = request.target_report_dir / "definition" / "pages" / new_id;
    fs::copy(from, to, fs::copy_options::recursive);
    Json page = core::read_json_file(to / "page.json");
    page["name"] = new_id;
    page["displayName"] = request.new_display_name;
    ravok_test::write_json(to / "page.json", page);
    io::update_pages_json(request.target_report_dir, "add", new_id);
    return {new_id};
  }
  int calls = 0;
};

class MovePageTest : public PageWriteTest {
protected:
  MovePageTest() {
    _report::_set_page_copier([this](const _report::PageCopyRequest& request) { return copier_(request); });
    source_ = write_and_load();
    ravok_test::ReportSpec spec;
    spec.pages = {ravok_test::PageSpec{"pa", "pa", "A", false, {}}, ravok_test::PageSpec{"px", "px", "X", false, {}},
                  ravok_test::PageSpec{"pb", "pb", "B", false, {}}};
    spec.page_order = std::vector<std::string>{"pa", "px", "pb"};
    ravok_test::write_report(target_dir(), spec);
    make_strictly_valid(target_dir());
    target_ = Report::load_from_dir(target_dir());
  }

  fs::path target_dir() const { return tmp_ / "other" / "Target.Report"; }
  std::vector<std::string> target_order() const { return io::get_page_order(target_dir()); }

  FakeCopier copier_;
  std::shared_ptr<Report> source_;
  std::shared_ptr<Report> target_;
};

TEST_F(MovePageTest, RefusalsComeBeforeAnyCopy) {
  expect_throw_msg<core::ValueError>([&] { source_->move_page("no such page", source_); },
                                     "Cannot move page to the same report. Use pages_order to reorder.");
  expect_throw_msg<core::ValueError>([&] { target_->move_page("A", source_, {.position = "middle"}); },
                                     "Invalid position 'middle'. Must be 'start', 'end', or an integer.");
  expect_throw_msg<core::TypeError>([&] { target_->move_page("A", source_, {.position = 1.5}); },
                                    "Position must be 'start', 'end', or an integer, got float");
  expect_throw_msg<core::ValueError>(
      [&] { source_->move_page("Sales Overview", target_, {.new_display_name = "X"}); },
      "Page 'X' already exists in target report. Use overwrite=True to replace it, or specify new_display_name.");
  EXPECT_EQ(copier_.calls, 0);
  EXPECT_EQ(target_order(), (std::vector<std::string>{"pa", "px", "pb"}));
}

TEST_F(MovePageTest, TheFinalPageStaysWhereItIs) {
  target_->delete_page("A");
  target_->delete_page("B");
  expect_throw_msg<core::ValueError>(
      [&] { target_->move_page("X", source_); },
      "Cannot move the final page 'X' out of report 'Target'; Power BI reports must contain at least one page");
  EXPECT_EQ(copier_.calls, 0);
}

TEST_F(MovePageTest, AMovedPageLandsWhereThePositionSays) {
  struct Case {
    Json position;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases{
      {"end", {"pa", "px", "pb", "moved1"}},
      {"start", {"moved1", "pa", "px", "pb"}},
      {1, {"pa", "moved1", "px", "pb"}},
      {"7", {"pa", "px", "pb", "moved1"}},
      {-1, {"pa", "px", "moved1", "pb"}},
      {-9, {"moved1", "pa", "px", "pb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position.dump());
    fs::remove_all(target_dir() / "definition" / "pages" / "moved1");
    io::update_pages_json(target_dir(), "remove", "moved1");
    fs::remove_all(report_dir());
    source_ = write_and_load();
    target_->reload_target();
    copier_.calls = 0;
    auto moved = source_->move_page("Sales Overview", target_, {.new_display_name = "", .position = c.position});
    EXPECT_EQ(moved->name(), "moved1");
    EXPECT_EQ(moved->display_name(), "Sales Overview");
    EXPECT_EQ(moved->parent().get(), target_.get());
    EXPECT_EQ(target_order(), c.order);
    EXPECT_FALSE(source_->has_page("Sales Overview"));
    EXPECT_FALSE(fs::exists(definition() / "pages" / "a1b2c3d4e5"));
    EXPECT_FALSE(target_->is_dirty());
  }
}

TEST_F(MovePageTest, OverwritingCountsTheReplacedPageInThePosition) {
  auto moved = source_->move_page("Sales Overview", target_, {.overwrite = true, .new_display_name = "X", .position = 2});
  EXPECT_EQ(moved->display_name(), "X");
  EXPECT_EQ(target_order(), (std::vector<std::string>{"pa", "moved1", "pb"}));
  EXPECT_FALSE(fs::exists(target_dir() / "definition" / "pages" / "px"));
}

TEST_F(MovePageTest, AFailureAfterTheCopyKeepsThePageInBothReports) {
  struct Case {
    std::string step;
    std::string message;
  };
  const std::vector<Case> cases{
      {"finalize",
       "Page copy completed, but target finalization failed; the source and copied page were kept as a safe "
       "duplicate (partial move)"},
      {"delete_source",
       "Page copy completed, but source deletion failed; the source and copied page were kept as a safe duplicate "
       "(partial move)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    _report::_set_page_write_fault([&](std::string_view at) {
      if (at == c.step) throw core::OSError("interrupted");
    });
    try {
      source_->move_page("Sales Overview", target_, {.new_display_name = c.step});
      ADD_FAILURE() << "expected a partial move";
    } catch (const core::RuntimeError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(core::exception_text(error.cause()), "interrupted");
    }
    _report::_set_page_write_fault({});
    EXPECT_TRUE(source_->has_page("Sales Overview"));
    EXPECT_TRUE(fs::exists(definition() / "pages" / "a1b2c3d4e5" / "page.json"));
    EXPECT_TRUE(target_->has_page(c.step));
  }
}

}  // namespace
}  // namespace ravok_object_model
