#pragma once
// One replaceable value shared by the whole process (a sink, a factory),
// read and replaced under its own lock.

#include <mutex>
#include <utility>

namespace ravok_object_model::core {

template <class T>
class ProcessSlot {
public:
  /// Puts `value` in place and returns the one it replaces.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
    return value;
  }
  /// A copy of the current value.
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace ravok_object_model::core
