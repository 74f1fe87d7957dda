#include "ravok/cli/entry.hpp"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include "ravok/cli/app.hpp"
#include "ravok/cli/exit.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/output_fixture.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/errors.hpp"

namespace {

using namespace ravok::cli;
using ravok::core::OutputCapture;
namespace rom = ravok_object_model::core;

class EntryTest : public ravok_test::OutputTest {
 protected:
  /// Runs `main` with `body` as the application run; counts write-backs.
  int run(std::function<void()> body, std::vector<std::string> args = {"ravok", "x"}) {
    EntryServices services;
    services.migrate = [] {};
    services.run = [body = std::move(body)](const std::vector<std::string>&) { body(); };
    services.flush = [this] {
      ++flushes_;
      if (flush_failure_) std::rethrow_exception(flush_failure_);
    };
    services.root = &root_;
    return ravok::cli::main(args, services);
  }

  int flushes_ = 0;
  std::exception_ptr flush_failure_;
  OrderedGroup root_{"help"};
};

TEST_F(EntryTest, NormalReturnAndExitZeroWriteBack) {
  EXPECT_EQ(run([] {}), 0);
  EXPECT_EQ(run([] { throw ExitRequest{}; }), 0);
  EXPECT_EQ(run([] { throw ExitRequest{0}; }), 0);
  EXPECT_EQ(flushes_, 3);
}

TEST_F(EntryTest, OtherExitStatusesPassThroughWithoutWriteBack) {
  for (int status : {1, 2, 3, 130}) {
    OutputCapture capture;
    EXPECT_EQ(run([status] { throw ExitRequest{status}; }), status);
    EXPECT_EQ(capture.out(), "");
  }
  EXPECT_EQ(flushes_, 0);
}

TEST_F(EntryTest, RavokErrorIsOneErrorLine) {
  OutputCapture capture({.width = 200});
  EXPECT_EQ(run([] { throw ravok_object_model::RavokError("Report 'X' not found"); }), 1);
  EXPECT_EQ(capture.err(), "Error: Report 'X' not found\n");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(flushes_, 0);
}

TEST_F(EntryTest, RavokErrorInJsonErrorFormatIsOneObject) {
  ravok::core::set_error_format(ravok::core::OutputFormat::JSON);
  ravok::core::set_output_format(ravok::core::OutputFormat::JSON);
  OutputCapture capture;
  EXPECT_EQ(run([] { throw ravok_object_model::RavokError("Report 'X' not found"); }), 1);
  EXPECT_EQ(capture.err(), "{\"error\": \"Report 'X' not found\"}\n");
  EXPECT_EQ(capture.out(), "");
}

TEST_F(EntryTest, EveryOtherFailureIsOneErrorLineToo) {
  OutputCapture capture({.width = 200});
  EXPECT_EQ(run([] { throw rom::ValueError("bad value"); }), 1);
  EXPECT_EQ(run([] { throw std::runtime_error("plain failure"); }), 1);
  EXPECT_EQ(run([] { throw 42; }), 1);
  EXPECT_EQ(capture.err(), "Error: bad value\nError: plain failure\nError: Unexpected failure\n");
}

TEST_F(EntryTest, DebugModeShowsTheTraceInstead) {
  ravok::core::set_debug(true);
  OutputCapture capture({.width = 200});
  EXPECT_EQ(run([] {
              rom::ValueError outer("outer failure");
              outer.add_note("while reading x");
              outer.set_cause(std::make_exception_ptr(rom::KeyError("'inner'")));
              throw outer;
            }),
            1);
  EXPECT_EQ(run([] { throw ravok_object_model::RavokError("model error"); }), 1);
  EXPECT_EQ(capture.err(),
            "ValueError: outer failure\n  while reading x\nCaused by KeyError: 'inner'\nRavokError: model error\n");
}

TEST_F(EntryTest, MissingKeyForCompletionVariablesEndsQuietly) {
  OutputCapture capture;
  EXPECT_EQ(run([] { throw rom::KeyError("'COMP_WORDS'"); }), 0);
  EXPECT_EQ(run([] { throw rom::KeyError("'COMP_LINE'"); }), 0);
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(run([] { throw rom::KeyError("'other'"); }), 1);
  EXPECT_EQ(flushes_, 0);
}

TEST_F(EntryTest, FailedWriteBackIsReportedWithStatusOne) {
  flush_failure_ = std::make_exception_ptr(rom::PbixWritebackError({"/tmp/a [1].pbix"}));
  OutputCapture capture({.width = 200});
  EXPECT_EQ(run([] {}), 1);
  EXPECT_EQ(capture.out(), "Error: Failed to write changes back to pbix package(s): /tmp/a [1].pbix\n");
  EXPECT_EQ(run([] { throw ExitRequest{0}; }), 1);
}

TEST_F(EntryTest, FailedWriteBackGoesToStandardErrorInJsonOutputMode) {
  ravok::core::set_output_format(ravok::core::OutputFormat::JSON);
  flush_failure_ = std::make_exception_ptr(rom::PbixWritebackError({"/tmp/a.pbix"}));
  OutputCapture capture({.width = 200});
  EXPECT_EQ(run([] {}), 1);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "Error: Failed to write changes back to pbix package(s): /tmp/a.pbix\n");
}

