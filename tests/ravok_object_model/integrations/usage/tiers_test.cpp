#include "ravok_object_model/integrations/usage/tiers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ravok_object_model/integrations/usage/errors.hpp"
#include "support/fake_http.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::usage;
using ravok_object_model::Json;
using ravok_object_model::integrations::PowerBIToken;
using ravok_test::FakeHttpTransport;
using ravok_test::FakeReply;
using namespace std::chrono_literals;

const std::string kApi(PBI_API);
const std::string kCluster = "https://cluster.test/";
const std::string kMetrics = kCluster + "metadata/v201906/metrics/workspace/w1/";

class UsageTiersTest : public ::testing::Test {
public:
  std::shared_ptr<FakeHttpTransport> http = std::make_shared<FakeHttpTransport>();
  PowerBIUsageClient client{PowerBIToken("tok"), {.cluster_host = "cluster.test", .http = http}};

  void reply(const std::string& url, int status, std::string body) {
    http->set_reply(url, FakeReply{.status = status, .body = std::move(body)});
  }
  std::vector<std::string> keys(const UsageTables& tables) {
    std::vector<std::string> out;
    for (const auto& [key, rows] : tables) out.push_back(key);
    return out;
  }
};

const std::vector<std::string> kEndpoints = {"reportviews",    "reportpagesectionviews",    "reportloads",
                                             "reportmetadata", "reportpagesectionmetadata", "reportrank"};

TEST_F(UsageTiersTest, Tier1KeepsArraysOnlyInEndpointOrder) {
  for (const std::string& endpoint : kEndpoints) reply(kMetrics + endpoint, 200, "[]");
  reply(kMetrics + "reportviews", 200, R"([{"ReportId":"r1"},{"ReportId":"r2"}])");
  reply(kMetrics + "reportloads", 200, R"({"value":[{"ReportId":"r1"}]})");
  reply(kMetrics + "reportmetadata", 200, "");
  reply(kMetrics + "reportrank", 403, R"([{"ReportId":"r1"}])");
  reply(kMetrics + "reportpagesectionmetadata", 202, R"([{"ReportId":"r9"}])");

  UsageTables tables = fetch_tier1(client, "w1");
  EXPECT_EQ(keys(tables), kEndpoints);
  EXPECT_EQ(Json(rows_of(tables, "reportviews")), Json::parse(R"([{"ReportId":"r1"},{"ReportId":"r2"}])"));
  EXPECT_TRUE(rows_of(tables, "reportloads").empty());
  EXPECT_TRUE(rows_of(tables, "reportmetadata").empty());
  EXPECT_TRUE(rows_of(tables, "reportrank").empty());
  EXPECT_EQ(rows_of(tables, "reportpagesectionmetadata").size(), 1u);

  std::vector<std::string> urls = http->urls();
  std::sort(urls.begin(), urls.end());
  std::vector<std::string> expected;
  for (const std::string& endpoint : kEndpoints) expected.push_back(kMetrics + endpoint);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(urls, expected);
  for (const auto& request : http->requests()) EXPECT_EQ(request.options.method, "GET");
}

TEST_F(UsageTiersTest, Tier1NarrowsEveryListToTheReportIgnoringCase) {
  const std::string rows =
      R"([{"ReportId":"abc-DEF"},{"ReportId":null},{"Other":1},{"ReportId":"ABC-def","n":2},{"ReportId":""},)"
      R"({"ReportId":"zzz"}])";
  for (const std::string& endpoint : kEndpoints) reply(kMetrics + endpoint, 200, rows);
  UsageTables tables = fetch_tier1(client, "w1", "ABC-DEF");
  for (const std::string& endpoint : kEndpoints) {
    EXPECT_EQ(Json(rows_of(tables, endpoint)), Json::parse(R"([{"ReportId":"abc-DEF"},{"ReportId":"ABC-def","n":2}])"))
        << endpoint;
  }
  // An empty report id is the whole workspace.
  EXPECT_EQ(rows_of(fetch_tier1(client, "w1", ""), "reportrank").size(), 6u);
}

