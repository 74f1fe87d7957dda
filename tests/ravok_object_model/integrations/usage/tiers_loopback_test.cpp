// Tier 1 and tier 3 at once over one client, the real transport and a loopback
// HTTPS server, as the usage command runs them (also under ThreadSanitizer).

#include <gtest/gtest.h>

#include <future>

#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/integrations/usage/tiers.hpp"
#include "support/loopback_http_server.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::usage;
using ravok_object_model::Json;
using ravok_object_model::integrations::PowerBIToken;
using ravok_test::LoopbackHttpServer;
using namespace std::chrono_literals;
namespace http = ravok_object_model::core::http;

class UsageTiersLoopbackTest : public ravok_test::LoopbackFixture {};

TEST_F(UsageTiersLoopbackTest, Tier1AndTier3AtOnceOnOneClient) {
  const std::string metrics = "/metadata/v201906/metrics/workspace/w1/";
  LoopbackHttpServer server(
      [&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Reply reply;
        reply.delay = 20ms;  // keeps the seven calls overlapping
        if (request.target.starts_with(metrics)) {
          const std::string endpoint = request.target.substr(metrics.size());
          reply.body = Json::array({Json{{"ReportId", "R1"}, {"From", endpoint}}, Json{{"ReportId", "r2"}}}).dump();
        } else if (request.method == "POST" && request.target == "/metadata/datahub/V2/artifacts") {
          reply.body = R"([{"artifactObjectId":"r1","lastVisitedTimeUTC":"2024-01-01T00:00:00Z"},{"artifactObjectId":"r2"}])";
        } else {
          reply.status = 404;
        }
        return reply;
      },
      LoopbackHttpServer::Scheme::Https);
  PowerBIUsageClient client(PowerBIToken("loopback-token"), {.cluster_host = server.authority(),
                                                             .discover_cluster = false,
                                                             .ca_file = server.ca_file(),
                                                             .http = http::curl_transport()});

  auto tier1 = std::async(std::launch::async, [&] { return fetch_tier1(client, "w1", "r1"); });
  auto tier3 = std::async(std::launch::async, [&] { return fetch_tier3(client, "w1", "r1"); });
  UsageTables tables = tier1.get();
  std::vector<Json> artifacts = tier3.get();

  ASSERT_EQ(tables.size(), 6u);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(tables[i].first, _WABI_ENDPOINTS[i]);
    EXPECT_EQ(Json(tables[i].second), Json::array({Json{{"ReportId", "R1"}, {"From", tables[i].first}}}));
  }
  EXPECT_EQ(Json(artifacts), Json::parse(R"([{"artifactObjectId":"r1","lastVisitedTimeUTC":"2024-01-01T00:00:00Z"}])"));
  EXPECT_EQ(server.requests().size(), 7u);
  EXPECT_LE(server.connections_accepted(), 7);
}

}  // namespace
