#include "ravok/core/debug_log.hpp"

#include <gtest/gtest.h>

#include "output_fixture.hpp"

namespace ravok::core {
namespace {

using ravok_test::OutputTest;

class DebugLog : public OutputTest {};

TEST_F(DebugLog, OffUntilEnabled) {
  OutputCapture capture;
  debug_log::log("command", "hidden");
  debug_log::command("hidden");
  EXPECT_EQ(capture.err(), "");
  debug_log::enable();
  EXPECT_TRUE(debug_log::is_enabled());
  debug_log::command("update check failed: timeout");
  debug_log::enable(false);
  debug_log::command("hidden again");
  EXPECT_EQ(capture.err(), "  [debug:command] update check failed: timeout\n");
  EXPECT_EQ(capture.out(), "");
}

TEST_F(DebugLog, LinesAreWrittenAsTheyAre) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .color_system = term::ColorSystem::TrueColor});
  debug_log::enable();
  debug_log::log("", "empty category");
  debug_log::log("cache", "[dim]not markup[/dim]");
  debug_log::log("multi", "first\nsecond");
  EXPECT_EQ(capture.err(),
            "  [debug:] empty category\n"
            "  [debug:cache] [dim]not markup[/dim]\n"
            "  [debug:multi] first\nsecond\n");
}

TEST_F(DebugLog, QuietAndFormatsDoNotMatter) {
  set_quiet(true);
  set_output_format(OutputFormat::JSON);
  set_error_format(OutputFormat::JSON);
  OutputCapture capture;
  debug_log::enable();
  debug_log::command("still shown");
  EXPECT_EQ(capture.err(), "  [debug:command] still shown\n");
  EXPECT_EQ(capture.out(), "");
}

}  // namespace
}  // namespace ravok::core
