// The client, the live transport and the definition parts together, against a
// loopback HTTPS server reached through the surfaces' host override.

#include <gtest/gtest.h>

#include <mutex>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/integrations/fabric_rest/fabric_rest.hpp"
#include "support/loopback_http_server.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::fabric_rest;
using ravok_object_model::Json;
using ravok_test::LoopbackHttpServer;

const std::string TOKEN = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.secret-payload.signature";
const std::string WS = "0f0f0f0f-1111-2222-3333-444444444444";
const std::string REPORT = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// A small scripted Fabric service: two pages of workspaces, one throttled
// item listing, and definition reads and writes as long-running operations.
class FakeFabricService {
public:
  FakeFabricService() : server_([this](const LoopbackHttpServer::Request& r) { return route(r); },
                                LoopbackHttpServer::Scheme::Https) {}

  LoopbackHttpServer& server() { return server_; }
  Json stored_definition() {
    std::lock_guard lock(mutex_);
    return definition_;
  }

private:
  static LoopbackHttpServer::Reply json(int status, const Json& body) {
    LoopbackHttpServer::Reply reply;
    reply.status = status;
    reply.body = body.dump();
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return reply;
  }
  LoopbackHttpServer::Reply accepted(const std::string& operation) {
    LoopbackHttpServer::Reply reply;
    reply.status = 202;
    reply.headers = {{"Location", server_.base_url() + "/v1/operations/" + operation}, {"Retry-After", "20"}};
    return reply;
  }

  LoopbackHttpServer::Reply route(const LoopbackHttpServer::Request& r) {
    std::lock_guard lock(mutex_);
    const std::string base = "/v1";
    if (r.target == base + "/workspaces") {
      return json(200, Json{{"value", {{{"id", "w-other"}, {"displayName", "Other"}}}},
                            {"continuationUri", server_.base_url() + base + "/workspaces?page=2"}});
    }
    if (r.target == base + "/workspaces?page=2") {
      return json(200, Json{{"value", {{{"id", WS}, {"displayName", "Sales Team"}}}}});
    }
    if (r.target == base + "/workspaces/" + WS + "/items?type=Report") {
      if (item_listings_++ == 0) {
        LoopbackHttpServer::Reply busy = json(429, Json{{"message", "slow down"}});
        busy.headers.emplace_back("Retry-After", "3");
        return busy;
      }
      return json(200, Json{{"value", {{{"id", REPORT}, {"displayName", "Revenue"}, {"type", "Report"}}}}});
    }
    if (r.method == "POST" && r.target == base + "/workspaces/" + WS + "/items/" + REPORT + "/getDefinition") {
      return accepted("read");
    }
    if (r.method == "POST" &&
        r.target == base + "/workspaces/" + WS + "/items/" + REPORT + "/updateDefinition?updateMetadata=True") {
      definition_ = ravok_object_model::core::parse_json(r.body).at("definition");
      return accepted("write");
    }
    if (r.target == base + "/operations/read") {
      return json(200, Json{{"status", read_polls_++ == 0 ? "Running" : "Succeeded"}});
    }
    if (r.target == base + "/operations/write") return json(200, Json{{"status", "Succeeded"}});
    if (r.target == base + "/operations/read/result") {
      LoopbackHttpServer::Reply reply = json(200, Json{{"definition", definition_}});
      reply.body = ravok_test::gzip(reply.body);
      reply.headers.emplace_back("Content-Encoding", "gzip");
      return reply;
    }
    if (r.target == base + "/operations/write/result") return json(400, Json{{"errorCode", "OperationHasNoResult"}});
    return json(404, Json{{"message", "no route " + r.target}});
  }

  std::mutex mutex_;
  int item_listings_ = 0;
  int read_polls_ = 0;
  Json definition_ = {
      {"format", "PBIR"},
      {"parts",
       {{{"path", "definition/report.json"}, {"payload", base64_encode("{\"themeCollection\": {}}")},
         {"payloadType", "InlineBase64"}},
        {{"path", ".platform"}, {"payload", base64_encode("{\"metadata\": {\"displayName\": \"Revenue\"}}")},
         {"payloadType", "InlineBase64"}},
        {{"path", "StaticResources/logo.png"}, {"payload", base64_encode(std::string("\x89PNG\x00\x01", 6))},
         {"payloadType", "InlineBase64"}}}}};
  LoopbackHttpServer server_;
};

class FabricEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "RAVOK_FABRIC_LRO_TIMEOUT"}) {
      env_.unset(name);
    }
    env_.set("FAB_API_ENDPOINT_FABRIC", service_.server().authority());
    previous_sink_ = set_fabric_rest_log_sink([this](const std::string& line) {
      std::lock_guard lock(log_mutex_);
      log_.push_back(line);
    });
  }
  void TearDown() override { set_fabric_rest_log_sink(previous_sink_); }

  FabricClient make_client() {
    return FabricClient({.transport = std::make_shared<RequestsTransport>(
                             RequestsTransport::Options{.ca_file = service_.server().ca_file()}),
                         .tokens = std::make_shared<StaticTokenProvider>(TOKEN),
                         .sleep = [this](double s) { sleeps_.push_back(s); }});
  }

  ravok_test::ScopedEnv env_;
  FakeFabricService service_;
  FabricRestLogSink previous_sink_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
  std::vector<double> sleeps_;
};

