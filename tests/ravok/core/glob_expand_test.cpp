#include "ravok/core/glob_expand.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "ravok/core/debug_log.hpp"
#include "support/report_fixtures.hpp"
#include "workshops_fixture.hpp"

namespace ravok::core {
namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using rom::PathType;

TEST(GlobPatternTest, HasGlob) {
  EXPECT_FALSE(has_glob("Report.Report/Page.Page"));
  EXPECT_TRUE(has_glob("a*"));
  EXPECT_TRUE(has_glob("?"));
  EXPECT_TRUE(has_glob("x[y"));
}

TEST(GlobPatternTest, MatchesPattern) {
  struct Case {
    const char* pattern;
    const char* path;
    bool windows;
    bool expected;
  };
  const Case cases[] = {
      {"Report.Report/*", "Report.Report/Overview.Page", false, true},
      {"Report.Report/*", "Report.Report/Overview.Page/abc.Visual", false, true},
      {"Report.Report/*", "Report.Report", false, false},
      {"Report.Report/**", "Report.Report", false, true},
      {"Report.Report/**", "Report.Report/Overview.Page/abc.Visual", false, true},
      {"**", "Any.Report/P.Page", false, true},
      {"*.Report/*.Page", "A.Report/Sales.Page", false, true},
      {"*.Report/*.Page", "A.Report/Sales.Page/v.Visual", false, false},
      {"*.Report/*.Page", "A.pbix/Sales.Page", false, false},
      {"Report.Report/**/Sales.Page", "Report.Report/Regional Sales.Page", false, true},
      {"Report.Report/**/*.Visual", "Report.Report/P.Page", false, false},
      {"Report.Report/**/*.Visual", "Report.Report/P.Page/v.Visual", false, true},
      {"Other.Report/**", "Report.Report/P.Page", false, false},
      {"*.Report/**", "Report.Report", false, true},
      {"**/P.Page/**/v*", "R.Report/P.Page/v1.Visual", false, true},
      {"**/Q.Page/**/v*", "R.Report/P.Page/v1.Visual", false, false},
      {"**/v*/**/P.Page", "R.Report/P.Page/v1.Visual", false, false},
      {"R.Report/[!a]*.Page", "R.Report/b.Page", false, true},
      {"R.Report/[!a]*.Page", "R.Report/a.Page", false, false},
      {"R.Report/[^a].Page", "R.Report/^.Page", false, true},
      {"R.Report\\*", "R.Report\\P.Page", false, true},
      {"report.report/*.page", "Report.Report/Overview.Page", false, false},
      {"report.report/*.page", "Report.Report/Overview.Page", true, true},
      {"Report.Report\\*.Page", "Report.Report/Overview.Page", true, true},
      {"Report.Report/**/SALES.page", "Report.Report/Sales.Page", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_matches_pattern(c.pattern, c.path, c.windows), c.expected)
        << c.pattern << " vs " << c.path << " windows=" << c.windows;
  }
}

TEST(GlobPatternTest, CouldMatchPrefix) {
  struct Case {
    const char* pattern;
    const char* prefix;
    bool windows;
    bool expected;
  };
  const Case cases[] = {
      {"Sales.Report/**", "Sales.Report", false, true},
      {"**", "Sales.Report", false, true},
      {"*.Report/*", "Sales.Report", false, true},
      {"*.Page", "Sales.Report", false, false},
      {"Reports/Sales.Report/*", "Sales.Report", false, false},
      {"", "Sales.Report", false, false},
      {"/", "Sales.Report", false, false},
      {"//Sales.Report//*", "Sales.Report", false, true},
      {"sales.report/*", "Sales.Report", false, false},
      {"sales.report/*", "Sales.Report", true, true},
      {"*.pbix/*", "Sales.Report", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_could_match_prefix(c.pattern, c.prefix, c.windows), c.expected) << c.pattern << " / " << c.prefix;
  }
}

TEST(GlobPatternTest, SplitAbsolutePattern) {
  struct Case {
    const char* pattern;
    bool windows;
    const char* relative;
    const char* folder;
  };
  const fs::path base = "/base";
  const Case cases[] = {
      {"C:/Temp/Report.Report/**/*.Visual", true, "Report.Report/**/*.Visual", "C:/Temp/"},
      {"C:\\Temp\\Report.Report\\**\\*.Visual", true, "Report.Report/**/*.Visual", "C:/Temp/"},
      {"C:/Temp/*.Report/*", true, "*.Report/*", "C:/Temp/"},
      {"C:/Temp/x.PBIX/*", true, "x.PBIX/*", "C:/Temp/"},
      {"//server/share/R.Report/*", true, "R.Report/*", "//server/share/"},
      {"/Temp/R.Report/*", true, "/Temp/R.Report/*", "/base"},
      {"Report.Report/*", true, "Report.Report/*", "/base"},
      {"Reports\\R.Report\\*", true, "Reports\\R.Report\\*", "/base"},
      {"/tmp/x/R.Report/**", false, "R.Report/**", "/tmp/x/"},
      {"/tmp/x/*.Report/*", false, "*.Report/*", "/tmp/x/"},
      {"/tmp/x/R.report/*", false, "*", "/tmp/x/R.report/"},
      {"/tmp/x/R.Report", false, "R.Report", "/tmp/x/"},
      {"/tmp/x/y", false, "y", "/tmp/x/"},
      {"C:/Temp/R.Report/*", false, "C:/Temp/R.Report/*", "/base"},
      {"*", false, "*", "/base"},
      {"", false, "", "/base"},
  };
  for (const auto& c : cases) {
    const auto [relative, folder] = split_absolute_pattern(c.pattern, base, c.windows);
    EXPECT_EQ(relative, c.relative) << c.pattern;
    EXPECT_EQ(folder, fs::path(c.folder)) << c.pattern;
  }
}

TEST(GlobPatternTest, LiteralPageSegment) {
  EXPECT_EQ(_literal_page_segment("Sales.Report/Overview.Page/*", "Sales.Report"), "Overview.Page");
  EXPECT_EQ(_literal_page_segment("*.Report//Overview.Page", "Sales.Report"), "Overview.Page");
  EXPECT_EQ(_literal_page_segment("Other.Report/Overview.Page/*", "Sales.Report"), std::nullopt);
  EXPECT_EQ(_literal_page_segment("Sales.Report/Over*.Page", "Sales.Report"), std::nullopt);
  EXPECT_EQ(_literal_page_segment("Sales.Report/**", "Sales.Report"), std::nullopt);
  EXPECT_EQ(_literal_page_segment("Sales.Report/Overview.page", "Sales.Report"), std::nullopt);
  EXPECT_EQ(_literal_page_segment("Sales.Report", "Sales.Report"), std::nullopt);
  EXPECT_EQ(_literal_page_segment("sales.report/Overview.Page", "Sales.Report", true), "Overview.Page");
}

using ravok_test::write_text;

std::vector<std::string> texts(const std::vector<rom::ReportPath>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.raw);
  return out;
}

