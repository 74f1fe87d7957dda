#include "ravok_object_model/integrations/fabric_rest/client.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "scripted_transport.hpp"
#include "support/test_support.hpp"

namespace {

using namespace fabric_rest_test;
using namespace ravok_object_model::integrations::fabric_rest;
using ravok_object_model::core::http::Headers;

const std::string FABRIC = "https://api.fabric.microsoft.com/v1";
const std::string WS = "11111111-2222-3333-4444-555555555555";

class FabricClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (FabricApi api : ALL_FABRIC_APIS) env_.unset(std::string(host_env(api)));
    env_.unset("RAVOK_FABRIC_LRO_TIMEOUT");
  }
  ravok_test::ScopedEnv env_;
};

// Runs `body` and returns the FabricRestError it raises (as text and hint).
template <typename Error = FabricRestError, typename Body>
std::pair<std::string, std::optional<std::string>> failure(Body body) {
  try {
    body();
  } catch (const Error& error) {
    return {error.what(), error.hint()};
  }
  ADD_FAILURE() << "expected a failure";
  return {};
}

// ---- retries -------------------------------------------------------------------

TEST_F(FabricClientTest, RetryTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> answers;  // status, Retry-After (or null)
    int max_retries;
    bool retry;
    std::vector<double> sleeps;
    int final_status;
  };
  const std::vector<Case> cases = {
      {"500 then 200", {{500, nullptr}, {200, nullptr}}, 3, true, {0.25}, 200},
      {"Retry-After only counts for throttling", {{500, "9"}, {200, nullptr}}, 3, true, {0.25}, 200},
      {"429 waits its Retry-After, back-off still grows", {{429, "7"}, {503, nullptr}, {200, nullptr}}, 3, true,
       {7, 0.375}, 200},
      {"HTTP date falls back to back-off", {{429, "Wed, 21 Oct 2026 07:28:00 GMT"}, {200, nullptr}}, 3, true, {0.25},
       200},
      {"infinite Retry-After falls back", {{429, "inf"}, {200, nullptr}}, 3, true, {0.25}, 200},
      {"not-a-number Retry-After falls back", {{503, "nan"}, {200, nullptr}}, 3, true, {0.25}, 200},
      {"negative Retry-After falls back", {{429, "-3"}, {200, nullptr}}, 3, true, {0.25}, 200},
      {"zero Retry-After is honoured", {{429, "0"}, {200, nullptr}}, 3, true, {0}, 200},
      {"four 503s return the last", {{503, nullptr}, {503, nullptr}, {503, nullptr}, {503, nullptr}}, 3, true,
       {0.25, 0.375, 0.5625}, 503},
      {"no retries configured", {{500, nullptr}}, 0, true, {}, 500},
      {"retry switched off", {{503, nullptr}}, 3, false, {}, 503},
      {"401 is never retried", {{401, nullptr}}, 3, true, {}, 401},
      {"back-off reaches its ceiling",
       {{500, nullptr}, {500, nullptr}, {500, nullptr}, {500, nullptr}, {500, nullptr}, {500, nullptr},
        {500, nullptr}, {500, nullptr}},
       7, true, {0.25, 0.375, 0.5625, 0.84375, 1.265625, 1.8984375, 2.0}, 500},
  };
  for (const Case& c : cases) {
    ScriptedClient client(c.max_retries);
    for (const auto& [status, retry_after] : c.answers) {
      Headers headers;
      if (retry_after) headers.emplace_back("Retry-After", retry_after);
      client.transport->push(reply(status, "", headers));
    }
    HttpResponse last = client->request(FabricApi::FABRIC, "GET", "workspaces", {.retry = c.retry});
    EXPECT_EQ(last.status, c.final_status) << c.name;
    EXPECT_EQ(client.sleeps, c.sleeps) << c.name;
    EXPECT_EQ(client.transport->exchanges().size(), c.answers.size()) << c.name;
  }
}

