#include "ravok_object_model/core/files/model_fetch_notice.hpp"

#include <mutex>

namespace ravok_object_model::core {

namespace {

std::mutex& notifier_mutex() {
  static std::mutex m;
  return m;
}

FetchNotifier& notifier() {
  static FetchNotifier n;
  return n;
}

}  // namespace

void set_fetch_notifier(FetchNotifier n) {
  std::lock_guard lock(notifier_mutex());
  notifier() = std::move(n);
}

void reset_fetch_notifier() { set_fetch_notifier(nullptr); }

void notify_remote_fetch(std::string_view workspace_name, std::string_view model_name) {
  FetchNotifier current;
  {
    std::lock_guard lock(notifier_mutex());
    current = notifier();
  }
  if (current) current(workspace_name, model_name);
}

}  // namespace ravok_object_model::core
