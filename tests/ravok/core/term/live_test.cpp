#include "ravok/core/term/live.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "ravok/core/term/console.hpp"
#include "ravok/core/term/output_lock.hpp"
#include "ravok/core/term/text.hpp"
#include "string_console.hpp"
#include "support/test_support.hpp"

namespace ravok::core::term {
namespace {

using ravok_test::StringConsole;

constexpr const char* kHide = "\x1b[?25l";
constexpr const char* kShow = "\x1b[?25h";

std::shared_ptr<const Renderable> text(std::string s) { return std::make_shared<Text>(std::move(s)); }

class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.unset("NO_COLOR"); }
  ravok_test::ScopedEnv env_;
};

TEST_F(LiveTest, LastContentStaysWhenNotTransient) {
  StringConsole c(20, true, ColorSystem::None);
  Live live(text("one"), c.console, LiveOptions{.refresh_per_second = 20});
  live.start();
  live.update(text("two"));
  live.stop();
  // Whether the refresh thread drew "two" first or the stop did, it is drawn once.
  EXPECT_EQ(c.text(), std::string(kHide) + "one" + "\r\x1b[2K" + "two" + "\n" + kShow);
}

TEST_F(LiveTest, TransientDisplayIsErased) {
  StringConsole c(20, true, ColorSystem::None);
  Live live(text("spin"), c.console, LiveOptions{.transient = true});
  live.start();
  live.stop();
  EXPECT_EQ(c.text(), std::string(kHide) + "spin" + "\r\x1b[2K" + kShow);
}

TEST_F(LiveTest, EveryLineOfATallRegionIsErased) {
  StringConsole c(20, true, ColorSystem::None);
  Live live(text("a\nb\nc"), c.console, LiveOptions{.transient = true});
  live.start();
  live.stop();
  EXPECT_EQ(c.text(), std::string(kHide) + "a\nb\nc" + "\r\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[2K" + kShow);
}

TEST_F(LiveTest, PrintedLinesGoAboveTheDisplay) {
  StringConsole c(20, true, ColorSystem::None);
  Live live(text("bar"), c.console, LiveOptions{.transient = true});
  live.start();
  c.console.print("hello");
  live.stop();
  EXPECT_EQ(c.text(), std::string(kHide) + "bar" + "\r\x1b[2K" + "hello\n" + "bar" + "\r\x1b[2K" + kShow);
}

TEST_F(LiveTest, StylesAreDrawnOnAColourTerminal) {
  StringConsole c(20, true, ColorSystem::Standard);
  Text t;
  t.append("▁▂▃", "#ffc000").append("  ").append("Loading", "dim");
  Live live(std::make_shared<Text>(t), c.console, LiveOptions{.transient = true});
  live.start();
  live.stop();
  EXPECT_EQ(c.text(), std::string(kHide) + "\x1b[33m▁▂▃\x1b[0m  \x1b[2mLoading\x1b[0m" + "\r\x1b[2K" + kShow);
}

TEST_F(LiveTest, NothingIsDrawnWhenNotATerminal) {
  StringConsole c(20, false);
  {
    Live live(text("one"), c.console);
    live.start();
    live.update(text("final"));
    live.stop();
  }
  EXPECT_EQ(c.text(), "final\n");
  StringConsole t(20, false);
  Live transient(text("one"), t.console, LiveOptions{.transient = true});
  transient.start();
  transient.stop();
  EXPECT_EQ(t.text(), "");
}

TEST_F(LiveTest, ASecondDisplayWaitsItsTurn) {
  StringConsole c(20, true, ColorSystem::None);
  Live outer(text("outer"), c.console, LiveOptions{.transient = true});
  outer.start();
  {
    Live inner(text("inner"), c.console);
    inner.start();
    inner.stop();
  }
  outer.stop();
  EXPECT_EQ(c.text(), std::string(kHide) + "outer" + "\r\x1b[2K" + "inner\n" + "outer" + "\r\x1b[2K" + kShow);
}

TEST_F(LiveTest, DestructorStopsARunningDisplay) {
  StringConsole c(20, true, ColorSystem::None);
  {
    Live live(text("x"), c.console, LiveOptions{.transient = true});
    live.start();
  }
  EXPECT_EQ(c.text(), std::string(kHide) + "x" + "\r\x1b[2K" + kShow);
}

TEST_F(LiveTest, RefreshThreadDrawsNewContent) {
  StringConsole c(20, true, ColorSystem::None);
  Live live(text("0"), c.console, LiveOptions{.refresh_per_second = 100});
  live.start();
  live.update(text("1"));
  auto drawn = [&] {
    std::lock_guard lock(detail::output_mutex());
    return c.text().find("\r\x1b[2K1") != std::string::npos;
  };
  for (int i = 0; i < 400 && !drawn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  live.stop();
  EXPECT_NE(c.text().find("\r\x1b[2K1"), std::string::npos);
}

// Run under a thread sanitizer build (-DRAVOK_SANITIZE=thread): starting and
// stopping while other threads update and print must not race.
TEST_F(LiveTest, StartStopAThousandTimesWhileOthersUpdateAndPrint) {
  StringConsole c(30, true, ColorSystem::Standard);
  for (int i = 0; i < 1000; ++i) {
    Live live(text("frame"), c.console, LiveOptions{.refresh_per_second = 1000, .transient = i % 2 == 0});
    live.start();
    std::thread updater([&live, i] {
      for (int k = 0; k < 3; ++k) live.update(text("frame " + std::to_string(i * 3 + k)));
    });
    if (i % 100 == 0) c.console.print("[bold]progress[/] " + std::to_string(i));
    updater.join();
    live.stop();
  }
  EXPECT_NE(c.text().find("progress\x1b[0m 900"), std::string::npos);
}

}  // namespace
}  // namespace ravok::core::term
