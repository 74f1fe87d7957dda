#include "ravok_object_model/integrations/fabric_rest/auth.hpp"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "ravok_object_model/integrations/fabric_rest/transport.hpp"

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

const std::string LOGIN_HINT(_LOGIN_HINT);
const char* const CACHE_HINT =
    "Install an OS keyring (libsecret on Linux), or set RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE=1 to accept an unencrypted "
    "cache file";

struct DefaultProvider {
  std::mutex mutex;
  std::shared_ptr<MsalTokenProvider> provider;
};

// Seconds a token result says it lives: 300 when "expires_in" is absent,
// null, zero, empty or not a number.
double lifetime_of(const Json& result) {
  auto it = result.find("expires_in");
  double seconds = 0;
  if (it != result.end()) {
    if (it->is_number()) {
      seconds = std::trunc(it->get<double>());
    } else if (it->is_string()) {
      std::optional<double> parsed = parse_decimal(it->get<std::string>());
      if (parsed && std::isfinite(*parsed)) seconds = std::trunc(*parsed);
    }
  }
  return seconds == 0 ? 300 : seconds;
}

bool has_access_token(const std::optional<Json>& result) {
  return result && result->is_object() && !text_member(*result, "access_token").empty();
}

// Called inside the handler of a failed exchange, whose error becomes the
// cause.
[[noreturn]] void raise_unreachable() {
  FabricAuthError error("Could not reach the identity provider for Fabric authentication.",
                        "Check your network connection, then retry");
  error.set_cause(std::current_exception());
  throw error;
}

template <class Body>
auto reaching_identity_provider(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const core::http::HttpTimeoutError&) {
    raise_unreachable();
  } catch (const core::http::HttpTransportError&) {
    raise_unreachable();
  }
}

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

std::string public_client_id() {
  if (std::optional<std::string> own = _env("RAVOK_CLIENT_ID")) return *own;
  if (!DEFAULT_CLIENT_ID.empty()) return std::string(DEFAULT_CLIENT_ID);
  throw FabricAuthError(
      "User sign-in needs the client id of an Entra ID app registration: set RAVOK_CLIENT_ID.",
      "Set RAVOK_CLIENT_ID to the application (client) id of a public client app registration, or use a service "
      "principal via FAB_SPN_CLIENT_ID");
}

MsalTokenProvider::MsalTokenProvider(bool allow_interactive, IdentitySettings settings)
    : _allow_interactive(allow_interactive), settings_(std::move(settings)) {}

std::string MsalTokenProvider::identity_type() const { return fabric_rest::identity_type(); }

