#include "ravok/cli/screens.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "ravok/build_config.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/output_fixture.hpp"
#include "ravok/core/term/console.hpp"
#include "ravok_object_model/core/base/config.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace {

using namespace ravok::cli;
namespace term = ravok::core::term;
namespace rom = ravok_object_model::core;

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t pos = 0; (pos = text.find(piece, pos)) != std::string::npos; pos += piece.size()) ++n;
  return n;
}

class ScreensTest : public ravok_test::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    env_.unset("RAVOK_RUNTIME_PROFILE");
  }
};

TEST_F(ScreensTest, LogoShape) {
  EXPECT_EQ(SPLASH_LOGO.front(), "");
  EXPECT_EQ(SPLASH_LOGO.back(), "");
  std::size_t length = rom::utf8_length(SPLASH_LOGO[1]);
  for (int r = 1; r <= 6; ++r) {
    EXPECT_EQ(rom::utf8_length(SPLASH_LOGO[r]), length) << r;
    EXPECT_EQ(SPLASH_LOGO[r].rfind("  ", 0), 0u) << r;
    for (char32_t cp : rom::utf8_decode(SPLASH_LOGO[r]))
      EXPECT_TRUE(cp == U' ' || cp == U'█' || (cp >= 0x2550 && cp <= 0x256C)) << r;
  }
  EXPECT_EQ(SPLASH_BASE_COLOR, "#ffc000");
  EXPECT_EQ(SPLASH_TAGLINE, "  [dim #ffc000]Power BI report command-line[/]");
}

TEST_F(ScreensTest, ShineBandFollowsTheDiagonal) {
  // Frame 0: positions 1..5 take gradient entries 1..5; row 6, column 2 has
  // position 3.
  EXPECT_EQ(shine_color(0, 6, 2), "#fffacd");
  EXPECT_EQ(shine_color(0, 7, 0), "#ffc000");
  EXPECT_EQ(shine_color(0, 7, 1), "#ffd04d");
  EXPECT_EQ(shine_color(0, 0, 0), "#ffc000");  // position 7, outside the band
  EXPECT_EQ(shine_color(10, 7, 10), "#ffc000");
  EXPECT_EQ(shine_color(10, 7, 7), "#fffacd");
  EXPECT_EQ(shine_color(10, 7, 13), "#fffacd");
  EXPECT_EQ(shine_color(10, 7, 16), "#ffc000");
  EXPECT_EQ(shine_color(56, 0, 0), "#ffc000");
}

TEST_F(ScreensTest, StaticSplashWithoutATerminal) {
  std::ostringstream out;
  term::Console console(term::ConsoleOptions{.file = &out, .width = 100});
  std::vector<double> sleeps;
  _show_splash_animation(console, [&](double s) { sleeps.push_back(s); });
  EXPECT_TRUE(sleeps.empty());
  std::string expected = "\n";
  for (const auto& row : SPLASH_LOGO) expected += row + "\n";
  expected += "\n  Power BI report command-line\n\n";
  EXPECT_EQ(out.str(), expected);
}

TEST_F(ScreensTest, AnimationOnATerminal) {
  std::ostringstream out;
  term::Console console(term::ConsoleOptions{
      .file = &out, .width = 100, .force_terminal = true, .color_system = term::ColorSystem::TrueColor});
  std::vector<double> sleeps;
  _show_splash_animation(console, [&](double s) { sleeps.push_back(s); });
  EXPECT_EQ(count(out.str(), "\x1b[2J"), 63u);
  ASSERT_EQ(sleeps.size(), 63u);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 0.015), 57);
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 0.08), 5);
  EXPECT_EQ(sleeps.back(), 0.3);
  // The twinkle lights the last cell of row 1 in bold white (frames 1 and 3).
  EXPECT_EQ(count(out.str(), "\x1b[1;38;2;255;255;255m"), 3u) << out.str().substr(0, 300);
}

TEST_F(ScreensTest, WelcomeScreenByProfile) {
  {
    ravok::core::OutputCapture capture({.width = 120});
    _show_welcome_screen();
    const std::string out = capture.out();
    EXPECT_NE(out.find("schemas—all from the terminal."), std::string::npos);
    EXPECT_NE(out.find("  Human:  Try ravok ls to list reports, ravok tree to explore one, and ravok -i for "
                       "interactive mode"),
              std::string::npos);
    EXPECT_NE(out.find("  Agent:  Use --output-format json and --error-format json for machine-readable output"),
              std::string::npos);
    EXPECT_NE(out.find("Made by the ravok developers - version " + std::string(ravok::VERSION)), std::string::npos);
    EXPECT_EQ(out.rfind("╭", 0), 0u);
    EXPECT_TRUE(out.ends_with("╯\n\n"));
  }
  env_.set("RAVOK_RUNTIME_PROFILE", "installer");
  ravok::core::OutputCapture capture({.width = 120});
  _show_welcome_screen();
  EXPECT_NE(capture.out().find("  Install: This standalone build ships as a single executable"), std::string::npos);
}

class LegacyListingTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    rom::get_settings()->set_base_dir_override(tmp_.path());
  }
  void TearDown() override {
    rom::get_settings()->set_base_dir_override(std::nullopt);
    ScreensTest::TearDown();
  }
  ravok_test::TempDir tmp_;
};

TEST_F(LegacyListingTest, NothingFound) {
  ravok::core::OutputCapture capture({.width = 300});
  _show_legacy_reports();
  EXPECT_EQ(capture.out(), "No legacy format reports found.\nSearched: " + tmp_.path().string() + "\n");
}

TEST_F(LegacyListingTest, ListsLegacyReportsWithInstructions) {
  ravok_test::write_file(tmp_ / "team" / "Old [1].Report" / "report.json",
                         R"({"sections": [], "config": "{}"})");
  ravok_test::write_file(tmp_ / "New.Report" / "definition" / "report.json", "{}");
  ravok::core::OutputCapture capture({.width = 200});
  _show_legacy_reports();
  const std::string out = capture.out();
  EXPECT_NE(out.find("Legacy Format Reports (1 found)"), std::string::npos) << out;
  EXPECT_NE(out.find("Old [1]"), std::string::npos) << out;
  EXPECT_NE(out.find("team/Old [1].Report"), std::string::npos) << out;
  EXPECT_EQ(out.find("New"), std::string::npos) << out;
  EXPECT_NE(out.find("Conversion Instructions"), std::string::npos);
  EXPECT_NE(out.find("Convert it to PBIR with one command:"), std::string::npos);
  EXPECT_NE(out.find("ravok convert \"<Report>.Report\" --format pbir --name \"<Report>-PBIR\""), std::string::npos);
  EXPECT_EQ(out.find("uses the legacy report format"), std::string::npos);
}

}  // namespace
