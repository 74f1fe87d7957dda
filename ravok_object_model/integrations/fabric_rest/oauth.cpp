#include "ravok_object_model/integrations/fabric_rest/oauth.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/process_slot.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/integrations/fabric_rest/openssl_api.hpp"

extern char** environ;

namespace ravok_object_model::integrations::fabric_rest {

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// Scopes a user sign-in always adds, so the answer carries a refresh token
// and the user's name.
const char* const USER_SCOPES = "offline_access openid profile";

core::ProcessSlot<DeviceCodeNotice>& notice_slot() {
  static core::ProcessSlot<DeviceCodeNotice> slot;
  return slot;
}

// The endpoint's JSON object; an answer of another kind becomes an error
// result naming the status.
Json answer_json(core::http::Response& response, const char* endpoint) {
  const int status = response.status_code();
  Json result;
  try {
    result = core::parse_json(response.read_all());
  } catch (const std::exception&) {
    result = Json();
  }
  if (!result.is_object()) {
    result = Json::object();
    result["error"] = "invalid_response";
    result["error_description"] =
        std::string("The ") + endpoint + " answered HTTP " + std::to_string(status) + " without a JSON body";
  } else if ((status < 200 || status >= 300) && text_member(result, "error").empty()) {
    result["error"] = "http_" + std::to_string(status);
  }
  return result;
}

std::string form_encode(const Form& form) {
  std::string out;
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += '&';
    out += core::percent_encode(name) + "=" + core::percent_encode(value);
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> out;
  for (const std::string& pair : core::split(query, '&')) {
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : form_decode(pair.substr(eq + 1));
    out.emplace(std::move(name), std::move(value));
  }
  return out;
}

std::string scope_text(const std::vector<std::string>& scopes, bool user) {
  std::string out = core::join(scopes, " ");
  if (user) out += std::string(out.empty() ? "" : " ") + USER_SCOPES;
  return out;
}

// "https://host[:port]/tenant" -> "host[:port]".
std::string host_of(const std::string& url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::size_t end = url.find('/', start);
  return core::ascii_lower(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::string tenant_of(const std::string& authority) {
  std::size_t slash = authority.rfind('/');
  return slash == std::string::npos ? std::string() : authority.substr(slash + 1);
}

void put_refresh_token(Json& cache, const std::string& home, const std::string& environment,
                       const std::string& client_id, const std::string& secret) {
  Json entry = Json::object();
  entry["home_account_id"] = home;
  entry["environment"] = environment;
  entry["credential_type"] = "RefreshToken";
  entry["client_id"] = client_id;
  entry["secret"] = secret;
  cache["RefreshToken"][core::ascii_lower(home + "-" + environment + "-refreshtoken-" + client_id + "--")] = entry;
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  if (openssl().rand_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    throw core::RuntimeError("The secure random source failed");
  }
  return out;
}

std::string sha256_bytes(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  openssl().sha256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

bool open_with_xdg(const std::string& url) {
  // Without a display the browser could only fail or wait on a console.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_; }

private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

// Reads one request head from the browser; empty when it stalls or breaks.
std::string read_request_head(int fd, Clock::time_point deadline) {
  std::string head;
  char buffer[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    pollfd p{fd, POLLIN, 0};
    int wait = std::min(remaining_ms(deadline), 5000);
    if (wait <= 0 || ::poll(&p, 1, wait) <= 0) return {};
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return head;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

void reply_page(int fd, int status, const std::string& text) {
  std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ravok</title></head><body><p>" +
                     text + "</p></body></html>";
  std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < reply.size()) {
    ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Waits for the browser's redirect and returns its query parameters.
std::map<std::string, std::string> await_redirect(int listener, Clock::time_point deadline) {
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    int wait = remaining_ms(deadline);
    if (wait <= 0) throw core::RuntimeError("The browser sign-in did not return in time");
    if (::poll(&p, 1, wait) <= 0) continue;
    Fd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.get() < 0) continue;
    std::string head = read_request_head(client.get(), deadline);
    // "GET /?code=...&state=... HTTP/1.1"
    std::size_t space = head.find(' ');
    std::size_t end = space == std::string::npos ? std::string::npos : head.find(' ', space + 1);
    if (end == std::string::npos) continue;
    std::string target = head.substr(space + 1, end - space - 1);
    std::size_t question = target.find('?');
    auto query = parse_query(question == std::string::npos ? "" : std::string_view(target).substr(question + 1));
    if (!query.count("code") && !query.count("error")) {
      reply_page(client.get(), 404, "Not found.");
      continue;
    }
    reply_page(client.get(), 200,
               query.count("code") ? "Sign-in complete. You can close this window and return to ravok."
                                   : "Sign-in failed. Return to ravok for details.");
    return query;
  }
}

}  // namespace

DeviceCodeNotice set_device_code_notice(DeviceCodeNotice notice) { return notice_slot().exchange(std::move(notice)); }

DeviceCodeNotice device_code_notice() {
  if (DeviceCodeNotice notice = notice_slot().get()) return notice;
  return [](const std::string& message) { std::cout << message << std::endl; };
}

Json jwt_claims(std::string_view token) {
  std::size_t first = token.find('.');
  if (first == std::string_view::npos) return Json::object();
  std::size_t second = token.find('.', first + 1);
  std::optional<std::string> payload =
      base64url_decode(token.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                 : second - first - 1));
  if (!payload) return Json::object();
  try {
    Json claims = core::parse_json(*payload);
    return claims.is_object() ? claims : Json::object();
  } catch (const std::exception&) {
    return Json::object();
  }
}

OAuthApplication::OAuthApplication(Kind kind, std::string client_id, std::string authority,
                                   const IdentitySettings& settings)
    : kind_(kind), client_id_(std::move(client_id)), authority_(std::move(authority)), settings_(settings) {
  std::shared_ptr<core::http::Transport> http = settings_.http ? settings_.http : core::http::default_transport();
  session_ = http->open_session();
  session_->set_default_header("User-Agent", "ravok");
}

std::shared_ptr<OAuthApplication> OAuthApplication::public_client(std::string client_id, std::string authority,
                                                                  std::shared_ptr<TokenCache> cache,
                                                                  const IdentitySettings& settings) {
  std::shared_ptr<OAuthApplication> app(
      new OAuthApplication(Kind::Public, std::move(client_id), std::move(authority), settings));
  app->cache_ = cache ? std::move(cache) : TokenCache::in_memory();
  return app;
}

std::shared_ptr<OAuthApplication> OAuthApplication::confidential_client(std::string client_id,
                                                                        ClientCredential credential,
                                                                        std::string authority,
                                                                        const IdentitySettings& settings) {
  std::shared_ptr<OAuthApplication> app(
      new OAuthApplication(Kind::Confidential, std::move(client_id), std::move(authority), settings));
  app->credential_ = std::move(credential);
  app->cache_ = TokenCache::in_memory();
  return app;
}

std::shared_ptr<OAuthApplication> OAuthApplication::managed_identity(std::optional<std::string> client_id,
                                                                     const IdentitySettings& settings) {
  std::shared_ptr<OAuthApplication> app(new OAuthApplication(Kind::ManagedIdentity, client_id.value_or(""), "",
                                                             settings));
  app->managed_client_id_ = std::move(client_id);
  app->cache_ = TokenCache::in_memory();
  return app;
}

double OAuthApplication::now() const {
  if (settings_.now) return settings_.now();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string OAuthApplication::token_endpoint() const { return authority_ + "/oauth2/v2.0/token"; }

Json OAuthApplication::post_form(const std::string& url, const Form& form) {
  core::http::RequestOptions options;
  options.method = "POST";
  options.body = form_encode(form);
  options.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  options.follow_redirects = false;
  options.ca_file = settings_.ca_file;
  options.timeout = std::chrono::milliseconds(static_cast<long long>(settings_.timeout * 1000));
  return answer_json(*session_->get(url, options), "identity provider");
}

Json OAuthApplication::acquire_token_for_client(const std::vector<std::string>& scopes) {
  Form form{{"grant_type", "client_credentials"}, {"client_id", client_id_}, {"scope", scope_text(scopes, false)}};
  if (const auto* secret = std::get_if<std::string>(&*credential_)) {
    form.emplace_back("client_secret", *secret);
  } else {
    std::string assertion;
    if (const auto* certificate = std::get_if<CertificateCredential>(&*credential_)) {
      assertion = signed_client_assertion(*certificate, client_id_, token_endpoint(), now());
    } else {
      assertion = std::get<ClientAssertion>(*credential_).client_assertion;
    }
    form.emplace_back("client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer");
    form.emplace_back("client_assertion", assertion);
  }
  return post_form(token_endpoint(), form);
}

Json OAuthApplication::acquire_token_for_managed_identity(const std::string& resource) {
  // App Service and its kin publish their own endpoint; elsewhere the
  // instance metadata service answers.
  const char* endpoint = std::getenv("IDENTITY_ENDPOINT");
  const char* secret = std::getenv("IDENTITY_HEADER");
  const bool app_service = endpoint && *endpoint && secret && *secret;
  std::string url = app_service ? std::string(endpoint) : settings_.managed_identity_endpoint;
  url += std::string(url.find('?') == std::string::npos ? "?" : "&") +
         "api-version=" + (app_service ? "2019-08-01" : "2018-02-01") + "&resource=" + core::percent_encode(resource);
  if (managed_client_id_) url += "&client_id=" + core::percent_encode(*managed_client_id_);
  core::http::RequestOptions options;
  options.headers = {{"Accept", "application/json"}};
  if (app_service) options.headers.emplace_back("X-IDENTITY-HEADER", secret);
  else options.headers.emplace_back("Metadata", "true");
  options.follow_redirects = false;
  options.ca_file = settings_.ca_file;
  options.timeout = std::chrono::milliseconds(static_cast<long long>(settings_.timeout * 1000));
  return answer_json(*session_->get(url, options), "managed identity endpoint");
}

std::vector<Json> OAuthApplication::get_accounts() const { return cache_->accounts(); }

void OAuthApplication::remember(const Json& result) {
  Json claims = jwt_claims(text_member(result, "id_token"));
  std::string home;
  if (std::optional<std::string> info = base64url_decode(text_member(result, "client_info"))) {
    try {
      Json parsed = core::parse_json(*info);
      if (parsed.is_object() && !text_member(parsed, "uid").empty()) {
        home = text_member(parsed, "uid") + "." + text_member(parsed, "utid");
      }
    } catch (const std::exception&) {
    }
  }
  if (home.empty() && !text_member(claims, "oid").empty()) home = text_member(claims, "oid") + "." + text_member(claims, "tid");
  if (home.empty()) home = text_member(claims, "sub");
  if (home.empty()) return;
  const std::string environment = host_of(authority_);
  std::string realm = text_member(claims, "tid");
  if (realm.empty()) realm = tenant_of(authority_);
  std::string username = text_member(claims, "preferred_username");
  if (username.empty()) username = text_member(claims, "upn");
  if (username.empty()) username = text_member(claims, "email");
  const std::string refresh = text_member(result, "refresh_token");
  cache_->modify([&](Json& cache) {
    Json account = Json::object();
    account["home_account_id"] = home;
    account["environment"] = environment;
    account["realm"] = realm;
    account["local_account_id"] = text_member(claims, "oid").empty() ? home : text_member(claims, "oid");
    account["username"] = username;
    account["authority_type"] = "MSSTS";
    cache["Account"][core::ascii_lower(home + "-" + environment + "-" + realm)] = account;
    if (!refresh.empty()) put_refresh_token(cache, home, environment, client_id_, refresh);
  });
}

std::optional<Json> OAuthApplication::acquire_token_silent(const std::vector<std::string>& scopes,
                                                           const Json& account) {
  std::optional<std::string> refresh = cache_->refresh_token(account, client_id_);
  if (!refresh) return std::nullopt;
  Json result = post_form(token_endpoint(), {{"grant_type", "refresh_token"},
                                             {"client_id", client_id_},
                                             {"refresh_token", *refresh},
                                             {"scope", scope_text(scopes, true)},
                                             {"client_info", "1"}});
  if (!text_member(result, "access_token").empty()) {
    // An answer without an ID token still renews the refresh token of the
    // account it was asked for.
    if (text_member(result, "id_token").empty() && text_member(result, "client_info").empty()) {
      const std::string renewed = text_member(result, "refresh_token");
      if (!renewed.empty()) {
        cache_->modify([&](Json& cache) {
          put_refresh_token(cache, text_member(account, "home_account_id"), text_member(account, "environment"), client_id_,
                            renewed);
        });
      }
    } else {
      remember(result);
    }
  }
  return result;
}

Json OAuthApplication::acquire_token_interactive(const std::vector<std::string>& scopes) {
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) throw core::OSError("Could not open the local sign-in redirect", errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 8) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw core::OSError("Could not open the local sign-in redirect", errno);
  }
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const std::string verifier = base64url_encode(random_bytes(32));
  const std::string state = core::random_hex(16);
  const std::string url = authority_ + "/oauth2/v2.0/authorize?" +
                          form_encode({{"client_id", client_id_},
                                       {"response_type", "code"},
                                       {"redirect_uri", redirect_uri},
                                       {"scope", scope_text(scopes, true)},
                                       {"state", state},
                                       {"code_challenge", base64url_encode(sha256_bytes(verifier))},
                                       {"code_challenge_method", "S256"},
                                       {"prompt", "select_account"},
                                       {"client_info", "1"}});
  const bool opened = settings_.open_browser ? settings_.open_browser(url) : open_with_xdg(url);
  if (!opened) throw core::RuntimeError("No browser could be started for the sign-in");
  std::map<std::string, std::string> answer = await_redirect(listener.get(), Clock::now() + settings_.browser_timeout);
  auto got_state = answer.find("state");
  if (got_state == answer.end() || got_state->second != state) {
    throw core::RuntimeError("The sign-in redirect did not carry the state this sign-in sent");
  }
  if (!answer.count("code")) {
    Json failure = Json::object();
    failure["error"] = answer["error"];
    failure["error_description"] = answer["error_description"];
    return failure;
  }
  Json result = post_form(token_endpoint(), {{"grant_type", "authorization_code"},
                                             {"client_id", client_id_},
                                             {"code", answer["code"]},
                                             {"redirect_uri", redirect_uri},
                                             {"code_verifier", verifier},
                                             {"scope", scope_text(scopes, true)},
                                             {"client_info", "1"}});
  if (!text_member(result, "access_token").empty()) remember(result);
  return result;
}

Json OAuthApplication::initiate_device_flow(const std::vector<std::string>& scopes) {
  Json flow = post_form(authority_ + "/oauth2/v2.0/devicecode",
                        {{"client_id", client_id_}, {"scope", scope_text(scopes, true)}});
  if (text_member(flow, "user_code").empty()) return flow;
  if (text_member(flow, "message").empty()) {
    flow["message"] = "To sign in, use a web browser to open the page " + text_member(flow, "verification_uri") +
                      " and enter the code " + text_member(flow, "user_code") + " to authenticate.";
  }
  double lifetime = 900;
  if (auto it = flow.find("expires_in"); it != flow.end() && it->is_number()) lifetime = it->get<double>();
  flow["expires_at"] = now() + lifetime;
  return flow;
}

Json OAuthApplication::acquire_token_by_device_flow(const Json& flow) {
  double interval = 5;
  if (auto it = flow.find("interval"); it != flow.end() && it->is_number()) interval = it->get<double>();
  double expires_at = now() + 900;
  if (auto it = flow.find("expires_at"); it != flow.end() && it->is_number()) expires_at = it->get<double>();
  auto sleep = settings_.sleep ? settings_.sleep : [](double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
  for (;;) {
    Json result = post_form(token_endpoint(), {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                               {"client_id", client_id_},
                                               {"device_code", text_member(flow, "device_code")},
                                               {"client_info", "1"}});
    if (!text_member(result, "access_token").empty()) {
      remember(result);
      return result;
    }
    const std::string error = text_member(result, "error");
    if (error == "slow_down") interval += 5;
    else if (error != "authorization_pending") return result;
    if (now() + interval > expires_at) {
      Json expired = Json::object();
      expired["error"] = "expired_token";
      expired["error_description"] = "The device code expired before the sign-in was completed";
      return expired;
    }
    sleep(interval);
  }
}

}  // namespace ravok_object_model::integrations::fabric_rest
