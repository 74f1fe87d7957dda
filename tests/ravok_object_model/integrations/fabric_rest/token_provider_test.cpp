// The token provider end to end against a fake identity provider served over
// HTTPS on 127.0.0.1: every grant, the caches, and the sign-in flows.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/integrations/fabric_rest/auth.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "ravok_object_model/integrations/fabric_rest/sign_in_support.hpp"
#include "ravok_object_model/integrations/fabric_rest/test_certificates.hpp"
#include "support/loopback_http_server.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::fabric_rest;
using ravok_object_model::Json;
using ravok_object_model::core::dumps_json;
using ravok_object_model::core::parse_json;
using ravok_test::LoopbackHttpServer;
namespace fs = std::filesystem;

std::string decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') out += ' ';
    else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else out += text[i];
  }
  return out;
}

std::map<std::string, std::string> parse_form(std::string_view text) {
  std::map<std::string, std::string> out;
  for (const std::string& pair : ravok_object_model::core::split(text, '&')) {
    std::size_t eq = pair.find('=');
    if (eq != std::string::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
  }
  return out;
}

std::string query_of(const std::string& target) {
  std::size_t q = target.find('?');
  return q == std::string::npos ? "" : target.substr(q + 1);
}

// Every token and secret the fake hands out or receives; none may ever show.
const std::vector<std::string> SECRETS = {"spn-at-",         "mi-at-",      "user-at-",  "rt-first", "rt-second",
                                          "dev-code-secret", "auth-code-1", "s3cret-spn", "fed-token-xyz"};

class FakeIdentityProvider {
public:
  struct Call {
    std::string method;
    std::string path;
    std::map<std::string, std::string> form;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  FakeIdentityProvider()
      : server_([this](const LoopbackHttpServer::Request& r) { return handle(r); }, LoopbackHttpServer::Scheme::Https) {}

  std::string base_url() const { return server_.base_url(); }
  const std::string& ca_file() const { return server_.ca_file(); }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<Call> calls_to(const std::string& suffix) const {
    std::vector<Call> out;
    for (const Call& c : calls()) {
      if (c.path.ends_with(suffix)) out.push_back(c);
    }
    return out;
  }

  // Scripted behaviour.
  Json client_credentials_answer = {{"access_token", "spn-at-1"}, {"token_type", "Bearer"}};
  Json device_start = {{"user_code", "ABCD-EFGH"},
                       {"device_code", "dev-code-secret"},
                       {"verification_uri", "https://microsoft.com/devicelogin"},
                       {"expires_in", 900},
                       {"interval", 1},
                       {"message", "To sign in, open https://microsoft.com/devicelogin and enter ABCD-EFGH."}};
  int device_start_status = 200;
  int pending_polls = 2;
  std::optional<Json> device_final;  // replaces the success answer
  std::string valid_refresh_token = "rt-first";
  std::string issued_refresh_token = "rt-first";
  std::string code_challenge;
  std::string username = "user@example.test";

  static std::string id_token(const std::string& username) {
    Json claims = {{"preferred_username", username}, {"oid", "oid-1"}, {"tid", "tenant-1"}};
    return base64url_encode(R"({"alg":"none"})") + "." + base64url_encode(dumps_json(claims)) + ".";
  }

private:
  Json user_tokens(const std::string& access_token) {
    return {{"access_token", access_token},
            {"refresh_token", issued_refresh_token},
            {"expires_in", 3600},
            {"id_token", id_token(username)},
            {"client_info", base64url_encode(R"({"uid":"uid-1","utid":"tenant-1"})")}};
  }

  static LoopbackHttpServer::Reply json_reply(int status, const Json& body) {
    LoopbackHttpServer::Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = dumps_json(body);
    return reply;
  }

  LoopbackHttpServer::Reply handle(const LoopbackHttpServer::Request& request) {
    Call call{request.method, request.target.substr(0, request.target.find('?')),
              parse_form(request.method == "GET" ? query_of(request.target) : request.body), request.headers};
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
    }
    const auto& form = call.form;
    if (call.path == "/msi/token") {
      return json_reply(200, {{"access_token", "mi-at-1"}, {"expires_in", "3599"}, {"resource", form.at("resource")}});
    }
    if (call.path.ends_with("/oauth2/v2.0/devicecode")) return json_reply(device_start_status, device_start);
    if (!call.path.ends_with("/oauth2/v2.0/token")) return json_reply(404, {{"error", "not_found"}});
    const std::string grant = form.count("grant_type") ? form.at("grant_type") : "";
    if (grant == "client_credentials") return json_reply(200, client_credentials_answer);
    if (grant == "refresh_token") {
      if (form.at("refresh_token") != valid_refresh_token) {
        return json_reply(400, {{"error", "invalid_grant"}, {"error_description", "AADSTS70000: refresh token revoked"}});
      }
      issued_refresh_token = "rt-second";
      return json_reply(200, user_tokens("user-at-refresh"));
    }
    if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
      if (pending_polls > 0) {
        --pending_polls;
        return json_reply(400, {{"error", "authorization_pending"}, {"error_description", "AADSTS70016: pending"}});
      }
      if (device_final) return json_reply(400, *device_final);
      return json_reply(200, user_tokens("user-at-device"));
    }
    if (grant == "authorization_code") {
      unsigned char digest[SHA256_DIGEST_LENGTH];
      const std::string& verifier = form.at("code_verifier");
      SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
      std::string expected = base64url_encode(std::string(reinterpret_cast<char*>(digest), sizeof digest));
      if (form.at("code") != "auth-code-1" || expected != code_challenge) {
        return json_reply(400, {{"error", "invalid_grant"}, {"error_description", "PKCE check failed"}});
      }
      return json_reply(200, user_tokens("user-at-browser"));
    }
    return json_reply(400, {{"error", "unsupported_grant_type"}});
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  LoopbackHttpServer server_;
};

// A browser that follows the sign-in address at once: it sends the redirect
// with a code to the local listener, with the state it was given or another.
struct FakeBrowser {
  FakeIdentityProvider* idp = nullptr;
  bool starts = true;
  bool tamper_state = false;
  int opened = 0;

  bool operator()(const std::string& url) {
    ++opened;
    if (!starts) return false;
    auto query = parse_form(query_of(url));
    idp->code_challenge = query["code_challenge"];
    EXPECT_EQ(query["code_challenge_method"], "S256");
    EXPECT_EQ(query["response_type"], "code");
    const std::string redirect = query["redirect_uri"];
    EXPECT_TRUE(redirect.starts_with("http://127.0.0.1:")) << redirect;
    const int port = std::stoi(redirect.substr(std::string("http://127.0.0.1:").size()));
    const std::string state = tamper_state ? "forged" : query["state"];
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET /?code=auth-code-1&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ::close(fd);
    return true;
  }
};

class TokenProviderTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name :
         {"FAB_MANAGED_IDENTITY", "FAB_SPN_CLIENT_ID", "FAB_SPN_CLIENT_SECRET", "FAB_SPN_CERT_PATH",
          "FAB_SPN_CERT_PASSWORD", "FAB_SPN_CERT_THUMBPRINT", "FAB_SPN_FEDERATED_TOKEN", "FAB_TENANT_ID",
          "AZURE_TENANT_ID", "RAVOK_AUTH_DEVICE_CODE", "RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE", "IDENTITY_ENDPOINT",
          "IDENTITY_HEADER"}) {
      env_.unset(name);
    }
    for (FabricApi api : ALL_FABRIC_APIS) {
      env_.unset(std::string(token_env(api)));
      env_.unset(std::string(fab_token_env(api)));
    }
    env_.set("HOME", (dir_ / "home").string());
    env_.set("RAVOK_AUTH_DIR", (dir_ / "auth").string());
    env_.set("RAVOK_CLIENT_ID", "ravok-test-client");
    browser_.idp = &idp_;
    keyring_.emplace(false);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }

  void TearDown() override {
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    for (const std::string& secret : SECRETS) EXPECT_EQ(out.find(secret), std::string::npos) << secret << " shown";
  }

  IdentitySettings settings() {
    IdentitySettings s;
    s.authority_host = idp_.base_url();
    s.managed_identity_endpoint = idp_.base_url() + "/msi/token";
    s.ca_file = idp_.ca_file();
    s.http = ravok_object_model::core::http::curl_transport();
    s.open_browser = [this](const std::string& url) { return browser_(url); };
    s.show_device_code = [this](const std::string& message) { notices_.push_back(message); };
    s.sleep = [this](double seconds) { slept_ += seconds; };
    s.now = [this] { return clock_; };
    s.browser_timeout = std::chrono::seconds(10);
    return s;
  }


  fs::path own_cache() const { return dir_ / "auth" / "cache.bin"; }

  ravok_test::TempDir dir_;
  ravok_test::ScopedEnv env_;
  std::optional<ravok_test::FakeKeyring> keyring_;
  FakeIdentityProvider idp_;
  FakeBrowser browser_;
  std::vector<std::string> notices_;
  double slept_ = 0;
  double clock_ = 1'700'000'000;
};

