#include "ravok_object_model/core/files/process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::core;
using namespace std::chrono_literals;

TEST(RunProcessTest, CapturesBothStreamsAndTheStatusWithArgumentsAsGiven) {
  ProcessResult result =
      run_process("/bin/sh", {"sh", "-c", "printf '%s|' \"$@\"; printf 'oops' >&2; exit 7", "sh", "a b", "$(x)", ";"});
  EXPECT_EQ(result.out, "a b|$(x)|;|");
  EXPECT_EQ(result.err, "oops");
  EXPECT_EQ(result.exit_status, 7);
}

TEST(RunProcessTest, LargeOutputOnBothStreamsDoesNotBlock) {
  ProcessResult result = run_process(
      "/bin/sh", {"sh", "-c", "i=0; while [ $i -lt 2000 ]; do echo 0123456789abcdef; echo xy >&2; i=$((i+1)); done"},
      {.timeout = 30s});
  EXPECT_EQ(result.out.size(), 2000u * 17u);
  EXPECT_EQ(result.err.size(), 2000u * 3u);
  EXPECT_EQ(result.exit_status, 0);
}

TEST(RunProcessTest, ASignalEndsWithOneHundredTwentyEightPlusItsNumber) {
  EXPECT_EQ(run_process("/bin/sh", {"sh", "-c", "kill -TERM $$"}).exit_status, 128 + 15);
}

TEST(RunProcessTest, RefusedStartIsTheOsErrorOfTheSystem) {
  ravok_test::expect_throw_msg<FileNotFoundError>(
      [] { run_process("/nonexistent/tool", {"tool"}); },
      "[Errno 2] No such file or directory: 'tool'");
}

TEST(RunProcessTest, TheTimeLimitKillsAndReaps) {
  ravok_test::expect_throw_msg<TimeoutError>(
      [] { run_process("/bin/sh", {"sh", "-c", "/bin/sleep 30 & wait"}, {.timeout = 200ms}); },
      "Command 'sh' timed out after 200 milliseconds");
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

}  // namespace
