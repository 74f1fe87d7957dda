#include "ravok/core/breadcrumbs.hpp"

#include <gtest/gtest.h>

#include "output_fixture.hpp"

namespace ravok::core {

void PrintTo(const BreadcrumbSuggestion& s, std::ostream* os) {
  *os << "{" << s.command << " | " << s.description << "}";
}

namespace {

using ravok_test::OutputTest;
using S = BreadcrumbSuggestion;
using List = std::vector<BreadcrumbSuggestion>;

std::vector<std::string> commands(const List& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.command);
  return out;
}

using Commands = std::vector<std::string>;

class Breadcrumbs : public OutputTest {};

TEST_F(Breadcrumbs, TableSize) {
  std::size_t rows = 0, suggestions = 0;
  for (const auto& [key, map] : BREADCRUMBS) {
    rows += map.size();
    for (const auto& [row_key, row] : map) suggestions += row.size();
  }
  EXPECT_EQ(BREADCRUMBS.size(), 18u);
  EXPECT_EQ(rows, 34u);
  EXPECT_EQ(suggestions, 92u);
}

TEST_F(Breadcrumbs, ReportListing) {
  EXPECT_EQ(get_breadcrumbs("ls", PathType::REPORT, "Sales.Report"),
            (List{S{"ravok model \"Sales.Report\" -d", "view model tables/measures"},
                  S{"ravok color list \"Sales.Report\"", "audit every color (report + theme)"},
                  S{"ravok fields list \"Sales.Report\"", "list all fields in use"}}));
}

// There is no `wireframe` command; suggesting one would hand the user a
// command line that fails.
TEST_F(Breadcrumbs, WireframeSuggestionsAreLeftOut) {
  EXPECT_EQ(commands(get_breadcrumbs("ls", PathType::PAGE, "Sales.Report/Overview.Page")),
            (Commands{"ravok get \"Sales.Report/Overview.Page/Visual.Visual\"",
                      "ravok add visual card \"Sales.Report/Overview.Page\""}));
  EXPECT_EQ(commands(get_breadcrumbs("set", PathType::PAGE, "Sales.Report/Overview.Page")),
            (Commands{"ravok validate \"Sales.Report\""}));
  EXPECT_EQ(commands(get_breadcrumbs("new_page", PathType::PAGE, "Sales.Report/Overview.Page")),
            (Commands{"ravok add visual card \"Sales.Report/Overview.Page\"",
                      "ravok add visual table \"Sales.Report/Overview.Page\""}));
  EXPECT_EQ(commands(get_breadcrumbs("wireframe", PathType::REPORT, "Sales.Report")),
            (Commands{"ravok ls \"Sales.Report\"", "ravok add visual card \"Sales.Report/Page.Page\""}));
}

TEST_F(Breadcrumbs, NoPathGivesDefaults) {
  EXPECT_EQ(commands(get_breadcrumbs("ls")),
            (Commands{"ravok ls \"Report.Report\"", "ravok ls --all pages", "ravok tree \"Report.Report\" -v"}));
}

TEST_F(Breadcrumbs, NamesFromThePath) {
  auto n = _names_from_path("Sales.Report/Overview.Page");
  EXPECT_EQ(n.report, "Sales");
  EXPECT_EQ(n.page, "Overview");
  EXPECT_EQ(n.visual, "Visual");
  EXPECT_EQ(n.path, "Sales.Report/Overview.Page");
  EXPECT_EQ(n.page_parent, "Sales.Report");
  n = _names_from_path("Overview.Page");
  EXPECT_EQ(n.report, "Report");
  EXPECT_EQ(n.page_parent, "Report.Report");
  n = _names_from_path(std::nullopt);
  EXPECT_EQ(n.path, "Report.Report");
  EXPECT_EQ(n.page, "Page");
  EXPECT_EQ(_names_from_path("reports/Sales.pbix").report, "reports/Sales");
  EXPECT_EQ(_names_from_path("Sales.pbix/Overview.Page").report, "Report");
  EXPECT_EQ(_names_from_path("A.Report/B.Report").report, "B");
  n = _names_from_path("Sales.Report\\Overview.Page");
  EXPECT_EQ(n.page, "Sales.Report\\Overview");
  EXPECT_EQ(n.report, "Report");
  EXPECT_EQ(_names_from_path("S.Report/P.Page/V.Visual").visual, "V");
}

TEST_F(Breadcrumbs, FillTemplate) {
  auto n = _names_from_path("Sales.Report/Overview.Page");
  EXPECT_EQ(_fill_template("ravok wireframe \"{page_parent}\"", n), "ravok wireframe \"Sales.Report\"");
  EXPECT_EQ(_fill_template("{report}|{page}|{visual}|{path}", n), "Sales|Overview|Visual|Sales.Report/Overview.Page");
  EXPECT_EQ(_fill_template("{unknown} {", n), "{unknown} {");
}

TEST_F(Breadcrumbs, PackagePathNamesTheReport) {
  EXPECT_EQ(get_breadcrumbs("tree", std::nullopt, "reports/Sales.pbix").front().command,
            "ravok tree \"reports/Sales.Report\" -v");
}

TEST_F(Breadcrumbs, RowFallbacks) {
  EXPECT_EQ(get_breadcrumbs("tree", PathType::PAGE), get_breadcrumbs("tree"));
  EXPECT_TRUE(get_breadcrumbs("cat", PathType::THEME, "Sales.Report/theme").empty());
  EXPECT_TRUE(get_breadcrumbs("nonexistent", PathType::REPORT).empty());
  EXPECT_TRUE(get_breadcrumbs("validate", PathType::REPORT, "Sales.Report").empty());
  EXPECT_EQ(commands(get_breadcrumbs("validate", PathType::REPORT, "Sales.Report", "success")),
            (Commands{"ravok open \"Sales.Report\"", "ravok publish \"Sales.Report\""}));
  EXPECT_EQ(commands(get_breadcrumbs("validate", std::nullopt, "Sales.Report", "error")),
            (Commands{"ravok cat \"Sales.Report\"", "ravok schema types"}));
  // An outcome the entry does not know leaves the choice to the path type.
  EXPECT_EQ(get_breadcrumbs("ls", PathType::REPORT, "S.Report", "success"),
            get_breadcrumbs("ls", PathType::REPORT, "S.Report"));
}

TEST_F(Breadcrumbs, ScriptSuggestionsFollowTheBuildFlag) {
  auto find_row = [](std::string_view command, PathType type) {
    for (const auto& [key, suggestions] : BREADCRUMBS.find(command)->second) {
      if (key == BreadcrumbKey(type)) return suggestions;
    }
    return List{};
  };
  EXPECT_EQ(_filter_standalone_suggestions(find_row("ls", PathType::VISUAL), false).size(), 2u);
  EXPECT_EQ(_filter_standalone_suggestions(find_row("ls", PathType::VISUAL), true).size(), 3u);
  EXPECT_EQ(commands(_filter_standalone_suggestions(find_row("get", PathType::PAGE), false)),
            (Commands{"ravok set \"{path}.displayName\" \"Name\"", "ravok add visual card \"{path}\""}));
  EXPECT_EQ(_filter_standalone_suggestions(find_row("get", PathType::REPORT), false).size(), 2u);
  EXPECT_EQ(_filter_standalone_suggestions(find_row("get", PathType::REPORT), true).size(), 3u);
  // The program is built without the script command.
  EXPECT_EQ(get_breadcrumbs("get", PathType::VISUAL, "S.Report/P.Page/V.Visual").size(), 2u);
}

TEST_F(Breadcrumbs, PrintedBlockShowsThreeSuggestions) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .width = 120});
  breadcrumb("theme", PathType::REPORT, "Sales.Report");
  EXPECT_EQ(capture.out(),
            "Next:\n"
            "  * ravok theme colors \"Sales.Report\"  (extract colors)\n"
            "  * ravok theme set-colors \"Sales.Report\" good \"#00B050\"  (modify color)\n"
            "  * ravok theme fonts \"Sales.Report\"  (view theme fonts)\n");
}

