#pragma once
// Running a program as a child process: started from an argument vector
// without a shell, both output streams captured, and an optional time limit
// after which the child and everything it started are killed and reaped.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravok_object_model::core {

struct ProcessResult {
  /// The exit status; 128 + the signal number when a signal ended it.
  int exit_status = 0;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  /// The most the child may run; nullopt waits as long as it takes.
  std::optional<std::chrono::milliseconds> timeout{};
  /// Variables added to, or replaced in, the caller's environment for the
  /// child alone; the caller's own environment is left as it is.
  std::vector<std::pair<std::string, std::string>> environment{};
};

/// Runs `executable` with the argument vector `argv` (argv[0] included) and
/// the caller's environment with `options.environment` applied; standard input reads nothing. Waits until the
/// child has ended and both streams are closed. Raises the OSError subclass of
/// the system's refusal when the child cannot be started ("[Errno N] ...:
/// '<argv[0]>'"), and core::TimeoutError "Command '<argv[0]>' timed out after
/// <ms> milliseconds" when the limit passes; the child's process group has then
/// been killed and the child reaped.
ProcessResult run_process(const std::string& executable, const std::vector<std::string>& argv,
                          const ProcessOptions& options = {});

}  // namespace ravok_object_model::core
