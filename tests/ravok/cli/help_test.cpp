#include "ravok/cli/help.hpp"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include "ravok/build_config.hpp"
#include "ravok/cli/app.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/output_fixture.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"

namespace {

using namespace ravok::cli;
namespace rom = ravok_object_model::core;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

class HelpTest : public ravok_test::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    env_.unset("RAVOK_RUNTIME_PROFILE");
  }
};

TEST_F(HelpTest, HelpTextLinesAroundTheStatusLine) {
  const std::string text = _build_help_text("STATUS [b]x[/b]");
  ASSERT_NE(text.back(), '\n');
  auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0],
            "Edit, check and convert local Power BI reports (PBIR format) from the terminal, scripts or agents");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "STATUS [b]x[/b]");
  EXPECT_EQ(lines[3], "[bold]Agents:[/] use --output-format json and --error-format json");
  EXPECT_EQ(lines[5], "[bold]Prerequisites:[/] Reports must be local and in PBIR format");
  EXPECT_EQ(lines[9], "  [cyan]ravok schema types[/cyan]" + std::string(16, ' ') + "List visual and entity types");
  EXPECT_EQ(lines[10],
            "  [cyan]ravok schema describe card[/cyan]" + std::string(8, ' ') + "List a type's objects + counts");
  EXPECT_EQ(lines[11], "  [cyan]ravok schema describe card title[/cyan]  Show an object's properties, values, ranges");
  EXPECT_EQ(lines[15],
            "  Active report: [cyan]ravok connect \"Report.Report\"[/cyan], then [cyan]ravok get settings[/cyan]");
  EXPECT_EQ(lines[19], "");
  EXPECT_EQ(lines[20], "[dim]Made by the ravok developers - version " + std::string(ravok::VERSION) + "[/dim]");
  // The three descriptions line up once the tags are gone.
  auto column = [&](int i) { return ravok::core::term::render_markup(lines[i]).plain().find("List"); };
  EXPECT_EQ(column(9), column(10));
  EXPECT_EQ(ravok::core::term::render_markup(lines[11]).plain().find("Show"), column(9));
}

