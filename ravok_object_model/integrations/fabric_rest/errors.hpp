#pragma once
// The failures of the REST road to the Fabric and Power BI services. They are
// runtime errors, not RavokError: the operations boundary maps them into its
// own family before any command shows them.

#include <optional>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::integrations::fabric_rest {

/// A REST call failed. Its text is `message()` alone; `hint()` is an optional
/// next step for the user and is never appended to the text.
class FabricRestError : public core::RuntimeError {
public:
  explicit FabricRestError(std::string message, std::optional<std::string> hint = std::nullopt)
      : core::RuntimeError(std::move(message)), hint_(std::move(hint)) {}
  const char* type_name() const noexcept override { return "FabricRestError"; }
  const std::optional<std::string>& hint() const noexcept { return hint_; }

private:
  std::optional<std::string> hint_;
};

/// No usable token could be acquired for a REST surface.
class FabricAuthError : public FabricRestError {
public:
  using FabricRestError::FabricRestError;
  const char* type_name() const noexcept override { return "FabricAuthError"; }
};

/// A named workspace or item does not exist or is not visible to the identity.
class FabricNotFoundError : public FabricRestError {
public:
  using FabricRestError::FabricRestError;
  const char* type_name() const noexcept override { return "FabricNotFoundError"; }
};

/// The service answered with a status outside 2xx. The message holds the first
/// 400 characters of the body; `body()` holds all of it.
class FabricStatusError : public FabricRestError {
public:
  FabricStatusError(int status, std::string body, std::optional<std::string> hint = std::nullopt);
  const char* type_name() const noexcept override { return "FabricStatusError"; }
  int status() const noexcept { return status_; }
  const std::string& body() const noexcept { return body_; }

private:
  int status_;
  std::string body_;
};

/// The engine rejected a DAX query; `fault_code()` is the hexadecimal fault
/// code Analysis Services reported, when there was one. Never has a hint.
class FabricDaxError : public FabricRestError {
public:
  explicit FabricDaxError(std::string message, std::optional<std::string> fault_code = std::nullopt)
      : FabricRestError(std::move(message)), fault_code_(std::move(fault_code)) {}
  const char* type_name() const noexcept override { return "FabricDaxError"; }
  const std::optional<std::string>& fault_code() const noexcept { return fault_code_; }

private:
  std::optional<std::string> fault_code_;
};

}  // namespace ravok_object_model::integrations::fabric_rest