TEST_F(FabricClientTest, AsksForATokenOnEveryAttempt) {
  struct CountingTokens : TokenProvider {
    std::vector<std::string> tokens{"t1", "t2"};
    std::size_t calls = 0;
    std::string token(FabricApi) override { return tokens.at(calls++); }
  };
  auto tokens = std::make_shared<CountingTokens>();
  auto transport = std::make_shared<ScriptedTransport>();
  FabricClient client({.transport = transport, .tokens = tokens, .sleep = [](double) {}});
  transport->push(reply(503));
  transport->push(reply(200, "{}"));
  client.request(FabricApi::POWERBI, "post", "/datasets", {.json_body = Json{{"a", 1}}, .timeout = 7,
                                                          .accept = "application/json"});
  ASSERT_EQ(transport->exchanges().size(), 2u);
  EXPECT_EQ(transport->exchanges()[0].bearer, "t1");
  EXPECT_EQ(transport->exchanges()[1].bearer, "t2");
  const Exchange& e = transport->exchanges()[1];
  EXPECT_EQ(e.url, "https://api.powerbi.com/v1.0/myorg/datasets");
  EXPECT_EQ(e.method, "post");
  EXPECT_EQ(e.body, (Json{{"a", 1}}));
  EXPECT_EQ(e.timeout, 7);
  EXPECT_EQ(e.accept, "application/json");
}

TEST_F(FabricClientTest, TokenAndTransportFailuresPassThroughWithoutRetry) {
  ScriptedClient client;
  client.transport->set_handler([](const Exchange&) -> HttpResponse {
    throw FabricRestError("Timed out after 100s calling the Fabric API.", "Check your network connection, then retry");
  });
  EXPECT_EQ(failure([&] { client->request(FabricApi::FABRIC, "GET", "x"); }).first,
            "Timed out after 100s calling the Fabric API.");
  EXPECT_EQ(client.transport->exchanges().size(), 1u);
  EXPECT_TRUE(client.sleeps.empty());
}

TEST_F(FabricClientTest, RejectsImpossibleSettings) {
  EXPECT_THROW(FabricClient({.transport = std::make_shared<ScriptedTransport>(),
                             .tokens = std::make_shared<StaticTokenProvider>("t"), .max_retries = -1}),
               ravok_object_model::core::ValueError);
  for (PollPolicy policy : {PollPolicy{.initial = 0}, PollPolicy{.multiplier = 0.5}, PollPolicy{.max_delay = 0}}) {
    EXPECT_THROW(FabricClient({.transport = std::make_shared<ScriptedTransport>(),
                               .tokens = std::make_shared<StaticTokenProvider>("t"), .poll_policy = policy}),
                 ravok_object_model::core::ValueError);
    EXPECT_THROW(policy.delays(), ravok_object_model::core::ValueError);
  }
}

// ---- decoding ------------------------------------------------------------------

TEST_F(FabricClientTest, DecodeTable) {
  EXPECT_EQ(_decode(reply(200, "  ")), std::nullopt);
  EXPECT_EQ(_decode(reply(204)), std::nullopt);
  EXPECT_EQ(_decode(reply(200, "[]")), Json::array());
  EXPECT_EQ(_decode(reply(200, "null")), Json(nullptr));
  auto [invalid, invalid_hint] = failure([] { _decode(reply(200, "<html></html>")); });
  EXPECT_TRUE(invalid.rfind("The Fabric API returned invalid JSON: ", 0) == 0) << invalid;
  EXPECT_EQ(invalid_hint, std::nullopt);
  struct Case {
    int status;
    std::optional<std::string> hint;
  };
  for (const Case& c : {Case{302, std::nullopt}, Case{400, std::nullopt}, Case{503, std::nullopt},
                        Case{401, "Sign in again with 'ravok auth login', or check the identity's workspace access"},
                        Case{403, "Sign in again with 'ravok auth login', or check the identity's workspace access"},
                        Case{404, "Check the workspace and item names"},
                        Case{429, "The service is throttling; retry shortly"}}) {
    try {
      _decode(reply(c.status, "why"));
      ADD_FAILURE() << c.status;
    } catch (const FabricStatusError& error) {
      EXPECT_EQ(error.status(), c.status);
      EXPECT_EQ(std::string(error.what()), "Fabric API returned HTTP " + std::to_string(c.status) + ": why");
      EXPECT_EQ(error.hint(), c.hint) << c.status;
    }
  }
}

