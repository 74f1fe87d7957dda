#pragma once
// Ctrl-C. The handler stops the process at once with status 130: with a line
// break and "Aborted." on standard error while the program works outside the
// command-line layer, silently while the layer parses, runs the root callback
// or runs a command. Inside a critical section (a package write-back, a
// rename that must not be cut short) the stop waits until the section ends.
//
// SIGPIPE is ignored: a write to a closed pipe fails instead of killing the
// process, and the entry point turns that into status 1.

#include "ravok_object_model/core/base/critical_section.hpp"

namespace ravok::core {

enum class Phase {
  /// Start-up and the entry point's own work: "Aborted." is shown.
  Outside,
  /// The command-line layer: nothing is shown.
  Layer,
};

/// Installs the Ctrl-C handler and ignores SIGPIPE. Called once by the entry.
void install_interrupt_handling();

/// Sets the phase for a scope and restores the one before.
class InterruptPhase {
 public:
  explicit InterruptPhase(Phase phase);
  ~InterruptPhase();
  InterruptPhase(const InterruptPhase&) = delete;
  InterruptPhase& operator=(const InterruptPhase&) = delete;

 private:
  Phase previous_;
};

Phase current_phase();

/// Holds back Ctrl-C while alive; an interrupt that arrived meanwhile stops
/// the process when the outermost section ends. The library's own sections
/// count the same way.
using CriticalSection = ravok_object_model::core::CriticalSection;

/// What the handler writes before stopping in `phase`.
const char* interrupt_message(Phase phase);

}  // namespace ravok::core
