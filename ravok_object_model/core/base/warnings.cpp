#include "ravok_object_model/core/base/warnings.hpp"

#include <iostream>
#include <set>
#include <tuple>

namespace ravok_object_model::core {

const WarningCategory UserWarning{"UserWarning"};
const WarningCategory DeprecationWarning{"DeprecationWarning"};
const WarningCategory RuntimeWarning{"RuntimeWarning"};

bool WarningCategory::is_a(const WarningCategory& other) const noexcept {
  for (const WarningCategory* c = this; c; c = c->parent) {
    if (c == &other) return true;
  }
  return false;
}

namespace {

struct Registry {
  std::mutex mutex;
  WarningSink sink;
  std::set<std::tuple<std::string, std::string, std::string, unsigned>> shown;
  ScopedWarningCapture* capture = nullptr;
};

Registry& registry() {
  static Registry r;
  return r;
}

void default_sink(const WarningRecord& r) {
  std::cerr << r.file << ":" << r.line << ": " << r.category->name << ": " << r.message << "\n";
}

}  // namespace

void warn(const WarningCategory& category, std::string message, core::source_location where) {
  WarningRecord record{&category, std::move(message), where.file_name(), where.line()};
  WarningSink sink;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.capture) {
      std::lock_guard capture_lock(r.capture->mutex_);
      r.capture->records_.push_back(std::move(record));
      return;
    }
    auto key = std::make_tuple(std::string(category.name), record.message, record.file, record.line);
    if (!r.shown.insert(key).second) return;
    sink = r.sink;
  }
  if (sink) sink(record);
  else default_sink(record);
}

WarningSink set_warning_sink(WarningSink sink) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::swap(r.sink, sink);
  return sink;
}

void reset_warning_registry() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.shown.clear();
}

ScopedWarningCapture::ScopedWarningCapture() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  previous_ = r.capture;
  r.capture = this;
}

ScopedWarningCapture::~ScopedWarningCapture() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.capture = previous_;
}

std::vector<WarningRecord> ScopedWarningCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> ScopedWarningCapture::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) out.push_back(r.message);
  return out;
}

}  // namespace ravok_object_model::core
