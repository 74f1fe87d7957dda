#include "ravok/cli/callback.hpp"

#include <gtest/gtest.h>

#include "ravok/build_config.hpp"
#include "ravok/cli/app.hpp"
#include "ravok/cli/exit.hpp"
#include "ravok/core/debug_log.hpp"
#include "ravok/core/output.hpp"
#include "ravok/core/output_fixture.hpp"
#include "ravok_object_model/core/files/model_fetch_notice.hpp"
#include "ravok_object_model/errors.hpp"

namespace {

using namespace ravok::cli;
using ravok::core::OutputCapture;

class CallbackTest : public ravok_test::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    for (const char* name : {"RAVOK_QUIET", "RAVOK_DEBUG", "RAVOK_RAWDOG", "RAVOK_SKIP", "_RAVOK_COMPLETE"})
      env_.unset(name);
    env_.set("COLUMNS", "200");
  }
  void TearDown() override {
    ravok_object_model::core::set_fetch_notifier(nullptr);
    OutputTest::TearDown();
  }

  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "ravok");
    try {
      root_->run(args);
      return 0;
    } catch (const ExitRequest& e) {
      return e.code();
    }
  }

  std::unique_ptr<OrderedGroup> root_ = build_app();
};

TEST_F(CallbackTest, EnvironmentSwitchRule) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},  {"true", true}, {"TRUE", true}, {"Yes", true},   {"on", false},
      {" 1", false}, {"1 ", false}, {"0", false},   {"", false},     {"yes please", false},
  };
  for (const auto& [value, expected] : cases) {
    env_.set("RAVOK_QUIET", value);
    EXPECT_EQ(_env_switch("RAVOK_QUIET"), expected) << "'" << value << "'";
  }
  env_.unset("RAVOK_QUIET");
  EXPECT_FALSE(_env_switch("RAVOK_QUIET"));
}

TEST_F(CallbackTest, ConfigRecoveryNeedsConfigInitThenForce) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(_force_config_recovery(Args{"config", "init", "--force"}));
  EXPECT_TRUE(_force_config_recovery(Args{"--debug", "config", "init", "--force"}));
  EXPECT_TRUE(_force_config_recovery(Args{"config", "init", "-q", "--force"}));
  EXPECT_FALSE(_force_config_recovery(Args{"--force", "config", "init"}));
  EXPECT_FALSE(_force_config_recovery(Args{"config", "--force", "init"}));
  EXPECT_FALSE(_force_config_recovery(Args{"config", "init", "-f"}));
  EXPECT_FALSE(_force_config_recovery(Args{"config", "show", "--force"}));
}

TEST_F(CallbackTest, JsonOutputRequestsAreRecognised) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"ravok", "ls", "--json"}, true},
      {{"ravok", "ls", "-j"}, true},
      {{"ravok", "ls", "--verbose-json"}, true},
      {{"ravok", "ls", "-o", "JSON"}, true},
      {{"ravok", "--output-format", "json", "ls"}, true},
      {{"ravok", "ls", "--format=json"}, true},
      {{"ravok", "--error-format=JSON", "ls"}, true},
      {{"ravok", "ls", "--format=text"}, false},
      {{"ravok", "cat", "x.Report"}, true},
      {{"ravok", "batch", "schema"}, true},
      {{"ravok", "batch", "example"}, true},
      {{"ravok", "batch", "run"}, false},
      {{"ravok", "--skip", "qa", "cat"}, false},
      {{"ravok", "get", "json"}, true},
      {{"ravok"}, false},
      {{"ravok", "-o"}, false},
      {{"ravok", "ls", "--json=1"}, false},
  };
  for (const auto& [argv, expected] : cases) {
    std::string joined;
    for (const auto& a : argv) joined += a + " ";
    EXPECT_EQ(_argv_requests_json_output(argv), expected) << joined;
  }
}

