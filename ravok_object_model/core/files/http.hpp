#pragma once
// HTTP client behind a small interface: a transport opens sessions, a session
// keeps default headers and reuses its connections, a response streams its
// body. The libcurl transport serves the program; tests put a fake in its
// place with set_default_transport.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core::http {

/// Header name and value pairs, in order. Names compare without letter case.
using Headers = std::vector<std::pair<std::string, std::string>>;

/// Root of the transport's own failures.
RAVOK_DECLARE_EXCEPTION(HttpError, RuntimeError);
/// Connecting, or a wait for data, took longer than the request's time-out.
RAVOK_DECLARE_EXCEPTION(HttpTimeoutError, HttpError);
/// Any other transport failure: refused or reset connection, name resolution,
/// TLS, too many redirects, malformed address, broken transfer. `kind()` is a
/// short name of the failure's kind ("connection failed", "TLS", ...).
class HttpTransportError : public HttpError {
public:
  explicit HttpTransportError(std::string message, std::string kind = "connection failed")
      : HttpError(std::move(message)), kind_(std::move(kind)) {}
  const char* type_name() const noexcept override { return "HttpTransportError"; }
  const std::string& kind() const noexcept { return kind_; }

private:
  std::string kind_;
};

/// A response with a failing status (400 to 599). `status` is nullopt when
/// the failure carries no response.
class HttpStatusError : public HttpError {
public:
  HttpStatusError(std::string message, std::optional<int> status)
      : HttpError(std::move(message)), status_(status) {}
  const char* type_name() const noexcept override { return "HttpStatusError"; }
  std::optional<int> status() const noexcept { return status_; }

private:
  std::optional<int> status_;
};

struct RequestOptions {
  /// Bounds connecting and every wait for data, not the whole transfer.
  std::chrono::milliseconds timeout{30000};
  /// false: the whole body is read before get() returns, so transfer
  /// failures surface there. true: get() returns once the headers are in.
  bool stream = false;
  /// The method name as sent; GET unless given.
  std::string method = "GET";
  /// The request body; nullopt sends none.
  std::optional<std::string> body;
  /// Headers of this request alone, sent over the session's defaults: a name
  /// given here replaces a default of the same name.
  Headers headers;
  /// false: a 3xx answer is returned as it came, its Location unfollowed.
  bool follow_redirects = true;
  /// A PEM bundle of certificate authorities to trust in place of the
  /// system's; empty keeps the system's. Verification is never switched off.
  std::string ca_file;
};

/// First value of header `name` (letter case ignored), or nullopt.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

/// `base` with every header of `overrides` set over it: a name already there
/// (letter case ignored) takes the new value in its place, others are added.
Headers merge_headers(Headers base, const Headers& overrides);

class Response {
public:
  virtual ~Response() = default;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  virtual int status_code() const = 0;
  /// Headers of the final response (after redirects).
  virtual const Headers& headers() const = 0;
  /// The next piece of the body, at most `max_bytes` long; empty once the
  /// body is complete. Raises HttpTimeoutError or HttpTransportError.
  virtual std::string read_chunk(std::size_t max_bytes) = 0;
  /// Stops the transfer and frees the connection. Idempotent.
  virtual void close() noexcept = 0;

  std::optional<std::string> header(std::string_view name) const;
  /// The charset parameter of Content-Type, lower-cased, or nullopt.
  std::optional<std::string> charset() const;
  /// Raises HttpStatusError "<status> Client Error" / "<status> Server Error"
  /// for a status from 400 to 599.
  void raise_for_status() const;
  /// The rest of the body.
  std::string read_all();
  /// The rest of the body parsed as JSON; JSONDecodeError when it is not.
  Json json();

protected:
  Response() = default;
};

/// A session may serve calls from several threads at once, provided its
/// default headers are not changed meanwhile: each call has its own transfer,
/// and the kept connections are shared under a lock.
class Session {
public:
  virtual ~Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Sends the request that `options` describes (a GET unless it names
  /// another method) with the session's default headers. Raises
  /// HttpTimeoutError or HttpTransportError; a failing status is not raised
  /// here.
  virtual std::unique_ptr<Response> get(const std::string& url, const RequestOptions& options = {}) = 0;
  /// Frees the session's connections. Idempotent; responses still open stay
  /// readable.
  virtual void close() noexcept = 0;

  /// Sets (replaces) a header sent with every request.
  void set_default_header(std::string name, std::string value);
  const Headers& default_headers() const noexcept { return default_headers_; }

protected:
  Session() = default;
  Headers default_headers_;
};

class Transport {
public:
  virtual ~Transport() = default;
  virtual std::unique_ptr<Session> open_session() = 0;
};

/// The libcurl transport: http and https only, redirects followed (at most
/// 30) unless the request says otherwise, compressed bodies decoded, proxies
/// taken from the environment.
std::shared_ptr<Transport> curl_transport();

/// The transport new sessions come from; the libcurl one unless replaced.
std::shared_ptr<Transport> default_transport();
/// Replaces the default transport (nullptr restores libcurl); returns the
/// previous one.
std::shared_ptr<Transport> set_default_transport(std::shared_ptr<Transport> transport);

}  // namespace ravok_object_model::core::http