// ---- addresses and trusted hosts ----------------------------------------------------

TEST_F(FabricClientTest, UrlJoinsRelativePathsAndChecksAbsoluteOnes) {
  ScriptedClient client;
  EXPECT_EQ(client->_url(FabricApi::FABRIC, "workspaces"), FABRIC + "/workspaces");
  EXPECT_EQ(client->_url(FabricApi::FABRIC, "///workspaces"), FABRIC + "/workspaces");
  EXPECT_EQ(client->_url(FabricApi::AZURE, "/subscriptions"), "https://management.azure.com/subscriptions");
  // Only lower-case prefixes make an address absolute.
  EXPECT_EQ(client->_url(FabricApi::FABRIC, "HTTPS://evil.example/x"), FABRIC + "/HTTPS://evil.example/x");
  EXPECT_EQ(client->_url(FabricApi::FABRIC, "https://wabi-west.analysis.windows.net/x"),
            "https://wabi-west.analysis.windows.net/x");
}

TEST_F(FabricClientTest, TrustedHostRule) {
  env_.set("FAB_API_ENDPOINT_ONELAKE", " Lake.Example.Test:8443 ");
  env_.set("FAB_API_ENDPOINT_AZURE", "   ");
  EXPECT_EQ(_trusted_hosts(), (std::vector<std::string>{
                                  "analysis.usgovcloudapi.net", "analysis.windows.net", "api.fabric.microsoft.com",
                                  "api.powerbi.com", "fabric.microsoft.com", "lake.example.test",
                                  "management.azure.com"}));
  struct Case {
    std::string url;
    bool trusted;
  };
  for (const Case& c : std::vector<Case>{
           {"https://api.powerbi.com/v1", true},
           {"https://West.API.powerbi.com/x", true},
           {"https://a.b.c.fabric.microsoft.com/x", true},
           {"https://lake.example.test/x", true},
           {"https://sub.lake.example.test:9/x", true},
           {"https://user:pw@api.powerbi.com:443/x", true},
           {"https://evilapi.powerbi.com/x", false},
           {"https://api.powerbi.com.evil.example/x", false},
           {"https://api.powerbi.com./x", false},
           {"https://api.powerbi.com@evil.example/x", false},
       }) {
    bool passed = true;
    try {
      _require_trusted_url(c.url);
    } catch (const FabricRestError&) {
      passed = false;
    }
    EXPECT_EQ(passed, c.trusted) << c.url;
  }
  auto [untrusted, hint] = failure([] { _require_trusted_url("https://api.powerbi.com@Evil.Example:8080/x"); });
  EXPECT_EQ(untrusted, "Refusing to send credentials to untrusted host 'evil.example'.");
  EXPECT_EQ(hint, "The service returned a redirect outside the Fabric and Power BI endpoints");
  EXPECT_EQ(failure([] { _require_trusted_url("https:///path"); }).first,
            "Refusing to send credentials to untrusted host ''.");
  std::string long_http = "http://api.powerbi.com/" + std::string(200, 'a');
  auto [scheme, scheme_hint] = failure([&] { _require_trusted_url(long_http); });
  EXPECT_EQ(scheme, "Refusing to send credentials over http: " + long_http.substr(0, 120));
  EXPECT_EQ(scheme_hint, std::nullopt);
  EXPECT_EQ(failure([] { _require_trusted_url("//api.powerbi.com/x"); }).first,
            "Refusing to send credentials over an unknown scheme: //api.powerbi.com/x");
}

TEST_F(FabricClientTest, RefusedAddressSendsNothing) {
  ScriptedClient client;
  EXPECT_EQ(failure([&] { client->request(FabricApi::FABRIC, "GET", "https://evil.example/steal"); }).first,
            "Refusing to send credentials to untrusted host 'evil.example'.");
  EXPECT_TRUE(client.transport->exchanges().empty());
}

