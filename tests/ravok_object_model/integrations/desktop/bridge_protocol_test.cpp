#include "ravok_object_model/integrations/desktop/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "ravok_object_model/core/json/json_io.hpp"

namespace {

namespace bridge = ravok_object_model::integrations::desktop;
using ravok_object_model::Json;

Json body_of(const std::string& frame) {
  const auto start = frame.find("\r\n\r\n");
  return ravok_object_model::core::parse_json(frame.substr(start + 4));
}

TEST(BridgeRequest, StateRequestCarriesTheEnvelopeWithAFreshActivityId) {
  const std::string first = bridge::encode_message(bridge::METHOD_STATE, 1, bridge::wrap_params());
  const std::string second = bridge::encode_message(bridge::METHOD_STATE, 1, bridge::wrap_params(Json::object()));
  const Json body = body_of(first);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"jsonrpc", "id", "method", "params"}));
  EXPECT_EQ(body["jsonrpc"], "2.0");
  EXPECT_EQ(body["id"], 1);
  EXPECT_EQ(body["method"], "application.state.get/v1");
  EXPECT_EQ(body["params"]["client"], "ravok-cli");
  EXPECT_EQ(body["params"]["args"], Json::object());
  const std::string activity = body["params"]["clientActivityId"].get<std::string>();
  EXPECT_TRUE(std::regex_match(activity, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << activity;
  EXPECT_NE(activity, body_of(second)["params"]["clientActivityId"].get<std::string>());
  EXPECT_TRUE(first.starts_with("Content-Length: "));
}

TEST(BridgeRequest, BodyIsPureAsciiWithCompactSeparators) {
  const std::string frame =
      bridge::encode_message(bridge::METHOD_RELOAD, 7, Json{{"name", "Caf\u00e9 \xF0\x9F\x98\x80\n\b\f\x01\"\\"}});
  const auto start = frame.find("\r\n\r\n");
  const std::string body = frame.substr(start + 4);
  EXPECT_EQ(frame.substr(0, start), "Content-Length: " + std::to_string(body.size()));
  EXPECT_EQ(body,
            R"({"jsonrpc": "2.0", "id": 7, "method": "file.reload/v1", "params": {"name": "Caf\u00e9 \ud83d\ude00\n\b\f\u0001\"\\"}})");
}

TEST(BridgeFrames, HeaderVariantsThatDecode) {
  const std::string body = R"({"id": 1, "result": 5})";
  const std::string len = std::to_string(body.size());
  for (const std::string& header : {"Content-Length: " + len, "content-length: " + len, "CONTENT-LENGTH:" + len,
                                    "Content-Type: application/json\r\nContent-Length: " + len,
                                    "Content-Length: " + len + "\r\nContent-Type: application/json",
                                    "Content-Length: " + len + "\r\nContent-Length: 3"}) {
    const auto [message, rest] = bridge::decode_message(header + "\r\n\r\n" + body);
    ASSERT_TRUE(message) << header;
    EXPECT_EQ((*message)["result"], 5) << header;
    EXPECT_EQ(rest, "");
  }
}

TEST(BridgeFrames, IncompleteFramesComeBackUnchanged) {
  for (const std::string& buffer : {std::string(""), std::string("Content-Length: 10\r\n"),
                                    std::string("Content-Length: 10\r\n\r\n{\"id\""), std::string("Content-Length: 99999999\r\n\r\n{}")}) {
    const auto [message, rest] = bridge::decode_message(buffer);
    EXPECT_FALSE(message);
    EXPECT_EQ(rest, buffer);
  }
}

TEST(BridgeFrames, CompleteFrameLeavesExactlyTheNextFramesBytes) {
  const std::string next = "Content-Length: 20\r\n\r\n{\"i";
  const auto [message, rest] = bridge::decode_message("Content-Length: 2\r\n\r\n{}" + next);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, Json::object());
  EXPECT_EQ(rest, next);
}