TEST_F(UsageTiersTest, Tier1RaisesOnlyAfterEveryCallEnded) {
  std::mutex mutex;
  std::condition_variable loads_answered;
  bool refused = false;
  std::atomic<int> ended{0};
  http->set_handler([&](const ravok_test::FakeRequest& request) -> std::optional<FakeReply> {
    if (request.url.ends_with("/reportloads")) {
      std::lock_guard lock(mutex);
      refused = true;
      loads_answered.notify_all();
      return FakeReply{.status = 401};
    }
    {
      std::unique_lock lock(mutex);
      loads_answered.wait(lock, [&] { return refused; });
    }
    std::this_thread::sleep_for(30ms);  // still busy after the refusal came back
    ++ended;
    return FakeReply{.status = 200, .body = "[]"};
  });
  try {
    fetch_tier1(client, "w1");
    ADD_FAILURE() << "expected UsageAuthError";
  } catch (const UsageAuthError& error) {
    EXPECT_STREQ(error.what(),
                 "Not authorized to GET metadata/v201906/metrics/workspace/w1/reportloads (HTTP 401).");
    EXPECT_EQ(ended.load(), 5);
  }
  EXPECT_EQ(http->requests().size(), 6u);
}

TEST_F(UsageTiersTest, Tier1RaisesTheEarliestEndpointsFailure) {
  http->set_handler([](const ravok_test::FakeRequest& request) -> std::optional<FakeReply> {
    if (request.url.ends_with("/reportrank")) return FakeReply{.status = 401};
    if (request.url.ends_with("/reportloads")) {
      std::this_thread::sleep_for(30ms);  // fails last, yet comes first
      return FakeReply{.failure = FakeReply::Failure::TransportOnConnect};
    }
    return FakeReply{.status = 200, .body = "[]"};
  });
  try {
    fetch_tier1(client, "w1");
    ADD_FAILURE() << "expected UsageError";
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.type_name(), "UsageError");
    EXPECT_STREQ(error.what(), "Could not reach Power BI (connection failed).");
  }
}

TEST_F(UsageTiersTest, GenerateUsageModelTable) {
  const std::string url = kCluster + "beta/myorg/groups/w1/usageMetricsReportV2";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"([{"dbName":"d"}])", std::nullopt},
      {R"({"other":1})", std::nullopt},
      {R"({"models":null})", std::nullopt},
      {R"({"models":[]})", std::nullopt},
      {R"({"models":[{"id":1}]})", std::nullopt},
      {R"({"models":[{"dbName":"first"},{"dbName":"second"}]})", "first"},
      {"", std::nullopt},
  };
  for (const auto& [body, expected] : cases) {
    reply(url, 200, body);
    EXPECT_EQ(generate_usage_model(client, "w1"), expected) << body;
  }
  reply(url, 202, R"({"models":[{"dbName":"d2"}]})");
  EXPECT_EQ(generate_usage_model(client, "w1"), "d2");
  EXPECT_EQ(http->requests().back().options.method, "GET");
}

TEST_F(UsageTiersTest, ExecuteDaxSendsTheExactBodyAndUnwrapsTheFirstTable) {
  const std::string url = kApi + "/groups/w1/datasets/d1/executeQueries";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"results":[{"tables":[{"rows":[{"a":1},{"a":null}]},{"rows":[{"b":2}]}]},{"tables":[]}]})",
       R"([{"a":1},{"a":null}])"},
      {R"({"results":[]})", "[]"},
      {R"({"results":null})", "[]"},
      {R"({"results":[{"tables":[]}]})", "[]"},
      {R"({"results":[{"tables":[{"other":1}]}]})", "[]"},
      {R"({"results":[{"tables":[{"rows":[]}]}]})", "[]"},
      {R"([1])", "[]"},
  };
  for (const auto& [body, expected] : cases) {
    reply(url, 200, body);
    EXPECT_EQ(Json(_execute_dax(client, "w1", "d1", "EVALUATE 'T'")), Json::parse(expected)) << body;
  }
  const auto request = http->requests().back();
  EXPECT_EQ(request.url, url);
  EXPECT_EQ(request.options.method, "POST");
  EXPECT_EQ(request.options.body,
            R"({"queries":[{"query":"EVALUATE 'T'"}],"serializerSettings":{"includeNulls":true}})");

  reply(url, 403, "");
  EXPECT_THROW(_execute_dax(client, "w1", "d1", "EVALUATE 'T'"), UsageAuthError);
}