TEST_F(FabricClientTest, GuidAndArrowChecks) {
  struct GuidCase {
    std::string value;
    bool guid;
  };
  for (const GuidCase& c : std::vector<GuidCase>{
           {"11111111-2222-3333-4444-555555555555", true},
           {"ABCDEFAB-cdef-ABCD-efab-0123456789aB", true},
           {"----0123456789abcdef0123456789abcdef", true},
           {"{11111111-2222-3333-4444-555555555555}", false},
           {"11111111222233334444555555555555", false},
           {"11111111-2222-3333-4444-55555555555g", false},
           {"11111111-2222-3333-4444-5555-5555555", false},
       }) {
    EXPECT_EQ(_is_guid(c.value), c.guid) << c.value;
  }
  struct ArrowCase {
    int status;
    std::string body;
    bool disabled;
  };
  for (const ArrowCase& c : std::vector<ArrowCase>{
           {405, "", true}, {501, "", true}, {403, "XMLA tenant setting capacity", false}, {404, "xmla", false},
           {400, "The XMLA endpoint is off", true}, {400, "Check the Tenant Setting", true},
           {400, "no CAPACITY assigned", true}, {400, "bad query", false}, {500, "xmla", false}}) {
    EXPECT_EQ(_arrow_is_disabled(reply(c.status, c.body)), c.disabled) << c.status << " " << c.body;
  }
  ScriptedClient client;
  EXPECT_TRUE(client->_arrow_unsupported().empty());
}

// ---- long-running operations -------------------------------------------------------

TEST_F(FabricClientTest, PollPolicyDelays) {
  std::vector<double> delays = DEFAULT_POLL_POLICY.delays();
  ASSERT_EQ(delays.size(), 154u);
  EXPECT_EQ(std::vector<double>(delays.begin(), delays.begin() + 7),
            (std::vector<double>{0.25, 0.375, 0.5625, 0.84375, 1.265625, 1.8984375, 2.0}));
  EXPECT_DOUBLE_EQ(std::accumulate(delays.begin(), delays.end(), 0.0), 301.1953125);
  EXPECT_TRUE(PollPolicy{.timeout = 0}.delays().empty());
}

