#include "ravok_object_model/integrations/desktop/bridge_connection.hpp"

#include <gtest/gtest.h>

#include "fake_desktop.hpp"

namespace {

namespace bridge = ravok_object_model::integrations::desktop;
using ravok_object_model::Json;
using ravok_test::DesktopPeer;
using ravok_test::FakeDesktopScope;

const std::string kHint(bridge::BRIDGE_CONNECTION_FAULT_HINT);

Json request_once(std::int64_t pid, std::string_view method, const std::optional<Json>& args = std::nullopt) {
  bridge::PipeConnection connection(pid);
  connection.open();
  return connection.request(method, args);
}

template <class F>
void expect_bridge_error(F&& call, const std::string& message, std::optional<std::string> reason = std::nullopt) {
  try {
    call();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const bridge::DesktopBridgeError& e) {
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_EQ(e.reason_text(), reason);
  }
}

TEST(BridgeWithoutDesktop, EveryEntryPointSaysItNeedsWindows) {
  bridge::set_pipe_system(nullptr);
  EXPECT_TRUE(bridge::discover_pids().empty());
  expect_bridge_error([] { bridge::PipeConnection connection(4242); }, "Desktop bridge is only available on Windows.");
  expect_bridge_error([] { (void)bridge::request_with_retry(4242, bridge::METHOD_STATE, std::nullopt, 5.0); },
                      "Desktop bridge is only available on Windows.");
  EXPECT_EQ(bridge::pipe_path(4242), R"(\\.\pipe\pbi-desktop-bridge-4242)");
}

TEST(BridgeDiscovery, OnlyPrefixedDecimalNamesCount) {
  FakeDesktopScope scope;
  scope.desktop->pipe_names = {"pbi-desktop-bridge-1234", "pbi-desktop-bridge-007", "pbi-desktop-bridge-",
                               "pbi-desktop-bridge-12a", "PBI-DESKTOP-BRIDGE-5", "other-9",
                               "pbi-desktop-bridge-1234"};
  EXPECT_EQ(bridge::discover_pids(), (std::vector<std::int64_t>{1234, 7, 1234}));
  scope.desktop->listing_fails = true;
  EXPECT_TRUE(bridge::discover_pids().empty());
}

TEST(BridgeConnection, RequestSendsTheEnvelopeAndReturnsTheResult) {
  FakeDesktopScope scope;
  Json seen;
  scope.desktop->serve(10, [&](DesktopPeer& peer, int) {
    auto request = peer.read_request();
    if (!request) return;
    seen = *request;
    peer.reply(*request, Json{{"ok", true}});
  });
  EXPECT_EQ(request_once(10, bridge::METHOD_RELOAD, Json{{"reloadModel", false}}), (Json{{"ok", true}}));
  scope.desktop->shut_down();
  EXPECT_EQ(seen["id"], 1);
  EXPECT_EQ(seen["params"]["args"], (Json{{"reloadModel", false}}));
  EXPECT_EQ(seen["params"]["client"], "ravok-cli");
}

TEST(BridgeConnection, IdsRunOnWithinOneConnection) {
  FakeDesktopScope scope;
  scope.desktop->serve(11, [](DesktopPeer& peer, int) {
    while (auto request = peer.read_request()) peer.reply(*request, (*request)["id"]);
  });
  bridge::PipeConnection connection(11);
  connection.open();
  EXPECT_EQ(connection.request(bridge::METHOD_MANIFEST), 1);
  EXPECT_EQ(connection.request(bridge::METHOD_MANIFEST), 2);
  connection.close();
  EXPECT_FALSE(connection.is_open());
  EXPECT_THROW((void)connection.request(bridge::METHOD_MANIFEST), ravok_object_model::core::RuntimeError);
}

TEST(BridgeConnection, OtherMessagesInOneReadAreSkipped) {
  FakeDesktopScope scope;
  scope.desktop->serve(12, [](DesktopPeer& peer, int) {
    auto request = peer.read_request();
    if (!request) return;
    peer.send_raw(DesktopPeer::frame(Json{{"id", 2}, {"result", "wrong"}}) +
                  DesktopPeer::frame(Json{{"method", "note"}}) + DesktopPeer::frame(Json(nullptr)) +
                  DesktopPeer::frame(Json{{"id", nullptr}, {"error", "stray"}}) +
                  DesktopPeer::frame(Json{{"id", 1.0}, {"result", "right"}}));
    peer.never_answer();
  });
  EXPECT_EQ(request_once(12, bridge::METHOD_STATE), "right");
}

TEST(BridgeConnection, SplitFramesAreGatheredAcrossReads) {
  FakeDesktopScope scope;
  const std::string big(20000, 'x');
  scope.desktop->serve(13, [&](DesktopPeer& peer, int index) {
    auto request = peer.read_request();
    if (!request) return;
    const std::string frame = DesktopPeer::frame(Json{{"id", 1}, {"result", index == 0 ? Json(big) : Json("tiny")}});
    const std::size_t step = index == 0 ? 7000 : 1;
    for (std::size_t at = 0; at < frame.size(); at += step) {
      peer.send_raw(frame.substr(at, step));
      std::this_thread::yield();
    }
    peer.never_answer();
  });
  EXPECT_EQ(request_once(13, bridge::METHOD_SNAPSHOT), big);
  EXPECT_EQ(request_once(13, bridge::METHOD_SNAPSHOT), "tiny");
}

TEST(BridgeConnection, MissingResultIsNullAndErrorWinsOverResult) {
  FakeDesktopScope scope;
  scope.desktop->serve(14, [](DesktopPeer& peer, int index) {
    auto request = peer.read_request();
    if (!request) return;
    if (index == 0) {
      peer.send(Json{{"id", 1}});
    } else {
      peer.send(Json{{"id", 1}, {"result", 1}, {"error", {{"message", "broken"}}}});
    }
  });
  EXPECT_EQ(request_once(14, bridge::METHOD_STATE), Json(nullptr));
  expect_bridge_error([] { (void)request_once(14, bridge::METHOD_STATE); }, "application.state.get/v1: broken");
}

TEST(BridgeConnection, TransportFaultsAndBadMessages) {
  FakeDesktopScope scope;
  scope.desktop->serve(15, [](DesktopPeer& peer, int index) {
    auto request = peer.read_request();
    if (!request) return;
    if (index == 1) peer.send(Json::array({1}));
    if (index == 2) peer.send_raw("Content-Length: 999999999\r\n\r\n");
  });
  expect_bridge_error([] { (void)request_once(15, bridge::METHOD_STATE); },
                      "Bridge closed the pipe for application.state.get/v1. " + kHint, "BRIDGE_CONNECTION_FAULT");
  EXPECT_THROW((void)request_once(15, bridge::METHOD_STATE), bridge::BridgeFrameError);
  EXPECT_THROW((void)request_once(15, bridge::METHOD_STATE), bridge::BridgeFrameError);
}

TEST(BridgeConnection, MissingPipeFailsOnceEvenWithRetries) {
  FakeDesktopScope scope;
  const std::string message = "Could not open bridge pipe: " + bridge::pipe_path(99) + ". " +
                              std::string(bridge::PREVIEW_FEATURE_HINT);
  expect_bridge_error([] { (void)bridge::request_with_retry(99, bridge::METHOD_STATE, std::nullopt, 5.0); }, message);
  EXPECT_EQ(scope.desktop->opens.load(), 1);
}

Json busy_error(std::optional<int> retry_after_ms, bool retryable = true) {
  Json data = {{"reason", "HostNotReady"}, {"message", "Desktop is busy"}, {"retryable", retryable}};
  if (retry_after_ms) data["retryAfterMs"] = *retry_after_ms;
  return Json{{"code", -32001}, {"data", data}};
}

TEST(BridgeRetry, RetryableErrorsAreRetriedOnNewConnections) {
  FakeDesktopScope scope;
  scope.desktop->serve(20, [](DesktopPeer& peer, int index) {
    auto request = peer.read_request();
    if (!request) return;
    if (index < 3) {
      peer.reply_error(*request, busy_error(0));
    } else {
      peer.reply(*request, "ready");
    }
  });
  EXPECT_EQ(bridge::request_with_retry(20, bridge::METHOD_STATE, std::nullopt, 5.0), "ready");
  EXPECT_EQ(scope.desktop->opens.load(), 4);
}

TEST(BridgeRetry, NotRetryableErrorEndsAfterOneAttempt) {
  FakeDesktopScope scope;
  scope.desktop->serve(21, [](DesktopPeer& peer, int) {
    if (auto request = peer.read_request()) peer.reply_error(*request, busy_error(0, false));
  });
  expect_bridge_error([] { (void)bridge::request_with_retry(21, bridge::METHOD_STATE, std::nullopt, 30.0); },
                      "application.state.get/v1: Desktop is busy", "HostNotReady");
  EXPECT_EQ(scope.desktop->opens.load(), 1);
}

TEST(BridgeRetry, WaitPastTheDeadlineRaisesTheBridgesOwnError) {
  FakeDesktopScope scope;
  scope.desktop->serve(22, [](DesktopPeer& peer, int) {
    if (auto request = peer.read_request()) peer.reply_error(*request, busy_error(200));
  });
  try {
    (void)bridge::request_with_retry(22, bridge::METHOD_RELOAD, std::nullopt, 0.5);
    ADD_FAILURE() << "no error";
  } catch (const bridge::DesktopBridgeError& e) {
    EXPECT_EQ(std::string(e.what()), "file.reload/v1: Desktop is busy");
    EXPECT_TRUE(e.retryable());
    EXPECT_EQ(e.retry_after_ms(), 200);
    EXPECT_EQ(e.code(), Json(-32001));
  }
  EXPECT_GE(scope.desktop->opens.load(), 2);
  EXPECT_LE(scope.desktop->opens.load(), 3);
}

TEST(BridgeTimeout, ErrorWithinTheTimeoutReachesTheCaller) {
  EXPECT_THROW((void)bridge::run_with_timeout([]() -> int { throw bridge::DesktopBridgeError("boom"); }, 30.0),
               bridge::DesktopBridgeError);
  EXPECT_EQ(bridge::run_with_timeout([] { return 5; }, 30.0), 5);
}

TEST(BridgeTimeout, SilentDesktopIsAbandonedAndItsWorkerEndsWithTheFake) {
  FakeDesktopScope scope;
  scope.desktop->serve(30, [](DesktopPeer& peer, int) {
    if (peer.read_request()) peer.never_answer();
  });
  const auto outcome = bridge::run_with_timeout([] { return request_once(30, bridge::METHOD_STATE); }, 0.2);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(scope.desktop->live_handles(), 1);
  scope.desktop->shut_down();
  EXPECT_EQ(scope.desktop->live_handles(), 0);
}

}  // namespace