TEST_F(FabricEndToEndTest, ExportsAndImportsAnItemDefinition) {
  FabricClient client = make_client();
  ravok_test::TempDir tmp;

  // Export: names to ids (paged, throttled once), the definition through a
  // long-running operation, the parts into a folder.
  std::string workspace_id = client.resolve_workspace_id("Sales Team");
  EXPECT_EQ(workspace_id, WS);
  std::string report_id = client.resolve_item_id(workspace_id, "Revenue", "Report");
  EXPECT_EQ(report_id, REPORT);
  Json definition = client.get_item_definition(workspace_id, report_id);
  std::vector<std::filesystem::path> written = parts_to_disk(definition, tmp / "Revenue.Report");
  EXPECT_EQ(written.size(), 3u);
  EXPECT_EQ(ravok_test::read_file(tmp / "Revenue.Report/definition/report.json"), "{\"themeCollection\": {}}");
  EXPECT_EQ(ravok_test::read_file(tmp / "Revenue.Report/StaticResources/logo.png"), std::string("\x89PNG\x00\x01", 6));
  // Retry-After 3 of the throttled listing, then the polls' own delays (the
  // 202's Retry-After of 20 is not waited for).
  EXPECT_EQ(sleeps_, (std::vector<double>{3, 0.25, 0.375}));

  // Import: edit a file, publish the folder back.
  ravok_test::write_file(tmp / "Revenue.Report/definition/report.json", "{\"themeCollection\": {\"x\": 1}}");
  ravok_test::write_file(tmp / "Revenue.Report/.gitignore", "*.tmp");
  Json publish = disk_to_parts(tmp / "Revenue.Report");
  client.update_item_definition(workspace_id, report_id, publish);
  Json stored = service_.stored_definition();
  EXPECT_EQ(stored, publish);
  std::vector<std::string> paths;
  for (const Json& part : stored.at("parts")) paths.push_back(part.at("path").get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{".platform", "StaticResources/logo.png", "definition/report.json"}));
  EXPECT_EQ(base64_decode(stored.at("parts").at(2).at("payload").get<std::string>()),
            "{\"themeCollection\": {\"x\": 1}}");

  // The token went only into the Authorization header, and every request
  // stayed on one pooled connection.
  for (const auto& request : service_.server().requests()) {
    EXPECT_EQ(ravok_object_model::core::http::find_header(request.headers, "Authorization"), "Bearer " + TOKEN);
    EXPECT_EQ(request.body.find(TOKEN), std::string::npos);
  }
  EXPECT_EQ(service_.server().connections_accepted(), 1);
}

TEST_F(FabricEndToEndTest, TheDebugLogNeverHoldsTokensHeadersOrBodies) {
  FabricClient client = make_client();
  client.resolve_item_id(client.resolve_workspace_id("Sales Team"), "Revenue", "Report");
  Json definition = client.get_item_definition(WS, REPORT);
  client.update_item_definition(WS, REPORT, definition);
  EXPECT_THROW(client.resolve_item_id(WS, "Missing", "Report"), FabricNotFoundError);

  std::lock_guard lock(log_mutex_);
  ASSERT_FALSE(log_.empty());
  const std::string base = service_.server().base_url();
  EXPECT_NE(std::find(log_.begin(), log_.end(), "GET " + base + "/v1/workspaces -> 200"), log_.end());
  EXPECT_NE(std::find(log_.begin(), log_.end(), "retrying after 3.0s"), log_.end());
  const std::string secret_payload = definition.at("parts").at(0).at("payload").get<std::string>();
  for (const std::string& line : log_) {
    for (const std::string& secret : {TOKEN, std::string("secret-payload"), std::string("Bearer"),
                                      std::string("Authorization"), secret_payload}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(FabricEndToEndTest, AnswersFromOtherHostsAreNotFollowedWithTheToken) {
  env_.set("FAB_API_ENDPOINT_FABRIC", "127.0.0.1.evil.example:1");  // the client's base is not the server
  FabricClient client = make_client();
  try {
    client.request(FabricApi::FABRIC, "GET", service_.server().base_url() + "/v1/workspaces");
    FAIL() << "expected a refusal";
  } catch (const FabricRestError& error) {
    EXPECT_STREQ(error.what(), "Refusing to send credentials to untrusted host '127.0.0.1'.");
  }
  EXPECT_TRUE(service_.server().requests().empty());
}

}  // namespace