TEST_F(FabricClientTest, LongRunningOperationTable) {
  const std::string poll = "https://api.fabric.microsoft.com/v1/operations/op1";
  Headers at_poll = {{"Location", poll}};
  struct Case {
    const char* name;
    std::vector<HttpResponse> answers;  // the first is the operation's own answer
    std::optional<double> timeout;
    std::vector<double> sleeps;
    std::vector<std::string> urls;  // after the first answer
    std::optional<Json> result;
    std::string failure;  // empty: success
  };
  const std::vector<Case> cases = {
      {"plain 200 is decoded at once", {json_reply(200, Json{{"id", "x"}})}, {}, {}, {}, Json{{"id", "x"}}, ""},
      {"409 fails at once", {reply(409, "conflict")}, {}, {}, {}, {}, "Fabric API returned HTTP 409: conflict"},
      {"202 without Location", {reply(202, "", {{"Location", ""}})}, {}, {}, {}, {},
       "The service accepted the operation but returned no Location."},
      {"polls until it succeeds, then fetches /result",
       {reply(202, "", {{"Location", poll + "/"}}), json_reply(200, Json{{"status", "Running"}}),
        json_reply(200, Json{{"status", "NotStarted"}}), json_reply(200, Json{{"status", "Succeeded"}}),
        json_reply(200, Json{{"parts", Json::array()}})},
       {}, {0.25, 0.375, 0.5625}, {poll + "/", poll + "/", poll + "/", poll + "/result"},
       Json{{"parts", Json::array()}}, ""},
      {"a succeeded poll's Location names the result",
       {reply(202, "", at_poll),
        json_reply(200, Json{{"status", "Succeeded"}}, {{"location", "https://api.fabric.microsoft.com/v1/r/9"}}),
        json_reply(200, Json{{"ok", true}})},
       {}, {0.25}, {poll, "https://api.fabric.microsoft.com/v1/r/9"}, Json{{"ok", true}}, ""},
      {"an operation without result",
       {reply(202, "", at_poll), json_reply(200, Json{{"status", "Succeeded"}}),
        reply(400, "{\"errorCode\": \"OperationHasNoResult\"}")},
       {}, {0.25}, {poll, poll + "/result"}, std::nullopt, ""},
      {"another 400 from the result fetch fails",
       {reply(202, "", at_poll), json_reply(200, Json{{"status", "Succeeded"}}), reply(400, "bad")},
       {}, {0.25}, {poll, poll + "/result"}, {}, "Fabric API returned HTTP 400: bad"},
      {"failed with an error member",
       {reply(202, "", at_poll), json_reply(200, Json{{"status", "Failed"}, {"error", "Quota exceeded"}})},
       {}, {0.25}, {poll}, {}, "The Fabric operation failed: Quota exceeded"},
      {"failed without an error member shows the body",
       {reply(202, "", at_poll), json_reply(200, Json{{"status", "Failed"}, {"error", nullptr}})},
       {}, {0.25}, {poll}, {}, "The Fabric operation failed: {'status': 'Failed', 'error': None}"},
      {"a throttled poll keeps its delay",
       {reply(202, "", at_poll), json_reply(200, Json{{"status", "Running"}}), reply(429),
        json_reply(200, Json{{"status", "Succeeded"}}), json_reply(200, Json{{"v", 1}})},
       {}, {0.25, 0.375, 0.375}, {poll, poll, poll, poll + "/result"}, Json{{"v", 1}}, ""},
      {"a budget of 0 fails before any poll", {reply(202, "", at_poll)}, 0.0, {}, {}, {},
       "The Fabric operation did not complete within 0s."},
      {"2.5 s is reported as 2",
       {reply(202, "", at_poll), json_reply(200, Json{{"status", "Running"}}),
        json_reply(200, Json{{"status", "Running"}}), json_reply(200, Json{{"status", "Running"}}),
        json_reply(200, Json{{"status", "Running"}}), json_reply(200, Json{{"status", "Running"}})},
       // The deadline is looked at before each sleep: 2.03 s have passed at
       // the top of the fifth cycle, so one more poll goes out.
       2.5, {0.25, 0.375, 0.5625, 0.84375, 1.265625}, {poll, poll, poll, poll, poll}, {},
       "The Fabric operation did not complete within 2s."},
      {"an untrusted Location is refused", {reply(202, "", {{"Location", "https://evil.example/op"}})}, {},
       {0.25}, {}, {}, "Refusing to send credentials to untrusted host 'evil.example'."},
  };
  for (const Case& c : cases) {
    ScriptedClient client(0);
    for (std::size_t i = 1; i < c.answers.size(); ++i) client.transport->push(c.answers[i]);
    std::optional<Json> result;
    std::string failed;
    try {
      result = client->resolve_lro(FabricApi::FABRIC, c.answers[0], c.timeout);
    } catch (const FabricRestError& error) {
      failed = error.what();
      if (failed.find("did not complete") != std::string::npos) {
        EXPECT_EQ(error.hint(), "Retry, or raise the timeout via RAVOK_FABRIC_LRO_TIMEOUT") << c.name;
      }
    }
    EXPECT_EQ(failed, c.failure) << c.name;
    if (c.failure.empty()) {
      EXPECT_EQ(result, c.result) << c.name;
    }
    EXPECT_EQ(client.sleeps, c.sleeps) << c.name;
    EXPECT_EQ(client.transport->urls(), c.urls) << c.name;
  }
}

TEST_F(FabricClientTest, PollsGetTheRemainingTimeAsTheirTimeOut) {
  ScriptedClient client(0);
  client.transport->push(json_reply(200, Json{{"status", "Running"}}));
  client.transport->push(json_reply(200, Json{{"status", "Succeeded"}}));
  client.transport->push(reply(200, ""));
  client->resolve_lro(FabricApi::FABRIC, reply(202, "", {{"Location", "operations/1"}}), 10.0);
  ASSERT_EQ(client.transport->exchanges().size(), 3u);
  EXPECT_DOUBLE_EQ(client.transport->exchanges()[0].timeout, 9.75);
  EXPECT_DOUBLE_EQ(client.transport->exchanges()[1].timeout, 9.375);
  // A relative Location is joined to the surface.
  EXPECT_EQ(client.transport->exchanges()[0].url, FABRIC + "/operations/1");
}