const std::string LOGIN_HINT_TEXT(_LOGIN_HINT);

TEST_F(TokenProviderTest, AuthorityFollowsTheTenantVariables) {
  MsalTokenProvider provider(false, settings());
  EXPECT_EQ(provider.authority(), idp_.base_url() + "/common");
  env_.set("FAB_TENANT_ID", "  ");
  env_.set("AZURE_TENANT_ID", "az-tenant");
  EXPECT_EQ(provider.authority(), idp_.base_url() + "/az-tenant");
  env_.set("FAB_TENANT_ID", "fab-tenant");
  EXPECT_EQ(provider.authority(), idp_.base_url() + "/fab-tenant");
  EXPECT_EQ(MsalTokenProvider().authority(), "https://login.microsoftonline.com/fab-tenant");
}

TEST_F(TokenProviderTest, PreIssuedTokensNeedNoIdentity) {
  env_.set("RAVOK_FABRIC_TOKEN", "own-fabric");
  env_.set("FAB_TOKEN", "  shared-fab  ");
  env_.set("FAB_SPN_CLIENT_ID", "spn");  // never resolved
  MsalTokenProvider provider(false, settings());
  EXPECT_EQ(provider.token(FabricApi::FABRIC), "own-fabric");
  EXPECT_EQ(provider.token(FabricApi::POWERBI), "shared-fab");
  EXPECT_TRUE(idp_.calls().empty());
}

