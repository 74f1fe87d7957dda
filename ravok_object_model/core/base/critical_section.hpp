#pragma once
// Writes that must not be cut short (a rename pair, a rollback, a package
// write-back) run inside a critical section. The library only counts the
// sections; the program's Ctrl-C handler asks `defer_interrupt` whether to
// wait and names, through `set_deferred_interrupt_handler`, what runs when
// the outermost section ends with an interrupt pending.

namespace ravok_object_model::core {

class CriticalSection {
 public:
  CriticalSection() noexcept;
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
};

/// Whether a critical section is open on any thread.
bool in_critical_section() noexcept;

/// Async-signal-safe. Inside a section, records the interrupt and answers
/// true; outside, answers false and the caller stops at once.
bool defer_interrupt() noexcept;

/// Runs when the outermost section closes with an interrupt pending. Null
/// (the default) drops the pending interrupt.
void set_deferred_interrupt_handler(void (*handler)()) noexcept;

}  // namespace ravok_object_model::core
