#include "support/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ravok_test {

namespace {

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// One accepted connection, plain or TLS.
struct Connection {
  int fd;
  SSL* ssl = nullptr;

  bool send_all(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = ssl ? SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent))
                      : ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  ssize_t receive(char* buf, std::size_t size) {
    return ssl ? SSL_read(ssl, buf, static_cast<int>(size)) : ::recv(fd, buf, size, 0);
  }
  bool has_buffered() const { return ssl && SSL_pending(ssl) > 0; }
  void close() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ssl = nullptr;
    }
    ::close(fd);
  }
};

// A self-signed certificate for 127.0.0.1 and localhost, usable as its own
// trust anchor. Returns the context and writes the certificate to `pem_path`.
SSL_CTX* make_tls_context(std::string& pem_path) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("certificate generation failed");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {
      {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyCertSign"},
      {NID_subject_key_identifier, "hash"},
  };
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) throw std::runtime_error("certificate extension failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (!X509_sign(cert, key, EVP_sha256())) throw std::runtime_error("certificate signing failed");

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
    throw std::runtime_error("TLS context setup failed");
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "ravok-loopback-ca-XXXXXX.pem").string();
  int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) throw std::runtime_error("cannot create the certificate file");
  ::close(fd);
  FILE* out = std::fopen(pattern.c_str(), "w");
  if (!out || !PEM_write_X509(out, cert)) throw std::runtime_error("cannot write the certificate file");
  std::fclose(out);
  pem_path = pattern;
  X509_free(cert);
  EVP_PKEY_free(key);
  return ctx;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string gzip(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, Scheme scheme)
    : handler_(std::move(handler)), scheme_(scheme) {
  if (scheme_ == Scheme::Https) tls_context_ = make_tls_context(ca_file_);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  ::close(listen_fd_);
  if (tls_context_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
  if (!ca_file_.empty()) std::filesystem::remove(ca_file_);
}

std::string LoopbackHttpServer::base_url() const {
  return (scheme_ == Scheme::Https ? "https://" : "http://") + authority();
}

std::string LoopbackHttpServer::authority() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::sleep_unless_stopped(std::chrono::milliseconds duration) const {
  auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    if (stop_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stop_;
}

void LoopbackHttpServer::accept_loop() {
  while (!stop_) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int connection = ++connections_;
    workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

void LoopbackHttpServer::serve(int fd, int connection) {
  Connection conn{fd};
  if (tls_context_) {
    // A client that never speaks TLS must not hold this thread for good.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    conn.ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_));
    SSL_set_fd(conn.ssl, fd);
    if (SSL_accept(conn.ssl) != 1) {
      conn.close();
      return;
    }
    timeval none{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  }
  auto read_more = [&](std::string& into) -> int {  // 1 data, 0 nothing yet, -1 closed
    if (!conn.has_buffered()) {
      pollfd pfd{fd, POLLIN, 0};
      int ready = ::poll(&pfd, 1, 50);
      if (ready <= 0) return 0;
    }
    char buf[4096];
    ssize_t n = conn.receive(buf, sizeof buf);
    if (n <= 0) return -1;
    into.append(buf, static_cast<std::size_t>(n));
    return 1;
  };
  std::string pending;
  while (!stop_) {
    // Read one request head.
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      int got = read_more(pending);
      if (stop_ || got < 0) {
        conn.close();
        return;
      }
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);

    Request request;
    request.connection = connection;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream first(line);
    first >> request.method >> request.target;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    std::size_t length = 0;
    for (const auto& [name, value] : request.headers) {
      if (lower(name) == "content-length") length = std::stoul(value);
    }
    while (pending.size() < length) {
      int got = read_more(pending);
      if (stop_ || got < 0) {
        conn.close();
        return;
      }
    }
    request.body = pending.substr(0, length);
    pending.erase(0, length);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }

    Reply reply = handler_(request);
    if (reply.drop) break;
    if (reply.delay.count() > 0 && !sleep_unless_stopped(reply.delay)) break;

    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
    bool has_type = false;
    for (const auto& [name, value] : reply.headers) {
      out += name + ": " + value + "\r\n";
      if (lower(name) == "content-type") has_type = true;
    }
    if (!has_type) out += "Content-Type: application/octet-stream\r\n";
    if (reply.chunked) out += "Transfer-Encoding: chunked\r\n";
    else if (!reply.omit_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (reply.omit_length) out += "Connection: close\r\n";
    out += "\r\n";

    std::string body = reply.body;
    if (reply.chunked) {
      std::string coded;
      for (std::size_t pos = 0; pos < body.size(); pos += 1000) {
        std::string piece = body.substr(pos, 1000);
        std::ostringstream size;
        size << std::hex << piece.size();
        coded += size.str() + "\r\n" + piece + "\r\n";
      }
      coded += "0\r\n\r\n";
      body = coded;
    }
    if (reply.stall.count() > 0) {
      std::size_t first_part = std::min(reply.stall_after, body.size());
      if (!conn.send_all(out + body.substr(0, first_part))) break;
      if (!sleep_unless_stopped(reply.stall)) break;
      if (!conn.send_all(body.substr(first_part))) break;
    } else if (!conn.send_all(out + body)) {
      break;
    }
    if (reply.omit_length) break;
  }
  conn.close();
}

}  // namespace ravok_test
