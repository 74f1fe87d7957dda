#include "ravok/cli/app.hpp"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include "ravok/cli/exit.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/output_fixture.hpp"

namespace {

using namespace ravok::cli;
using ravok::core::OutputCapture;

class AppTest : public ravok_test::OutputTest {};

/// Runs `args` (without the program name) and returns the exit status the
/// run asked for: 0 for a normal return.
int run(OrderedGroup& root, std::vector<std::string> args) {
  args.insert(args.begin(), "ravok");
  try {
    root.run(args);
    return 0;
  } catch (const ExitRequest& e) {
    return e.code();
  }
}

TEST_F(AppTest, RegistrationTableGivesTheRootItsGroupsInOrder) {
  auto root = build_app();
  EXPECT_TRUE(root->registered_commands().empty());
  std::vector<std::string> groups;
  for (const auto& e : root->registered_groups()) groups.push_back(e.name);
  EXPECT_EQ(groups, (std::vector<std::string>{"config", "auth", "profile", "add", "new", "batch", "bpa", "report",
                                               "pages", "visuals", "color", "fonts", "fields", "filters", "bookmarks",
                                               "annotations", "dax", "theme", "schema", "capabilities", "desktop",
                                               "merge", "page", "filter", "bookmark", "annotation"}));
  const RootEntry* schema = root->find("schema");
  const RootEntry* capabilities = root->find("capabilities");
  ASSERT_TRUE(schema && capabilities);
  EXPECT_EQ(schema->app, capabilities->app);
  EXPECT_EQ(root->find("page")->app, root->find("pages")->app);
  for (const char* name : {"merge", "page", "filter", "bookmark", "annotation"})
    EXPECT_TRUE(root->find(name)->placement.hidden) << name;
  EXPECT_EQ(root->find("capabilities")->placement.panel, "Workflow");
  EXPECT_EQ(root->find("theme")->placement.panel, "Object Commands");
  EXPECT_EQ(root->find("visual"), nullptr);
}

TEST_F(AppTest, ListingPutsCommandOrderFirstThenTheRestInCodePointOrder) {
  auto root = build_app();
  EXPECT_EQ(root->list_commands(),
            (std::vector<std::string>{"config", "profile", "add", "new", "batch", "desktop", "report", "pages",
                                      "visuals", "fields", "filters", "bookmarks", "annotations", "dax", "theme",
                                      "annotation", "auth", "bookmark", "bpa", "capabilities", "color", "filter",
                                      "fonts", "merge", "page", "schema"}));

  OrderedGroup custom("help");
  custom.command("zeta", "", {});
  custom.command("ls", "", in_panel(P_BROWSE));
  custom.command("Zed", "", {});
  custom.add_group(make_group("g"), "config", in_panel(P_START));
  EXPECT_EQ(custom.list_commands(), (std::vector<std::string>{"config", "ls", "Zed", "zeta"}));
}

TEST_F(AppTest, RootOptionsReachTheCallbackAsTyped) {
  OrderedGroup root("help");
  CLI::App* cmd = root.command("cmd", "A command", {});
  std::string report;
  cmd->add_option("report", report);
  RootOptionValues seen;
  std::string report_at_callback = "unset";
  int calls = 0;
  root.set_callback([&](OrderedGroup& r, CLI::App* invoked) {
    ++calls;
    seen = r.option_values();
    report_at_callback = report;
    EXPECT_EQ(invoked, cmd);
  });
  EXPECT_EQ(run(root, {"--skip", "fields", "--skip", "qa,enums", "-q", "--output-format=json", "--error-format",
                       "json", "--debug", "--rawdog", "cmd", "Sales.Report"}),
            0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.skip, (std::vector<std::string>{"fields", "qa,enums"}));
  EXPECT_TRUE(seen.quiet);
  EXPECT_TRUE(seen.debug);
  EXPECT_TRUE(seen.rawdog);
  EXPECT_EQ(seen.output_format, "json");
  EXPECT_EQ(seen.error_format, "json");
  EXPECT_FALSE(seen.version);
  // The callback runs before the command's own arguments are read.
  EXPECT_EQ(report_at_callback, "");
  EXPECT_EQ(report, "Sales.Report");
}

TEST_F(AppTest, CallbackRunsAfterParsingWhenNoCommandFollows) {
  OrderedGroup root("help");
  root.command("cmd", "", {});
  CLI::App* invoked = reinterpret_cast<CLI::App*>(1);
  RootOptionValues seen;
  root.set_callback([&](OrderedGroup& r, CLI::App* i) {
    invoked = i;
    seen = r.option_values();
  });
  EXPECT_EQ(run(root, {"-Vh"}), 0);
  EXPECT_EQ(invoked, nullptr);
  EXPECT_TRUE(seen.version);
  EXPECT_TRUE(seen.help_flag);
  EXPECT_EQ(seen.output_format, "text");
}

TEST_F(AppTest, CommandCallbackAndExitRequestsPassThrough) {
  OrderedGroup root("help");
  root.command("fail", "", {})->callback([] { throw ExitRequest{3}; });
  EXPECT_EQ(run(root, {"fail"}), 3);
}

TEST_F(AppTest, AliasesReachTheSameGroup) {
  OrderedGroup root("help");
  auto pages = make_group("Page operations");
  bool ran = false;
  pages->add_subcommand("list", "List pages")->callback([&] { ran = true; });
  root.add_group(pages, "pages", in_panel(P_OBJECTS));
  root.add_group(pages, "page", hidden_entry());
  EXPECT_EQ(run(root, {"page", "list"}), 0);
  EXPECT_TRUE(ran);
}

TEST_F(AppTest, UsageErrorsEndWithStatusTwoAndAMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string usage;
    std::string message;
  };
  const Case cases[] = {
      {{"nope"}, "Usage: ravok [OPTIONS] COMMAND [ARGS]...", "Error: No such command 'nope'."},
      {{"-q", "nope", "x"}, "Usage: ravok [OPTIONS] COMMAND [ARGS]...", "Error: No such command 'nope'."},
      {{"--bogus"}, "Usage: ravok [OPTIONS] COMMAND [ARGS]...", "Error: No such option: --bogus"},
      {{"--no-quiet"}, "Usage: ravok [OPTIONS] COMMAND [ARGS]...", "Error: No such option: --no-quiet"},
      {{"--output-format", "JSON", "cmd"},
       "Usage: ravok [OPTIONS] COMMAND [ARGS]...",
       "Error: Invalid value for '--output-format': 'JSON' is not one of 'text', 'json'."},
      {{"--error-format"}, "Usage: ravok [OPTIONS] COMMAND [ARGS]...",
       "Error: Option '--error-format' requires an argument."},
      {{"grp"}, "Usage: ravok grp [OPTIONS] COMMAND [ARGS]...", "Error: Missing command."},
      {{"grp", "nope"}, "Usage: ravok grp [OPTIONS] COMMAND [ARGS]...", "Error: No such command 'nope'."},
      {{"cmd", "a", "b"}, "Usage: ravok cmd [OPTIONS] [REPORT]", "Error: Got unexpected extra argument (b)"},
      {{"cmd", "--verbose"}, "Usage: ravok cmd [OPTIONS] [REPORT]", "Error: No such option: --verbose"},
      {{"cmd", "--mode", "c"},
       "Usage: ravok cmd [OPTIONS] [REPORT]",
       "Error: Invalid value for '--mode': 'c' is not one of 'a', 'b'."},
      {{"cmd", "r", "--count", "x"}, "Usage: ravok cmd [OPTIONS] [REPORT]",
       "Error: Invalid value for '--count': 'x' could not be converted."},
  };
  for (const auto& c : cases) {
    OrderedGroup root("help");
    std::string report;
    int count = 0;
    CLI::App* cmd = root.command("cmd", "", {});
    cmd->add_option("report", report);
    set_choices(cmd->add_option("--mode"), {"a", "b"});
    cmd->add_option("--count", count);
    root.add_group(make_group("A group"), "grp", {});
    OutputCapture capture;
    EXPECT_EQ(run(root, c.args), 2) << c.args.front();
    std::string path = c.usage.substr(7, c.usage.find(" [OPTIONS]") - 7);
    EXPECT_EQ(capture.err(), c.usage + "\nTry '" + path + " --help' for help.\n\n" + c.message + "\n")
        << c.args.front();
    EXPECT_EQ(capture.out(), "");
  }
}

