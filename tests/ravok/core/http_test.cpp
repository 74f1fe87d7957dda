#include "ravok/core/http.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "ravok_object_model/core/exceptions.hpp"

namespace ravok::core {
namespace {

namespace rom = ravok_object_model::core;
using namespace std::chrono_literals;

/// Answers each connection on 127.0.0.1 with the next canned reply (none:
/// reads the request and stays silent). Records the requests.
class LoopbackServer {
public:
  explicit LoopbackServer(std::vector<std::optional<std::string>> replies) : replies_(std::move(replies)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

private:
  void serve() {
    for (const auto& reply : replies_) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      if (reply) {
        ::send(client, reply->data(), reply->size(), MSG_NOSIGNAL);
      } else {
        std::this_thread::sleep_for(600ms);
      }
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::vector<std::optional<std::string>> replies_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

std::string reply(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

TEST(CurlTransport, SendsHeadersAndReturnsStatusAndBody) {
  LoopbackServer server({reply(200, "[1]"), reply(404, "gone")});
  HttpRequest request{server.url("/list"), {{"User-Agent", "ua-test"}, {"Accept", "application/json"}}, 5000ms};
  HttpResponse ok = default_http_transport()->get(request);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "[1]");
  HttpResponse missing = default_http_transport()->get(request);
  EXPECT_EQ(missing.status, 404);
  const std::vector<std::string> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rfind("GET /list HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(seen[0].find("User-Agent: ua-test\r\n"), std::string::npos);
  EXPECT_NE(seen[0].find("Accept: application/json\r\n"), std::string::npos);
}

TEST(CurlTransport, FollowsRedirectsOverHttpOnly) {
  LoopbackServer server({std::nullopt});  // placeholder so the port is known
  LoopbackServer redirecting({reply(302, "", "Location: " + server.url("/next") + "\r\n")});
  // The second server gets the follow-up request; it stays silent, so the
  // short time-out shows the redirect was followed.
  EXPECT_THROW(default_http_transport()->get({redirecting.url(), {}, 300ms}), rom::TimeoutError);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /next ", 0), 0u);

  LoopbackServer to_file({reply(302, "", "Location: file:///etc/passwd\r\n")});
  EXPECT_THROW(default_http_transport()->get({to_file.url(), {}, 2000ms}), rom::OSError);
}

TEST(CurlTransport, RefusedConnectionIsAnOSError) {
  int port;
  {
    LoopbackServer server({});
    port = std::stoi(server.url().substr(std::string("http://127.0.0.1:").size()));
  }
  EXPECT_THROW(default_http_transport()->get({"http://127.0.0.1:" + std::to_string(port) + "/", {}, 2000ms}),
               rom::OSError);
}

}  // namespace
}  // namespace ravok::core
