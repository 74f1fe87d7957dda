#include "ravok/core/term/console.hpp"

#include <gtest/gtest.h>

#include "ravok/core/term/text.hpp"
#include "string_console.hpp"
#include "support/test_support.hpp"

namespace ravok::core::term {
namespace {

using ravok_test::StringConsole;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("NO_COLOR");
    env_.unset("COLORTERM");
    env_.set("TERM", "xterm");
  }
  ravok_test::ScopedEnv env_;
};

TEST_F(ConsoleTest, MarkupIsStrippedWhenNotATerminal) {
  StringConsole c;
  c.console.print("[bold]Hi[/] [#ffc000]there[/]");
  EXPECT_EQ(c.text(), "Hi there\n");
}

TEST_F(ConsoleTest, StylesAreEscapeSequencesOnATerminal) {
  StringConsole c(40, true, ColorSystem::TrueColor);
  c.console.print("[bold]Hi[/] [#ffc000]there[/]");
  EXPECT_EQ(c.text(), "\x1b[1mHi\x1b[0m \x1b[38;2;255;192;0mthere\x1b[0m\n");
}

TEST_F(ConsoleTest, NoColorKeepsAttributesOnly) {
  env_.set("NO_COLOR", "1");
  StringConsole c(40, true, ColorSystem::TrueColor);
  c.console.print("[bold red]x[/] [green]y[/]");
  EXPECT_EQ(c.text(), "\x1b[1mx\x1b[0m y\n");
  EXPECT_TRUE(c.console.no_color());
}

TEST_F(ConsoleTest, ColourCapabilityIsDetectedOnATerminal) {
  ConsoleOptions opts{.file = nullptr, .force_terminal = true};
  std::ostringstream out;
  opts.file = &out;
  Console console(opts);
  EXPECT_EQ(console.color_system(), ColorSystem::Standard);
  env_.set("TERM", "xterm-256color");
  EXPECT_EQ(console.color_system(), ColorSystem::EightBit);
  env_.set("COLORTERM", "truecolor");
  EXPECT_EQ(console.color_system(), ColorSystem::TrueColor);
  env_.set("TERM", "dumb");
  EXPECT_EQ(console.color_system(), ColorSystem::None);
  opts.force_terminal = false;
  env_.set("TERM", "xterm");
  console.reconfigure(opts);
  EXPECT_FALSE(console.is_terminal());
  EXPECT_EQ(console.color_system(), ColorSystem::None);
}

TEST_F(ConsoleTest, TextIsWrappedToTheWidth) {
  StringConsole c(10);
  c.console.print("the quick brown fox");
  EXPECT_EQ(c.text(), "the quick\nbrown fox\n");
}

TEST_F(ConsoleTest, ControlCharactersNeverReachTheStream) {
  StringConsole c(40);
  c.console.print(
      "a\x1b[31mb\x07"
      "c\rd\u009b"
      "e");
  EXPECT_EQ(c.text(), "a[31mbcde\n");
}

TEST_F(ConsoleTest, TabsStopEveryEightCells) {
  StringConsole c(40);
  c.console.print("a\tb\n日本\tc");
  EXPECT_EQ(c.text(), "a       b\n日本    c\n");
}

TEST_F(ConsoleTest, TrailingLineBreakGivesAnEmptyLine) {
  StringConsole c(40);
  c.console.print("[bold]Listing[/]\n");
  EXPECT_EQ(c.text(), "Listing\n\n");
}

TEST_F(ConsoleTest, WritePlainIsUntouched) {
  StringConsole c(5, true, ColorSystem::TrueColor);
  c.console.write_plain("[bold]a long line[/]\n");
  EXPECT_EQ(c.text(), "[bold]a long line[/]\n");
}

TEST_F(ConsoleTest, ExplicitSizeAndDefaults) {
  std::ostringstream out;
  Console console(ConsoleOptions{.file = &out});
  EXPECT_EQ(console.size(), (Size{80, 25}));
  console.set_size({90, 30});
  EXPECT_EQ(console.size(), (Size{90, 30}));
  Console sized(ConsoleOptions{.file = &out, .width = 100});
  EXPECT_EQ(sized.size(), (Size{100, 25}));
}

TEST_F(ConsoleTest, WidthBelowOneStillRenders) {
  StringConsole c(0);
  c.console.print("ab");
  EXPECT_EQ(c.text(), "a\nb\n");
}

}  // namespace
}  // namespace ravok::core::term
