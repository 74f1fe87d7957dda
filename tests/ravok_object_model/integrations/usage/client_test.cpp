#include "ravok_object_model/integrations/usage/client.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/integrations/usage/errors.hpp"
#include "ravok_object_model/integrations/usage/regions.hpp"
#include "support/fake_http.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::usage;
using ravok_object_model::Json;
using ravok_object_model::integrations::PowerBIToken;
using ravok_test::FakeHttpTransport;
using ravok_test::FakeReply;
namespace http = ravok_object_model::core::http;

const std::string kApi(PBI_API);
const std::string kSecret = "tok-3f1e-secret";
const char* kRefusalHint =
    "Confirm 'az login' is on the report's tenant and you have the required workspace role (Viewer+ for usage, "
    "Contributor+ for the model).";
const char* kConnectionHint = "Check your connection and that az is logged into the right tenant.";

struct Failure {
  std::string type;
  std::string message;
  std::optional<std::string> hint;
  bool has_cause = false;
};

template <typename Body>
Failure usage_failure(Body body) {
  try {
    body();
  } catch (const UsageError& error) {
    return {error.type_name(), error.what(), error.hint(), static_cast<bool>(error.cause())};
  }
  ADD_FAILURE() << "expected UsageError";
  return {};
}

class UsageClientTest : public ::testing::Test {
public:
  std::shared_ptr<FakeHttpTransport> http = std::make_shared<FakeHttpTransport>();

  std::unique_ptr<PowerBIUsageClient> make(PowerBIUsageClient::Options options = {}) {
    options.http = http;
    return std::make_unique<PowerBIUsageClient>(PowerBIToken(kSecret), std::move(options));
  }
  std::unique_ptr<PowerBIUsageClient> make_on_cluster() { return make({.cluster_host = "cluster.test"}); }
  void reply(const std::string& url, int status, std::string body = "", http::Headers headers = {}) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    http->set_reply(url, std::move(r));
  }
};

// ---- construction and discovery -----------------------------------------------------------

TEST_F(UsageClientTest, RegionOrHostMakeNoCall) {
  EXPECT_EQ(make({.region = "us-east2"})->cluster_host(), region_host("us-east2"));
  EXPECT_EQ(make({.region = "nowhere"})->cluster_host(), region_host(std::string(DEFAULT_REGION)));
  EXPECT_EQ(make({.region = "us-east", .cluster_host = "mine.example"})->cluster_host(), "mine.example");
  auto rest_only = make({.discover_cluster = false});
  EXPECT_EQ(rest_only->cluster_host(), "");
  EXPECT_EQ(rest_only->timeout(), 30);
  EXPECT_TRUE(http->requests().empty());
}

TEST_F(UsageClientTest, DiscoveryReadsTheHomeClusterHeader) {
  reply(kApi + "/groups?$top=1", 200, R"({"value":[]})",
        {{"HOME-CLUSTER-URI", "https://wabi-north-europe-redirect.analysis.windows.net/"}});
  auto client = make();
  EXPECT_EQ(client->cluster_host(), "wabi-north-europe-redirect.analysis.windows.net");
  ASSERT_EQ(http->urls(), std::vector<std::string>{kApi + "/groups?$top=1"});
  EXPECT_EQ(http->requests()[0].options.method, "GET");
}

TEST_F(UsageClientTest, DiscoveryAcceptsAHeaderOnAnyStatusButARefusal) {
  reply(kApi + "/groups?$top=1", 404, "", {{"home-cluster-uri", "bare.cluster.example"}});
  EXPECT_EQ(make()->cluster_host(), "bare.cluster.example");
}

TEST_F(UsageClientTest, DiscoveryFailures) {
  reply(kApi + "/groups?$top=1", 401);
  Failure refused = usage_failure([&] { make(); });
  EXPECT_EQ(refused.type, "UsageAuthError");
  EXPECT_EQ(refused.message, "Not authorized to discover region (HTTP 401).");
  EXPECT_EQ(refused.hint, kRefusalHint);

  reply(kApi + "/groups?$top=1", 403);
  EXPECT_EQ(usage_failure([&] { make(); }).message, "Not authorized to discover region (HTTP 403).");

  for (const char* header : {"", "host.example//x"}) {
    http::Headers headers;
    if (*header) headers.emplace_back("home-cluster-uri", header);
    reply(kApi + "/groups?$top=1", 200, R"({"value":[]})", headers);
    Failure none = usage_failure([&] { make(); });
    EXPECT_EQ(none.type, "UsageError");
    EXPECT_EQ(none.message, "Could not auto-discover the Power BI region cluster.");
    EXPECT_EQ(none.hint, "Pass --region explicitly (for example --region us-east).");
  }
}