TEST_F(FabricClientTest, LroBudgetFromTheEnvironment) {
  struct Case {
    const char* value;
    std::optional<double> explicit_timeout;
    const char* expected;
  };
  for (const Case& c : {Case{" 45 ", {}, "within 45s."}, Case{"letters", {}, "within 300s."},
                        Case{"0", {}, "within 300s."}, Case{"-5", {}, "within 300s."},
                        Case{"nan", {}, "within 300s."}, Case{"45", 3.5, "within 4s."}}) {
    env_.set("RAVOK_FABRIC_LRO_TIMEOUT", c.value);
    ScriptedClient client(0);
    client.transport->set_handler([](const Exchange&) { return json_reply(200, Json{{"status", "Running"}}); });
    std::string message =
        failure([&] { client->resolve_lro(FabricApi::FABRIC, reply(202, "", {{"Location", "op"}}), c.explicit_timeout); })
            .first;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.value << ": " << message;
  }
}

// ---- paging --------------------------------------------------------------------

TEST_F(FabricClientTest, PagingFollowsContinuationsAndStopsAtARepeat) {
  ScriptedClient client;
  client.transport->push(json_reply(200, Json{{"value", {1, 2}}, {"continuationUri", FABRIC + "/workspaces?p=2"}}));
  client.transport->push(json_reply(200, Json{{"value", {3}}, {"continuationUri", "workspaces?p=3"}}));
  client.transport->push(json_reply(200, Json::array({4, 5})));
  EXPECT_EQ(client->_paged(FabricApi::FABRIC, "workspaces"), (std::vector<Json>{1, 2, 3, 4, 5}));
  EXPECT_EQ(client.transport->urls(),
            (std::vector<std::string>{FABRIC + "/workspaces", FABRIC + "/workspaces?p=2", FABRIC + "/workspaces?p=3"}));

  ScriptedClient looping;
  looping.transport->set_handler([](const Exchange&) {
    return json_reply(200, Json{{"value", {7}}, {"continuationToken", "same"}});
  });
  EXPECT_EQ(looping->_paged(FabricApi::FABRIC, "items"), (std::vector<Json>{7, 7}));
  EXPECT_EQ(looping.transport->urls(),
            (std::vector<std::string>{FABRIC + "/items", FABRIC + "/items?continuationToken=same"}));
}

TEST_F(FabricClientTest, NextPageBuildsTokenQueries) {
  EXPECT_EQ(_next_page("https://h/x", Json{{"continuationToken", "a+b= c/d~é"}}),
            "https://h/x?continuationToken=a%2Bb%3D%20c/d~%C3%A9");
  EXPECT_EQ(_next_page("https://h/x?type=Report", Json{{"continuationToken", "t"}}),
            "https://h/x?type=Report&continuationToken=t");
  EXPECT_EQ(_next_page("https://h/x", Json{{"continuationUri", "u"}, {"continuationToken", "t"}}), "u");
  EXPECT_EQ(_next_page("https://h/x", Json{{"continuationToken", ""}}), std::nullopt);
  EXPECT_EQ(_next_page("https://h/x", Json::array()), std::nullopt);
  EXPECT_EQ(_next_page("https://h/x", std::nullopt), std::nullopt);
}

// ---- workspaces and items ----------------------------------------------------------

