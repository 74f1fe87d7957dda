#pragma once
// The Power BI bearer token for the usage and access commands, asked of the
// Azure command-line tool `az` that the user signed in with `az login`. The
// token lives in memory only: it is never printed, logged, stored or put into
// a message.

#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/files/platform_utils.hpp"

namespace ravok_object_model::integrations {

/// The Microsoft Entra ID resource of the Power BI service API.
inline constexpr std::string_view POWERBI_RESOURCE = "https://analysis.windows.net/powerbi/api";

/// A bearer token that never prints: streaming it (and so every test failure
/// message) shows a placeholder. Only the code that builds the Authorization
/// header reads it, through `reveal()`.
class PowerBIToken {
public:
  explicit PowerBIToken(std::string value) : value_(std::move(value)) {}
  PowerBIToken(const PowerBIToken&) = default;
  PowerBIToken(PowerBIToken&&) noexcept = default;
  PowerBIToken& operator=(const PowerBIToken&) = default;
  PowerBIToken& operator=(PowerBIToken&&) noexcept = default;
  ~PowerBIToken();

  const std::string& reveal() const noexcept { return value_; }
  bool empty() const noexcept { return value_.empty(); }

  friend std::ostream& operator<<(std::ostream& out, const PowerBIToken&) { return out << "PowerBIToken(<hidden>)"; }

private:
  std::string value_;
};

struct PowerBITokenOptions {
  /// The most seconds the `az` child may run.
  int timeout = 30;
};

/// The argument vector `get_powerbi_token` runs, `az_path` first.
std::vector<std::string> az_token_arguments(const std::string& az_path);

/// Where `az` is found under `env` the way the shell of `flavor` finds it
/// (on Windows with the PATHEXT extensions), or nullopt.
std::optional<std::string> find_az(const core::platform::SearchEnv& env, core::platform::Flavor flavor);

/// Asks `az` for a Power BI token and returns it trimmed, never empty. Every
/// failure is a usage::UsageAuthError with a hint: `az` not on PATH, the child
/// not starting, the time limit passing (the child is then killed and
/// reaped), a non-zero exit status, or blank output. The child's standard
/// error is never shown.
PowerBIToken get_powerbi_token(const PowerBITokenOptions& options = {});

}  // namespace ravok_object_model::integrations