TEST_F(TokenProviderTest, ServicePrincipalSecretIsAcquiredOncePerScopeUntilAMinuteBeforeExpiry) {
  env_.set("FAB_SPN_CLIENT_ID", "spn-client");
  env_.set("FAB_SPN_CLIENT_SECRET", "s3cret-spn");
  env_.set("FAB_SPN_CERT_PATH", (dir_ / "never-opened.pem").string());
  env_.set("FAB_TENANT_ID", "tenant-1");
  MsalTokenProvider provider(false, settings());
  EXPECT_EQ(provider.identity_type(), "service_principal");
  EXPECT_EQ(provider.token(FabricApi::FABRIC), "spn-at-1");
  EXPECT_EQ(provider.token(FabricApi::POWERBI), "spn-at-1");
  auto calls = idp_.calls_to("/tenant-1/oauth2/v2.0/token");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].form["grant_type"], "client_credentials");
  EXPECT_EQ(calls[0].form["client_id"], "spn-client");
  EXPECT_EQ(calls[0].form["client_secret"], "s3cret-spn");
  EXPECT_EQ(calls[0].form["scope"], std::string(SCOPE_FABRIC));

  // No "expires_in": 300 seconds. 61 seconds left is reused, 60 is not.
  clock_ += 239;
  EXPECT_EQ(provider.token(FabricApi::FABRIC), "spn-at-1");
  EXPECT_EQ(idp_.calls().size(), 1u);
  clock_ += 1;
  idp_.client_credentials_answer = {{"access_token", "spn-at-2"}, {"expires_in", "3599"}};
  EXPECT_EQ(provider.token(FabricApi::FABRIC), "spn-at-2");
  clock_ += 3599 - 61;
  EXPECT_EQ(provider.token(FabricApi::FABRIC), "spn-at-2");
  EXPECT_EQ(idp_.calls().size(), 2u);

  EXPECT_EQ(provider.token(FabricApi::ONELAKE), "spn-at-2");
  EXPECT_EQ(idp_.calls().back().form["scope"], std::string(SCOPE_ONELAKE));
}

