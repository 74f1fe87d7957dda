#include "ravok_object_model/integrations/pbi_token.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/integrations/usage/errors.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations;
using ravok_object_model::integrations::usage::UsageAuthError;
using ravok_test::ScopedEnv;
using ravok_test::TempDir;
namespace platform = ravok_object_model::core::platform;

const std::string kToken = "eyJ0eXAiOiJKV1QiLCJhbGciOi.fake-az-token";

struct Failure {
  std::string message;
  std::optional<std::string> hint;
  bool has_cause = false;
};

// A temporary folder that is the whole PATH, with a fake `az` in it.
class FakeAzTest : public ::testing::Test {
protected:
  TempDir dir;
  ScopedEnv env;

  void SetUp() override { env.set("PATH", dir.path().string()); }

  // The script records its arguments, one a line, before running `body`.
  void install_az(const std::string& body) {
    const auto az = dir / "az";
    ravok_test::write_file(az, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0%/*}/args.txt\"\n" +
                                   body + "\n");
    ::chmod(az.c_str(), 0755);
  }

  Failure failure(const PowerBITokenOptions& options = {}) {
    try {
      PowerBIToken token = get_powerbi_token(options);
      ADD_FAILURE() << "expected UsageAuthError, got " << token;
    } catch (const UsageAuthError& error) {
      std::string text = std::string(error.what()) + error.hint().value_or("");
      EXPECT_EQ(text.find(kToken), std::string::npos) << "the token is in no message or hint";
      return {error.what(), error.hint(), static_cast<bool>(error.cause())};
    }
    return {};
  }
};

TEST_F(FakeAzTest, ReturnsTheTrimmedTokenAndPassesTheExactArguments) {
  install_az("printf '  " + kToken + "\\r\\n'");
  PowerBIToken token = get_powerbi_token();
  EXPECT_EQ(token.reveal(), kToken);
  const std::string az = (dir / "az").string();
  EXPECT_EQ(ravok_test::read_file(dir / "args.txt"),
            "account\nget-access-token\n--resource\nhttps://analysis.windows.net/powerbi/api\n--query\naccessToken\n"
            "-o\ntsv\n");
  EXPECT_EQ(az_token_arguments(az),
            (std::vector<std::string>{az, "account", "get-access-token", "--resource", std::string(POWERBI_RESOURCE),
                                      "--query", "accessToken", "-o", "tsv"}));
}

TEST_F(FakeAzTest, ArgumentsAreNeverReadByAShell) {
  // A folder name with shell syntax in it stays one harmless path.
  TempDir other;
  const auto odd = other / "a dir; touch pwned $(id)";
  std::filesystem::create_directories(odd);
  env.set("PATH", odd.string());
  ravok_test::write_file(odd / "az", "#!/bin/sh\nprintf 'tok\\n'\n");
  ::chmod((odd / "az").c_str(), 0755);
  EXPECT_EQ(get_powerbi_token().reveal(), "tok");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST_F(FakeAzTest, FailureRowsInOrder) {
  struct Case {
    const char* script;
    const char* message;
    const char* hint;
  };
  for (const Case& c : {
           Case{"printf 'tok\\n'; printf 'ERROR: Please run az login\\n' >&2; exit 1",
                "Azure CLI is not authenticated for Power BI.", "Run 'az login' to the tenant that owns the report."},
           Case{"printf '   \\n\\r\\n\\t'", "az returned an empty Power BI token.",
                "Run 'az login' and verify with 'az account show'."},
           Case{"exit 0", "az returned an empty Power BI token.", "Run 'az login' and verify with 'az account show'."},
       }) {
    SCOPED_TRACE(c.script);
    install_az(c.script);
    Failure f = failure();
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.hint, c.hint);
  }
}

TEST_F(FakeAzTest, NoAzOnThePathStartsNothing) {
  Failure f = failure();
  EXPECT_EQ(f.message, "Azure CLI (az) not found in PATH.");
  EXPECT_EQ(f.hint, "Install the Azure CLI, then run 'az login'.");
  // A file named az that may not be run is no az either.
  ravok_test::write_file(dir / "az", "#!/bin/sh\ntouch \"${0%/*}/ran\"\n");
  ::chmod((dir / "az").c_str(), 0644);
  EXPECT_EQ(failure().message, "Azure CLI (az) not found in PATH.");
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST_F(FakeAzTest, AnAzTheSystemCannotStartIsTheLaunchFailure) {
  ravok_test::write_file(dir / "az", std::string("\x7f" "ELF garbage", 12));
  ::chmod((dir / "az").c_str(), 0755);
  Failure f = failure();
  EXPECT_EQ(f.message, "Could not launch the Azure CLI (az).");
  EXPECT_EQ(f.hint, "Verify 'az' runs in your shell; reinstall the Azure CLI if needed.");
  EXPECT_TRUE(f.has_cause);
}

bool process_gone(pid_t pid) {
  // A killed process may linger as a zombie of whoever adopted it.
  for (int i = 0; i < 200; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(FakeAzTest, ASlowAzIsKilledAtTheLimitWithNothingLeftBehind) {
  install_az("echo $$ > \"${0%/*}/pid\"\n/bin/sleep 30 &\necho $! > \"${0%/*}/grandchild\"\nprintf '" + kToken +
             "\\n'\nwait");
  auto start = std::chrono::steady_clock::now();
  Failure f = failure({.timeout = 1});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(f.message, "Timed out acquiring a Power BI token from az.");
  EXPECT_EQ(f.hint, "Check 'az account show'; re-run 'az login' if needed.");
  EXPECT_TRUE(f.has_cause);
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(10)) << "killed at the limit, not when the child ends";
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "no child of ours is left unreaped";
  EXPECT_TRUE(process_gone(std::stoi(ravok_test::read_file(dir / "pid"))));
  EXPECT_TRUE(process_gone(std::stoi(ravok_test::read_file(dir / "grandchild"))));
}

TEST_F(FakeAzTest, TheTokenReachesNoOutputWarningOrPrintedForm) {
  ravok_object_model::core::ScopedWarningCapture warnings;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  install_az("printf '" + kToken + "\\n'; printf '" + kToken + "\\n' >&2");
  PowerBIToken token = get_powerbi_token();
  install_az("printf '" + kToken + "\\n'; printf '" + kToken + "\\n' >&2; exit 3");
  failure();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find(kToken), std::string::npos);
  EXPECT_EQ(err.find(kToken), std::string::npos);
  EXPECT_TRUE(warnings.messages().empty());
  EXPECT_EQ(token.reveal(), kToken);
  EXPECT_EQ(testing::PrintToString(token), "PowerBIToken(<hidden>)");
}

TEST(FindAzTest, WindowsUsesPathextAndPosixTheBareName) {
  const std::set<std::string> files = {"C:\\tools\\az.CMD", "/opt/az/bin/az"};
  platform::SearchEnv windows{"C:\\nothing;C:\\tools", std::nullopt,
                              [&](const std::string& candidate) { return files.count(candidate) > 0; }};
  EXPECT_EQ(find_az(windows, platform::Flavor::Windows), "C:\\tools\\az.CMD");
  windows.pathext = ".EXE";
  EXPECT_EQ(find_az(windows, platform::Flavor::Windows), std::nullopt);
  platform::SearchEnv posix{"/usr/bin:/opt/az/bin", std::nullopt,
                            [&](const std::string& candidate) { return files.count(candidate) > 0; }};
  EXPECT_EQ(find_az(posix, platform::Flavor::Posix), "/opt/az/bin/az");
}

}  // namespace
