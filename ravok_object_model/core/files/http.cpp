#include "ravok_object_model/core/files/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "ravok_object_model/core/base/shared_library.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core::http {

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  std::string wanted = ascii_lower(name);
  for (const auto& [key, value] : headers) {
    if (ascii_lower(key) == wanted) return value;
  }
  return std::nullopt;
}

std::optional<std::string> Response::header(std::string_view name) const {
  return find_header(headers(), name);
}

std::optional<std::string> Response::charset() const {
  std::optional<std::string> type = header("Content-Type");
  if (!type) return std::nullopt;
  for (const std::string& param : split(*type, ';')) {
    std::string p = strip(param);
    std::size_t eq = p.find('=');
    if (eq == std::string::npos) continue;
    if (ascii_lower(strip(p.substr(0, eq))) != "charset") continue;
    std::string value = strip(p.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return ascii_lower(value);
  }
  return std::nullopt;
}

void Response::raise_for_status() const {
  int status = status_code();
  if (status >= 400 && status < 500) {
    throw HttpStatusError(std::to_string(status) + " Client Error", status);
  }
  if (status >= 500 && status < 600) {
    throw HttpStatusError(std::to_string(status) + " Server Error", status);
  }
}

std::string Response::read_all() {
  std::string body;
  for (;;) {
    std::string chunk = read_chunk(65536);
    if (chunk.empty()) break;
    body += chunk;
  }
  return body;
}

Json Response::json() { return parse_json(read_all()); }

Headers merge_headers(Headers base, const Headers& overrides) {
  for (const auto& [name, value] : overrides) {
    std::string wanted = ascii_lower(name);
    auto it = std::find_if(base.begin(), base.end(), [&](const auto& h) { return ascii_lower(h.first) == wanted; });
    if (it != base.end()) it->second = value;
    else base.emplace_back(name, value);
  }
  return base;
}

void Session::set_default_header(std::string name, std::string value) {
  default_headers_ = merge_headers(std::move(default_headers_), {{std::move(name), std::move(value)}});
}

namespace {

// libcurl and the TLS, LDAP and Kerberos libraries it brings are opened on the
// first request (see shared_library).
struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  std::string error;
};

CurlLibrary load_curl() {
  CurlLibrary lib;
  try {
    static const SharedLibrary library("libcurl", {"libcurl.so.4", "libcurl.so"});
    library.bind("curl_global_init", lib.global_init);
    library.bind("curl_multi_init", lib.multi_init);
    library.bind("curl_multi_cleanup", lib.multi_cleanup);
    library.bind("curl_easy_init", lib.easy_init);
    library.bind("curl_easy_setopt", lib.easy_setopt);
    library.bind("curl_slist_append", lib.slist_append);
    library.bind("curl_multi_add_handle", lib.multi_add_handle);
    library.bind("curl_easy_getinfo", lib.easy_getinfo);
    library.bind("curl_multi_perform", lib.multi_perform);
    library.bind("curl_multi_strerror", lib.multi_strerror);
    library.bind("curl_multi_info_read", lib.multi_info_read);
    library.bind("curl_multi_poll", lib.multi_poll);
    library.bind("curl_easy_strerror", lib.easy_strerror);
    library.bind("curl_multi_remove_handle", lib.multi_remove_handle);
    library.bind("curl_easy_cleanup", lib.easy_cleanup);
    library.bind("curl_slist_free_all", lib.slist_free_all);
  } catch (const RuntimeError& e) {
    lib.error = e.what();
  }
  return lib;
}

const CurlLibrary& curl() {
  static const CurlLibrary lib = load_curl();
  return lib;
}

void global_init() {
  static std::once_flag once;
  const CurlLibrary& lib = curl();
  if (!lib.error.empty()) throw HttpTransportError(lib.error);
  std::call_once(once, [&] { lib.global_init(CURL_GLOBAL_DEFAULT); });
}

// The multi handle owns the connection cache, so every request of a session
// shares it; responses keep it alive while they are open.
struct MultiHandle {
  CURLM* multi = nullptr;
  MultiHandle() : multi(curl().multi_init()) {
    if (!multi) throw HttpTransportError("Failed to initialise the HTTP client");
  }
  ~MultiHandle() {
    if (multi) curl().multi_cleanup(multi);
  }
  MultiHandle(const MultiHandle&) = delete;
  MultiHandle& operator=(const MultiHandle&) = delete;
};

class CurlResponse final : public Response {
public:
  CurlResponse(std::shared_ptr<MultiHandle> multi, const std::string& url, const Headers& headers,
               const RequestOptions& options)
      : multi_(std::move(multi)), timeout_(options.timeout), follow_redirects_(options.follow_redirects),
        body_(options.body) {
    easy_ = curl().easy_init();
    if (!easy_) throw HttpTransportError("Failed to initialise the HTTP client");
    error_buffer_[0] = '\0';
    curl().easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl().easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    // A POST without a body still says so (Content-Length: 0): some servers
    // refuse one that leaves the length out.
    bool sends_body = body_ || options.method == "POST";
    if (sends_body) {
      curl().easy_setopt(easy_, CURLOPT_POSTFIELDS, body_ ? body_->data() : "");
      curl().easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_ ? body_->size() : 0));
    }
    if (options.method != (sends_body ? "POST" : "GET")) {
      curl().easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, options.method.c_str());
      // A HEAD answer announces a body it never sends.
      if (options.method == "HEAD") curl().easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    }
    if (!options.ca_file.empty()) curl().easy_setopt(easy_, CURLOPT_CAINFO, options.ca_file.c_str());
    curl().easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, follow_redirects_ ? 1L : 0L);
    curl().easy_setopt(easy_, CURLOPT_MAXREDIRS, 30L);
    curl().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    curl().easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl().easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlResponse::on_body);
    curl().easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlResponse::on_header);
    curl().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    for (const auto& [name, value] : headers) {
      // "Name:" with nothing after it tells libcurl to leave out a header it
      // would add of its own (such as Expect).
      std::string line = value.empty() ? name + ":" : name + ": " + value;
      curl_slist* next = curl().slist_append(request_headers_, line.c_str());
      if (!next) {
        cleanup();
        throw HttpTransportError("Failed to prepare the request headers");
      }
      request_headers_ = next;
    }
    if (request_headers_) curl().easy_setopt(easy_, CURLOPT_HTTPHEADER, request_headers_);
    if (curl().multi_add_handle(multi_->multi, easy_) != CURLM_OK) {
      cleanup();
      throw HttpTransportError("Failed to start the request");
    }
    added_ = true;
    last_activity_ = std::chrono::steady_clock::now();
    try {
      while (!headers_done_ && !finished_) pump();
      raise_transfer_failure();
      if (!options.stream) {
        while (!finished_) pump();
        raise_transfer_failure();
      }
    } catch (...) {
      cleanup();
      throw;
    }
  }

  ~CurlResponse() override { cleanup(); }

  int status_code() const override { return status_; }
  const Headers& headers() const override { return headers_; }

  std::string read_chunk(std::size_t max_bytes) override {
    if (max_bytes == 0) max_bytes = 1;
    while (buffer_pos_ >= buffer_.size() && !finished_) {
      if (!easy_) return {};
      pump();
    }
    if (buffer_pos_ >= buffer_.size()) {
      raise_transfer_failure();
      return {};
    }
    std::size_t n = std::min(max_bytes, buffer_.size() - buffer_pos_);
    std::string chunk = buffer_.substr(buffer_pos_, n);
    buffer_pos_ += n;
    if (buffer_pos_ == buffer_.size()) {
      buffer_.clear();
      buffer_pos_ = 0;
    }
    return chunk;
  }

  void close() noexcept override { cleanup(); }

