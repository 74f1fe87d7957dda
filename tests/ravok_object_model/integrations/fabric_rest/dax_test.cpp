#include <gtest/gtest.h>

#include "arrow_streams.hpp"
#include "ravok_object_model/integrations/fabric_rest/arrow.hpp"
#include "ravok_object_model/integrations/fabric_rest/client.hpp"
#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "scripted_transport.hpp"
#include "support/test_support.hpp"

namespace {

using namespace fabric_rest_test;
using namespace ravok_object_model::integrations::fabric_rest;
using arrow_test::fixed;
using arrow_test::ipc::Schema;

const std::string WS = "11111111-2222-3333-4444-555555555555";
const std::string DS = "66666666-7777-8888-9999-000000000000";
const std::string POWERBI = "https://api.powerbi.com/v1.0/myorg/";
const std::string ARROW_URL = POWERBI + "groups/" + WS + "/datasets/" + DS + "/executeDaxQueries";
const std::string JSON_URL = POWERBI + "groups/" + WS + "/datasets/" + DS + "/executeQueries";
const Json JSON_ANSWER = Json::parse(R"({"results": [{"tables": [{"rows": [{"[n]": 1}]}]}]})");

class DaxQueryTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (FabricApi api : ALL_FABRIC_APIS) env_.unset(std::string(host_env(api)));
    previous_ = set_fabric_rest_log_sink([this](const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override { set_fabric_rest_log_sink(previous_); }

  static std::string numbers(std::vector<std::optional<std::int64_t>> values) {
    return arrow_test::one_column("n", arrow_test::int_type(64), fixed<std::int64_t>(values));
  }
  static std::string error_rowset() {
    Schema schema;
    schema.fields.push_back(arrow_test::field("x", arrow_test::int_type(64)));
    schema.metadata = {{"IsError", "true"}, {"FaultString", "Column 'Nope' not found."}, {"FaultCode", "0xC10000F6"}};
    return arrow_test::stream(schema, {});
  }

  ravok_test::ScopedEnv env_;
  FabricRestLogSink previous_;
  std::vector<std::string> log_;
};

TEST_F(DaxQueryTest, ArrowAnswersComeInTheJsonEnvelope) {
  ScriptedClient client;
  client.transport->push(reply(200, numbers({1, std::nullopt}) + numbers({3})));
  std::optional<Json> result = client->execute_dax(WS, DS, "EVALUATE A EVALUATE B");
  EXPECT_EQ(*result, Json::parse(R"({"results": [{"tables": [{"rows": [{"n": 1}, {"n": null}]}, {"rows": [{"n": 3}]}]}]})"));
  const Exchange& sent = client.transport->exchanges().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, ARROW_URL);
  EXPECT_EQ(sent.accept, "application/vnd.apache.arrow.stream");
  EXPECT_EQ(*sent.body, Json::parse(R"({"query": "EVALUATE A EVALUATE B"})"));
  EXPECT_EQ(sent.timeout, 100);

  client.transport->push(reply(200, ""));
  EXPECT_EQ(*client->execute_dax(WS, DS, "q"), Json::parse(R"({"results": [{"tables": []}]})"));
  EXPECT_TRUE(client->_arrow_unsupported().empty());
}

TEST_F(DaxQueryTest, RefusalsFallBackToJsonAndWholeWorkspaceRefusalsAreRemembered) {
  struct Case {
    int status;
    const char* body;
    bool remembered;
  };
  const std::vector<Case> cases = {
      {405, "", true},
      {501, "not implemented", true},
      {400, "Requires the XMLA endpoint", true},
      {400, "The Tenant Setting is off", true},
      {400, "no CAPACITY assigned", true},
      {400, "bad request", false},
      {403, "capacity", false},
      {404, "xmla", false},
      {415, "tenant setting", false},
      {204, "", false},
  };
  for (const Case& c : cases) {
    ScriptedClient client;
    client.transport->push(reply(c.status, c.body));
    client.transport->push(json_reply(200, JSON_ANSWER));
    EXPECT_EQ(*client->execute_dax(WS, DS, "EVALUATE T"), JSON_ANSWER) << c.status << " " << c.body;
    const Exchange& json = client.transport->exchanges().at(1);
    EXPECT_EQ(json.url, JSON_URL);
    EXPECT_EQ(*json.body, Json::parse(R"({"queries": [{"query": "EVALUATE T"}], "serializerSettings": {"includeNulls": true}})"));
    EXPECT_FALSE(json.accept.has_value());
    EXPECT_EQ(client->_arrow_unsupported().count(WS), c.remembered ? 1u : 0u) << c.status << " " << c.body;

    // The next query against the same workspace skips the Arrow attempt
    // exactly when the refusal was remembered.
    if (c.remembered) {
      client.transport->push(json_reply(200, JSON_ANSWER));
    } else {
      client.transport->push(reply(200, numbers({1})));
    }
    client->execute_dax(WS, DS, "EVALUATE T");
    EXPECT_EQ(client.transport->urls().size(), 3u);
    EXPECT_EQ(client.transport->urls().back(), c.remembered ? JSON_URL : ARROW_URL);
  }
}

TEST_F(DaxQueryTest, TheMemoryIsPerWorkspace) {
  ScriptedClient client;
  client.transport->push(reply(405));
  client.transport->push(json_reply(200, JSON_ANSWER));
  client->execute_dax(WS, DS, "q");
  client.transport->push(json_reply(200, JSON_ANSWER));
  client->execute_dax(WS, DS, "q");
  const std::string other = "aaaaaaaa-2222-3333-4444-555555555555";
  client.transport->push(reply(200, numbers({5})));
  client->execute_dax(other, DS, "q");
  EXPECT_EQ(client.transport->urls(),
            (std::vector<std::string>{ARROW_URL, JSON_URL, JSON_URL,
                                      POWERBI + "groups/" + other + "/datasets/" + DS + "/executeDaxQueries"}));
}

TEST_F(DaxQueryTest, JsonFailuresAfterAFallbackPassThroughAndNothingIsRemembered) {
  ScriptedClient client;
  client.transport->push(reply(400, "capacity not assigned"));
  client.transport->push(reply(404, "gone"));
  try {
    client->execute_dax(WS, DS, "q");
    ADD_FAILURE() << "no error";
  } catch (const FabricStatusError& error) {
    EXPECT_EQ(error.status(), 404);
  }
  EXPECT_TRUE(client->_arrow_unsupported().empty());
  client.transport->push(reply(200, numbers({1})));
  client->execute_dax(WS, DS, "q");
  EXPECT_EQ(client.transport->urls().back(), ARROW_URL);
}

TEST_F(DaxQueryTest, AnErrorRowsetIsRaisedWhenTheJsonEndpointAlsoRefuses) {
  {
    ScriptedClient client;
    client.transport->push(reply(200, error_rowset()));
    client.transport->push(reply(400, R"({"error": "bad query"})"));
    try {
      client->execute_dax(WS, DS, "EVALUATE Nope");
      ADD_FAILURE() << "no error";
    } catch (const FabricDaxError& error) {
      EXPECT_EQ(std::string(error.what()), "Column 'Nope' not found.");
      EXPECT_EQ(error.fault_code(), "0xC10000F6");
      EXPECT_FALSE(error.cause());
    }
  }
  {
    ScriptedClient client;
    client.transport->push(reply(200, error_rowset()));
    client.transport->push(json_reply(200, JSON_ANSWER));
    EXPECT_EQ(*client->execute_dax(WS, DS, "q"), JSON_ANSWER);
    EXPECT_TRUE(client->_arrow_unsupported().empty());
  }
  {
    ScriptedClient client(1);
    client.transport->push(reply(200, error_rowset()));
    client.transport->push(reply(500));
    client.transport->push(reply(500));
    try {
      client->execute_dax(WS, DS, "q");
      ADD_FAILURE() << "no error";
    } catch (const FabricStatusError& error) {
      EXPECT_EQ(error.status(), 500);
    }
  }
  {
    // No error rowset, so no held rejection: the JSON endpoint's own 400.
    ScriptedClient client;
    client.transport->push(reply(400, "bad"));
    client.transport->push(reply(400, "still bad"));
    try {
      client->execute_dax(WS, DS, "q");
      ADD_FAILURE() << "no error";
    } catch (const FabricDaxError&) {
      ADD_FAILURE() << "a DAX error without an error rowset";
    } catch (const FabricStatusError& error) {
      EXPECT_EQ(error.status(), 400);
      EXPECT_EQ(error.body(), "still bad");
    }
  }
}

TEST_F(DaxQueryTest, StatusesOutsideTheFallbackSetEndTheQuery) {
  {
    ScriptedClient client;
    client.transport->push(reply(401, "expired"));
    try {
      client->execute_dax(WS, DS, "q");
      ADD_FAILURE() << "no error";
    } catch (const FabricStatusError& error) {
      EXPECT_EQ(error.status(), 401);
      EXPECT_EQ(error.hint(), _status_hint(401));
      EXPECT_TRUE(error.hint().has_value());
    }
    EXPECT_EQ(client.transport->exchanges().size(), 1u);
  }
  {
    ScriptedClient client;
    for (int i = 0; i < 4; ++i) client.transport->push(reply(503));
    try {
      client->execute_dax(WS, DS, "q");
      ADD_FAILURE() << "no error";
    } catch (const FabricStatusError& error) {
      EXPECT_EQ(error.status(), 503);
      EXPECT_FALSE(error.hint().has_value());
    }
    EXPECT_EQ(client.transport->urls(), std::vector<std::string>(4, ARROW_URL));
  }
}

TEST_F(DaxQueryTest, AnUnreadableArrowAnswerIsLoggedAndAnsweredByJson) {
  ScriptedClient client;
  std::string body = numbers({1, 2});
  client.transport->push(reply(200, body.substr(0, body.size() - 30)));
  client.transport->push(json_reply(200, JSON_ANSWER));
  EXPECT_EQ(*client->execute_dax(WS, DS, "q"), JSON_ANSWER);
  EXPECT_TRUE(client->_arrow_unsupported().empty());
  bool logged = false;
  for (const std::string& line : log_) {
    if (line.rfind("Arrow result was unreadable (The DAX response was cut short: Invalid Arrow IPC stream at byte ", 0) == 0 &&
        line.find("); using the JSON endpoint") != std::string::npos) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);

  ScriptedClient empty;
  empty.transport->push(reply(405));
  empty.transport->push(reply(200, ""));
  EXPECT_FALSE(empty->execute_dax(WS, DS, "q").has_value());
}

TEST_F(DaxQueryTest, IdsStayInsideTheirPathSegments) {
  ScriptedClient client;
  client.transport->push(reply(200, numbers({})));
  client->execute_dax("a/b?c", "x.y#z_~é", "q");
  EXPECT_EQ(client.transport->urls().at(0), POWERBI + "groups/a%2Fb%3Fc/datasets/x%2Ey%23z%5F%7E%C3%A9/executeDaxQueries");
}

}  // namespace
