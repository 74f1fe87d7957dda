#pragma once
// The failures of report-access resolution. They are runtime errors, not
// RavokError: the `access` command catches them itself and prints the message
// with the hint beneath it.

#include <optional>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::integrations::access {

/// A report-access resolution failed. The text is `message()` alone; `hint()`
/// is an optional next step for the user, never appended to the text.
class AccessError : public core::RuntimeError {
public:
  explicit AccessError(std::string message, std::optional<std::string> hint = std::nullopt)
      : core::RuntimeError(std::move(message)), hint_(std::move(hint)) {}
  const char* type_name() const noexcept override { return "AccessError"; }
  const std::optional<std::string>& hint() const noexcept { return hint_; }

private:
  std::optional<std::string> hint_;
};

/// A failed token acquisition or authentication; a handler of AccessError
/// receives it too.
class AccessAuthError : public AccessError {
public:
  using AccessError::AccessError;
  const char* type_name() const noexcept override { return "AccessAuthError"; }
};

}  // namespace ravok_object_model::integrations::access