// ---- the four calling operations ------------------------------------------------------------

enum class Outcome { Json, None, Refused };

struct StatusCase {
  int status;
  std::string body;
  Outcome outcome;
};

const std::string kJsonBody = R"({"value":[{"id":"1"}]})";

// Scripts each status and body at `url`, then checks what `call` makes of it.
// A refusal reads "Not authorized to <what> (HTTP <status>)." with its hint.
void check_status_table(UsageClientTest& test, const std::string& url, const std::vector<StatusCase>& table,
                        const std::string& what, const std::function<std::optional<Json>()>& call) {
  for (const StatusCase& c : table) {
    SCOPED_TRACE(what + ": " + std::to_string(c.status) + " '" + c.body + "'");
    test.reply(url, c.status, c.body);
    if (c.outcome == Outcome::Refused) {
      Failure f = usage_failure(call);
      EXPECT_EQ(f.type, "UsageAuthError");
      EXPECT_EQ(f.message, "Not authorized to " + what + " (HTTP " + std::to_string(c.status) + ").");
      EXPECT_EQ(f.hint, kRefusalHint);
      continue;
    }
    std::optional<Json> result = call();
    if (c.outcome == Outcome::Json) EXPECT_EQ(result, Json::parse(kJsonBody));
    else EXPECT_EQ(result, std::nullopt);
  }
}

TEST_F(UsageClientTest, ApiGetAndApiPostStatusTable) {
  auto client = make_on_cluster();
  const std::vector<StatusCase> table = {
      {200, kJsonBody, Outcome::Json},  {200, "<html>", Outcome::None}, {200, "", Outcome::None},
      {200, "null", Outcome::None},     {202, kJsonBody, Outcome::None}, {401, kJsonBody, Outcome::Refused},
      {403, "", Outcome::Refused},      {404, kJsonBody, Outcome::None}, {500, kJsonBody, Outcome::None},
  };
  const std::string url = kApi + "/groups/w1/reports";
  check_status_table(*this, url, table, "GET groups/w1/reports", [&] { return client->api_get("groups/w1/reports"); });
  check_status_table(*this, url, table, "POST groups/w1/reports",
                     [&] { return client->api_post("groups/w1/reports", Json{{"queries", Json::array()}}); });
}

TEST_F(UsageClientTest, ClusterGetStatusTable) {
  auto client = make_on_cluster();
  const std::string path = "metadata/v201906/metrics/workspace/w1/reportviews";
  check_status_table(*this, "https://cluster.test/" + path,
                     {
                         {200, kJsonBody, Outcome::Json}, {202, kJsonBody, Outcome::Json}, {202, "", Outcome::None},
                         {200, "oops", Outcome::None},    {401, "", Outcome::Refused},     {403, kJsonBody, Outcome::None},
                         {404, kJsonBody, Outcome::None}, {500, kJsonBody, Outcome::None},
                     },
                     "GET " + path, [&] { return client->cluster_get(path); });
}

TEST_F(UsageClientTest, ClusterPostStatusTable) {
  auto client = make_on_cluster();
  const std::string path = "metadata/datahub/V2/artifacts";
  check_status_table(*this, "https://cluster.test/" + path,
                     {
                         {200, kJsonBody, Outcome::Json}, {202, kJsonBody, Outcome::None}, {200, "", Outcome::None},
                         {401, "", Outcome::Refused},     {403, kJsonBody, Outcome::None}, {500, kJsonBody, Outcome::None},
                     },
                     "POST " + path, [&] { return client->cluster_post(path, Json{{"filters", Json::array()}}); });
}