class GlobWalkTest : public ravok_test::WorkshopsTest {
protected:
  /// The report, then every page with its visuals, in listing order; pages
  /// named in `skip` are left out.
  std::vector<std::string> walk_order(const std::string& prefix, const std::set<std::string>& skip = {}) const {
    std::vector<std::string> expected{prefix + "Sales.Report"};
    for (const auto& page : fs::directory_iterator(pages_dir())) {
      if (!page.is_directory() || skip.contains(page.path().filename().string())) continue;
      const auto data = Json::parse(std::ifstream(page.path() / "page.json"));
      const auto page_str = prefix + "Sales.Report/" + data["displayName"].get<std::string>() + ".Page";
      expected.push_back(page_str);
      for (const auto& visual : fs::directory_iterator(page.path() / "visuals")) {
        expected.push_back(page_str + "/" + visual.path().filename().string() + ".Visual");
      }
    }
    return expected;
  }
};

TEST_F(GlobWalkTest, DoubleStarYieldsReportPagesAndVisualsInWalkOrder) {
  REQUIRE_WORKSHOPS();
  const auto result = expand_glob_result("Sales.Report/**", work());
  EXPECT_TRUE(result.failures.empty());
  const auto got = texts(result.matches);
  EXPECT_EQ(got, walk_order(""));
  EXPECT_EQ(got.size(), 1u + 5u + 44u);
  EXPECT_EQ(result.matches.back().path_type, PathType::VISUAL);
  EXPECT_EQ(texts(expand_glob_list("Sales.Report/**", work())), got);
}

