#include "ravok_object_model/integrations/fabric_failures.hpp"

#include <cstdlib>
#include <exception>
#include <regex>
#include <vector>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::integrations {

namespace {

namespace rest = fabric_rest;

template <class Kind>
std::shared_ptr<FabricError> make(std::string message, std::optional<std::string> hint = std::nullopt) {
  return std::make_shared<Kind>(std::move(message), std::move(hint));
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> phrases) {
  for (std::string_view phrase : phrases) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

std::shared_ptr<FabricError> map_status(const rest::FabricStatusError& exc) {
  const std::optional<std::string>& hint = exc.hint();
  switch (exc.status()) {
    case 401: return make<FabricAuthenticationError>("Fabric authentication failed.", hint);
    case 403: return make<FabricAuthorizationError>("Fabric access was denied.", hint);
    case 404: return make<FabricNotFoundError>("The requested Fabric resource was not found.", hint);
    // A conflict's own advice would point at the REST call, not the user's step.
    case 409: return make<FabricConflictError>("The Fabric operation conflicts with current state.");
    case 429: return make<FabricThrottledError>("The Fabric service is throttling this request.", hint);
    default:
      return make<FabricServiceError>("Fabric API returned HTTP " + std::to_string(exc.status()) + ".", hint);
  }
}

std::string first_characters(const std::string& text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
    std::size_t length = core::utf8_sequence_length(text, pos);
    pos += length == 0 ? 1 : length;
  }
  return text.substr(0, std::min(pos, text.size()));
}

}  // namespace

std::shared_ptr<FabricError> _map_rest_error(const rest::FabricRestError& exc) {
  const std::optional<std::string>& hint = exc.hint();
  if (dynamic_cast<const rest::FabricAuthError*>(&exc)) return make<FabricAuthenticationError>(exc.message(), hint);
  if (dynamic_cast<const rest::FabricNotFoundError*>(&exc)) return make<FabricNotFoundError>(exc.message(), hint);
  if (dynamic_cast<const rest::FabricDaxError*>(&exc)) return make<FabricServiceError>(exc.message(), hint);
  if (const auto* status = dynamic_cast<const rest::FabricStatusError*>(&exc)) return map_status(*status);
  const std::string lowered = core::casefold(exc.message());
  if (contains_any(lowered, {"timed out", "did not complete within"})) {
    return make<FabricTimeoutError>("The Fabric operation timed out.", hint);
  }
  if (contains_any(lowered, {"operation failed:"})) {
    return make<FabricServiceError>("The Fabric service rejected the operation.", hint);
  }
  if (contains_any(lowered, {"invalid json", "unexpected", "invalid payload"})) {
    return make<FabricProtocolError>("The Fabric API returned an invalid payload.", hint);
  }
  return make<FabricTransportError>(_redact_external_detail(exc.message()), hint);
}

std::string _redact_external_detail(std::string_view detail) {
  static const std::regex bearer(R"((bearer\s+)[^\s,;]+)", std::regex::ECMAScript | std::regex::icase);
  // Any key word also counts inside a longer word ("my_password=").
  static const std::regex credential(
      R"((access_token|refresh_token|id_token|client_secret|client_assertion|assertion|password))"
      R"((["']?\s*[:=]\s*["']?)([^"'\s,}]+))",
      std::regex::ECMAScript | std::regex::icase);
  // Three base64url segments, the first a JSON header: a token without any
  // key word or "Bearer" in front of it.
  static const std::regex jwt(R"(eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)");
  std::string text(detail);
  text = std::regex_replace(text, bearer, "$1[REDACTED]");
  text = std::regex_replace(text, credential, "$1$2[REDACTED]");
  return std::regex_replace(text, jwt, "[REDACTED]");
}

std::string _fab_detail(const FabRun& result) {
  std::string text = core::strip(result.err);
  if (text.empty()) text = core::strip(result.out);
  if (text.empty()) text = "Unknown error";
  return first_characters(_redact_external_detail(text), 500);
}

std::shared_ptr<FabricError> _map_fab_failure(const FabRun& result, std::string_view operation) {
  const std::string detail = _fab_detail(result);
  const std::string lowered = core::casefold(detail);
  std::string message = std::string(operation) + " failed: " + detail;
  if (contains_any(lowered, {"not logged in", "sign in", "unauth", "token expired"})) {
    return make<FabricAuthenticationError>(std::move(message), "Run 'fab auth login'");
  }
  if (contains_any(lowered, {"403", "forbidden", "access denied"})) {
    return make<FabricAuthorizationError>(std::move(message));
  }
  if (contains_any(lowered, {"404", "not found"})) return make<FabricNotFoundError>(std::move(message));
  if (contains_any(lowered, {"409", "already exists", "conflict"})) {
    return make<FabricConflictError>(std::move(message));
  }
  if (contains_any(lowered, {"429", "throttl"})) return make<FabricThrottledError>(std::move(message));
  return make<FabricServiceError>(std::move(message));
}

void raise_mapped_rest_error(const rest::FabricRestError& exc) {
  std::shared_ptr<FabricError> mapped = _map_rest_error(exc);
  mapped->set_cause(std::current_exception());
  mapped->raise();
  std::abort();  // raise() always throws; the compiler cannot see through the virtual call.
}

}  // namespace ravok_object_model::integrations