TEST_F(UsageClientTest, EveryCallCarriesTheBearerTheTimeoutAndForPostTheJsonBody) {
  auto client = make({.cluster_host = "cluster.test", .timeout = 7});
  reply(kApi + "/groups", 200, "{}");
  reply(kApi + "/groups/w/datasets/d/executeQueries", 200, "{}");
  reply("https://cluster.test/a", 200, "[]");
  reply("https://cluster.test/b", 200, "[]");
  client->api_get("groups");
  client->api_post("groups/w/datasets/d/executeQueries", Json{{"queries", Json::array({Json{{"query", "EVALUATE x"}}})}});
  client->cluster_get("a");
  client->cluster_post("b", Json{{"k", 1}});
  auto requests = http->requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::vector<std::string> methods = {"GET", "POST", "GET", "POST"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(http::find_header(requests[i].headers, "authorization"), "Bearer " + kSecret);
    EXPECT_EQ(requests[i].options.timeout, std::chrono::seconds(7));
    EXPECT_EQ(requests[i].options.method, methods[i]);
  }
  EXPECT_EQ(Json::parse(*requests[1].options.body), (Json{{"queries", Json::array({Json{{"query", "EVALUATE x"}}})}}));
  EXPECT_EQ(http::find_header(requests[1].headers, "content-type"), "application/json");
  EXPECT_EQ(requests[3].options.body, R"({"k":1})");
  EXPECT_FALSE(requests[0].options.body);
}

TEST_F(UsageClientTest, TransportFailuresBecomeUsageErrorsWithTheCauseKept) {
  auto client = make_on_cluster();
  struct Case {
    FakeReply::Failure failure;
    const char* message;
  };
  for (const Case& c : {Case{FakeReply::Failure::TimeoutOnConnect, "Could not reach Power BI (timeout)."},
                        Case{FakeReply::Failure::TimeoutInBody, "Could not reach Power BI (timeout)."},
                        Case{FakeReply::Failure::TransportOnConnect, "Could not reach Power BI (connection failed)."},
                        Case{FakeReply::Failure::TransportInBody, "Could not reach Power BI (connection failed)."}}) {
    FakeReply r;
    r.failure = c.failure;
    r.body = "{\"partial\":";
    http->set_reply(kApi + "/groups", r);
    http->set_reply("https://cluster.test/x", r);
    for (auto call : {std::function<void()>([&] { client->api_get("groups"); }),
                      std::function<void()>([&] { client->cluster_post("x", Json::object()); })}) {
      Failure f = usage_failure(call);
      EXPECT_EQ(f.type, "UsageError");
      EXPECT_EQ(f.message, c.message);
      EXPECT_EQ(f.hint, kConnectionHint);
      EXPECT_TRUE(f.has_cause);
    }
  }
  // A failed call leaves the client usable.
  reply(kApi + "/groups", 200, "{}");
  EXPECT_EQ(client->api_get("groups"), Json::object());
}

TEST_F(UsageClientTest, WithoutAClusterHostClusterCallsFailBeforeAnythingIsSent) {
  auto client = make({.discover_cluster = false});
  for (auto call : {std::function<void()>([&] { client->cluster_get("metadata/x"); }),
                    std::function<void()>([&] { client->cluster_post("metadata/x", Json::object()); })}) {
    Failure f = usage_failure(call);
    EXPECT_EQ(f.type, "UsageError");
    EXPECT_EQ(f.message, "Could not reach Power BI (invalid address).");
    EXPECT_EQ(f.hint, kConnectionHint);
  }
  EXPECT_TRUE(http->requests().empty()) << "the bearer token went to no host";
}

// ---- listing and resolution through the client ----------------------------------------------

TEST_F(UsageClientTest, ListingsReadTheValueListAndAnythingElseIsEmpty) {
  auto client = make_on_cluster();
  for (const auto& [status, body, count] : std::vector<std::tuple<int, std::string, std::size_t>>{
           {200, R"({"value":[{"id":"a","name":"A"},{"id":"b"}]})", 2},
           {200, R"({"other":1})", 0},
           {200, R"([{"id":"a"}])", 0},
           {200, R"({"value":"nope"})", 0},
           {500, R"({"value":[{"id":"a"}]})", 0},
           {404, "", 0}}) {
    reply(kApi + "/groups", status, body);
    reply(kApi + "/groups/w1/reports", status, body);
    EXPECT_EQ(client->list_workspaces().size(), count) << body;
    EXPECT_EQ(client->list_reports("w1").size(), count) << body;
  }
}