TEST_F(TokenProviderTest, ServicePrincipalFailuresNameTheCause) {
  env_.set("FAB_SPN_CLIENT_ID", "spn-client");
  MsalTokenProvider provider(false, settings());
  for (int attempt = 0; attempt < 2; ++attempt) {
    ravok_test::expect_auth_error([&] { provider.token(FabricApi::FABRIC); },
                      "FAB_SPN_CLIENT_ID is set but no service principal secret was provided.",
                      "Set exactly one of FAB_SPN_CLIENT_SECRET, FAB_SPN_CERT_PATH, or FAB_SPN_FEDERATED_TOKEN");
  }
  EXPECT_TRUE(idp_.calls().empty());

  env_.set("FAB_SPN_FEDERATED_TOKEN", "fed-token-xyz");
  idp_.client_credentials_answer = {{"error", "invalid_client"}, {"error_description", "AADSTS7000215: bad"}};
  ravok_test::expect_auth_error([&] { provider.token(FabricApi::FABRIC); },
                    "Could not acquire a Fabric token (service_principal): AADSTS7000215: bad", LOGIN_HINT_TEXT);
  EXPECT_EQ(idp_.calls().back().form["client_assertion"], "fed-token-xyz");
  EXPECT_EQ(idp_.calls().back().form["client_assertion_type"],
            "urn:ietf:params:oauth:client-assertion-type:jwt-bearer");
  EXPECT_EQ(idp_.calls().back().form.count("client_secret"), 0u);
}

TEST_F(TokenProviderTest, ServicePrincipalCertificateSendsASignedAssertion) {
  auto identity = ravok_test::make_identity("spn");
  const std::string cert = ravok_test::cert_pem(identity);
  ravok_test::write_file(dir_ / "spn.pfx", ravok_test::make_pkcs12(identity, "pfx-pass"));
  env_.set("FAB_SPN_CLIENT_ID", "spn-client");
  env_.set("FAB_SPN_CERT_PATH", (dir_ / "spn.pfx").string());
  env_.set("FAB_SPN_CERT_PASSWORD", "pfx-pass");
  MsalTokenProvider provider(false, settings());
  EXPECT_EQ(provider.token(FabricApi::AZURE), "spn-at-1");
  auto form = idp_.calls().back().form;
  const std::string jwt = form["client_assertion"];
  const std::size_t dot = jwt.rfind('.');
  EXPECT_TRUE(ravok_test::verify_rs256(cert, jwt.substr(0, dot), *base64url_decode(jwt.substr(dot + 1))));
  Json claims = jwt_claims(jwt);
  EXPECT_EQ(claims["aud"], idp_.base_url() + "/common/oauth2/v2.0/token");
  EXPECT_EQ(claims["iss"], "spn-client");
  EXPECT_EQ(form["scope"], std::string(SCOPE_AZURE));
}

