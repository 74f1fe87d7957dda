#pragma once
// A fake HTTP transport for tests: scripted replies per address, and a fake
// GitHub that serves contents-API listings and raw files from local folders.
// Nothing reaches the network.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/files/http.hpp"

namespace ravok_test {

struct FakeReply {
  enum class Failure {
    None,
    TimeoutOnConnect,    // get() raises HttpTimeoutError
    TransportOnConnect,  // get() raises HttpTransportError
    TimeoutInBody,       // reading the body raises HttpTimeoutError after `body`
    TransportInBody,     // reading the body raises HttpTransportError after `body`
  };
  int status = 200;
  ravok_object_model::core::http::Headers headers;
  std::string body;
  Failure failure = Failure::None;
  std::string failure_text = "simulated failure";
  /// Largest piece one read hands out (0: as much as asked for).
  std::size_t chunk_size = 0;
};

struct FakeRequest {
  std::string url;
  ravok_object_model::core::http::Headers headers;
  ravok_object_model::core::http::RequestOptions options;
};

class FakeHttpTransport : public ravok_object_model::core::http::Transport {
public:
  using Handler = std::function<std::optional<FakeReply>(const FakeRequest&)>;

  FakeHttpTransport();

  /// Serves "https://api.github.com/repos/<owner_repo>/contents/<path>" as a
  /// listing of `dir`/<path> (entries sorted by name, "type" "dir" or "file")
  /// and "https://raw.githubusercontent.com/<owner_repo>/<branch>/<path>" as
  /// the bytes of that file; 404 for anything missing.
  void add_repository(const std::string& owner_repo, const std::filesystem::path& dir,
                      const std::string& branch = "main");
  /// A fixed reply for one exact address; wins over repositories.
  void set_reply(const std::string& url, FakeReply reply);
  /// Called first for every request; a reply it returns wins.
  void set_handler(Handler handler);

  std::vector<FakeRequest> requests() const;
  std::vector<std::string> urls() const;
  void clear_requests();
  int sessions_opened() const;
  int sessions_closed() const;

  std::unique_ptr<ravok_object_model::core::http::Session> open_session() override;

  /// The reply for one request (used by the fake sessions).
  FakeReply reply_for(const FakeRequest& request);
  void note_session_closed();

private:
  struct Repository {
    std::filesystem::path dir;
    std::string branch;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Repository> repositories_;
  std::map<std::string, FakeReply> replies_;
  Handler handler_;
  std::vector<FakeRequest> requests_;
  int sessions_opened_ = 0;
  int sessions_closed_ = 0;
};

/// Installs `transport` as the default transport for a scope.
class ScopedDefaultTransport {
public:
  explicit ScopedDefaultTransport(std::shared_ptr<ravok_object_model::core::http::Transport> transport);
  ~ScopedDefaultTransport();
  ScopedDefaultTransport(const ScopedDefaultTransport&) = delete;
  ScopedDefaultTransport& operator=(const ScopedDefaultTransport&) = delete;

private:
  std::shared_ptr<ravok_object_model::core::http::Transport> previous_;
};

/// A transport that refuses every request: proves that code stayed offline.
class OfflineTransport : public ravok_object_model::core::http::Transport {
public:
  std::unique_ptr<ravok_object_model::core::http::Session> open_session() override;
  int sessions_opened() const { return sessions_opened_; }

private:
  int sessions_opened_ = 0;
};

}  // namespace ravok_test