TEST_F(GlobWalkTest, TargetTypeFiltersWhatIsProduced) {
  REQUIRE_WORKSHOPS();
  EXPECT_EQ(texts(expand_glob_list("**", work(), PathType::REPORT)), std::vector<std::string>{"Sales.Report"});
  EXPECT_EQ(expand_glob_list("*.Report/*.Page", work()).size(), 5u);
  EXPECT_EQ(expand_glob_list("Sales.Report/*", work(), PathType::VISUAL).size(), 44u);
  EXPECT_TRUE(expand_glob_list("*.Page", work()).empty());
  EXPECT_TRUE(expand_glob_list("", work()).empty());
}

TEST_F(GlobWalkTest, LiteralPageIsLookedUp) {
  REQUIRE_WORKSHOPS();
  const auto got = texts(expand_glob_list("Sales.Report/Sales Geo.Page/*", work()));
  ASSERT_EQ(got.size(), 10u);
  EXPECT_TRUE(got.front().starts_with("Sales.Report/Sales Geo.Page/"));
  // Found by folder name, but selected only through the display name.
  EXPECT_TRUE(expand_glob_list("Sales.Report/ReportSectiond90903559771e58905a1.Page/*", work()).empty());
  const auto missing = expand_glob_result("Sales.Report/Nowhere.Page/*", work());
  EXPECT_TRUE(missing.matches.empty());
  EXPECT_TRUE(missing.failures.empty());
}

TEST_F(GlobWalkTest, BrokenPageIsOneFailureAndTheWalkGoesOn) {
  REQUIRE_WORKSHOPS();
  const auto broken = pages_dir() / "ReportSection6687c48ea8a9b7740002";
  write_text(broken / "page.json", "{ not json");
  debug_log::enable();
  testing::internal::CaptureStderr();
  const auto result = expand_glob_result("Sales.Report/**", work());
  const auto log = testing::internal::GetCapturedStderr();
  debug_log::enable(false);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].target, broken);
  EXPECT_NE(log.find("Skipping " + broken.string() + " during glob expansion: "), std::string::npos) << log;
  EXPECT_EQ(texts(result.matches), walk_order("", {"ReportSection6687c48ea8a9b7740002"}));

  // A report-only scan still reads the page files.
  EXPECT_EQ(expand_glob_result("**", work(), PathType::REPORT).failures.size(), 1u);
  // A literal page that no page has: the unreadable page is the one failure.
  const auto literal = expand_glob_result("Sales.Report/Nowhere.Page", work());
  ASSERT_EQ(literal.failures.size(), 1u);
  EXPECT_EQ(literal.failures[0].target, broken);
}

TEST_F(GlobWalkTest, PageJsonThatIsNoObjectIsAnUnreadablePage) {
  REQUIRE_WORKSHOPS();
  const auto odd = pages_dir() / "ReportSection61481e08c8c340011ce0";
  write_text(odd / "page.json", "[1, 2]");
  const auto result = expand_glob_result("Sales.Report/*", work());
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0],
            (GlobExpansionFailure{odd, "Page metadata is not a JSON object: " + (odd / "page.json").string()}));
  EXPECT_EQ(result.matches.size(), 4u + 38u);
}

TEST_F(GlobWalkTest, PbixThatIsNoArchiveIsOneFailureAndNoPath) {
  write_text(work() / "Broken.pbix", "this is not a zip archive");
  const auto result = expand_glob_result("**", work());
  EXPECT_TRUE(result.matches.empty());
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].target, work() / "Broken.pbix");
  EXPECT_FALSE(result.failures[0].message.empty());
  // The pbix is never opened when its name cannot match.
  EXPECT_TRUE(expand_glob_result("Other.pbix/*", work()).failures.empty());
}

TEST_F(GlobWalkTest, AbsolutePatternProducesAbsolutePaths) {
  REQUIRE_WORKSHOPS();
  const auto prefix = work().generic_string() + "/";
  const auto got = texts(expand_glob_list(prefix + "Sales.Report/*.Page", tmp_.path()));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_TRUE(got[0].starts_with(prefix + "Sales.Report/")) << got[0];
  // The search folder is the base folder itself: no prefix.
  EXPECT_TRUE(texts(expand_glob_list(prefix + "Sales.Report/*.Page", work()))[0].starts_with("Sales.Report/"));
}

TEST_F(GlobWalkTest, WalkStartsAtTheFirstPull) {
  auto walk = expand_glob("*.Report", work());
  ravok_test::write_report(work() / "Late.Report", ravok_test::ReportSpec{});
  const auto first = walk.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->raw, "Late.Report");
  EXPECT_FALSE(walk.next().has_value());
}

}  // namespace
}  // namespace ravok::core