TEST_F(CallbackTest, UpdateNoticeIsSkippedWhenQuietHelpOrJson) {
  std::vector<std::string> plain{"ravok", "ls"};
  EXPECT_TRUE(_should_skip_update_notice(true, false, plain));
  EXPECT_TRUE(_should_skip_update_notice(false, true, plain));
  EXPECT_FALSE(_should_skip_update_notice(false, false, plain));
  EXPECT_TRUE(_should_skip_update_notice(false, false, {"ravok", "ls", "-j"}));
}

TEST_F(CallbackTest, VersionPrintsOneLineAndStopsTheCommand) {
  OutputCapture capture;
  EXPECT_EQ(run({"--version", "config"}), 0);
  EXPECT_EQ(capture.out(), "ravok " + std::string(ravok::VERSION) + "\n");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(CallbackTest, RootHelpAndBareRunPrintTheHydratedHelp) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {}, {"-q"}}) {
    OutputCapture capture;
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(capture.out().rfind("Usage: ravok [OPTIONS] COMMAND [ARGS]...\n", 0), 0u) << capture.out();
    EXPECT_NE(capture.out().find("Fabric: ? Status unavailable - Run ravok auth status"), std::string::npos);
  }
}

TEST_F(CallbackTest, SwitchesComeFromOptionsAndEnvironment) {
  struct Case {
    std::vector<std::string> args;
    const char* quiet_env;
    const char* debug_env;
    bool quiet;
    bool debug;
  };
  const Case cases[] = {
      {{}, nullptr, nullptr, false, false},       {{"-q"}, nullptr, nullptr, true, false},
      {{}, "TRUE", nullptr, true, false},         {{}, "on", nullptr, false, false},
      {{}, " 1", "yes", false, true},             {{"--debug"}, "0", nullptr, false, true},
      {{"--quiet", "--debug"}, "", "", true, true},
  };
  for (const auto& c : cases) {
    c.quiet_env ? env_.set("RAVOK_QUIET", c.quiet_env) : env_.unset("RAVOK_QUIET");
    c.debug_env ? env_.set("RAVOK_DEBUG", c.debug_env) : env_.unset("RAVOK_DEBUG");
    OutputCapture capture;
    run(c.args);
    EXPECT_EQ(ravok::core::is_quiet(), c.quiet);
    EXPECT_EQ(ravok::core::is_debug(), c.debug);
    EXPECT_EQ(ravok::core::debug_log::is_enabled(), c.debug);
  }
}

TEST_F(CallbackTest, FormatsAreSetBeforeTheCommandRuns) {
  OutputCapture capture;
  EXPECT_EQ(run({"--output-format", "json", "--error-format", "json", "--version"}), 0);
  EXPECT_EQ(ravok::core::get_output_format(), ravok::core::OutputFormat::JSON);
  EXPECT_EQ(ravok::core::get_error_format(), ravok::core::OutputFormat::JSON);
}

TEST_F(CallbackTest, InteractiveModeComesBeforeVersion) {
  OutputCapture capture;
  EXPECT_THROW(run({"-i", "--version"}), ravok_object_model::RavokError);
  EXPECT_EQ(capture.out(), "");
}

TEST_F(CallbackTest, FirstModelFetchNoticeEscapesTheNameAndIgnoresQuiet) {
  EXPECT_EQ(_first_model_fetch_message("Sales [v2]"),
            "Fetching model 'Sales \\[v2]' from Fabric for the first time. It is cached locally for 24h, so later "
            "runs are instant.");
  OutputCapture capture({.width = 200});
  run({"-q", "--version"});
  ravok_object_model::core::notify_remote_fetch("Workspace", "Sales [v2]");
  EXPECT_EQ(capture.err(),
            "Warning: Fetching model 'Sales [v2]' from Fabric for the first time. It is cached locally for 24h, so "
            "later runs are instant.\n");
}

TEST_F(CallbackTest, CompletionRequestSkipsEverything) {
  env_.set("_RAVOK_COMPLETE", "complete_bash");
  OutputCapture capture;
  EXPECT_EQ(run({"-q", "--version"}), 0);
  EXPECT_EQ(capture.out(), "");
  EXPECT_FALSE(ravok::core::is_quiet());
}

}  // namespace
