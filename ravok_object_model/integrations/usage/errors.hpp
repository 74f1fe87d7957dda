#pragma once
// The failures of usage retrieval, token acquisition and access resolution.
// They are runtime errors, not RavokError: the `usage` and `access` commands
// catch them themselves and print the message with the hint beneath it.

#include <optional>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::integrations::usage {

/// A usage-metrics retrieval failed. The text is `message()` alone; `hint()`
/// is an optional next step, never appended to the text.
class UsageError : public core::RuntimeError {
public:
  explicit UsageError(std::string message, std::optional<std::string> hint = std::nullopt)
      : core::RuntimeError(std::move(message)), hint_(std::move(hint)) {}
  const char* type_name() const noexcept override { return "UsageError"; }
  const std::optional<std::string>& hint() const noexcept { return hint_; }

private:
  std::optional<std::string> hint_;
};

/// A refused authorisation or a failed token acquisition. Catch it before
/// `UsageError` to tell a refusal from a missing item or a transport failure.
class UsageAuthError : public UsageError {
public:
  using UsageError::UsageError;
  const char* type_name() const noexcept override { return "UsageAuthError"; }
};

}  // namespace ravok_object_model::integrations::usage