TEST_F(UsageClientTest, ResolutionFetchesTheListEveryTimeEvenForAGuid) {
  auto client = make_on_cluster();
  reply(kApi + "/groups", 200,
        R"({"value":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Sales","type":"Workspace"}]})");
  EXPECT_EQ(client->resolve_workspace("0F8FAD5B-D9CB-469F-A165-70867728950E"),
            (NamedItem{"0f8fad5b-d9cb-469f-a165-70867728950e", "Sales"}));
  EXPECT_EQ(client->resolve_workspace("Sales"), (NamedItem{"0f8fad5b-d9cb-469f-a165-70867728950e", "Sales"}));
  EXPECT_EQ(http->requests().size(), 2u);

  reply(kApi + "/groups", 500, "{}");
  Failure missing = usage_failure([&] { client->resolve_workspace("Sales"); });
  EXPECT_EQ(missing.message, "Workspace 'Sales' not found.");
  EXPECT_EQ(missing.hint, "Check the name, or pass the workspace GUID. Is az on the right tenant?");

  reply(kApi + "/groups/w1/reports", 200, R"({"value":[{"id":"r1","name":"Q1"},{"id":"r2","name":"q1"}]})");
  EXPECT_EQ(client->resolve_report("w1", " Q1 "), (NamedItem{"r1", "Q1"}));
  Failure report = usage_failure([&] { client->resolve_report("w1", "Q2"); });
  EXPECT_EQ(report.message, "Report 'Q2' not found.");
  EXPECT_EQ(report.hint, "Check the name, or pass the report GUID.");
  EXPECT_EQ(http->urls().back(), kApi + "/groups/w1/reports");
}

// ---- _resolve_named and is_guid ------------------------------------------------------------

TEST(IsGuidTest, Table) {
  for (const char* yes : {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
                          "  0f8fad5b-d9cb-469f-a165-70867728950e\t\n"}) {
    EXPECT_TRUE(is_guid(yes)) << yes;
  }
  for (const char* no : {"", "   ", "{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                         "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
                         "0f8fad5g-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165_70867728950e",
                         "x0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    EXPECT_FALSE(is_guid(no)) << "'" << no << "'";
  }
}

const char* kWsHint = "Check the name, or pass the workspace GUID. Is az on the right tenant?";

struct ResolveCase {
  std::string input;
  std::optional<NamedItem> found;
  std::string error{};
  std::string error_hint{};
};

void check_resolution(const std::vector<Json>& items, const std::vector<ResolveCase>& cases, const char* kind = "Workspace",
                      const char* hint = kWsHint) {
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE("input '" + c.input + "'");
    if (c.found) {
      EXPECT_EQ(_resolve_named(items, c.input, kind, hint), *c.found);
      continue;
    }
    Failure f = usage_failure([&] { _resolve_named(items, c.input, kind, hint); });
    EXPECT_EQ(f.type, "UsageError");
    EXPECT_EQ(f.message, c.error);
    EXPECT_EQ(f.hint, c.error_hint);
  }
}

