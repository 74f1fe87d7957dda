#include "ravok_object_model/integrations/fabric_rest/transport.hpp"

#include <unicode/ucnv.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

namespace ravok_object_model::integrations::fabric_rest {

namespace http = core::http;

std::optional<double> parse_decimal(std::string_view raw) {
  std::string text = core::strip(raw);
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  std::string word = core::ascii_lower(text.substr(i));
  if (word == "inf" || word == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (word == "nan") return std::nan("");
  std::size_t digits = 0;
  auto skip_digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  digits += skip_digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += skip_digits();
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (skip_digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

namespace {

std::optional<std::string> content_type_charset(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  std::vector<std::string> params = core::split(*content_type, ';');
  for (std::size_t i = 1; i < params.size(); ++i) {
    std::string p = core::strip(params[i]);
    std::size_t eq = p.find('=');
    if (eq == std::string::npos || core::ascii_lower(core::strip(p.substr(0, eq))) != "charset") continue;
    std::string value = core::strip(p.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

// Decoding never fails: bytes that do not decode become U+FFFD. An unknown
// charset, or none at all, is read as UTF-8.
std::string decode_text(const std::string& bytes, const std::optional<std::string>& charset) {
  std::string from = charset ? *charset : "utf-8";
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = ucnv_convert("UTF-8", from.c_str(), nullptr, 0, bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status)) {
      std::string out(static_cast<std::size_t>(needed) + 1, '\0');
      status = U_ZERO_ERROR;
      int32_t written = ucnv_convert("UTF-8", from.c_str(), out.data(), static_cast<int32_t>(out.size()),
                                     bytes.data(), static_cast<int32_t>(bytes.size()), &status);
      if (U_SUCCESS(status)) {
        out.resize(static_cast<std::size_t>(written));
        return out;
      }
    }
    from = "utf-8";
  }
  return {};
}

// The time-out as the caller gave it: 100 stays "100", 2.5 stays "2.5".
std::string seconds_text(double timeout) {
  if (std::isfinite(timeout) && timeout == std::floor(timeout) && std::fabs(timeout) < 1e15) {
    return std::to_string(static_cast<long long>(timeout));
  }
  return core::py_float_repr(timeout);
}

std::chrono::milliseconds per_wait(double timeout) {
  if (!(timeout > 0.001)) return std::chrono::milliseconds(1);
  if (timeout > 1e9) return std::chrono::milliseconds(1000000000000LL);
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(timeout * 1000.0)));
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return http::find_header(headers, name);
}

std::optional<std::string> HttpResponse::location() const { return header("Location"); }

std::optional<double> HttpResponse::retry_after() const {
  std::optional<std::string> raw = header("Retry-After");
  if (!raw) return std::nullopt;
  return parse_decimal(*raw);
}

bool _is_textual(const std::optional<std::string>& content_type) {
  if (!content_type || content_type->empty()) return true;
  std::string media = core::ascii_lower(core::strip(content_type->substr(0, content_type->find(';'))));
  return core::starts_with(media, "text/") || media.find("json") != std::string::npos ||
         media.find("xml") != std::string::npos;
}

RequestsTransport::RequestsTransport(Options options) : ca_file_(std::move(options.ca_file)) {
  std::shared_ptr<http::Transport> client = options.http ? options.http : http::default_transport();
  _session = client->open_session();
  _session->set_default_header("User-Agent", options.user_agent);
}

HttpResponse RequestsTransport::request(std::string_view method, const std::string& url, const std::string& bearer,
                                        const TransportRequest& options) {
  http::RequestOptions request;
  request.method = core::ascii_upper(method);
  request.timeout = per_wait(options.timeout);
  request.follow_redirects = false;
  request.ca_file = ca_file_;
  request.headers.emplace_back("Authorization", "Bearer " + bearer);
  if (options.accept && !options.accept->empty()) request.headers.emplace_back("Accept", *options.accept);
  try {
    if (options.json_body) {
      request.body = core::dumps_json(*options.json_body, {.indent = std::nullopt, .item_separator = ",",
                                                           .key_separator = ":"});
      request.headers.emplace_back("Content-Type", "application/json");
      // No 100-continue round trip: the whole body goes with the request.
      request.headers.emplace_back("Expect", "");
    }
  } catch (const core::ValueError& error) {
    FabricRestError failure("Could not reach the Fabric API: " + error.message());
    failure.set_cause(std::current_exception());
    throw failure;
  }

  HttpResponse out;
  try {
    std::unique_ptr<http::Response> response = _session->get(url, request);
    out.status = response->status_code();
    out.headers = response->headers();
    out.content = response->read_all();
  } catch (const http::HttpTimeoutError&) {
    FabricRestError failure("Timed out after " + seconds_text(options.timeout) + "s calling the Fabric API.",
                            "Check your network connection, then retry");
    failure.set_cause(std::current_exception());
    throw failure;
  } catch (const http::HttpError& error) {
    FabricRestError failure("Could not reach the Fabric API: " + error.message());
    failure.set_cause(std::current_exception());
    throw failure;
  }
  std::optional<std::string> type = out.header("Content-Type");
  if (_is_textual(type)) out.body = decode_text(out.content, content_type_charset(type));
  return out;
}

}  // namespace ravok_object_model::integrations::fabric_rest