TEST_F(Breadcrumbs, PrintedBlockStyles) {
  OutputCapture capture(
      OutputCaptureOptions{.terminal = true, .width = 120, .color_system = term::ColorSystem::Standard});
  print_breadcrumbs(List{S{"ravok ls \"[x].Report\"", "look"}});
  EXPECT_EQ(capture.out(),
            "\x1b[2mNext:\x1b[0m\n"
            "  \x1b[2m*\x1b[0m \x1b[36mravok ls \"[x].Report\"\x1b[0m  \x1b[2m(look)\x1b[0m\n");
}

TEST_F(Breadcrumbs, GivenSuggestionsArePrintedUnchanged) {
  OutputCapture capture(OutputCaptureOptions{.terminal = true, .width = 120});
  print_breadcrumbs(List{S{"ravok ls \"{report}.Report\"", "as given"}});
  print_breadcrumbs(List{});
  print_breadcrumbs();
  print_breadcrumbs("nonexistent", PathType::REPORT);
  EXPECT_EQ(capture.out(), "Next:\n  * ravok ls \"{report}.Report\"  (as given)\n");
}

TEST_F(Breadcrumbs, NothingWhenQuietPipedOrJson) {
  {
    set_quiet(true);
    OutputCapture capture(OutputCaptureOptions{.terminal = true});
    breadcrumb("ls", PathType::REPORT, "Sales.Report");
    EXPECT_EQ(capture.out(), "");
    set_quiet(false);
  }
  {
    OutputCapture capture(OutputCaptureOptions{.terminal = false});
    breadcrumb("ls", PathType::REPORT, "Sales.Report");
    EXPECT_EQ(capture.out(), "");
  }
  set_output_format(OutputFormat::JSON);
  OutputCapture capture(OutputCaptureOptions{.terminal = true});
  breadcrumb("ls", PathType::REPORT, "Sales.Report");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

}  // namespace
}  // namespace ravok::core
