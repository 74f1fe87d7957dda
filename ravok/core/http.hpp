#pragma once
// One HTTP GET behind an interface, so that callers can be tested with a fake
// and never reach the network in tests.

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ravok::core {

struct HttpRequest {
  std::string url;
  /// Header fields in order, name then value.
  std::vector<std::pair<std::string, std::string>> headers;
  /// For the whole exchange, redirects included.
  std::chrono::milliseconds timeout{30000};
};

struct HttpResponse {
  /// The final status after redirects.
  long status = 0;
  std::string body;
};

class HttpTransport {
public:
  virtual ~HttpTransport() = default;
  /// Sends one GET, following redirects over http and https only. Raises
  /// TimeoutError when the time-out passes and OSError when no response
  /// arrives (name resolution, connection, TLS); any status is returned.
  virtual HttpResponse get(const HttpRequest& request) = 0;
};

/// The libcurl transport; safe to share within the process.
std::shared_ptr<HttpTransport> default_http_transport();

}  // namespace ravok::core