TEST(BridgeFrames, MalformedFramesFailWithADecodingError) {
  struct Case {
    std::string buffer;
    std::string message;
  };
  const std::vector<Case> cases{
      {"Content-Length : 2\r\n\r\n{}", "Bridge frame has an empty body (Content-Length 0)"},
      {"Content-Length: 0\r\n\r\n{}", "Bridge frame has an empty body (Content-Length 0)"},
      {"Content-Length: -4\r\n\r\n{}", "Bridge frame has an empty body (Content-Length -4)"},
      {"Content-Length: 1x\r\n\r\n{}", "Invalid Content-Length in bridge frame: '1x'"},
      {"Content-Length: 268435457\r\n\r\n", "Bridge frame of 268435457 bytes exceeds the limit of 268435456 bytes"},
      {"Content-Length: 99999999999999999999999\r\n\r\n",
       "Bridge frame of 99999999999999999999999 bytes exceeds the limit of 268435456 bytes"},
  };
  for (const auto& c : cases) {
    try {
      (void)bridge::decode_message(c.buffer);
      ADD_FAILURE() << c.buffer;
    } catch (const bridge::BridgeFrameError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_THROW((void)bridge::decode_message("Content-Length: 2\r\n\r\n{\xff"), bridge::BridgeFrameError);
  EXPECT_THROW((void)bridge::decode_message("Content-Length: 2\r\n\r\n{]"), ravok_object_model::core::JSONDecodeError);
}

struct ErrorCase {
  Json error;
  std::string message;
  std::optional<Json> code;
  std::optional<std::string> reason;
  bool retryable;
  std::optional<std::int64_t> retry_after;
};

TEST(BridgeErrors, ErrorObjectsBecomeDesktopBridgeErrors) {
  const Json busy = {{"code", -32000},
                     {"message", "top"},
                     {"data", {{"reason", "HostNotReady"}, {"message", "  Host busy  "}, {"retryable", true},
                               {"retryAfterMs", 750}}}};
  Json loose = busy;
  loose["data"]["retryable"] = "true";
  loose["data"]["retryAfterMs"] = 750.5;
  Json top_only = busy;
  top_only["data"]["message"] = "";
  Json neither = Json{{"code", 3}, {"message", ""}};
  const std::vector<ErrorCase> cases{
      {busy, "file.reload/v1: Host busy", Json(-32000), "HostNotReady", true, 750},
      {loose, "file.reload/v1: Host busy", Json(-32000), "HostNotReady", false, std::nullopt},
      {top_only, "file.reload/v1: top", Json(-32000), "HostNotReady", true, 750},
      {neither, R"(file.reload/v1: {"code": 3, "message": ""})", Json(3), std::nullopt, false, std::nullopt},
      {Json("plain failure"), "file.reload/v1: plain failure", std::nullopt, std::nullopt, false, std::nullopt},
      {Json(nullptr), "file.reload/v1: null", std::nullopt, std::nullopt, false, std::nullopt},
      {Json{{"data", 5}, {"message", " m "}}, "file.reload/v1: m", std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const bridge::DesktopBridgeError error = bridge::parse_bridge_error("file.reload/v1", c.error);
    EXPECT_EQ(std::string(error.what()), c.message) << c.error.dump();
    EXPECT_EQ(error.code(), c.code) << c.error.dump();
    EXPECT_EQ(error.reason_text(), c.reason) << c.error.dump();
    EXPECT_EQ(error.retryable(), c.retryable) << c.error.dump();
    EXPECT_EQ(error.retry_after_ms(), c.retry_after) << c.error.dump();
  }
}

TEST(BridgeErrors, TransportFaultIsNeverRetryable) {
  const auto error = bridge::pipe_transport_error("bridge.manifest", "ReadFile failed");
  EXPECT_EQ(std::string(error.what()),
            "ReadFile failed for bridge.manifest. " + std::string(bridge::BRIDGE_CONNECTION_FAULT_HINT));
  EXPECT_EQ(error.reason_text(), "BRIDGE_CONNECTION_FAULT");
  EXPECT_FALSE(error.code());
  EXPECT_FALSE(error.retryable());
  EXPECT_FALSE(error.retry_after_ms());
}

}  // namespace