TEST_F(HelpTest, InstallerProfileWording) {
  env_.set("RAVOK_RUNTIME_PROFILE", "standalone");
  auto lines = lines_of(_build_help_text(FAB_STATUS_PLACEHOLDER));
  EXPECT_EQ(lines[0], "Self-contained editor for local Power BI reports (PBIR format)");
  EXPECT_EQ(lines[3].rfind("[bold]Install:[/] One bundled executable, ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[2], FAB_STATUS_PLACEHOLDER);
}

class AuthStatusTest : public HelpTest {
 protected:
  void write(const std::string& text) { ravok_test::write_file(file_, text); }
  FabAuthStatus read(double now, bool refresh = false, std::function<void()> check = {}) {
    return _get_fab_auth_status_cached(refresh, AuthStatusOptions{.cache_file = file_, .now = now,
                                                                   .ensure_available = std::move(check)});
  }
  ravok_test::TempDir tmp_;
  std::filesystem::path file_ = tmp_ / "cache" / "fabric-auth-status.json";
};

TEST_F(AuthStatusTest, StatusLineForms) {
  EXPECT_EQ(fab_status_line(fab_status_unavailable()), FAB_STATUS_PLACEHOLDER);
  EXPECT_EQ(fab_status_line(fab_status_signed_in()), "Fabric: [green]✓[/] Authenticated");
  EXPECT_EQ(fab_status_line(fab_status_not_signed_in()),
            "Fabric: [red]✗[/] Not signed in - Run [cyan]ravok auth login[/cyan]");
}

TEST_F(AuthStatusTest, MissingCacheGivesUnavailableAndCreatesNothing) {
  EXPECT_EQ(read(1000), fab_status_unavailable());
  EXPECT_FALSE(std::filesystem::exists(file_.parent_path()));
}

TEST_F(AuthStatusTest, FreshForLessThanFiveMinutes) {
  write(R"({"timestamp": 1000.0, "status": "\u2713", "color": "green", "message": "Authenticated"})");
  EXPECT_EQ(read(1299), fab_status_signed_in());
  EXPECT_EQ(read(1300), fab_status_unavailable());
}

TEST_F(AuthStatusTest, TimestampInTheFutureIsStale) {
  write(R"({"timestamp": 5000, "status": "\u2713", "color": "green", "message": "Authenticated"})");
  EXPECT_EQ(read(1000), fab_status_unavailable());
}

TEST_F(AuthStatusTest, MissingFieldsTakeDefaults) {
  write(R"({"timestamp": 1000})");
  EXPECT_EQ(read(1001), (FabAuthStatus{"✗", "red", "Not authenticated"}));
  write(R"({"timestamp": 1000, "status": 5, "color": "blue"})");
  EXPECT_EQ(read(1001), (FabAuthStatus{"5", "blue", "Not authenticated"}));
}

TEST_F(AuthStatusTest, MalformedCachesCountAsNone) {
  for (const char* text : {"[1, 2]", R"({"timestamp": "1000"})", "{not json", ""}) {
    write(text);
    EXPECT_EQ(read(1001), fab_status_unavailable()) << text;
  }
}

TEST_F(AuthStatusTest, RefreshChecksOnceAndCachesTheAnswer) {
  int checks = 0;
  auto failing = [&] {
    ++checks;
    throw ravok_object_model::integrations::FabricAuthenticationError("no identity");
  };
  EXPECT_EQ(read(1000, true, failing), fab_status_not_signed_in());
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(ravok_test::read_file(file_),
            R"({"timestamp": 1000.0, "status": "\u2717", "color": "red", "message": "Not signed in - Run [cyan]ravok auth login[/cyan]"})");
  EXPECT_EQ(read(1200, true, failing), fab_status_not_signed_in());
  EXPECT_EQ(checks, 1);

  // Other failures of the check are not a sign-in answer.
  EXPECT_THROW(read(3000, true, [] { throw ravok_object_model::RavokError("boom"); }), ravok_object_model::RavokError);

  int ok_checks = 0;
  EXPECT_EQ(read(2000, true, [&] { ++ok_checks; }), fab_status_signed_in());
  EXPECT_EQ(read(2100, true, [&] { ++ok_checks; }), fab_status_signed_in());
  EXPECT_EQ(ok_checks, 1);
}

TEST_F(AuthStatusTest, HydratedHelpUsesTheCachedStatus) {
  std::filesystem::path real = rom::get_app_paths().auth_status_file;
  auto root = build_app();
  EXPECT_EQ(root->help(), _build_help_text(FAB_STATUS_PLACEHOLDER));
  using namespace std::chrono;
  double now = duration<double>(system_clock::now().time_since_epoch()).count();
  ravok_test::write_file(real, R"({"timestamp": )" + std::to_string(now) +
                                   R"(, "status": "\u2713", "color": "green", "message": "Authenticated"})");
  _hydrate_top_level_help(*root);
  EXPECT_EQ(root->help(), _build_help_text("Fabric: [green]✓[/] Authenticated"));
  std::filesystem::remove(real);
}

TEST_F(HelpTest, RootHelpShowsEveryHelpLineAndThePanels) {
  auto root = build_app();
  ravok::core::OutputCapture capture({.width = 160});
  print_help(root->cli(), *root, ravok::core::console());
  const std::string out = capture.out();
  auto out_lines = lines_of(out);
  for (const auto& line : lines_of(_build_help_text(FAB_STATUS_PLACEHOLDER))) {
    std::string plain = ravok::core::term::render_markup(line).plain();
    EXPECT_NE(std::find(out_lines.begin(), out_lines.end(), plain), out_lines.end()) << plain;
  }
  std::vector<std::size_t> at;
  for (const char* title : {" Options ", " Getting Started ", " Create & Edit ", " Workflow ", " Object Commands "})
    at.push_back(out.find(title));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  EXPECT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0);
  auto row = [&](const std::string& name) { return out.find("│ " + name + " "); };
  for (const char* hidden : {"merge", "page", "filter", "bookmark", "annotation", "--help"})
    EXPECT_EQ(row(hidden), std::string::npos) << hidden;
  EXPECT_NE(row("--output-format [text|json]"), std::string::npos);
  // auth comes after profile, color and fonts after theme.
  EXPECT_LT(row("profile"), row("auth"));
  EXPECT_LT(row("theme"), row("color"));
  EXPECT_LT(row("color"), row("fonts"));
  EXPECT_NE(row("fonts"), std::string::npos);
}

TEST_F(HelpTest, UsageLines) {
  OrderedGroup root("help");
  CLI::App* cmd = root.command("cmd", "", {});
  cmd->add_option("report")->required();
  cmd->add_option("extra");
  EXPECT_EQ(usage_line(root.cli(), root), "Usage: ravok [OPTIONS] COMMAND [ARGS]...");
  EXPECT_EQ(usage_line(*cmd, root), "Usage: ravok cmd [OPTIONS] REPORT [EXTRA]");
  EXPECT_EQ(command_path(*cmd), "ravok cmd");
}

TEST_F(HelpTest, FormatterGivesThePlainScreen) {
  auto root = build_app();
  std::string text = root->cli().help();
  EXPECT_EQ(text.rfind("Usage: ravok [OPTIONS] COMMAND [ARGS]...\n", 0), 0u);
  EXPECT_EQ(text.find("\x1b["), std::string::npos);
}

}  // namespace
