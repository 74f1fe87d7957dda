#include "ravok_object_model/integrations/fabric_rest/auth.hpp"

#include <cstdlib>
#include <mutex>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace {

struct Surface {
  std::string_view value;
  std::string_view scope;
  std::string_view default_host;
  std::string_view host_env;
  std::string_view path_prefix;
  std::string_view token_env;
  std::string_view fab_token_env;
};

const Surface& surface(FabricApi api) noexcept {
  static const Surface surfaces[] = {
      {"fabric", SCOPE_FABRIC, "api.fabric.microsoft.com", "FAB_API_ENDPOINT_FABRIC", "/v1", "RAVOK_FABRIC_TOKEN",
       "FAB_TOKEN"},
      {"powerbi", SCOPE_FABRIC, "api.powerbi.com", "FAB_API_ENDPOINT_POWER_BI", "/v1.0/myorg",
       "RAVOK_POWERBI_TOKEN", "FAB_TOKEN"},
      {"onelake", SCOPE_ONELAKE, "onelake.dfs.fabric.microsoft.com", "FAB_API_ENDPOINT_ONELAKE", "",
       "RAVOK_ONELAKE_TOKEN", "FAB_TOKEN_ONELAKE"},
      {"azure", SCOPE_AZURE, "management.azure.com", "FAB_API_ENDPOINT_AZURE", "", "RAVOK_AZURE_TOKEN",
       "FAB_TOKEN_AZURE"},
  };
  return surfaces[static_cast<int>(api)];
}

const char* const LOGIN_HINT =
    "Sign in with 'ravok auth login', or run 'fab auth login', or set a service principal via "
    "FAB_SPN_CLIENT_ID/FAB_SPN_CLIENT_SECRET/FAB_TENANT_ID";

struct DefaultProvider {
  std::mutex mutex;
  std::shared_ptr<TokenProvider> provider;
};

DefaultProvider& default_provider_slot() {
  static DefaultProvider slot;
  return slot;
}

}  // namespace

std::string_view value(FabricApi api) noexcept { return surface(api).value; }
std::string_view scope(FabricApi api) noexcept { return surface(api).scope; }
std::string_view host_env(FabricApi api) noexcept { return surface(api).host_env; }
std::string_view token_env(FabricApi api) noexcept { return surface(api).token_env; }
std::string_view fab_token_env(FabricApi api) noexcept { return surface(api).fab_token_env; }

std::string base_url(FabricApi api) {
  const Surface& s = surface(api);
  return "https://" + _env_host(s.host_env, s.default_host) + std::string(s.path_prefix);
}

std::optional<std::string> _env(std::string_view name) {
  const char* raw = std::getenv(std::string(name).c_str());
  if (!raw) return std::nullopt;
  std::string trimmed = core::strip(raw);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string _env_host(std::string_view name, std::string_view fallback) {
  std::optional<std::string> set = _env(name);
  return set ? *set : std::string(fallback);
}

std::filesystem::path fab_config_dir() {
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home && *home ? std::filesystem::path(home) : std::filesystem::path();
  return base / ".config" / "fab";
}

std::string identity_type() {
  std::optional<std::string> managed = _env("FAB_MANAGED_IDENTITY");
  if (managed && core::ascii_lower(*managed) == "true") return "managed_identity";
  if (_env("FAB_SPN_CLIENT_ID")) return "service_principal";
  return "user";
}

std::string EnvironmentTokenProvider::token(FabricApi api) {
  if (std::optional<std::string> own = _env(token_env(api))) return *own;
  if (std::optional<std::string> fab = _env(fab_token_env(api))) return *fab;
  throw FabricAuthError("Could not acquire a Fabric token (" + identity_type() + "): no token returned",
                        LOGIN_HINT);
}

std::shared_ptr<TokenProvider> default_token_provider() {
  DefaultProvider& slot = default_provider_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.provider) slot.provider = std::make_shared<EnvironmentTokenProvider>();
  return slot.provider;
}

void reset_default_token_provider() {
  DefaultProvider& slot = default_provider_slot();
  std::lock_guard lock(slot.mutex);
  slot.provider.reset();
}

void migrate_path_bound_token_cache(const std::filesystem::path&, const std::filesystem::path&) {
  // The file-payload cache keeps its protected content inside cache.bin, so
  // moving the file was all there was to do.
}

}  // namespace ravok_object_model::integrations::fabric_rest

namespace ravok_object_model::core {

void migrate_path_bound_token_cache(const std::filesystem::path& source, const std::filesystem::path& destination) {
  integrations::fabric_rest::migrate_path_bound_token_cache(source, destination);
}

}  // namespace ravok_object_model::core
