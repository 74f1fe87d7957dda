#include "ravok/core/spinner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "output_fixture.hpp"

namespace ravok::core {
namespace {

using ravok_test::describe;
using ravok_test::OutputTest;

constexpr const char* kHide = "\x1b[?25l";
constexpr const char* kShow = "\x1b[?25h";

class Spinner : public OutputTest {};

TEST_F(Spinner, FactoryIsSilentInQuietModeJsonModeAndOffTerminal) {
  {
    set_quiet(true);
    OutputCapture capture(OutputCaptureOptions{.terminal = true});
    auto s = spinner("Loading reports...");
    EXPECT_NE(dynamic_cast<NullSpinner*>(s.get()), nullptr);
    s->enter();
    s->update("Phase two...");
    EXPECT_EQ(s->message(), "Phase two...");
    EXPECT_FALSE(s->exit());
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
    set_quiet(false);
  }
  {
    set_output_format(OutputFormat::JSON);
    OutputCapture capture(OutputCaptureOptions{.terminal = true});
    EXPECT_NE(dynamic_cast<NullSpinner*>(spinner("x").get()), nullptr);
    set_output_format(OutputFormat::TEXT);
  }
  {
    OutputCapture capture(OutputCaptureOptions{.terminal = false});
    EXPECT_NE(dynamic_cast<NullSpinner*>(spinner("x").get()), nullptr);
  }
  OutputCapture capture(OutputCaptureOptions{.terminal = true});
  auto s = spinner("x", {.style = "pulse"});
  auto* branded = dynamic_cast<BrandedSpinner*>(s.get());
  ASSERT_NE(branded, nullptr);
  EXPECT_EQ(branded->frames().size(), 6u);
  EXPECT_FALSE(branded->is_running());
}

TEST_F(Spinner, FrameSequences) {
  EXPECT_EQ(SPINNER_FRAMES_BAR.front(), "\u2581\u2582\u2583");
  EXPECT_EQ(SPINNER_FRAMES_BAR[5], "\u2586\u2587\u2588");
  EXPECT_EQ(SPINNER_FRAMES_BAR[6], "\u2587\u2588\u2587");
  EXPECT_EQ(SPINNER_FRAMES_BAR.back(), "\u2582\u2581\u2581");
  EXPECT_EQ(SPINNER_FRAMES_PULSE.front(), "\u25cf\u25cb\u25cb");
  EXPECT_EQ(SPINNER_FRAMES_PULSE.back(), "\u25cb\u25cb\u25cb");
  EXPECT_EQ(SPINNER_FRAMES_BRAILLE.front(), "\u280b");
  EXPECT_EQ(SPINNER_FRAMES_BRAILLE.back(), "\u280f");
  EXPECT_EQ(BrandedSpinner("x", {.style = "bar"}).frames().size(), 14u);
  EXPECT_EQ(BrandedSpinner("x", {.style = "pulse"}).frames().size(), 6u);
  EXPECT_EQ(BrandedSpinner("x", {.style = "braille"}).frames().size(), 10u);
  EXPECT_EQ(BrandedSpinner("x", {.style = "brail"}).frames().size(), 10u);
}

TEST_F(Spinner, LoadingQuips) {
  EXPECT_EQ(LOADING_QUIPS.size(), 33u);
  EXPECT_EQ(LOADING_QUIPS.front(), "Counting the visuals twice...");
  EXPECT_EQ(LOADING_QUIPS[11], "Reading the schema so you don't have to...");
  EXPECT_EQ(LOADING_QUIPS.back(), "Double-checking the drillthrough...");
  std::set<std::string_view> distinct(LOADING_QUIPS.begin(), LOADING_QUIPS.end());
  EXPECT_EQ(distinct.size(), 33u);
  for (auto q : LOADING_QUIPS) EXPECT_TRUE(q.ends_with("...")) << q;
}

TEST_F(Spinner, LineIsTheBrandFrameAndTheDimMessageAsPlainText) {
  BrandedSpinner s("Loading [bold]x[/]...");
  EXPECT_EQ(describe(s._render(), term::ColorSystem::TrueColor),
            "\u2581\u2582\u2583{38;2;255;192;0}  {}Loading [bold]x[/]...{2}");
}

TEST_F(Spinner, FramesAdvanceAndWrap) {
  BrandedSpinner s("x", {.style = "pulse"});
  EXPECT_TRUE(s._render().plain().starts_with(SPINNER_FRAMES_PULSE[0]));
  s._step();
  EXPECT_TRUE(s._render().plain().starts_with(SPINNER_FRAMES_PULSE[1]));
  for (int i = 0; i < 5; ++i) s._step();
  EXPECT_EQ(s.frame_index(), 6);
  EXPECT_TRUE(s._render().plain().starts_with(SPINNER_FRAMES_PULSE[0]));
}

TEST_F(Spinner, WithoutQuipsTheMessageChangesOnlyThroughUpdate) {
  BrandedSpinner s("Loading...");
  for (int i = 0; i < 400; ++i) s._step();
  EXPECT_EQ(s.message(), "Loading...");
  s.update("Saving...");
  EXPECT_EQ(s.message(), "Saving...");
  EXPECT_EQ(s.base_message(), "Loading...");
}

TEST_F(Spinner, QuipsAreDecidedEveryFortyFrames) {
  seed_spinner_random(7);
  BrandedSpinner s("Loading...", {.use_quips = true});
  for (int i = 0; i < 39; ++i) s._step();
  EXPECT_EQ(s.message(), "Loading...");
  std::set<std::string> seen;
  for (int decision = 0; decision < 200; ++decision) {
    s._step();
    std::string m = s.message();
    seen.insert(m);
    bool is_quip = std::find(LOADING_QUIPS.begin(), LOADING_QUIPS.end(), m) != LOADING_QUIPS.end();
    EXPECT_TRUE(is_quip || m == "Loading...") << m;
    // The message holds until the next decision.
    for (int i = 0; i < 39; ++i) s._step();
    EXPECT_EQ(s.message(), m);
  }
  EXPECT_TRUE(seen.count("Loading..."));
  EXPECT_GT(seen.size(), 2u);
}

TEST_F(Spinner, EnteredSpinnerLeavesNothingBehind) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .width = 40});
  BrandedSpinner s("Loading [x]...", {.speed = 0.01});
  EXPECT_EQ(&s.enter(), &s);
  EXPECT_TRUE(s.is_running());
  s.update("Saving...");
  EXPECT_EQ(s.message(), "Saving...");
  EXPECT_FALSE(s.exit());
  EXPECT_FALSE(s.is_running());
  std::string out = capture.out();
  EXPECT_TRUE(out.starts_with(std::string(kHide) + "\u2581\u2582\u2583  Loading [x]...")) << out;
  EXPECT_TRUE(out.ends_with(std::string("\r\x1b[2K") + kShow)) << out;
  EXPECT_EQ(capture.err(), "");
}