double MsalTokenProvider::now() const {
  if (settings_.now) return settings_.now();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string MsalTokenProvider::_authority() const {
  std::optional<std::string> tenant = _env("FAB_TENANT_ID");
  if (!tenant) tenant = _env("AZURE_TENANT_ID");
  return settings_.authority_host + "/" + tenant.value_or("common");
}

ClientCredential MsalTokenProvider::_spn_credential() const {
  if (std::optional<std::string> secret = _env("FAB_SPN_CLIENT_SECRET")) return *secret;
  if (std::optional<std::string> path = _env("FAB_SPN_CERT_PATH")) {
    return _certificate_credential(*path, _env("FAB_SPN_CERT_PASSWORD"), _env("FAB_SPN_CERT_THUMBPRINT"));
  }
  if (std::optional<std::string> federated = _env("FAB_SPN_FEDERATED_TOKEN")) return ClientAssertion{*federated};
  throw FabricAuthError("FAB_SPN_CLIENT_ID is set but no service principal secret was provided.",
                        "Set exactly one of FAB_SPN_CLIENT_SECRET, FAB_SPN_CERT_PATH, or FAB_SPN_FEDERATED_TOKEN");
}

std::vector<std::shared_ptr<TokenCache>> MsalTokenProvider::_user_caches() const {
  std::vector<std::shared_ptr<TokenCache>> caches;
  if (auto own = create_token_cache(ravok_config_dir() / "cache.bin", allow_plaintext_token_cache())) {
    caches.push_back(std::move(own));
  }
  const std::filesystem::path fab_cache = fab_config_dir() / "cache.bin";
  std::error_code ec;
  if (std::filesystem::exists(fab_cache, ec)) {
    if (auto fab = create_token_cache(fab_cache, _fab_encryption_fallback_enabled())) {
      // The fab tool's sign-in serves us too, but its files stay its own.
      fab->set_read_only(true);
      caches.push_back(std::move(fab));
    }
  }
  return caches;
}

std::shared_ptr<OAuthApplication> MsalTokenProvider::public_client(std::shared_ptr<TokenCache> cache) const {
  return OAuthApplication::public_client(public_client_id(), _authority(), std::move(cache), settings_);
}

MsalTokenProvider::App MsalTokenProvider::_build_app() const {
  const std::string kind = identity_type();
  if (kind == "managed_identity") {
    return {OAuthApplication::managed_identity(_env("FAB_SPN_CLIENT_ID"), settings_), kind};
  }
  if (kind == "service_principal") {
    std::string client_id = _env("FAB_SPN_CLIENT_ID").value_or("");
    ClientCredential credential = _spn_credential();
    return {OAuthApplication::confidential_client(std::move(client_id), std::move(credential), _authority(),
                                                  settings_),
            kind};
  }
  std::string client_id = public_client_id();
  std::vector<std::shared_ptr<TokenCache>> caches = _user_caches();
  return {OAuthApplication::public_client(std::move(client_id), _authority(),
                                          caches.empty() ? nullptr : caches.front(), settings_),
          kind};
}

MsalTokenProvider::App MsalTokenProvider::_app_for() {
  {
    std::lock_guard lock(app_mutex_);
    if (_app) return {_app, *_app_kind};
  }
  App built = _build_app();
  std::lock_guard lock(app_mutex_);
  _app = built.first;
  _app_kind = built.second;
  return built;
}

std::optional<Json> MsalTokenProvider::_acquire_user(const std::shared_ptr<OAuthApplication>& app,
                                                     const std::string& scope) {
  std::vector<std::shared_ptr<TokenCache>> caches = _user_caches();
  if (caches.empty()) caches.push_back(nullptr);
  for (const std::shared_ptr<TokenCache>& cache : caches) {
    std::shared_ptr<OAuthApplication> candidate = cache ? public_client(cache) : app;
    for (const Json& account : candidate->get_accounts()) {
      std::optional<Json> result = candidate->acquire_token_silent({scope}, account);
      if (has_access_token(result)) return result;
    }
  }
  if (!_allow_interactive) return std::nullopt;
  return interactive_login({scope});
}

std::pair<std::string, double> MsalTokenProvider::_acquire(FabricApi api) {
  auto [app, kind] = _app_for();
  const std::string wanted(scope(api));
  std::optional<Json> result;
  if (kind == "managed_identity") {
    std::string resource = wanted;
    if (core::ends_with(resource, "/.default")) resource.resize(resource.size() - std::string_view("/.default").size());
    result = app->acquire_token_for_managed_identity(resource);
  } else if (kind == "service_principal") {
    result = app->acquire_token_for_client({wanted});
  } else {
    result = _acquire_user(app, wanted);
  }
  if (!has_access_token(result)) {
    std::string detail = result && result->is_object() ? text_member(*result, "error_description") : "";
    if (detail.empty() && result && result->is_object()) detail = text_member(*result, "error");
    if (detail.empty()) detail = "no token returned";
    throw FabricAuthError("Could not acquire a Fabric token (" + kind + "): " + detail, LOGIN_HINT);
  }
  return {text_member(*result, "access_token"), now() + lifetime_of(*result)};
}

std::string MsalTokenProvider::token(FabricApi api) {
  if (std::optional<std::string> own = _env(token_env(api))) return *own;
  if (std::optional<std::string> fab = _env(fab_token_env(api))) return *fab;
  const std::string key(scope(api));
  std::lock_guard lock(_lock);
  if (auto it = _tokens.find(key); it != _tokens.end() && it->second.second > now() + 60) return it->second.first;
  std::pair<std::string, double> acquired = reaching_identity_provider([&] { return _acquire(api); });
  _tokens[key] = acquired;
  return acquired.first;
}

Json MsalTokenProvider::sign_in(OAuthApplication& app, const std::vector<std::string>& wanted) const {
  return reaching_identity_provider([&]() -> Json {
    std::optional<Json> outcome;
    if (!_env("RAVOK_AUTH_DEVICE_CODE")) {
      try {
        outcome = app.acquire_token_interactive(wanted);
      } catch (const PersistenceUnavailable&) {
        throw;
      } catch (const std::exception&) {
        // No browser, no redirect, or a redirect that failed its checks:
        // the device code serves instead.
        outcome.reset();
      }
    }
    if (has_access_token(outcome)) return *outcome;
    Json flow = app.initiate_device_flow(wanted);
    if (text_member(flow, "user_code").empty()) {
      std::string reason = text_member(flow, "error_description");
      if (reason.empty()) {
        // The record is shown whole, but a device code is a credential.
        Json shown = flow;
        if (shown.is_object()) shown.erase("device_code");
        reason = core::dumps_json(shown, {.indent = std::nullopt});
      }
      throw FabricAuthError("Could not start device sign-in: " + reason, LOGIN_HINT);
    }
    DeviceCodeNotice notice = settings_.show_device_code ? settings_.show_device_code : device_code_notice();
    notice(text_member(flow, "message"));
    return app.acquire_token_by_device_flow(flow);
  });
}

Json MsalTokenProvider::interactive_login(const std::vector<std::string>& scopes) {
  const std::vector<std::string> wanted = scopes.empty() ? std::vector<std::string>{std::string(SCOPE_FABRIC)} : scopes;
  const std::filesystem::path folder = ravok_config_dir();
  ensure_private_folder(folder);
  std::shared_ptr<TokenCache> cache = create_token_cache(folder / "cache.bin", allow_plaintext_token_cache());
  if (!cache) {
    throw FabricAuthError("Could not open an encrypted sign-in cache on this machine.", CACHE_HINT);
  }
  std::shared_ptr<OAuthApplication> app = public_client(cache);
  Json result;
  try {
    result = sign_in(*app, wanted);
  } catch (const PersistenceUnavailable& error) {
    FabricAuthError failure("Could not keep the sign-in in the keyring: " + std::string(error.what()), CACHE_HINT);
    failure.set_cause(std::current_exception());
    throw failure;
  }
  if (!has_access_token(result)) {
    std::string reason = text_member(result, "error_description");
    throw FabricAuthError("Sign-in failed: " + (reason.empty() ? std::string("sign-in did not complete") : reason),
                          LOGIN_HINT);
  }
  std::lock_guard lock(app_mutex_);
  _app = app;
  _app_kind = "user";
  return result;
}

std::optional<std::string> MsalTokenProvider::signed_in_account() const {
  if (identity_type() != "user") return std::nullopt;
  for (const std::shared_ptr<TokenCache>& cache : _user_caches()) {
    try {
      for (const Json& account : public_client(cache)->get_accounts()) {
        std::string name = text_member(account, "username");
        if (!name.empty()) return name;
      }
    } catch (const std::exception&) {
      // An unreadable cache leaves the next one to answer.
    }
  }
  return std::nullopt;
}

std::shared_ptr<MsalTokenProvider> default_token_provider() {
  DefaultProvider& slot = default_provider_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.provider) slot.provider = std::make_shared<MsalTokenProvider>();
  return slot.provider;
}

void reset_default_token_provider() {
  DefaultProvider& slot = default_provider_slot();
  std::lock_guard lock(slot.mutex);
  slot.provider.reset();
}

}  // namespace ravok_object_model::integrations::fabric_rest

namespace ravok_object_model::core {

void migrate_path_bound_token_cache(const std::filesystem::path& source, const std::filesystem::path& destination) {
  integrations::fabric_rest::migrate_path_bound_token_cache(source, destination);
}

}  // namespace ravok_object_model::core
