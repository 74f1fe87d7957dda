#pragma once
// The REST surfaces with their scopes, base addresses and token variables,
// the token-source interface, and the token sources that need no sign-in.

#include <array>
#include <map>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/fabric_rest/oauth.hpp"
#include "ravok_object_model/integrations/fabric_rest/token_cache.hpp"

namespace ravok_object_model::integrations::fabric_rest {

/// The four REST surfaces, in this order.
enum class FabricApi { FABRIC, POWERBI, ONELAKE, AZURE };

inline constexpr std::array<FabricApi, 4> ALL_FABRIC_APIS{FabricApi::FABRIC, FabricApi::POWERBI,
                                                        FabricApi::ONELAKE, FabricApi::AZURE};

/// The public client id of the program's own Entra ID app registration.
/// There is none yet: user sign-in needs RAVOK_CLIENT_ID.
inline constexpr std::string_view DEFAULT_CLIENT_ID = "";

/// The hint of every failed acquisition and sign-in.
inline constexpr std::string_view _LOGIN_HINT =
    "Sign in with 'ravok auth login', or run 'fab auth login', or set a service principal via "
    "FAB_SPN_CLIENT_ID/FAB_SPN_CLIENT_SECRET/FAB_TENANT_ID";

/// The ".default" scopes of the three token audiences. Host overrides never
/// change them.
inline constexpr std::string_view SCOPE_FABRIC = "https://api.fabric.microsoft.com/.default";
inline constexpr std::string_view SCOPE_ONELAKE = "https://storage.azure.com/.default";
inline constexpr std::string_view SCOPE_AZURE = "https://management.azure.com/.default";

/// "fabric", "powerbi", "onelake" or "azure".
std::string_view value(FabricApi api) noexcept;
/// The scope a token for the surface is requested for; Power BI shares the
/// Fabric audience.
std::string_view scope(FabricApi api) noexcept;
/// "https://" + host + path prefix, without a trailing slash. The host is the
/// trimmed override variable when it is set and not blank (taken unchecked,
/// a port included), else the surface's default host. Read afresh each call.
std::string base_url(FabricApi api);
/// The variable overriding the surface's host (`FAB_API_ENDPOINT_*`).
std::string_view host_env(FabricApi api) noexcept;
/// The program's own variable holding a pre-issued token for the surface.
std::string_view token_env(FabricApi api) noexcept;
/// The `fab` tool's variable for the same token (Fabric and Power BI share
/// FAB_TOKEN).
std::string_view fab_token_env(FabricApi api) noexcept;

/// The trimmed value of the variable, or nullopt when unset or blank.
std::optional<std::string> _env(std::string_view name);
/// The trimmed value of the variable, or `fallback` when unset or blank.
std::string _env_host(std::string_view name, std::string_view fallback);
/// "~/.config/fab": the `fab` tool's configuration folder, neither created nor
/// checked. Without a home folder it is relative to the working folder.
std::filesystem::path fab_config_dir();

/// A source of bearer tokens. `token` returns the bare token (no "Bearer ")
/// or raises FabricAuthError.
class TokenProvider {
public:
  virtual ~TokenProvider() = default;
  virtual std::string token(FabricApi api) = 0;
};

/// A token the caller already holds, given for every surface.
class StaticTokenProvider final : public TokenProvider {
public:
  explicit StaticTokenProvider(std::string value) : value_(std::move(value)) {}
  std::string token(FabricApi) override { return value_; }
  const std::string& value() const noexcept { return value_; }

private:
  std::string value_;
};

/// Pre-issued tokens from the environment: the surface's own variable, then
/// the `fab` tool's. Raises FabricAuthError "Could not acquire a Fabric token
/// (<identity kind>): no token returned" when neither is set, since signing in
/// is not done by this source.
class EnvironmentTokenProvider final : public TokenProvider {
public:
  std::string token(FabricApi api) override;
};

/// "managed_identity" when FAB_MANAGED_IDENTITY is "true" in any letter case,
/// else "service_principal" when FAB_SPN_CLIENT_ID is set, else "user".
std::string identity_type();

/// The program's token provider: a pre-issued token from the environment,
/// else a token for the identity the environment selects (managed identity,
/// service principal, or a user signed in earlier, from the program's own
/// cache, then the `fab` tool's). Tokens stay in memory, one per scope,
/// until a minute before they expire. Only a provider made with
/// `allow_interactive` starts a sign-in when no cached one serves.
class MsalTokenProvider final : public TokenProvider {
public:
  explicit MsalTokenProvider(bool allow_interactive = false, IdentitySettings settings = {});

  /// See the free identity_type(); read afresh on every call.
  std::string identity_type() const;
  /// The authority host, "/", then FAB_TENANT_ID, AZURE_TENANT_ID or "common".
  std::string authority() const { return _authority(); }
  std::string token(FabricApi api) override;

  /// Signs a user in (browser first unless RAVOK_AUTH_DEVICE_CODE is set,
  /// then the device code) and keeps the sign-in in the program's own cache.
  /// An empty list asks for the Fabric scope. Raises FabricAuthError.
  Json interactive_login(const std::vector<std::string>& scopes = {});
  /// The user name of the first cached account that has one; nullopt for
  /// other identities or when none is cached.
  std::optional<std::string> signed_in_account() const;

  std::string _authority() const;
  ClientCredential _spn_credential() const;
  /// The program's own cache (when it opens), then the `fab` tool's (when
  /// its file exists and it opens; it is only read, never written).
  std::vector<std::shared_ptr<TokenCache>> _user_caches() const;

private:
  using App = std::pair<std::shared_ptr<OAuthApplication>, std::string>;
  App _build_app() const;
  App _app_for();
  std::pair<std::string, double> _acquire(FabricApi api);
  std::optional<Json> _acquire_user(const std::shared_ptr<OAuthApplication>& app, const std::string& scope);
  std::shared_ptr<OAuthApplication> public_client(std::shared_ptr<TokenCache> cache) const;
  /// The browser, then the device code; the token result of the last step.
  Json sign_in(OAuthApplication& app, const std::vector<std::string>& wanted) const;
  double now() const;

  bool _allow_interactive;
  IdentitySettings settings_;
  std::mutex _lock;
  std::map<std::string, std::pair<std::string, double>> _tokens;
  // Guards the pair below alone, so a sign-in running under _lock can set it.
  mutable std::mutex app_mutex_;
  std::shared_ptr<OAuthApplication> _app;
  std::optional<std::string> _app_kind;
};

/// RAVOK_CLIENT_ID, else DEFAULT_CLIENT_ID. Raises FabricAuthError naming
/// RAVOK_CLIENT_ID when both are empty.
std::string public_client_id();

/// The process-wide provider, made on first use under a lock. It never signs
/// in interactively.
std::shared_ptr<MsalTokenProvider> default_token_provider();
/// Drops the process-wide provider; the next call makes a new one.
void reset_default_token_provider();

/// Carries keyring content keyed by the token cache file's path over to the
/// key of its new path, after the file itself was moved from `source` to
/// `destination`, then deletes the old content. A plain-text cache, or a
/// machine without a keyring, needs nothing. Raises when the keyring fails.
void migrate_path_bound_token_cache(const std::filesystem::path& source,
                                    const std::filesystem::path& destination);

}  // namespace ravok_object_model::integrations::fabric_rest
