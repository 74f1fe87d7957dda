#include "ravok_object_model/integrations/pbi_token.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/process.hpp"
#include "ravok_object_model/integrations/usage/errors.hpp"

namespace ravok_object_model::integrations {

using usage::UsageAuthError;

PowerBIToken::~PowerBIToken() {
  // Overwrite the secret before its memory goes back to the allocator.
  volatile char* bytes = value_.data();
  for (std::size_t i = 0; i < value_.size(); ++i) bytes[i] = '\0';
}

std::vector<std::string> az_token_arguments(const std::string& az_path) {
  return {az_path, "account", "get-access-token", "--resource", std::string(POWERBI_RESOURCE),
          "--query", "accessToken", "-o", "tsv"};
}

std::optional<std::string> find_az(const core::platform::SearchEnv& env, core::platform::Flavor flavor) {
  return core::platform::find_executable("az", env, flavor);
}

PowerBIToken get_powerbi_token(const PowerBITokenOptions& options) {
  std::optional<std::string> az = find_az(core::platform::host_search_env(), core::platform::host_flavor());
  if (!az) {
    throw UsageAuthError("Azure CLI (az) not found in PATH.", "Install the Azure CLI, then run 'az login'.");
  }
  core::ProcessResult result;
  try {
    auto limit = std::chrono::seconds(std::max(options.timeout, 0));
    result = core::run_process(*az, az_token_arguments(*az), {.timeout = limit});
  } catch (const core::TimeoutError&) {
    UsageAuthError failure("Timed out acquiring a Power BI token from az.",
                           "Check 'az account show'; re-run 'az login' if needed.");
    failure.set_cause(std::current_exception());
    throw failure;
  } catch (const core::OSError&) {
    UsageAuthError failure("Could not launch the Azure CLI (az).",
                           "Verify 'az' runs in your shell; reinstall the Azure CLI if needed.");
    failure.set_cause(std::current_exception());
    throw failure;
  }
  if (result.exit_status != 0) {
    throw UsageAuthError("Azure CLI is not authenticated for Power BI.",
                         "Run 'az login' to the tenant that owns the report.");
  }
  PowerBIToken token(core::strip(result.out));
  std::fill(result.out.begin(), result.out.end(), '\0');
  if (token.empty()) {
    throw UsageAuthError("az returned an empty Power BI token.", "Run 'az login' and verify with 'az account show'.");
  }
  return token;
}

}  // namespace ravok_object_model::integrations
