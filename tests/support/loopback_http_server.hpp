#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the real transport. Each
// connection is served on its own thread with keep-alive; replies come from a
// handler the test supplies. With TLS on, it serves HTTPS under a self-signed
// certificate for 127.0.0.1 made at start, which `ca_file()` holds.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ravok_test {

/// `data` compressed in the gzip format, for replies sent with
/// "Content-Encoding: gzip".
std::string gzip(std::string_view data);

class LoopbackHttpServer {
public:
  struct Request {
    std::string method;
    std::string target;  // "/path?query"
    std::vector<std::pair<std::string, std::string>> headers;
    int connection = 0;  // which accepted connection carried it (1-based)
    std::string body;    // read by Content-Length
  };

  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Send the body with chunked transfer coding instead of Content-Length.
    bool chunked = false;
    /// Leave Content-Length out (and close the connection after the body).
    bool omit_length = false;
    /// Wait this long before sending anything.
    std::chrono::milliseconds delay{0};
    /// Send the headers and this many body bytes, then stall for `stall`.
    std::size_t stall_after = 0;
    std::chrono::milliseconds stall{0};
    /// Close the connection without answering.
    bool drop = false;
  };

  enum class Scheme { Http, Https };

  using Handler = std::function<Reply(const Request&)>;

  explicit LoopbackHttpServer(Handler handler, Scheme scheme = Scheme::Http);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port>" (or "https://...").
  std::string base_url() const;
  /// "127.0.0.1:<port>"
  std::string authority() const;
  /// The PEM file of the server's certificate (HTTPS only), to trust as CA.
  const std::string& ca_file() const { return ca_file_; }
  std::vector<Request> requests() const;
  int connections_accepted() const { return connections_.load(); }

private:
  void accept_loop();
  void serve(int fd, int connection);
  bool sleep_unless_stopped(std::chrono::milliseconds duration) const;

  Handler handler_;
  Scheme scheme_;
  void* tls_context_ = nullptr;  // SSL_CTX*
  std::string ca_file_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace ravok_test
