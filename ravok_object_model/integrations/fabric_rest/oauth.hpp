#pragma once
// Our OAuth 2.0 / OpenID Connect client for Microsoft Entra ID: client
// credentials (secret, certificate assertion, federated token), managed
// identity, silent refresh from a token cache, device code, and
// authorisation code with PKCE through a redirect to 127.0.0.1. Every grant
// returns the token endpoint's JSON answer as the token result; an answer
// with an error status is a result holding "error" and "error_description".
// Only a failed exchange raises (core::http::HttpError). No token, secret or
// assertion is ever logged or put into an error text.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/fabric_rest/certificate.hpp"
#include "ravok_object_model/integrations/fabric_rest/token_cache.hpp"

namespace ravok_object_model::integrations::fabric_rest {

/// The Entra ID login host, "https://" and the host name, no trailing slash.
inline constexpr std::string_view DEFAULT_AUTHORITY_HOST = "https://login.microsoftonline.com";
/// The Azure instance metadata endpoint that issues managed-identity tokens.
inline constexpr std::string_view DEFAULT_MANAGED_IDENTITY_ENDPOINT =
    "http://169.254.169.254/metadata/identity/oauth2/token";

/// Shows the device-code instruction line to the user. The command layer
/// supplies it; the library never prints on its own.
using DeviceCodeNotice = std::function<void(const std::string& message)>;
/// Sets the process-wide notice used when a provider has none of its own
/// (nullptr restores the default, which writes the line to standard output
/// and flushes it); returns the previous one.
DeviceCodeNotice set_device_code_notice(DeviceCodeNotice notice);
/// The process-wide notice.
DeviceCodeNotice device_code_notice();

/// Where the identity endpoints are and how the interactive steps reach the
/// user. The defaults are the public cloud and this machine's browser.
struct IdentitySettings {
  std::string authority_host = std::string(DEFAULT_AUTHORITY_HOST);
  std::string managed_identity_endpoint = std::string(DEFAULT_MANAGED_IDENTITY_ENDPOINT);
  /// A PEM bundle to trust for the identity endpoints in place of the
  /// system's.
  std::string ca_file{};
  /// The HTTP client; the process default when null.
  std::shared_ptr<core::http::Transport> http{};
  /// Opens the sign-in address in a browser; false when none could be
  /// started. Default: "xdg-open" without a shell, only with a display.
  std::function<bool(const std::string& url)> open_browser{};
  /// Default: the process-wide device_code_notice().
  DeviceCodeNotice show_device_code{};
  /// Waits between device-code polls. Default: sleeps.
  std::function<void(double seconds)> sleep{};
  /// Wall-clock seconds since the epoch. Default: the system clock.
  std::function<double()> now{};
  /// How long the local redirect is awaited.
  std::chrono::milliseconds browser_timeout{std::chrono::minutes(5)};
  /// Seconds for connecting and for each wait on the identity endpoints.
  double timeout = 30;
};

/// The federated form of a service principal's credential.
struct ClientAssertion {
  std::string client_assertion;
};

/// A service principal's client credential: a secret, a certificate, or a
/// federated token.
using ClientCredential = std::variant<std::string, CertificateCredential, ClientAssertion>;

/// One OAuth client application, bound to one identity.
class OAuthApplication {
public:
  enum class Kind { Public, Confidential, ManagedIdentity };

  /// A public client; a null cache means a cache in memory only.
  static std::shared_ptr<OAuthApplication> public_client(std::string client_id, std::string authority,
                                                         std::shared_ptr<TokenCache> cache,
                                                         const IdentitySettings& settings);
  static std::shared_ptr<OAuthApplication> confidential_client(std::string client_id, ClientCredential credential,
                                                               std::string authority,
                                                               const IdentitySettings& settings);
  /// The system-assigned identity, or the user-assigned one of `client_id`.
  static std::shared_ptr<OAuthApplication> managed_identity(std::optional<std::string> client_id,
                                                            const IdentitySettings& settings);

  Kind kind() const noexcept { return kind_; }
  const std::string& client_id() const noexcept { return client_id_; }
  const std::string& authority() const noexcept { return authority_; }
  const std::shared_ptr<TokenCache>& cache() const noexcept { return cache_; }

  /// Client-credentials grant.
  Json acquire_token_for_client(const std::vector<std::string>& scopes);
  /// Managed-identity token for a resource address.
  Json acquire_token_for_managed_identity(const std::string& resource);
  /// The "Account" records of the cache.
  std::vector<Json> get_accounts() const;
  /// A token for the account from its cached refresh token; nullopt when
  /// the cache holds none. A new refresh token replaces the old one.
  std::optional<Json> acquire_token_silent(const std::vector<std::string>& scopes, const Json& account);
  /// Browser sign-in with PKCE and a redirect to 127.0.0.1. Raises when no
  /// browser starts, the redirect does not come in time, or its state does
  /// not match.
  Json acquire_token_interactive(const std::vector<std::string>& scopes);
  /// Starts a device-code flow: the endpoint's answer, with "message".
  Json initiate_device_flow(const std::vector<std::string>& scopes);
  /// Polls until the user completes the flow, it is declined or it expires.
  Json acquire_token_by_device_flow(const Json& flow);

private:
  OAuthApplication(Kind kind, std::string client_id, std::string authority, const IdentitySettings& settings);
  Json post_form(const std::string& url, const std::vector<std::pair<std::string, std::string>>& form);
  std::string token_endpoint() const;
  /// Writes a successful user sign-in (account, refresh token) into the cache.
  void remember(const Json& result);
  double now() const;

  Kind kind_;
  std::string client_id_;
  std::string authority_;
  IdentitySettings settings_;
  std::shared_ptr<TokenCache> cache_;
  std::optional<ClientCredential> credential_;
  std::optional<std::string> managed_client_id_;
  std::unique_ptr<core::http::Session> session_;
};

/// The claims of a JWT (its middle part); an empty object when unreadable.
Json jwt_claims(std::string_view token);

}  // namespace ravok_object_model::integrations::fabric_rest
