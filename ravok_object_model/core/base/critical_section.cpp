#include "ravok_object_model/core/base/critical_section.hpp"

#include <atomic>

namespace ravok_object_model::core {

namespace {

std::atomic<int> g_depth{0};
std::atomic<bool> g_pending{false};
std::atomic<void (*)()> g_handler{nullptr};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

}  // namespace

CriticalSection::CriticalSection() noexcept { g_depth.fetch_add(1); }

CriticalSection::~CriticalSection() {
  if (g_depth.fetch_sub(1) == 1 && g_pending.exchange(false)) {
    if (auto handler = g_handler.load()) handler();
  }
}

bool in_critical_section() noexcept { return g_depth.load() > 0; }

bool defer_interrupt() noexcept {
  if (g_depth.load() == 0) return false;
  g_pending.store(true);
  // The section may have closed between the two loads; then nobody would
  // see the flag, so the caller must stop itself.
  if (g_depth.load() == 0) return !g_pending.exchange(false);
  return true;
}

void set_deferred_interrupt_handler(void (*handler)()) noexcept { g_handler.store(handler); }

}  // namespace ravok_object_model::core
