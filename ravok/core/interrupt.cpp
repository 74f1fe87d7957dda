#include "ravok/core/interrupt.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "ravok_object_model/core/base/critical_section.hpp"

namespace ravok::core {

namespace {

std::atomic<int> g_phase{static_cast<int>(Phase::Outside)};

static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void write_all(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe calls from here on.
[[noreturn]] void stop_now() {
  // A live display may have hidden the cursor; give it back.
  if (::isatty(STDOUT_FILENO)) write_all(STDOUT_FILENO, "\x1b[?25h");
  write_all(STDERR_FILENO, interrupt_message(static_cast<Phase>(g_phase.load())));
  ::_exit(130);
}

extern "C" void on_interrupt(int) {
  if (ravok_object_model::core::defer_interrupt()) return;
  stop_now();
}

}  // namespace

const char* interrupt_message(Phase phase) { return phase == Phase::Outside ? "\nAborted.\n" : ""; }

void install_interrupt_handling() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  ravok_object_model::core::set_deferred_interrupt_handler(&stop_now);
}

InterruptPhase::InterruptPhase(Phase phase) : previous_(static_cast<Phase>(g_phase.exchange(static_cast<int>(phase)))) {}

InterruptPhase::~InterruptPhase() { g_phase.store(static_cast<int>(previous_)); }

Phase current_phase() { return static_cast<Phase>(g_phase.load()); }


}  // namespace ravok::core