TEST_F(FabricClientTest, ResolvesNamesExactlyAndGuidsWithoutACall) {
  ScriptedClient client;
  client.transport->set_handler([](const Exchange& e) {
    if (e.url == FABRIC + "/workspaces") {
      return json_reply(200, Json{{"value",
                                   {{{"id", "w1"}, {"displayName", "Sales"}}, {{"id", "w2"}, {"displayName", "Sales"}},
                                    {{"id", "w3"}, {"displayName", "sales "}}}}});
    }
    return json_reply(200, Json{{"value", {{{"id", "r1"}, {"name", "Legacy"}, {"type", "Report"}}}}});
  });
  EXPECT_EQ(client->resolve_workspace_id(WS), WS);
  EXPECT_TRUE(client->workspace_exists(WS));
  EXPECT_TRUE(client.transport->exchanges().empty());
  EXPECT_EQ(client->resolve_workspace_id("Sales"), "w1");
  auto [missing, hint] = failure<FabricNotFoundError>([&] { client->resolve_workspace_id("sales"); });
  EXPECT_EQ(missing, "Workspace 'sales' not found.");
  EXPECT_EQ(hint, "Check the name and that your identity has access to it");
  EXPECT_FALSE(client->workspace_exists("Marketing"));
  EXPECT_EQ(client->resolve_item_id("w1", "Legacy", "Report"), "r1");
  EXPECT_EQ(client.transport->urls().back(), FABRIC + "/workspaces/w1/items?type=Report");
  auto [no_item, item_hint] = failure<FabricNotFoundError>([&] { client->resolve_item_id("w1", "Other", "Report"); });
  EXPECT_EQ(no_item, "Report 'Other' not found in the workspace.");
  EXPECT_EQ(item_hint, "Check the name, its type, and that your identity has access to it");
  EXPECT_EQ(client->find_item("w1", "Legacy")->item_type, "Report");
  EXPECT_EQ(client.transport->urls().back(), FABRIC + "/workspaces/w1/items");
  EXPECT_EQ(client->find_item("w1", WS), std::nullopt);
  client->list_items("w1", std::string("Semantic Model"));
  EXPECT_EQ(client.transport->urls().back(), FABRIC + "/workspaces/w1/items?type=Semantic%20Model");
}

TEST_F(FabricClientTest, ItemFromJson) {
  EXPECT_EQ(FabricItem::from_json(Json::object()), (FabricItem{"", ""}));
  EXPECT_EQ(FabricItem::from_json(Json{{"id", "i"}, {"displayName", ""}, {"name", "n"}, {"type", "Report"},
                                       {"workspaceId", "w"}, {"description", "d"}}),
            (FabricItem{"i", "n", "Report", "w", "d"}));
  EXPECT_EQ(FabricItem::from_json(Json{{"id", 5}, {"displayName", "x"}}).id, "5");
}

TEST_F(FabricClientTest, ItemDefinitionReadAndUpdate) {
  Json definition = {{"format", "TMDL"}, {"parts", Json::array()}};
  ScriptedClient client;
  client.transport->push(json_reply(200, Json{{"definition", definition}}));
  EXPECT_EQ(client->get_item_definition("w", "i", {.fmt = "TMDL"}), definition);
  EXPECT_EQ(client.transport->exchanges().back().method, "POST");
  EXPECT_EQ(client.transport->exchanges().back().url, FABRIC + "/workspaces/w/items/i/getDefinition?format=TMDL");
  client.transport->push(json_reply(200, definition));
  EXPECT_EQ(client->get_item_definition("w", "i"), definition);
  EXPECT_EQ(client.transport->urls().back(), FABRIC + "/workspaces/w/items/i/getDefinition");
  for (const HttpResponse& odd : {reply(200, ""), json_reply(200, Json::array()), json_reply(200, Json{{"definition", 3}})}) {
    client.transport->push(odd);
    EXPECT_EQ(failure([&] { client->get_item_definition("w", "i"); }).first,
              "The service returned an unexpected definition payload.");
  }
  // A change is sent once, even when the answer is transient.
  client.transport->push(reply(503, "busy"));
  EXPECT_EQ(failure<FabricStatusError>([&] { client->update_item_definition("w", "i", definition); }).first,
            "Fabric API returned HTTP 503: busy");
  EXPECT_EQ(client.transport->exchanges().back().url,
            FABRIC + "/workspaces/w/items/i/updateDefinition?updateMetadata=True");
  EXPECT_EQ(client.transport->exchanges().back().body, (Json{{"definition", definition}}));
}

