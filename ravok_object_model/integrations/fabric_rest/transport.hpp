#pragma once
// The one operation through which the REST client reaches the network: send
// one request with a bearer token, get back a normalised response. Every
// status is an ordinary result; only a failed exchange raises.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::integrations::fabric_rest {

/// Seconds allowed for connecting and for each wait for data.
inline constexpr int DEFAULT_TIMEOUT = 100;

/// One answer. `headers` keep the names as they arrived; look them up through
/// `header`, which ignores letter case.
struct HttpResponse {
  int status = 0;
  core::http::Headers headers{};
  /// The body decoded as text, or empty when the answer is not textual.
  std::string body{};
  /// The raw body bytes, compression already undone.
  std::string content{};

  /// The first header of that name, letter case ignored, or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> location() const;
  /// "Retry-After" read as a decimal number of seconds, unbounded (negative,
  /// infinite and not-a-number values are returned as read); nullopt when
  /// absent or not a number (an HTTP date).
  std::optional<double> retry_after() const;
};

/// Text read as a decimal floating-point number the way Python's float()
/// reads it: blanks around, a sign, digits with an optional fraction and
/// exponent, or inf / infinity / nan in any case. nullopt for anything else.
std::optional<double> parse_decimal(std::string_view text);

/// Whether a body of this Content-Type is decoded to text: none or empty, a
/// "text/" type, or a type naming json or xml.
bool _is_textual(const std::optional<std::string>& content_type);

/// The options of one request, passed by name.
struct TransportRequest {
  /// Sent as an "application/json" body when set.
  std::optional<Json> json_body{};
  /// Seconds for connecting and for each wait for data; not the whole exchange.
  double timeout = DEFAULT_TIMEOUT;
  /// The Accept header; none or empty sends the HTTP client's default.
  std::optional<std::string> accept{};
};

class Transport {
public:
  virtual ~Transport() = default;
  /// Sends `method` (any letter case) to the absolute `url` with
  /// "Authorization: Bearer <bearer>". Raises FabricRestError only when no
  /// response was obtained.
  virtual HttpResponse request(std::string_view method, const std::string& url, const std::string& bearer,
                               const TransportRequest& options = {}) = 0;
};

struct RequestsTransportOptions {
  std::string user_agent = "ravok";
  /// A PEM bundle of certificate authorities to trust in place of the
  /// system's (a private cloud's, or a test server's).
  std::string ca_file{};
  /// The HTTP client; the process default when null.
  std::shared_ptr<core::http::Transport> http{};
};

/// The live transport: one pooled session of the program's HTTP client for
/// its whole life; redirects are never followed and certificates always
/// verified.
class RequestsTransport final : public Transport {
public:
  using Options = RequestsTransportOptions;

  explicit RequestsTransport(Options options = {});
  HttpResponse request(std::string_view method, const std::string& url, const std::string& bearer,
                       const TransportRequest& options = {}) override;

private:
  std::unique_ptr<core::http::Session> _session;
  std::string ca_file_;
};

}  // namespace ravok_object_model::integrations::fabric_rest