TEST_F(AppTest, UnknownCommandIsReportedBeforeTheCallbackRuns) {
  OrderedGroup root("help");
  root.command("ls", "", {});
  bool called = false;
  root.set_callback([&](OrderedGroup&, CLI::App*) { called = true; });
  OutputCapture capture;
  EXPECT_EQ(run(root, {"nope", "ls"}), 2);
  EXPECT_FALSE(called);
}

TEST_F(AppTest, CommandHelpIsPrintedOnStandardOutput) {
  OrderedGroup root("help");
  auto group = make_group("Page operations\n\nMore words.");
  group->add_subcommand("rename", "Rename a page\n\nLong text.");
  group->add_subcommand("secret", "Hidden one")->group("");
  root.add_group(group, "pages", in_panel(P_OBJECTS));
  OutputCapture capture;
  EXPECT_EQ(run(root, {"pages", "--help"}), 0);
  const std::string out = capture.out();
  EXPECT_NE(out.find("Usage: ravok pages [OPTIONS] COMMAND [ARGS]..."), std::string::npos) << out;
  EXPECT_NE(out.find("Page operations\n\nMore words."), std::string::npos) << out;
  EXPECT_NE(out.find("rename  Rename a page"), std::string::npos) << out;
  EXPECT_EQ(out.find("Long text."), std::string::npos) << out;
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  EXPECT_NE(out.find("--help  Show this message and exit."), std::string::npos) << out;
}

TEST_F(AppTest, ChoicesAndCompletionKindsAreRemembered) {
  CLI::App app;
  auto* opt = set_choices(app.add_option("--mode"), {"a", "b"});
  EXPECT_EQ(option_choices(opt), (std::vector<std::string>{"a", "b"}));
  auto* pos = set_path_completion(app.add_option("path"), PathCompletion::Report);
  EXPECT_EQ(path_completion(pos), PathCompletion::Report);
  EXPECT_EQ(path_completion(opt), PathCompletion::None);
  EXPECT_TRUE(option_choices(pos).empty());
  EXPECT_TRUE(takes_value(opt));
  EXPECT_FALSE(takes_value(app.add_flag("--flag")));
}

}  // namespace
