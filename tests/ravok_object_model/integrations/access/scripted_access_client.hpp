#pragma once
// An AccessClient whose answers a test scripts by endpoint, recording every
// call in order. An endpoint without a script answers like a 404.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/access/resolver.hpp"
#include "ravok_object_model/integrations/usage/errors.hpp"

namespace ravok_test {

struct ScriptedAnswer {
  enum class Kind { Body, NoValue, Refused, Unreachable };
  Kind kind = Kind::NoValue;
  ravok_object_model::Json body{};
  int status = 0;

  static ScriptedAnswer json(std::string_view text) {
    return {Kind::Body, ravok_object_model::Json::parse(text), 200};
  }
  static ScriptedAnswer none() { return {Kind::NoValue, nullptr, 404}; }
  static ScriptedAnswer refused(int status) { return {Kind::Refused, nullptr, status}; }
  static ScriptedAnswer unreachable() { return {Kind::Unreachable, nullptr, 0}; }
};

class ScriptedAccessClient : public ravok_object_model::integrations::access::AccessClient {
public:
  std::map<std::string, ScriptedAnswer, std::less<>> answers;
  /// Asked for endpoints without an entry in `answers`.
  std::function<std::optional<ScriptedAnswer>(const std::string&)> fallback;
  mutable std::vector<std::string> calls;

  void answer(const std::string& endpoint, ScriptedAnswer reply) { answers[endpoint] = std::move(reply); }

  std::optional<ravok_object_model::Json> api_get(std::string_view endpoint) const override {
    namespace usage = ravok_object_model::integrations::usage;
    const std::string path(endpoint);
    calls.push_back(path);
    std::optional<ScriptedAnswer> reply;
    if (auto it = answers.find(path); it != answers.end()) {
      reply = it->second;
    } else if (fallback) {
      reply = fallback(path);
    }
    if (!reply) return std::nullopt;
    switch (reply->kind) {
      case ScriptedAnswer::Kind::Body: return reply->body;
      case ScriptedAnswer::Kind::NoValue: return std::nullopt;
      case ScriptedAnswer::Kind::Refused:
        throw usage::UsageAuthError("Not authorized to GET " + path + " (HTTP " + std::to_string(reply->status) + ").",
                                    "Sign in again.");
      case ScriptedAnswer::Kind::Unreachable:
        throw usage::UsageError("Could not reach Power BI (connect).", "Check your connection.");
    }
    return std::nullopt;
  }
};

}  // namespace ravok_test
