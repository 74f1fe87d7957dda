// The usage client over the real HTTP transport and a loopback HTTPS server.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/integrations/usage/client.hpp"
#include "ravok_object_model/integrations/usage/errors.hpp"
#include "support/loopback_http_server.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::usage;
using ravok_object_model::Json;
using ravok_object_model::integrations::PowerBIToken;
using ravok_test::LoopbackHttpServer;
using namespace std::chrono_literals;
namespace http = ravok_object_model::core::http;

const std::string kSecret = "loopback-secret-token";

std::string failure_message(const std::function<void()>& body, bool* has_cause = nullptr) {
  try {
    body();
  } catch (const UsageError& error) {
    if (has_cause) *has_cause = static_cast<bool>(error.cause());
    EXPECT_EQ(error.hint(), "Check your connection and that az is logged into the right tenant.");
    return error.what();
  }
  ADD_FAILURE() << "expected UsageError";
  return {};
}

class UsageClientLoopbackTest : public ravok_test::LoopbackFixture {};

PowerBIUsageClient::Options loopback(const LoopbackHttpServer& server, PowerBIUsageClient::Options options = {}) {
  options.api_base = server.base_url() + "/v1.0/myorg";
  options.ca_file = server.ca_file();
  options.http = http::curl_transport();
  return options;
}

TEST_F(UsageClientLoopbackTest, DiscoveryThenClusterCallsReachTheAdvertisedHost) {
  std::string authority;
  LoopbackHttpServer server(
      [&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Reply reply;
        if (request.target == "/v1.0/myorg/groups?$top=1") {
          reply.headers = {{"home-cluster-uri", "https://" + authority + "/"}};
          reply.body = R"({"value":[]})";
        } else if (request.target == "/metadata/v201906/metrics/workspace/w1/reportviews") {
          reply.status = 202;
          reply.body = R"([{"ReportId":"r1"}])";
        } else {
          reply.status = 404;
        }
        return reply;
      },
      LoopbackHttpServer::Scheme::Https);
  authority = server.authority();
  PowerBIUsageClient client(PowerBIToken(kSecret), loopback(server));
  EXPECT_EQ(client.cluster_host(), authority);
  EXPECT_EQ(client.cluster_get("metadata/v201906/metrics/workspace/w1/reportviews"),
            Json::parse(R"([{"ReportId":"r1"}])"));
  for (const auto& request : server.requests()) {
    EXPECT_EQ(http::find_header(request.headers, "Authorization"), "Bearer " + kSecret);
  }
}

TEST_F(UsageClientLoopbackTest, SevenThreadsShareOneClientAndReuseConnections) {
  LoopbackHttpServer server(
      [](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Reply reply;
        reply.delay = 20ms;  // keeps the calls overlapping
        reply.body = Json{{"target", request.target}}.dump();
        return reply;
      },
      LoopbackHttpServer::Scheme::Https);
  PowerBIUsageClient client(PowerBIToken(kSecret),
                            loopback(server, {.cluster_host = server.authority(), .discover_cluster = false}));
  constexpr int kThreads = 7;
  constexpr int kCallsEach = 6;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        const std::string path = "metrics/" + std::to_string(t) + "/" + std::to_string(i);
        std::optional<Json> answer = (i % 2 == 0) ? client.cluster_get(path) : client.api_get(path);
        const std::string expected = (i % 2 == 0 ? "/" : "/v1.0/myorg/") + path;
        if (answer && answer->value("target", "") == expected) ++good;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kCallsEach);
  EXPECT_EQ(static_cast<int>(server.requests().size()), kThreads * kCallsEach);
  // Each transfer holds a connection of its own at most; the rest are reused.
  EXPECT_LE(server.connections_accepted(), kThreads);
}

TEST_F(UsageClientLoopbackTest, SuccessiveCallsReuseOneConnection) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Reply{.body = "{}"}; },
                            LoopbackHttpServer::Scheme::Https);
  PowerBIUsageClient client(PowerBIToken(kSecret), loopback(server, {.discover_cluster = false}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(client.api_get("groups"), Json::object());
  EXPECT_EQ(server.connections_accepted(), 1);
}

TEST_F(UsageClientLoopbackTest, AServerThatStallsPastTheTimeoutIsATransportFailure) {
  LoopbackHttpServer server(
      [](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Reply reply;
        if (request.target.find("headers") != std::string::npos) {
          reply.delay = 3s;
        } else {
          reply.body = R"({"value":[1,2,3]})";
          reply.stall_after = 5;
          reply.stall = 3s;
        }
        return reply;
      },
      LoopbackHttpServer::Scheme::Https);
  PowerBIUsageClient client(PowerBIToken(kSecret), loopback(server, {.timeout = 1, .discover_cluster = false}));
  bool has_cause = false;
  EXPECT_EQ(failure_message([&] { client.api_get("headers"); }, &has_cause), "Could not reach Power BI (timeout).");
  EXPECT_TRUE(has_cause);
  EXPECT_EQ(failure_message([&] { client.api_get("body"); }), "Could not reach Power BI (timeout).");
}

TEST_F(UsageClientLoopbackTest, TransportFailureKinds) {
  // No cluster host: the address names no host.
  PowerBIUsageClient rest_only(PowerBIToken(kSecret), {.discover_cluster = false, .http = http::curl_transport()});
  EXPECT_EQ(failure_message([&] { rest_only.cluster_get("metadata/x"); }), "Could not reach Power BI (invalid address).");
  EXPECT_EQ(failure_message([&] { rest_only.cluster_post("metadata/x", Json::object()); }),
            "Could not reach Power BI (invalid address).");

  // A server that closes without answering.
  LoopbackHttpServer dropping([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Reply{.drop = true}; });
  PowerBIUsageClient dropped(PowerBIToken(kSecret), {.cluster_host = dropping.authority(),
                                                     .discover_cluster = false,
                                                     .api_base = dropping.base_url(),
                                                     .http = http::curl_transport()});
  EXPECT_EQ(failure_message([&] { dropped.api_get("groups"); }), "Could not reach Power BI (connection dropped).");

  // HTTPS against a certificate that is not trusted.
  LoopbackHttpServer untrusted([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Reply{}; },
                               LoopbackHttpServer::Scheme::Https);
  PowerBIUsageClient tls(PowerBIToken(kSecret), {.cluster_host = untrusted.authority(),
                                                 .discover_cluster = false,
                                                 .http = http::curl_transport()});
  EXPECT_EQ(failure_message([&] { tls.cluster_get("x"); }), "Could not reach Power BI (TLS).");
}

}  // namespace
