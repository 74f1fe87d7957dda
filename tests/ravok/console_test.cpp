#include "ravok/console.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.hpp"

namespace ravok {
namespace {

using core::term::ColorSystem;
using core::term::ConsoleOptions;
using core::term::Size;

class ConsoleSize : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("COLUMNS");
    env_.unset("LINES");
    env_.unset("NO_COLOR");
  }
  ConsoleOptions file_options() {
    ConsoleOptions o;
    o.file = &out_;
    return o;
  }
  std::ostringstream out_;
  ravok_test::ScopedEnv env_;
};

TEST_F(ConsoleSize, ExplicitWidthWinsOverColumns) {
  env_.set("COLUMNS", "60");
  ConsoleOptions o = file_options();
  o.width = 100;
  EXPECT_EQ(Console(o).size(), (Size{100, 25}));
}

TEST_F(ConsoleSize, ColumnsAloneGivesTheDefaultHeight) {
  env_.set("COLUMNS", "132");
  EXPECT_EQ(Console(file_options()).size(), (Size{132, 25}));
}

TEST_F(ConsoleSize, ColumnsAndLines) {
  env_.set("COLUMNS", "132");
  env_.set("LINES", "50");
  EXPECT_EQ(Console(file_options()).size(), (Size{132, 50}));
}

TEST_F(ConsoleSize, ExplicitHeightWinsOverLines) {
  env_.set("COLUMNS", "132");
  env_.set("LINES", "50");
  ConsoleOptions o = file_options();
  o.height = 40;
  EXPECT_EQ(Console(o).size(), (Size{132, 40}));
}

TEST_F(ConsoleSize, ValuesThatAreNotDigitsAreIgnored) {
  Console console(file_options());
  // Not a terminal: the base detection gives 80 by 25.
  for (const char* columns : {" 132", "132px", "-5", "", "+80", "1 2"}) {
    env_.set("COLUMNS", columns);
    env_.set("LINES", "50");
    EXPECT_EQ(console.size(), (Size{80, 25})) << "COLUMNS='" << columns << "'";
  }
  env_.unset("COLUMNS");
  EXPECT_EQ(console.size(), (Size{80, 25}));
  env_.set("COLUMNS", "100");
  env_.set("LINES", "5O");
  EXPECT_EQ(console.size(), (Size{100, 25}));
}

TEST_F(ConsoleSize, LegacyWindowsConsoleIsOneColumnNarrower) {
  env_.set("COLUMNS", "100");
  ConsoleOptions o = file_options();
  o.legacy_windows = true;
  Console console(o);
  EXPECT_EQ(console.size(), (Size{99, 25}));
  console.set_size({90, 30});
  EXPECT_EQ(console.size(), (Size{89, 30}));
}

TEST_F(ConsoleSize, AssignedSizeWinsOverTheEnvironment) {
  Console console(file_options());
  console.set_size({90, 30});
  env_.set("COLUMNS", "132");
  env_.set("LINES", "50");
  EXPECT_EQ(console.size(), (Size{90, 30}));
}

TEST_F(ConsoleSize, EnvironmentIsReadOnEveryLayout) {
  Console console(file_options());
  env_.set("COLUMNS", "40");
  console.print("alpha beta gamma delta");
  env_.set("COLUMNS", "11");
  console.print("alpha beta gamma delta");
  EXPECT_EQ(out_.str(), "alpha beta gamma delta\nalpha beta\ngamma delta\n");
}

TEST_F(ConsoleSize, ZeroAndHugeWidthsStillPrint) {
  Console console(file_options());
  env_.set("COLUMNS", "0");
  EXPECT_EQ(console.size().width, 0);
  console.print("ab");
  env_.set("COLUMNS", "99999999999999999999");
  EXPECT_EQ(console.size().width, 65535);
  console.print("cd");
  EXPECT_EQ(out_.str(), "a\nb\ncd\n");
}

TEST_F(ConsoleSize, PlainMessagesCarryNoColour) {
  ConsoleOptions o = file_options();
  o.force_terminal = true;
  o.color_system = ColorSystem::TrueColor;
  Console console(o);
  console.print("Saved 3 files to /tmp/Sales.Report in 0.5s");
  EXPECT_EQ(out_.str(), "Saved 3 files to /tmp/Sales.Report in 0.5s\n");
}

}  // namespace
}  // namespace ravok