TEST(ResolveNamedTest, GuidExactThenCaseFolded) {
  const std::vector<Json> items = Json::parse(R"([
    {"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Sales"},
    {"id": "7c9e6679-7425-40de-944b-e07fc1f90ae7", "name": "sales"},
    {"id": "11111111-2222-3333-4444-555555555555", "name": "Finance "},
    {"id": "22222222-3333-4444-5555-666666666666", "name": "STRASSE"},
    {"id": "33333333-4444-5555-6666-777777777777"},
    "not an object",
    {"id": "44444444-5555-6666-7777-888888888888", "name": "{0f8fad5b-d9cb-469f-a165-70867728950e}"}
  ])").get<std::vector<Json>>();
  const std::string multiple_hint = "Disambiguate by passing the workspace GUID.";
  check_resolution(items, {
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", NamedItem{"0f8fad5b-d9cb-469f-a165-70867728950e", "Sales"}},
      {"  0f8fad5b-d9cb-469f-a165-70867728950e ", NamedItem{"0f8fad5b-d9cb-469f-a165-70867728950e", "Sales"}},
      {" AAAAAAAA-bbbb-cccc-dddd-eeeeeeeeeeee ", NamedItem{"AAAAAAAA-bbbb-cccc-dddd-eeeeeeeeeeee", std::nullopt}},
      {"33333333-4444-5555-6666-777777777777", NamedItem{"33333333-4444-5555-6666-777777777777", std::nullopt}},
      // Braces make a name, found here by its exact spelling.
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}",
       NamedItem{"44444444-5555-6666-7777-888888888888", "{0f8fad5b-d9cb-469f-a165-70867728950e}"}},
      {"{7c9e6679-7425-40de-944b-e07fc1f90ae7}", std::nullopt,
       "Workspace '{7c9e6679-7425-40de-944b-e07fc1f90ae7}' not found.", kWsHint},
      {"Sales", NamedItem{"0f8fad5b-d9cb-469f-a165-70867728950e", "Sales"}},
      {"sales", NamedItem{"7c9e6679-7425-40de-944b-e07fc1f90ae7", "sales"}},
      {" Sales\t", NamedItem{"0f8fad5b-d9cb-469f-a165-70867728950e", "Sales"}},
      {"SALES", std::nullopt, "Multiple workspaces match 'SALES'.", multiple_hint},
      {" SaLeS ", std::nullopt, "Multiple workspaces match ' SaLeS '.", multiple_hint},
      {"finance", NamedItem{"11111111-2222-3333-4444-555555555555", "Finance "}},
      {"Finance", NamedItem{"11111111-2222-3333-4444-555555555555", "Finance "}},
      {"Straße", NamedItem{"22222222-3333-4444-5555-666666666666", "STRASSE"}},
      {" Nope ", std::nullopt, "Workspace ' Nope ' not found.", kWsHint},
  });
}

TEST(ResolveNamedTest, EmptyInputMatchesEmptyNamesThenBlankOrMissingOnes) {
  const std::vector<Json> with_empty =
      Json::parse(R"([{"id":"a","name":""},{"id":"b"},{"id":"c","name":"x"}])").get<std::vector<Json>>();
  check_resolution(with_empty, {{"", NamedItem{"a", ""}}, {"   ", NamedItem{"a", ""}}});

  const std::vector<Json> blank_or_missing =
      Json::parse(R"([{"id":"b"},{"id":"c","name":null},{"id":"d","name":"  "},{"id":"e","name":"x"}])")
          .get<std::vector<Json>>();
  check_resolution(blank_or_missing, {{"", std::nullopt, "Multiple workspaces match ''.",
                                       "Disambiguate by passing the workspace GUID."}});
  const std::vector<Json> one_missing = Json::parse(R"([{"id":"b"},{"id":"e","name":"x"}])").get<std::vector<Json>>();
  check_resolution(one_missing, {{"  ", NamedItem{"b", std::nullopt}}});

  const std::vector<Json> named = Json::parse(R"([{"id":"e","name":"x"}])").get<std::vector<Json>>();
  check_resolution(named, {{"", std::nullopt, "Workspace '' not found.", kWsHint},
                           {"  ", std::nullopt, "Workspace '  ' not found.", kWsHint}});
}

TEST(ResolveNamedTest, ReportKindReadsInLowerCaseInTheMultipleMessage) {
  const std::vector<Json> items =
      Json::parse(R"([{"id":"r1","name":"Quarter"},{"id":"r2","name":"QUARTER"}])").get<std::vector<Json>>();
  const char* hint = "Check the name, or pass the report GUID.";
  check_resolution(items,
                   {{"QUARTER ", NamedItem{"r2", "QUARTER"}},
                    {"quarter", std::nullopt, "Multiple reports match 'quarter'.",
                     "Disambiguate by passing the report GUID."},
                    {"Quart", std::nullopt, "Report 'Quart' not found.", hint}},
                   "Report", hint);
}

}  // namespace