TEST_F(EntryTest, OtherWriteBackFailuresAfterAnExitRequestAreUnhandled) {
  flush_failure_ = std::make_exception_ptr(ravok_object_model::RavokError("disk gone"));
  OutputCapture capture({.width = 200});
  EXPECT_EQ(run([] { throw ExitRequest{0}; }), 1);
  EXPECT_EQ(run([] {}), 1);
  EXPECT_EQ(capture.err(), "Error: disk gone\nError: disk gone\n");
}

TEST_F(EntryTest, MigrationFailureStopsTheRun) {
  EntryServices services;
  bool ran = false;
  services.migrate = [] { throw rom::AppPathMigrationError("Cannot migrate legacy ravok data"); };
  services.run = [&](const std::vector<std::string>&) { ran = true; };
  services.flush = [] {};
  services.root = &root_;
  OutputCapture capture({.width = 200});
  EXPECT_EQ(ravok::cli::main({"ravok", "--version"}, services), 1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(capture.err(), "Error: Cannot migrate legacy ravok data\n");
}

TEST(SplitPathTest, TokenTests) {
  for (const char* yes : {"a/b", "a\\b", "x.Report", "My.Pagexx", "v.Visual"})
    EXPECT_TRUE(_looks_like_split_path_fragment(yes)) << yes;
  for (const char* no : {"Report", "report", "My"}) EXPECT_FALSE(_looks_like_split_path_fragment(no)) << no;
  for (const char* yes : {"true", "None", "FALSE", "18", "-1.5", " 2e10 ", "1_000", ".5", "5.", "inf", "-Infinity",
                          "NaN", "1E-3"})
    EXPECT_TRUE(_looks_like_option_value(yes)) << yes;
  for (const char* no : {"1__0", "_1", "1_", "e5", "1e", "yes", "0x10", "", ".", "1.2.3", "infinit"})
    EXPECT_FALSE(_looks_like_option_value(no)) << no;
}

class SplitPathHintTest : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    root_.command("ls", "", in_panel(P_BROWSE));
    root_.command("set", "", in_panel(P_BROWSE));
    auto pages = make_group("Page operations");
    pages->add_subcommand("rename", "");
    root_.add_group(pages, "pages", in_panel(P_OBJECTS));
  }
  std::optional<std::string> hint(std::vector<std::string> argv) { return split_path_suggestion(argv, root_); }
};

TEST_F(SplitPathHintTest, RebuildsTheCommandLine) {
  EXPECT_EQ(hint({"ls", "My", "Report.Report"}), "ravok ls [green]\"My Report.Report\"[/green]");
  EXPECT_EQ(hint({"set", "My", "Report.Report/Page.Page", "--value", "1"}),
            "ravok set [green]\"My Report.Report/Page.Page\"[/green] --value 1");
  EXPECT_EQ(hint({"ls", "My", "Big", "Report.Report", "-q"}), "ravok ls [green]\"My Big Report.Report\"[/green] -q");
  EXPECT_EQ(hint({"ls", "My", "ls.Report"}), "ravok ls [green]\"My ls.Report\"[/green]");
  EXPECT_EQ(hint({"ls", "A", "ls", "B.Report"}), "ravok ls [green]\"A ls B.Report\"[/green]");
  EXPECT_EQ(hint({"ls", "[x]", "B.Report"}), "ravok ls [green]\"\\[x] B.Report\"[/green]");
}

TEST_F(SplitPathHintTest, NoHintCases) {
  const std::vector<std::vector<std::string>> cases = {
      {"ls", "Page.Page/Visual.Visual.title"},
      {"ls", "My", "Report"},
      {"set", "My", "Report.Report", "true"},
      {"set", "My", "Report.Report", "None"},
      {"set", "My", "Report.Report", "18"},
      {"ls", "My Report.Report"},
      {"ls", "Report.Report"},
      {"pages", "frobnicate", "Report.Report"},
      {"ls", "--value", "My", "Report.Report"},
  };
  for (const auto& c : cases) EXPECT_EQ(hint(c), std::nullopt) << c[1];
}

TEST_F(SplitPathHintTest, PrintedAfterAUsageError) {
  OutputCapture capture({.width = 200});
  EXPECT_EQ(run([] { throw ExitRequest{2}; }, {"ravok", "ls", "My", "Report.Report"}), 2);
  EXPECT_EQ(capture.out(), "\nHint: Path contains spaces. Wrap it in quotes:\n  ravok ls \"My Report.Report\"\n\n");
}

}  // namespace
