#include "support/fake_http.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/serialization.hpp"

namespace ravok_test {

namespace http = ravok_object_model::core::http;
using ravok_object_model::Json;

namespace {

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

FakeReply not_found(const std::string& body) {
  FakeReply reply;
  reply.status = 404;
  reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  reply.body = body;
  return reply;
}

class FakeResponse final : public http::Response {
public:
  explicit FakeResponse(FakeReply reply) : reply_(std::move(reply)) {}
  int status_code() const override { return reply_.status; }
  const http::Headers& headers() const override { return reply_.headers; }
  std::string read_chunk(std::size_t max_bytes) override {
    if (closed_) return {};
    if (pos_ >= reply_.body.size()) {
      if (reply_.failure == FakeReply::Failure::TimeoutInBody) throw http::HttpTimeoutError(reply_.failure_text);
      if (reply_.failure == FakeReply::Failure::TransportInBody) {
        throw http::HttpTransportError(reply_.failure_text);
      }
      return {};
    }
    std::size_t n = std::min(max_bytes, reply_.body.size() - pos_);
    if (reply_.chunk_size) n = std::min(n, reply_.chunk_size);
    std::string chunk = reply_.body.substr(pos_, n);
    pos_ += n;
    return chunk;
  }
  void close() noexcept override { closed_ = true; }

private:
  FakeReply reply_;
  std::size_t pos_ = 0;
  bool closed_ = false;
};

class FakeSession final : public http::Session {
public:
  explicit FakeSession(FakeHttpTransport* owner) : owner_(owner) {}
  ~FakeSession() override { close(); }
  std::unique_ptr<http::Response> get(const std::string& url, const http::RequestOptions& options) override {
    FakeReply reply = owner_->reply_for(FakeRequest{url, http::merge_headers(default_headers_, options.headers), options});
    if (reply.failure == FakeReply::Failure::TimeoutOnConnect) throw http::HttpTimeoutError(reply.failure_text);
    if (reply.failure == FakeReply::Failure::TransportOnConnect) {
      throw http::HttpTransportError(reply.failure_text);
    }
    auto response = std::make_unique<FakeResponse>(std::move(reply));
    if (!options.stream) {
      // A non-streamed body is read in full before get() returns, as the real
      // transport does, so body failures surface here.
      std::string body = response->read_all();
      FakeReply whole;
      whole.status = response->status_code();
      whole.headers = response->headers();
      whole.body = std::move(body);
      return std::make_unique<FakeResponse>(std::move(whole));
    }
    return response;
  }
  void close() noexcept override {
    if (!closed_) {
      closed_ = true;
      owner_->note_session_closed();
    }
  }

private:
  FakeHttpTransport* owner_;
  bool closed_ = false;
};

class OfflineSession final : public http::Session {
public:
  std::unique_ptr<http::Response> get(const std::string& url, const http::RequestOptions&) override {
    ADD_FAILURE() << "unexpected request to " << url;
    throw http::HttpTransportError("offline: " + url);
  }
  void close() noexcept override {}
};

}  // namespace

FakeHttpTransport::FakeHttpTransport() = default;

void FakeHttpTransport::add_repository(const std::string& owner_repo, const std::filesystem::path& dir,
                                       const std::string& branch) {
  std::lock_guard lock(mutex_);
  repositories_[owner_repo] = Repository{dir, branch};
}

void FakeHttpTransport::set_reply(const std::string& url, FakeReply reply) {
  std::lock_guard lock(mutex_);
  replies_[url] = std::move(reply);
}

void FakeHttpTransport::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<FakeRequest> FakeHttpTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeHttpTransport::urls() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : requests_) out.push_back(r.url);
  return out;
}

void FakeHttpTransport::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

int FakeHttpTransport::sessions_opened() const {
  std::lock_guard lock(mutex_);
  return sessions_opened_;
}

int FakeHttpTransport::sessions_closed() const {
  std::lock_guard lock(mutex_);
  return sessions_closed_;
}

std::unique_ptr<http::Session> FakeHttpTransport::open_session() {
  std::lock_guard lock(mutex_);
  ++sessions_opened_;
  return std::make_unique<FakeSession>(this);
}

void FakeHttpTransport::note_session_closed() {
  std::lock_guard lock(mutex_);
  ++sessions_closed_;
}

FakeReply FakeHttpTransport::reply_for(const FakeRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    handler = handler_;
    auto it = replies_.find(request.url);
    if (it != replies_.end()) return it->second;
  }
  if (handler) {
    if (std::optional<FakeReply> reply = handler(request)) return *reply;
  }

  const std::string api = "https://api.github.com/repos/";
  const std::string raw = "https://raw.githubusercontent.com/";
  std::lock_guard lock(mutex_);
  for (const auto& [name, repo] : repositories_) {
    std::string api_prefix = api + name + "/contents/";
    std::string raw_prefix = raw + name + "/" + repo.branch + "/";
    if (request.url.rfind(api_prefix, 0) == 0) {
      std::filesystem::path target = repo.dir / percent_decode(request.url.substr(api_prefix.size()));
      if (std::filesystem::is_directory(target)) {
        std::vector<std::filesystem::directory_entry> entries(std::filesystem::directory_iterator(target), {});
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        Json listing = Json::array();
        for (const auto& entry : entries) {
          listing.push_back(Json{{"name", entry.path().filename().string()},
                                 {"path", entry.path().lexically_relative(repo.dir).generic_string()},
                                 {"type", entry.is_directory() ? "dir" : "file"}});
        }
        FakeReply reply;
        reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        reply.body = ravok_object_model::core::dumps_json(listing);
        return reply;
      }
      if (std::filesystem::is_regular_file(target)) {
        FakeReply reply;
        reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        reply.body = ravok_object_model::core::dumps_json(
            Json{{"name", target.filename().string()}, {"type", "file"}});
        return reply;
      }
      return not_found(R"({"message": "Not Found"})");
    }
    if (request.url.rfind(raw_prefix, 0) == 0) {
      std::filesystem::path target = repo.dir / percent_decode(request.url.substr(raw_prefix.size()));
      if (!std::filesystem::is_regular_file(target)) return not_found("404: Not Found");
      FakeReply reply;
      reply.body = read_bytes(target);
      reply.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                       {"Content-Length", std::to_string(reply.body.size())}};
      return reply;
    }
  }
  return not_found("404: Not Found");
}

ScopedDefaultTransport::ScopedDefaultTransport(std::shared_ptr<http::Transport> transport)
    : previous_(http::set_default_transport(std::move(transport))) {}

ScopedDefaultTransport::~ScopedDefaultTransport() { http::set_default_transport(previous_); }

std::unique_ptr<http::Session> OfflineTransport::open_session() {
  ++sessions_opened_;
  return std::make_unique<OfflineSession>();
}

}  // namespace ravok_test
