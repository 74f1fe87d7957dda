#include "ravok_object_model/core/files/pbix_writeback_hook.hpp"

#include <atomic>

#include "ravok_object_model/core/files/pbix_cache.hpp"

namespace ravok_object_model::core {

namespace {

std::atomic<PbixWritebackTracker>& tracker_slot() {
  static std::atomic<PbixWritebackTracker> slot{nullptr};
  return slot;
}

}  // namespace

PbixWritebackTracker set_pbix_writeback_tracker(PbixWritebackTracker tracker) noexcept {
  return tracker_slot().exchange(tracker);
}

void track_pbix_writeback_target(const std::filesystem::path& target) {
  if (PbixWritebackTracker tracker = tracker_slot().load()) tracker(target);
  else track_pbix_writeback_for_path(target);
}

}  // namespace ravok_object_model::core
