#pragma once
// The warnings channel: library code reports non-fatal problems here; the
// program decides where they are shown.

#include <functional>
#include <mutex>
#include "ravok_object_model/core/base/source_location.hpp"
#include <string>
#include <string_view>
#include <vector>

namespace ravok_object_model::core {

/// Warning categories, named as the program shows them. A category may have a
/// parent ("ValidationWarning" is a "UserWarning").
struct WarningCategory {
  std::string_view name;
  const WarningCategory* parent = nullptr;
  bool is_a(const WarningCategory& other) const noexcept;
};

extern const WarningCategory UserWarning;
extern const WarningCategory DeprecationWarning;
extern const WarningCategory RuntimeWarning;

struct WarningRecord {
  const WarningCategory* category;
  std::string message;
  std::string file;
  unsigned line;
};

using WarningSink = std::function<void(const WarningRecord&)>;

/// Emits a warning. The same category, text and call site is shown once per
/// process; captures (below) see every call.
void warn(const WarningCategory& category, std::string message,
          core::source_location where = core::source_location::current());
inline void warn(std::string message, core::source_location where = core::source_location::current()) {
  warn(UserWarning, std::move(message), where);
}

/// Replaces the process-wide display of warnings; returns the previous sink.
/// The default sink writes "<file>:<line>: <Category>: <text>" to stderr.
WarningSink set_warning_sink(WarningSink sink);

/// Forgets which warnings were shown already (for tests).
void reset_warning_registry();

/// Collects every warning raised while alive instead of showing it.
class ScopedWarningCapture {
public:
  ScopedWarningCapture();
  ~ScopedWarningCapture();
  ScopedWarningCapture(const ScopedWarningCapture&) = delete;
  ScopedWarningCapture& operator=(const ScopedWarningCapture&) = delete;
  std::vector<WarningRecord> records() const;
  std::vector<std::string> messages() const;

private:
  friend void warn(const WarningCategory&, std::string, core::source_location);
  mutable std::mutex mutex_;
  std::vector<WarningRecord> records_;
  ScopedWarningCapture* previous_;
};

}  // namespace ravok_object_model::core
