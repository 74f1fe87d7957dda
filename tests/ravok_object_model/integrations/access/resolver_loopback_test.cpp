// One access resolution through the usage client, the real HTTP transport and
// a loopback HTTPS server.

#include <gtest/gtest.h>

#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/integrations/access/resolver.hpp"
#include "ravok_object_model/integrations/usage/client.hpp"
#include "support/loopback_http_server.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::access;
using ravok_object_model::Json;
using ravok_object_model::integrations::PowerBIToken;
using ravok_object_model::integrations::usage::PowerBIUsageClient;
using ravok_test::LoopbackHttpServer;
namespace http = ravok_object_model::core::http;

class AccessLoopbackTest : public ravok_test::LoopbackFixture {};

TEST_F(AccessLoopbackTest, ANonAdministratorGetsTheLimitedViewOverHttps) {
  LoopbackHttpServer server(
      [](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Reply reply;
        const std::string& target = request.target;
        if (target == "/v1.0/myorg/admin/reports/r-1/users") {
          reply.status = 403;
        } else if (target == "/v1.0/myorg/groups/w-1/users") {
          reply.body = R"({"value":[{"principalType":"User","groupUserAccessRight":"Viewer",
            "displayName":"Zoe","emailAddress":"zoe@contoso.com","graphId":"g-1"}]})";
        } else if (target == "/v1.0/myorg/groups/w-1/reports/r-1") {
          reply.body = R"({"id":"r-1","datasetId":"d-1"})";
        } else if (target == "/v1.0/myorg/groups/w-1/datasets/d-1/users") {
          reply.body = R"({"value":[{"datasetUserAccessRight":"ReadWrite","emailAddress":"other@contoso.com",
            "graphId":"G-1"},{"principalType":"None","datasetUserAccessRight":"Read"}]})";
        } else {
          reply.status = 404;
        }
        return reply;
      },
      LoopbackHttpServer::Scheme::Https);
  PowerBIUsageClient usage(PowerBIToken("loopback-access-token"),
                           {.discover_cluster = false,
                            .api_base = server.base_url() + "/v1.0/myorg",
                            .ca_file = server.ca_file(),
                            .http = http::curl_transport()});

  AccessReport report = resolve_report_access(usage, "w-1", "r-1", {.workspace_name = "Sales WS"});

  EXPECT_EQ(report.to_dict(), Json::parse(R"j({
    "report_id":"r-1","report_name":null,"workspace_id":"w-1","workspace_name":"Sales WS","mode":"limited",
    "org_wide":{"enabled":false,"known":false,"detail":"Needs a Fabric admin to confirm"},
    "publish_to_web":{"enabled":false,"known":false,"detail":"Needs a Fabric admin to confirm"},
    "grants":[
      {"principal":{"name":"Zoe","kind":"User","upn":"zoe@contoso.com","identifier":"g-1"},
       "tier":"Write","source":"Workspace Viewer + Model share","raw_right":"ReadWrite"},
      {"principal":{"name":"(Whole organization)","kind":"Org","upn":null,"identifier":null},
       "tier":"View","source":"Whole organization (model)","raw_right":"Read"}
    ],
    "notes":["Limited view (non-admin): per-report direct shares, org-wide link, and publish-to-web are not exposed by supported non-admin APIs. Run as a Fabric/Power BI admin for the full picture."]})j"));
  std::vector<std::string> targets;
  for (const auto& request : server.requests()) {
    targets.push_back(request.method + " " + request.target);
    EXPECT_EQ(http::find_header(request.headers, "Authorization"), "Bearer loopback-access-token");
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"GET /v1.0/myorg/admin/reports/r-1/users",
                                               "GET /v1.0/myorg/groups/w-1/users",
                                               "GET /v1.0/myorg/groups/w-1/reports/r-1",
                                               "GET /v1.0/myorg/groups/w-1/datasets/d-1/users"}));
}

}  // namespace
