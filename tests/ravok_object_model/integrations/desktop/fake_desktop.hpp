#pragma once
// A scripted Power BI Desktop: every opened pipe is one end of a socket pair,
// and a server thread runs the test's script on the other end. Destroying the
// fake shuts every pair down, joins its threads and waits until every client
// handle (an abandoned bridge worker's included) is gone.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/integrations/desktop/bridge_connection.hpp"

namespace ravok_test {

namespace bridge = ravok_object_model::integrations::desktop;
using ravok_object_model::Json;

/// The server side of one connection.
class DesktopPeer {
public:
  explicit DesktopPeer(int fd) : fd_(fd) {}

  /// The next request frame, or nothing once the client has gone.
  std::optional<Json> read_request() {
    while (true) {
      auto [message, rest] = bridge::decode_message(buffer_);
      buffer_ = std::move(rest);
      if (message) return message;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void send_raw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  static std::string frame(const Json& body) {
    const std::string text = body.dump();
    return "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  }
  void send(const Json& body) { send_raw(frame(body)); }
  void reply(const Json& request, const Json& result) {
    send(Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", result}});
  }
  void reply_error(const Json& request, const Json& error) {
    send(Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"error", error}});
  }
  /// Blocks until the client goes away or the fake shuts down.
  void never_answer() {
    char chunk[256];
    while (::recv(fd_, chunk, sizeof chunk, 0) > 0) {
    }
  }

private:
  int fd_;
  std::string buffer_;
};

using DesktopScript = std::function<void(DesktopPeer&, int connection_index)>;

class FakeDesktop final : public bridge::PipeSystem {
public:
  ~FakeDesktop() override { shut_down(); }

  bool available() const override { return true; }
  std::vector<std::string> list_pipe_names() const override {
    if (listing_fails) throw ravok_object_model::core::OSError("pipe namespace not listable");
    return pipe_names;
  }

  std::unique_ptr<bridge::PipeHandle> open(const std::string& path) override {
    ++opens;
    const auto it = scripts_.find(path);
    if (it == scripts_.end()) return nullptr;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair failed");
    server_fds_.push_back(fds[0]);
    const int index = connection_count_[path]++;
    servers_.emplace_back([script = it->second, fd = fds[0], index] {
      DesktopPeer peer(fd);
      script(peer, index);
      ::shutdown(fd, SHUT_RDWR);
    });
    return std::make_unique<SocketHandle>(fds[1], live_);
  }

  /// Serves `script` on the pipe of `pid` and lists that pipe.
  void serve(std::int64_t pid, DesktopScript script) {
    scripts_[bridge::pipe_path(pid)] = std::move(script);
    pipe_names.push_back(std::string(bridge::PIPE_PREFIX) + std::to_string(pid));
  }

  /// Ends every conversation and waits for every thread that used a pipe.
  void shut_down() {
    for (int fd : server_fds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : servers_) t.join();
    servers_.clear();
    for (int fd : server_fds_) ::close(fd);
    server_fds_.clear();
    for (int i = 0; i < 2000 && live_->load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  int live_handles() const { return live_->load(); }

  std::vector<std::string> pipe_names;
  bool listing_fails = false;
  std::atomic<int> opens{0};

private:
  class SocketHandle final : public bridge::PipeHandle {
  public:
    SocketHandle(int fd, std::shared_ptr<std::atomic<int>> live) : fd_(fd), live_(std::move(live)) { ++*live_; }
    ~SocketHandle() override {
      ::close(fd_);
      --*live_;
    }
    bool write(std::string_view bytes) override {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
      return true;
    }
    std::optional<std::string> read(std::size_t max_bytes) override {
      std::string chunk(max_bytes, '\0');
      const ssize_t n = ::recv(fd_, chunk.data(), max_bytes, 0);
      if (n < 0) return std::nullopt;
      chunk.resize(static_cast<std::size_t>(n));
      return chunk;
    }

  private:
    int fd_;
    std::shared_ptr<std::atomic<int>> live_;
  };

  std::map<std::string, DesktopScript> scripts_;
  std::map<std::string, int> connection_count_;
  std::vector<int> server_fds_;
  std::vector<std::thread> servers_;
  std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

/// Installs a fresh fake Desktop for one test and puts the built-in pipe system back after.
class FakeDesktopScope {
public:
  FakeDesktopScope() : desktop(std::make_shared<FakeDesktop>()) { bridge::set_pipe_system(desktop); }
  ~FakeDesktopScope() {
    bridge::set_pipe_system(nullptr);
    desktop->shut_down();
  }
  std::shared_ptr<FakeDesktop> desktop;
};

}  // namespace ravok_test