TEST_F(TokenProviderTest, ManagedIdentityAsksForTheResource) {
  env_.set("FAB_MANAGED_IDENTITY", " TRUE ");
  env_.set("FAB_SPN_CLIENT_ID", "user-assigned-id");
  MsalTokenProvider provider(false, settings());
  EXPECT_EQ(provider.identity_type(), "managed_identity");
  EXPECT_EQ(provider.token(FabricApi::FABRIC), "mi-at-1");
  auto call = idp_.calls().back();
  EXPECT_EQ(call.method, "GET");
  EXPECT_EQ(call.path, "/msi/token");
  EXPECT_EQ(call.form["resource"], "https://api.fabric.microsoft.com");
  EXPECT_EQ(call.form["client_id"], "user-assigned-id");
  EXPECT_EQ(ravok_object_model::core::http::find_header(call.headers, "Metadata"), "true");
  // "expires_in" as text "3599" lives 3599 seconds.
  clock_ += 3599 - 61;
  EXPECT_EQ(provider.token(FabricApi::FABRIC), "mi-at-1");
  EXPECT_EQ(idp_.calls().size(), 1u);
}

TEST_F(TokenProviderTest, UnreachableIdentityProviderStoresNothing) {
  std::string closed;
  {
    LoopbackHttpServer gone([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Reply{}; },
                            LoopbackHttpServer::Scheme::Https);
    closed = gone.base_url();
  }
  env_.set("FAB_SPN_CLIENT_ID", "spn-client");
  env_.set("FAB_SPN_CLIENT_SECRET", "s3cret-spn");
  IdentitySettings s = settings();
  s.authority_host = closed;
  MsalTokenProvider provider(false, s);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      provider.token(FabricApi::FABRIC);
      ADD_FAILURE() << "expected FabricAuthError";
    } catch (const FabricAuthError& error) {
      EXPECT_STREQ(error.what(), "Could not reach the identity provider for Fabric authentication.");
      EXPECT_EQ(error.hint(), "Check your network connection, then retry");
      EXPECT_NE(error.cause(), nullptr);
    }
  }
}

TEST_F(TokenProviderTest, UserSignInNeedsAClientId) {
  env_.unset("RAVOK_CLIENT_ID");
  MsalTokenProvider provider(true, settings());
  const std::string message =
      "User sign-in needs the client id of an Entra ID app registration: set RAVOK_CLIENT_ID.";
  const std::string hint =
      "Set RAVOK_CLIENT_ID to the application (client) id of a public client app registration, or use a service "
      "principal via FAB_SPN_CLIENT_ID";
  ravok_test::expect_auth_error([&] { provider.token(FabricApi::FABRIC); }, message, hint);
  env_.set("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE", "1");
  ravok_test::expect_auth_error([&] { provider.interactive_login(); }, message, hint);
  EXPECT_EQ(provider.signed_in_account(), std::nullopt);
  EXPECT_TRUE(idp_.calls().empty());
}

TEST_F(TokenProviderTest, UserWithoutCachedSignInFailsWithoutInteraction) {
  MsalTokenProvider provider(false, settings());
  ravok_test::expect_auth_error([&] { provider.token(FabricApi::FABRIC); },
                    "Could not acquire a Fabric token (user): no token returned", LOGIN_HINT_TEXT);
  EXPECT_EQ(browser_.opened, 0);
  EXPECT_TRUE(idp_.calls().empty());
}