private:
  static size_t on_body(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlResponse*>(self_ptr);
    self->headers_done_ = true;
    self->buffer_.append(data, size * count);
    self->last_activity_ = std::chrono::steady_clock::now();
    return size * count;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<CurlResponse*>(self_ptr);
    std::string_view line(data, size * count);
    self->last_activity_ = std::chrono::steady_clock::now();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (starts_with(line, "HTTP/")) {
      // A new header block: an interim or redirect response came before.
      self->pending_headers_.clear();
      return size * count;
    }
    if (line.empty()) {
      long code = 0;
      curl().easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
      bool interim = code < 200;
      bool redirect = self->follow_redirects_ && code >= 300 && code < 400 &&
                      find_header(self->pending_headers_, "Location");
      if (!interim && !redirect) {
        self->status_ = static_cast<int>(code);
        self->headers_ = self->pending_headers_;
        self->headers_done_ = true;
      }
      return size * count;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      self->pending_headers_.emplace_back(strip(line.substr(0, colon)), strip(line.substr(colon + 1)));
    }
    return size * count;
  }

  void pump() {
    int running = 0;
    CURLMcode mc = curl().multi_perform(multi_->multi, &running);
    if (mc != CURLM_OK) throw HttpTransportError(curl().multi_strerror(mc));
    int queued = 0;
    while (CURLMsg* msg = curl().multi_info_read(multi_->multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        finished_ = true;
        result_ = msg->data.result;
      }
    }
    if (finished_) {
      if (result_ == CURLE_OK && status_ == 0) {
        long code = 0;
        curl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        status_ = static_cast<int>(code);
        if (headers_.empty()) headers_ = pending_headers_;
      }
      return;
    }
    auto now = std::chrono::steady_clock::now();
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_activity_);
    if (idle >= timeout_) {
      finished_ = true;
      result_ = CURLE_OPERATION_TIMEDOUT;
      std::snprintf(error_buffer_, sizeof error_buffer_, "No data received for %lld ms",
                    static_cast<long long>(timeout_.count()));
      raise_transfer_failure();
    }
    auto wait = std::min<std::chrono::milliseconds>(timeout_ - idle, std::chrono::milliseconds(100));
    curl().multi_poll(multi_->multi, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)), nullptr);
  }

  void raise_transfer_failure() {
    if (!finished_ || result_ == CURLE_OK) return;
    std::string text = error_buffer_[0] ? std::string(error_buffer_) : curl().easy_strerror(result_);
    if (result_ == CURLE_OPERATION_TIMEDOUT) throw HttpTimeoutError(text);
    throw HttpTransportError(text);
  }

  void cleanup() noexcept {
    if (easy_) {
      if (added_) curl().multi_remove_handle(multi_->multi, easy_);
      curl().easy_cleanup(easy_);
      easy_ = nullptr;
      added_ = false;
    }
    if (request_headers_) {
      curl().slist_free_all(request_headers_);
      request_headers_ = nullptr;
    }
  }

  std::shared_ptr<MultiHandle> multi_;
  std::chrono::milliseconds timeout_;
  bool follow_redirects_;
  // libcurl reads the body from this copy while the transfer runs.
  std::optional<std::string> body_;
  CURL* easy_ = nullptr;
  curl_slist* request_headers_ = nullptr;
  bool added_ = false;
  bool headers_done_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  int status_ = 0;
  Headers headers_;
  Headers pending_headers_;
  std::string buffer_;
  std::size_t buffer_pos_ = 0;
  std::chrono::steady_clock::time_point last_activity_;
  char error_buffer_[CURL_ERROR_SIZE];
};

