#include "ravok/core/progress.hpp"

#include <gtest/gtest.h>

#include "output_fixture.hpp"

namespace ravok::core {
namespace {

using ravok_test::describe;
using ravok_test::OutputTest;
using ravok_test::repeat;
using Statuses = std::vector<std::string>;

const std::string kFull = "█";
const std::string kShade = "░";
const std::string kOn = "▰";
const std::string kOff = "▱";

class ProgressBar : public OutputTest {};

TEST_F(ProgressBar, EmptyTotalIsPlain) {
  EXPECT_EQ(describe(render_progress_bar(0, 0)), repeat(kShade, 30) + "  0%{}");
  EXPECT_EQ(describe(render_progress_bar(5, 0)), repeat(kShade, 30) + "  0%{}");
}

TEST_F(ProgressBar, PartlyDone) {
  EXPECT_EQ(describe(render_progress_bar(3, 10)), repeat(kFull, 9) + "{36}" + repeat(kShade, 21) + "  30%{2}");
}

TEST_F(ProgressBar, DoneAndOverDone) {
  EXPECT_EQ(describe(render_progress_bar(10, 10)), repeat(kFull, 30) + "  100%{32}");
  EXPECT_EQ(describe(render_progress_bar(15, 10)), repeat(kFull, 45) + "  150%{32}");
}

TEST_F(ProgressBar, CountsTruncateTowardZero) {
  EXPECT_EQ(describe(render_progress_bar(29, 50)), repeat(kFull, 17) + "{36}" + repeat(kShade, 13) + "  57%{2}");
}

TEST_F(ProgressBar, CellsTakeTheirStatusStyle) {
  EXPECT_EQ(describe(render_progress_bar(2, 2, {.width = 4, .statuses = {"success", "error"}})),
            kFull + "{32}" + kFull + "{31}" + kFull + kFull + "  100%{32}");
  EXPECT_EQ(describe(render_progress_bar(1, 2, {.width = 4, .statuses = {"skipped"}})),
            kFull + kFull + "{36}" + kShade + kShade + "  50%{2}");
  EXPECT_EQ(describe(render_progress_bar(1, 2, {.width = 2, .statuses = {"muted"}})), kFull + kShade + "  50%{2}");
}

TEST_F(ProgressBar, WithoutPercentageAndOtherCharacters) {
  EXPECT_EQ(
      render_progress_bar(1, 2, {.width = 4, .show_percentage = false, .filled_char = "#", .empty_char = "-"}).plain(),
      "##--");
}

class DiscreteBar : public OutputTest {};

TEST_F(DiscreteBar, EmptyTotalIsEmpty) { EXPECT_EQ(render_discrete_progress(0, 0).plain(), ""); }

TEST_F(DiscreteBar, FinishedCurrentAndPendingCells) {
  EXPECT_EQ(describe(render_discrete_progress(2, 5, {.current_idx = 2, .statuses = {"success", "warning"}})),
            kOn + "{32}" + kOn + "{33}" + kOn + kOff + kOff + "{2}");
}

TEST_F(DiscreteBar, OneCellPerItem) {
  EXPECT_EQ(render_discrete_progress(0, 500).cell_len(), 500);
  EXPECT_EQ(describe(render_discrete_progress(7, 5, {.current_idx = 7})), repeat(kOn, 5) + "{32}");
  EXPECT_EQ(describe(render_discrete_progress(3, 5, {.current_idx = 1})),
            repeat(kOn, 3) + "{32}" + kOff + kOff + "{2}");
}

TEST_F(DiscreteBar, ShortOrUnknownStatusesFallBackToSuccess) {
  EXPECT_EQ(describe(render_discrete_progress(3, 3, {.statuses = {"error", "skipped"}})),
            kOn + "{31}" + kOn + kOn + "{32}");
}

class Trackers : public OutputTest {};

TEST_F(Trackers, ContinuousNamesTheItemInHand) {
  EXPECT_EQ(describe(render_progress_tracker(3, 10, {.current_item = "Sales"})),
            repeat(kFull, 12) + "{36}" + repeat(kShade, 28) + "  30%{2}\n\n{}Processing: {2}Sales{36}");
}

TEST_F(Trackers, ContinuousSummaries) {
  Statuses mixed(8, "success");
  mixed.push_back("warning");
  mixed.push_back("error");
  std::string text = describe(render_progress_tracker(10, 10, {.statuses = mixed}));
  EXPECT_NE(text.find("\n\n{}9/10 valid{1;31}"), std::string::npos) << text;
  EXPECT_EQ(text.find("warnings"), std::string::npos);

  Statuses warned(9, "success");
  warned.push_back("warning");
  text = describe(render_progress_tracker(10, 10, {.statuses = warned}));
  EXPECT_NE(text.find("\n\n{}10/10 valid{1;33}  (1 warnings){2;33}"), std::string::npos) << text;

  text = describe(render_progress_tracker(10, 10));
  EXPECT_NE(text.find("\n\n{}10/10 valid{1;32}"), std::string::npos) << text;
}

TEST_F(Trackers, ContinuousOverDoneOrWithoutItemEndsAfterTheBlankLine) {
  EXPECT_TRUE(render_progress_tracker(11, 10).plain().ends_with("\n\n"));
  EXPECT_TRUE(render_progress_tracker(3, 10).plain().ends_with("\n\n"));
  EXPECT_TRUE(render_progress_tracker(3, 10, {.current_item = ""}).plain().ends_with("\n\n"));
}

TEST_F(Trackers, DiscreteEmptyTotal) {
  EXPECT_EQ(describe(render_discrete_progress_tracker(0, 0)), "\n\n{}0/0 valid{1;32}");
}

TEST_F(Trackers, DiscreteCountsOnlyTheStatuses) {
  EXPECT_EQ(describe(render_discrete_progress_tracker(4, 4)), repeat(kOn, 4) + "{32}\n\n{}0/4 valid{1;32}");
}

TEST_F(Trackers, DiscreteWarningsCountAsValidUnlessToldOtherwise) {
  Statuses statuses{"success", "success", "success", "warning", "warning"};
  std::string text = describe(render_discrete_progress_tracker(
      5, 5, {.statuses = statuses, .completion_label = "upgraded", .count_warnings_as_valid = false}));
  EXPECT_TRUE(text.ends_with("\n\n{}3/5 upgraded{1;33}  {}(2 warnings){2;33}")) << text;
  text = describe(render_discrete_progress_tracker(5, 5, {.statuses = statuses, .completion_label = "upgraded"}));
  EXPECT_TRUE(text.ends_with("\n\n{}5/5 upgraded{1;33}  {}(2 warnings){2;33}")) << text;
}

TEST_F(Trackers, DiscreteErrorsOutrankWarnings) {
  std::string text = describe(render_discrete_progress_tracker(3, 3, {.statuses = {"success", "warning", "error"}}));
  EXPECT_TRUE(text.ends_with("\n\n{}2/3 valid{1;31}")) << text;
}

TEST_F(Trackers, DiscreteInProgress) {
  EXPECT_EQ(describe(render_discrete_progress_tracker(3, 10)),
            repeat(kOn, 3) + "{32}" + kOn + repeat(kOff, 6) + "{2}\n\n{}3/10 {2}");
  EXPECT_EQ(describe(render_discrete_progress_tracker(1, 2, {.current_item = "page.json"})),
            kOn + "{32}" + kOn + "{2}\n\n{}1/2 {2}page.json{36}");
}

class Tracker : public OutputTest {};

TEST_F(Tracker, QuietDrawsNothingButCounts) {
  set_quiet(true);
  OutputCapture capture(OutputCaptureOptions{.terminal = true});
  {
    ProgressTracker tracker(3, "Validating");
    tracker.enter();
    tracker.update("a");
    tracker.complete();
    tracker.complete("error");
    EXPECT_FALSE(tracker.is_live());
    EXPECT_EQ(tracker.completed(), 2);
    EXPECT_EQ(tracker.current_item(), "a");
    EXPECT_EQ(tracker.statuses(), (Statuses{"success", "error"}));
    tracker.exit();
  }
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(Tracker, JsonOutputDrawsNothing) {
  set_output_format(OutputFormat::JSON);
  OutputCapture capture(OutputCaptureOptions{.terminal = true});
  ProgressTracker tracker(1, "Validating");
  tracker.enter();
  tracker.complete();
  tracker.exit();
  EXPECT_FALSE(tracker.is_live());
  EXPECT_EQ(capture.out(), "");
}

TEST_F(Tracker, PipedOutputShowsOnlyTheTitle) {
  OutputCapture capture;
  ProgressTracker tracker(2, "Validating");
  tracker.enter();
  tracker.update("a");
  tracker.complete();
  tracker.exit();
  EXPECT_FALSE(tracker.is_live());
  EXPECT_EQ(capture.out(), "Validating\n\n");
}

TEST_F(Tracker, TerminalKeepsTheLastRendering) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .width = 60});
  {
    ProgressTracker tracker(2);
    tracker.enter();
    EXPECT_TRUE(tracker.is_live());
    tracker.update("report.json");
    tracker.complete();
    tracker.update("page.json");
    tracker.complete("warning");
    tracker.exit();
  }
  std::string out = capture.out();
  EXPECT_TRUE(out.starts_with("\x1b[?25l" + repeat(kShade, 40) + "  0%\n\n")) << out;
  EXPECT_TRUE(out.ends_with(repeat(kFull, 40) + "  100%\n\n2/2 valid  (1 warnings)\n\x1b[?25h")) << out;
}

TEST_F(Tracker, LeavingOnAnExceptionStopsTheDisplay) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .width = 60});
  try {
    ProgressTracker tracker(3, std::nullopt, 10);
    tracker.enter();
    tracker.update("first");
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  std::string out = capture.out();
  EXPECT_TRUE(out.ends_with(repeat(kShade, 10) + "  0%\n\nProcessing: first\n\x1b[?25h")) << out;
}

}  // namespace
}  // namespace ravok::core