TEST_F(TokenProviderTest, DeviceCodeSignInIsKeptAndServesLaterProcesses) {
  env_.set("RAVOK_AUTH_DEVICE_CODE", "0");
  env_.set("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE", "yes");
  MsalTokenProvider provider(true, settings());
  Json result = provider.interactive_login({});
  EXPECT_EQ(result["access_token"], "user-at-device");
  EXPECT_EQ(browser_.opened, 0);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "To sign in, open https://microsoft.com/devicelogin and enter ABCD-EFGH.");
  EXPECT_EQ(slept_, 2.0);
  EXPECT_TRUE(idp_.calls_to("/devicecode")[0].form["scope"].starts_with(std::string(SCOPE_FABRIC)));

  // The plain cache holds the account and the refresh token, never the
  // access token, and only its owner may read it.
  const std::string cache_text = ravok_test::read_file(own_cache());
  EXPECT_NE(cache_text.find("rt-first"), std::string::npos);
  EXPECT_EQ(cache_text.find("user-at-"), std::string::npos);
  EXPECT_EQ(fs::status(own_cache()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(provider.signed_in_account(), "user@example.test");

  // A new process signs in silently with the refresh token, which rotates.
  MsalTokenProvider later(false, settings());
  EXPECT_EQ(later.token(FabricApi::FABRIC), "user-at-refresh");
  auto refresh = idp_.calls().back().form;
  EXPECT_EQ(refresh["grant_type"], "refresh_token");
  EXPECT_EQ(refresh["client_id"], "ravok-test-client");
  const std::string rotated = ravok_test::read_file(own_cache());
  EXPECT_NE(rotated.find("rt-second"), std::string::npos);
  EXPECT_EQ(rotated.find("rt-first"), std::string::npos);

  // A revoked refresh token is a failed acquisition, not an exception of
  // the HTTP layer.
  idp_.valid_refresh_token = "something-else";
  MsalTokenProvider revoked(false, settings());
  ravok_test::expect_auth_error([&] { revoked.token(FabricApi::FABRIC); },
                    "Could not acquire a Fabric token (user): no token returned", LOGIN_HINT_TEXT);
}

TEST_F(TokenProviderTest, BrowserSignInUsesPkceAndTheLocalRedirect) {
  keyring_.reset();
  keyring_.emplace(true);
  MsalTokenProvider provider(true, settings());
  Json result = provider.interactive_login({"https://example.test/.default"});
  EXPECT_EQ(result["access_token"], "user-at-browser");
  EXPECT_EQ(browser_.opened, 1);
  EXPECT_TRUE(notices_.empty());
  EXPECT_TRUE(idp_.calls_to("/devicecode").empty());
  EXPECT_EQ(idp_.calls().back().form["scope"], "https://example.test/.default offline_access openid profile");
  // The sign-in went to the keyring; the cache file stays empty.
  ASSERT_EQ(keyring_->items().size(), 1u);
  EXPECT_NE(keyring_->items().begin()->second.find("user@example.test"), std::string::npos);
  EXPECT_FALSE(_is_plaintext_token_cache(own_cache()));
  EXPECT_EQ(provider.signed_in_account(), "user@example.test");
}

TEST_F(TokenProviderTest, FailedBrowserAttemptsFallBackToTheDeviceCodeQuietly) {
  env_.set("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE", "1");
  for (bool forged : {false, true}) {
    browser_.starts = forged;
    browser_.tamper_state = forged;
    idp_.pending_polls = 0;
    notices_.clear();
    MsalTokenProvider provider(true, settings());
    EXPECT_EQ(provider.interactive_login()["access_token"], "user-at-device");
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].find("browser"), std::string::npos);
  }
  // A forged state never reached the token endpoint with its code.
  for (auto call : idp_.calls()) EXPECT_NE(call.form["grant_type"], "authorization_code");
}

TEST_F(TokenProviderTest, InteractiveSignInFailures) {
  env_.set("RAVOK_AUTH_DEVICE_CODE", "1");
  MsalTokenProvider provider(true, settings());
  ravok_test::expect_auth_error([&] { provider.interactive_login(); }, "Could not open an encrypted sign-in cache on this machine.",
                    "Install an OS keyring (libsecret on Linux), or set RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE=1 to accept "
                    "an unencrypted cache file");
  EXPECT_TRUE(idp_.calls().empty());

  env_.set("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE", "1");
  idp_.device_start = {{"error", "invalid_client"}, {"device_code", "dev-code-secret"}};
  idp_.device_start_status = 400;
  ravok_test::expect_auth_error([&] { provider.interactive_login(); },
                    R"(Could not start device sign-in: {"error": "invalid_client"})", LOGIN_HINT_TEXT);
  idp_.device_start["error_description"] = "AADSTS700016: unknown application";
  ravok_test::expect_auth_error([&] { provider.interactive_login(); },
                    "Could not start device sign-in: AADSTS700016: unknown application", LOGIN_HINT_TEXT);

  idp_.device_start = {{"user_code", "X"}, {"device_code", "dev-code-secret"}, {"interval", 1}};
  idp_.device_start_status = 200;
  idp_.pending_polls = 1;
  idp_.device_final = Json{{"error", "authorization_declined"}, {"error_description", "The user declined"}};
  ravok_test::expect_auth_error([&] { provider.interactive_login(); }, "Sign-in failed: The user declined", LOGIN_HINT_TEXT);
  idp_.device_final = Json{{"error", "expired_token"}};
  ravok_test::expect_auth_error([&] { provider.interactive_login(); }, "Sign-in failed: sign-in did not complete",
                    LOGIN_HINT_TEXT);
  EXPECT_EQ(notices_.back(),
            "To sign in, use a web browser to open the page  and enter the code X to authenticate.");
}