TEST_F(Spinner, LeavingWithoutEnteringDoesNothing) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true});
  BrandedSpinner s("x");
  EXPECT_FALSE(s.exit());
  EXPECT_EQ(capture.out(), "");
  NullSpinner n("y");
  EXPECT_EQ(&n.enter(), &n);
  EXPECT_FALSE(n.exit());
}

TEST_F(Spinner, ExceptionInsideTheScopeStillClearsTheLine) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true});
  try {
    BrandedSpinner s("Working...");
    s.enter();
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(capture.out().ends_with(std::string("\r\x1b[2K") + kShow));
}

TEST_F(Spinner, SplashWithoutDurationPassesThrough) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .width = 80});
  startup_splash(0);
  std::string out = capture.out();
  ASSERT_TRUE(out.starts_with(std::string(kHide) + "\u2581\u2582\u2583  ")) << out;
  std::string first = out.substr(std::string(kHide).size() + std::string("\u2581\u2582\u2583  ").size());
  first = first.substr(0, first.find('\r'));
  EXPECT_NE(std::find(LOADING_QUIPS.begin(), LOADING_QUIPS.end(), first), LOADING_QUIPS.end()) << first;
  EXPECT_TRUE(out.ends_with(std::string("\r\x1b[2K") + kShow));
}

// Run under a thread sanitizer build (-DRAVOK_SANITIZE=thread): the animation
// thread, the display's refresh thread and the caller must not race.
TEST_F(Spinner, EnterAndExitAThousandTimes) {
  OutputCapture capture(
      OutputCaptureOptions{.terminal = true, .width = 40, .color_system = term::ColorSystem::TrueColor});
  for (int i = 0; i < 1000; ++i) {
    BrandedSpinner s("Loading...", {.speed = 0.001, .use_quips = i % 3 == 0});
    s.enter();
    s.update("Step " + std::to_string(i));
    if (i % 250 == 0) success("checkpoint");
    s.exit();
  }
  EXPECT_TRUE(capture.out().ends_with(kShow));
}

}  // namespace
}  // namespace ravok::core
