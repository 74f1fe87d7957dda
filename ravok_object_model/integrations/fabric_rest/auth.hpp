#pragma once
// The REST surfaces with their scopes, base addresses and token variables,
// the token-source interface, and the token sources that need no sign-in.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ravok_object_model::integrations::fabric_rest {

/// The four REST surfaces, in this order.
enum class FabricApi { FABRIC, POWERBI, ONELAKE, AZURE };

inline constexpr std::array<FabricApi, 4> ALL_FABRIC_APIS{FabricApi::FABRIC, FabricApi::POWERBI,
                                                        FabricApi::ONELAKE, FabricApi::AZURE};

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

/// The process-wide provider, made on first use under a lock. It never signs
/// in interactively.
std::shared_ptr<TokenProvider> default_token_provider();
/// Drops the process-wide provider; the next call makes a new one.
void reset_default_token_provider();

/// Carries a protected-store secret keyed by the token cache file's path over
/// to the key of its new path, after the file itself was moved from `source`
/// to `destination`. Raises on failure.
void migrate_path_bound_token_cache(const std::filesystem::path& source,
                                    const std::filesystem::path& destination);

}  // namespace ravok_object_model::integrations::fabric_rest
