#include "ravok_object_model/integrations/desktop/bridge_protocol.hpp"

#include <cctype>
#include <charconv>

#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"

namespace ravok_object_model::integrations::desktop {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// The announced body length; 0 without a Content-Length line.
std::int64_t content_length(std::string_view header) {
  std::size_t start = 0;
  while (start <= header.size()) {
    auto end = header.find("\r\n", start);
    if (end == std::string_view::npos) end = header.size();
    const auto line = header.substr(start, end - start);
    if (core::ascii_lower(line).starts_with("content-length:")) {
      const std::string raw = core::strip(line.substr(line.find(':') + 1));
      std::string_view digits = raw;
      bool negative = false;
      if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
      }
      std::int64_t value = 0;
      const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
      if (!all_digits) {
        throw BridgeFrameError("Invalid Content-Length in bridge frame: '" + std::string(raw) + "'");
      }
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc{} || ptr != digits.data() + digits.size() || value > MAX_FRAME_BYTES) {
        throw BridgeFrameError("Bridge frame of " + std::string(raw) + " bytes exceeds the limit of " +
                               std::to_string(MAX_FRAME_BYTES) + " bytes");
      }
      return negative ? -value : value;
    }
    start = end + 2;
  }
  return 0;
}

// A readable, stable text form of an error value that carries no message.
std::string render(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  core::DumpOptions options;
  options.indent = std::nullopt;
  options.non_finite = core::NonFinitePolicy::Null;
  return core::dumps_json(value, options);
}

}  // namespace

DesktopBridgeError::DesktopBridgeError(std::string message, std::optional<Json> code, std::optional<Json> reason,
                                       bool retryable, std::optional<std::int64_t> retry_after_ms)
    : core::RuntimeError(std::move(message)),
      code_(std::move(code)),
      reason_(std::move(reason)),
      retryable_(retryable),
      retry_after_ms_(retry_after_ms) {}

std::optional<std::string> DesktopBridgeError::reason_text() const {
  if (reason_ && reason_->is_string()) return reason_->get<std::string>();
  return std::nullopt;
}

std::string new_activity_id() {
  std::string hex = core::random_hex(16);
  hex[12] = '4';
  static constexpr char kVariant[] = "89ab";
  hex[16] = kVariant[std::stoi(hex.substr(16, 1), nullptr, 16) & 3];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

Json wrap_params(const std::optional<Json>& args) {
  Json envelope = Json::object();
  envelope["client"] = std::string(CLIENT_NAME);
  envelope["clientActivityId"] = new_activity_id();
  envelope["args"] = (args && !args->is_null() && !args->empty()) ? *args : Json::object();
  return envelope;
}

std::string encode_message(std::string_view method, std::int64_t request_id, const std::optional<Json>& params) {
  Json request = Json::object();
  request["jsonrpc"] = "2.0";
  request["id"] = request_id;
  request["method"] = std::string(method);
  request["params"] = (params && !params->is_null() && !params->empty()) ? *params : Json::object();
  core::DumpOptions options;
  options.indent = std::nullopt;
  options.ensure_ascii = true;
  options.item_separator = ", ";
  options.key_separator = ": ";
  const std::string body = core::dumps_json(request, options);
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::pair<std::optional<Json>, std::string> decode_message(std::string_view buffer) {
  const auto separator = buffer.find(kHeaderEnd);
  if (separator == std::string_view::npos) return {std::nullopt, std::string(buffer)};
  const std::int64_t length = content_length(buffer.substr(0, separator));
  const std::size_t body_start = separator + kHeaderEnd.size();
  if (length > 0 && buffer.size() < body_start + static_cast<std::size_t>(length)) {
    return {std::nullopt, std::string(buffer)};
  }
  if (length <= 0) {
    throw BridgeFrameError("Bridge frame has an empty body (Content-Length " + std::to_string(length) + ")");
  }
  const auto body = buffer.substr(body_start, static_cast<std::size_t>(length));
  try {
    core::require_utf8(body);
  } catch (const core::Exception& e) {
    throw BridgeFrameError(std::string("Bridge frame body is not UTF-8: ") + e.what());
  }
  Json message = core::parse_json(body);
  return {std::move(message), std::string(buffer.substr(body_start + static_cast<std::size_t>(length)))};
}

DesktopBridgeError parse_bridge_error(std::string_view method, const Json& error_obj) {
  const std::string prefix = std::string(method) + ": ";
  if (!error_obj.is_object()) return DesktopBridgeError(prefix + render(error_obj));
  const Json* data_member = core::find(error_obj, "data");
  const Json data = (data_member && data_member->is_object()) ? *data_member : Json::object();

  std::string text;
  bool found = false;
  for (const Json* candidate : {core::find(data, "message"), core::find(error_obj, "message")}) {
    if (candidate && core::py_truthy(*candidate)) {
      text = render(*candidate);
      found = true;
      break;
    }
  }
  if (!found) text = render(error_obj);

  std::optional<Json> code;
  if (const Json* c = core::find(error_obj, "code")) code = *c;
  std::optional<Json> reason;
  if (const Json* r = core::find(data, "reason")) reason = *r;
  const Json* retryable = core::find(data, "retryable");
  std::optional<std::int64_t> retry_after;
  if (const Json* after = core::find(data, "retryAfterMs"); after && after->is_number_integer()) {
    retry_after = after->is_number_unsigned() ? static_cast<std::int64_t>(after->get<std::uint64_t>())
                                              : after->get<std::int64_t>();
  }
  return DesktopBridgeError(prefix + core::strip(text), std::move(code), std::move(reason),
                            retryable && retryable->is_boolean() && retryable->get<bool>(), retry_after);
}

DesktopBridgeError pipe_transport_error(std::string_view method, std::string_view operation) {
  return DesktopBridgeError(std::string(operation) + " for " + std::string(method) + ". " +
                                std::string(BRIDGE_CONNECTION_FAULT_HINT),
                            std::nullopt, Json(std::string(BRIDGE_CONNECTION_FAULT_CODE)));
}

}  // namespace ravok_object_model::integrations::desktop