TEST_F(FabricClientTest, CreateAndDeleteItems) {
  ScriptedClient client;
  client.transport->push(json_reply(201, Json{{"id", "new"}, {"displayName", "Sales"}, {"type", "Report"}}));
  EXPECT_EQ(client->create_item("w", "Sales", "Report", {.description = ""}).id, "new");
  EXPECT_EQ(client.transport->exchanges().back().body, (Json{{"displayName", "Sales"}, {"type", "Report"}}));

  Json definition = {{"parts", Json::array({Json{{"path", "a"}}})}};
  client.transport->push(reply(202, "", {{"Location", "operations/9"}}));
  client.transport->push(json_reply(200, Json{{"status", "Succeeded"}}));
  client.transport->push(reply(400, "OperationHasNoResult"));
  client.transport->push(json_reply(200, Json{{"value", {{{"id", "found"}, {"displayName", "Sales"}}}}}));
  EXPECT_EQ(client->create_item("w", "Sales", "Report", {.definition = definition, .description = "Q3"}).id, "found");
  EXPECT_EQ(client.transport->exchanges()[1].body,
            (Json{{"displayName", "Sales"}, {"type", "Report"}, {"description", "Q3"}, {"definition", definition}}));
  EXPECT_EQ(client.transport->urls().back(), FABRIC + "/workspaces/w/items?type=Report");

  client.transport->push(reply(200, ""));
  client.transport->push(json_reply(200, Json{{"value", Json::array()}}));
  EXPECT_EQ(failure([&] { client->create_item("w", "Ghost", "Report"); }).first,
            "Created 'Ghost' but could not read it back.");

  client.transport->push(reply(500, "oops"));
  EXPECT_THROW(client->create_item("w", "Sales", "Report"), FabricStatusError);
  EXPECT_EQ(client.sleeps, std::vector<double>{0.25});  // only the one poll, never a retry

  client.transport->push(reply(202));
  client->delete_item("w", "i");
  EXPECT_EQ(client.transport->exchanges().back().method, "DELETE");
  client.transport->push(reply(404, "nope"));
  try {
    client->delete_item("w", "i");
    ADD_FAILURE();
  } catch (const FabricStatusError& error) {
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(error.hint(), std::nullopt);
  }
}

// ---- catalogue search ------------------------------------------------------------------

TEST_F(FabricClientTest, SearchFollowsTokensAndReadsHierarchy) {
  ScriptedClient client;
  client.transport->push(json_reply(
      200, Json{{"value",
                 {{{"id", "a"},
                   {"displayName", "Sales"},
                   {"type", "Report"},
                   {"hierarchy", {{"workspace", {{"id", "w1"}, {"displayName", "Team"}}}}},
                   {"workspaceId", "ignored"},
                   {"workspaceName", "ignored"}},
                  {{"id", "b"}, {"displayName", ""}, {"name", "Old"}, {"workspaceId", "w2"}, {"workspaceName", "Two"}}}},
                {"continuationToken", "t1"}}));
  Json inner = {{"value", {{{"id", "a"}, {"displayName", "Sales"}}}}, {"continuationToken", ""}};
  client.transport->push(json_reply(200, Json{{"text", inner.dump()}}));
  std::vector<FabricItem> hits = client->search_catalog("Sal");
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], (FabricItem{"a", "Sales", "Report", "w1", "Team"}));
  EXPECT_EQ(hits[1], (FabricItem{"b", "Old", std::nullopt, "w2", "Two"}));
  EXPECT_EQ(hits[2].id, "a");
  ASSERT_EQ(client.transport->exchanges().size(), 2u);
  EXPECT_EQ(client.transport->exchanges()[0].url, FABRIC + "/catalog/search");
  EXPECT_EQ(client.transport->exchanges()[0].body, (Json{{"search", "Sal"}, {"filter", "Type eq 'Report'"}}));
  EXPECT_EQ(client.transport->exchanges()[1].body, (Json{{"continuationToken", "t1"}}));

  ScriptedClient untyped;
  untyped.transport->push(reply(200, ""));
  EXPECT_TRUE(untyped->search_catalog("x", std::nullopt).empty());
  EXPECT_EQ(untyped.transport->exchanges()[0].body, (Json{{"search", "x"}}));
}

TEST_F(FabricClientTest, SearchStopsWhenATokenRepeats) {
  ScriptedClient client;
  int page = 0;
  client.transport->set_handler([&](const Exchange&) {
    ++page;
    return json_reply(200, Json{{"value", {{{"id", std::to_string(page)}}}}, {"continuationToken", page < 3 ? "t" + std::to_string(page) : "t1"}});
  });
  std::vector<FabricItem> hits = client->search_catalog("x");
  EXPECT_EQ(hits.size(), 3u);
  EXPECT_EQ(client.transport->exchanges().size(), 3u);
}

}  // namespace