TEST_F(UsageTiersTest, Tier2SendsThreeQueriesInOrder) {
  const std::string url = kApi + "/groups/w1/datasets/d1/executeQueries";
  reply(url, 200, R"({"results":[{"tables":[{"rows":[{"'Report views'[ReportId]":"r1"}]}]}]})");

  UsageTables whole = fetch_tier2(client, "w1", "d1");
  EXPECT_EQ(keys(whole), (std::vector<std::string>{"page_views", "load_times", "report_views"}));
  EXPECT_EQ(Json(rows_of(whole, "load_times")), Json::parse(R"([{"'Report views'[ReportId]":"r1"}])"));
  fetch_tier2(client, "w1", "d1", "");
  fetch_tier2(client, "w1", "d1", "R-1");

  std::vector<std::string> bodies;
  for (const auto& request : http->requests()) bodies.push_back(*request.options.body);
  const std::string head = R"({"queries":[{"query":")";
  const std::string tail = R"("}],"serializerSettings":{"includeNulls":true}})";
  const std::vector<std::string> whole_queries = {"EVALUATE 'Report page views'", "EVALUATE 'Report load times'",
                                                  "EVALUATE 'Report views'"};
  std::vector<std::string> expected;
  for (int run = 0; run < 2; ++run) {
    for (const std::string& query : whole_queries) expected.push_back(head + query + tail);
  }
  for (const char* table : {"Report page views", "Report load times", "Report views"}) {
    const std::string t(table);
    expected.push_back(head + "EVALUATE CALCULATETABLE('" + t + "', '" + t + R"x('[ReportId] = \"R-1\"))x" + tail);
  }
  EXPECT_EQ(bodies, expected);
}

TEST_F(UsageTiersTest, Tier2StopsAtTheFirstFailure) {
  http->set_handler([](const ravok_test::FakeRequest& request) -> std::optional<FakeReply> {
    if (request.options.body->find("load times") != std::string::npos) return FakeReply{.status = 401};
    return FakeReply{.status = 200, .body = "{}"};
  });
  EXPECT_THROW(fetch_tier2(client, "w1", "d1"), UsageAuthError);
  EXPECT_EQ(http->requests().size(), 2u);
}

TEST_F(UsageTiersTest, Tier3SendsOnePageAndNarrowsByArtifactId) {
  const std::string url = kCluster + "metadata/datahub/V2/artifacts";
  reply(url, 200,
        R"([{"artifactObjectId":"AB-1","lastVisitedTimeUTC":"t1"},{"artifactObjectId":null},{"x":1},)"
        R"({"artifactObjectId":"cd-2"},{"artifactObjectId":"ab-1","n":2}])");
  EXPECT_EQ(fetch_tier3(client, "w1").size(), 5u);
  EXPECT_EQ(fetch_tier3(client, "w1", "").size(), 5u);
  EXPECT_EQ(Json(fetch_tier3(client, "w1", "aB-1")),
            Json::parse(R"([{"artifactObjectId":"AB-1","lastVisitedTimeUTC":"t1"},{"artifactObjectId":"ab-1","n":2}])"));
  for (const auto& request : http->requests()) {
    EXPECT_EQ(request.url, url);
    EXPECT_EQ(request.options.method, "POST");
    EXPECT_EQ(request.options.body,
              R"({"filters":[{"datahubFilterType":"workspace","values":["w1"]}],"hostFamily":4,"orderBy":"Default",)"
              R"("orderDirection":"","pageNumber":1,"pageSize":200,"supportedTypes":["PowerBIReport"],)"
              R"("tridentSupportedTypes":["powerbireport"]})");
  }
  EXPECT_EQ(http->requests().size(), 3u);

  reply(url, 200, R"({"value":[{"artifactObjectId":"ab-1"}]})");
  EXPECT_TRUE(fetch_tier3(client, "w1").empty());
  reply(url, 401, "");
  EXPECT_THROW(fetch_tier3(client, "w1"), UsageAuthError);
}

}  // namespace