TEST_F(TokenProviderTest, KeyringThatRefusesTheSignInFailsItOnce) {
  keyring_.reset();
  keyring_.emplace(true, true);
  idp_.pending_polls = 0;
  MsalTokenProvider provider(true, settings());
  ravok_test::expect_auth_error([&] { provider.interactive_login(); },
                                "Could not keep the sign-in in the keyring: The keyring is locked",
                                "Install an OS keyring (libsecret on Linux), or set RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE=1 "
                                "to accept an unencrypted cache file");
  // The browser sign-in failed to be kept; no second sign-in was asked for.
  EXPECT_EQ(browser_.opened, 1);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(TokenProviderTest, InteractiveProviderSignsInWhenNothingIsCached) {
  env_.set("RAVOK_AUTH_DEVICE_CODE", "yes");
  env_.set("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE", "1");
  idp_.pending_polls = 0;
  MsalTokenProvider provider(true, settings());
  EXPECT_EQ(provider.token(FabricApi::POWERBI), "user-at-device");
  EXPECT_EQ(notices_.size(), 1u);
  // The sign-in's token is not kept in memory: the next call refreshes
  // silently from the cache the sign-in wrote.
  EXPECT_EQ(provider.token(FabricApi::ONELAKE), "user-at-refresh");
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(TokenProviderTest, FabToolCacheServesButIsNeverWritten) {
  env_.set("RAVOK_AUTH_ALLOW_PLAINTEXT_CACHE", "1");
  const std::string environment = ravok_object_model::core::ascii_lower(idp_.base_url().substr(8));
  Json own = {{"Account", {{"x", {{"home_account_id", "nameless.t"}, {"environment", environment}}}}}};
  ravok_test::write_file(own_cache(), dumps_json(own));
  Json fab = {{"Account",
               {{"a", {{"home_account_id", "uid-9.t"}, {"environment", environment}, {"username", "fab@example.test"}}}}},
              {"RefreshToken",
               {{"r",
                 {{"home_account_id", "uid-9.t"},
                  {"environment", environment},
                  {"credential_type", "RefreshToken"},
                  {"client_id", "fab-cli-client"},
                  {"family_id", "1"},
                  {"secret", "rt-first"}}}}}};
  ravok_test::write_file(dir_ / "home/.config/fab/cache.bin", dumps_json(fab));
  ravok_test::write_file(dir_ / "home/.config/fab/config.json", R"({"encryption_fallback_enabled": "True"})");

  MsalTokenProvider provider(false, settings());
  EXPECT_EQ(provider.signed_in_account(), "fab@example.test");
  EXPECT_EQ(provider.token(FabricApi::FABRIC), "user-at-refresh");
  EXPECT_EQ(ravok_test::read_file(dir_ / "home/.config/fab/cache.bin"), dumps_json(fab));

  env_.set("FAB_SPN_CLIENT_ID", "spn");
  EXPECT_EQ(provider.signed_in_account(), std::nullopt);
}

TEST_F(TokenProviderTest, DefaultProviderIsTheIdentitySelectingOne) {
  reset_default_token_provider();
  std::shared_ptr<MsalTokenProvider> first = default_token_provider();
  EXPECT_EQ(default_token_provider(), first);
  reset_default_token_provider();
  EXPECT_NE(default_token_provider(), first);
}

}  // namespace
