#pragma once
// The orderly end of a run. The command-line layer, the root callback and the
// commands end a run by throwing an exit request; only the entry point turns it
// into the process's exit status. It derives from no failure type, so no
// error handler can swallow it by accident.

#include <optional>

namespace ravok::cli {

struct ExitRequest {
  /// Nothing means 0.
  std::optional<int> status{};

  int code() const { return status.value_or(0); }
};

/// Status of a usage error of the command line.
inline constexpr int USAGE_ERROR_STATUS = 2;
/// Status of a run stopped by Ctrl-C.
inline constexpr int INTERRUPT_STATUS = 130;

}  // namespace ravok::cli