class CurlSession final : public Session {
public:
  std::unique_ptr<Response> get(const std::string& url, const RequestOptions& options) override {
    if (!multi_) multi_ = std::make_shared<MultiHandle>();
    return std::make_unique<CurlResponse>(multi_, url, merge_headers(default_headers_, options.headers), options);
  }
  void close() noexcept override { multi_.reset(); }

private:
  std::shared_ptr<MultiHandle> multi_;
};

class CurlTransport final : public Transport {
public:
  std::unique_ptr<Session> open_session() override {
    global_init();
    return std::make_unique<CurlSession>();
  }
};

struct DefaultSlot {
  std::mutex mutex;
  std::shared_ptr<Transport> transport;
};

DefaultSlot& default_slot() {
  static DefaultSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<Transport> curl_transport() {
  static std::shared_ptr<Transport> transport = std::make_shared<CurlTransport>();
  return transport;
}

std::shared_ptr<Transport> default_transport() {
  DefaultSlot& slot = default_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.transport) return curl_transport();
  return slot.transport;
}

std::shared_ptr<Transport> set_default_transport(std::shared_ptr<Transport> transport) {
  DefaultSlot& slot = default_slot();
  std::lock_guard lock(slot.mutex);
  std::swap(slot.transport, transport);
  return transport;
}

}  // namespace ravok_object_model::core::http
