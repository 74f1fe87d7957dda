#include "ravok_object_model/integrations/fabric_lookups.hpp"

#include <gtest/gtest.h>

#include "fake_fab.hpp"
#include "scripted_boundary.hpp"
#include "ravok_object_model/core/base/base64.hpp"
#include "support/test_support.hpp"

namespace {

namespace integrations = ravok_object_model::integrations;
namespace rest = ravok_object_model::integrations::fabric_rest;
using fabric_rest_test::json_reply;
using integrations::FabricTransportKind;
using ravok_object_model::Json;
using ravok_test::FakeFab;

const std::string WS = ravok_test::WORKSPACE_GUID;
constexpr auto REST = FabricTransportKind::REST;
constexpr auto FAB = FabricTransportKind::FAB;

class RestLookups : public ravok_test::ScriptedBoundary {
protected:
  void serve(std::function<rest::HttpResponse(const std::string& url)> answer) {
    transport_->set_handler([answer](const fabric_rest_test::Exchange& e) { return answer(e.url); });
  }
  static rest::HttpResponse page(Json values) { return json_reply(200, Json{{"value", std::move(values)}}); }
};

TEST_F(RestLookups, NamesMatchExactlyAndTheFirstRecordWins) {
  serve([](const std::string& url) {
    if (url.ends_with("/workspaces")) {
      return page(Json::array({{{"id", WS}, {"displayName", "Sales"}},
                               {{"id", "11111111-d9cb-469f-a165-70867728950e"}, {"displayName", "Sales"}}}));
    }
    return page(Json::array({{{"id", "r1"}, {"displayName", "Revenue"}, {"type", "Report"}}}));
  });
  EXPECT_EQ(integrations::resolve_workspace_id("Sales", REST), WS);
  EXPECT_EQ(integrations::list_workspaces(REST), (std::vector<std::string>{"Sales", "Sales"}));
  ravok_test::expect_throw_msg<integrations::FabricNotFoundError>([] { integrations::resolve_workspace_id("sales", REST); },
                                                  "Workspace 'sales' not found.");
  EXPECT_TRUE(integrations::item_exists("Sales", "Revenue", "Report", REST));
  EXPECT_FALSE(integrations::item_exists("Nowhere", "Revenue", "Report", REST));
  EXPECT_FALSE(integrations::item_exists("Sales", "r1", "Report", REST));
  EXPECT_EQ(integrations::list_items("Sales", "Report", REST),
            (std::vector<integrations::WorkspaceItem>{{"Revenue", "r1", "Report"}}));
}

TEST_F(RestLookups, GuidNamesNeedNoCallAndFailuresAreMappedWithTheirCause) {
  serve([](const std::string&) { return json_reply(403, Json{{"error", "secret detail"}}); });
  EXPECT_EQ(integrations::resolve_workspace_id(WS, REST), WS);
  EXPECT_TRUE(integrations::workspace_exists(WS, REST));
  EXPECT_TRUE(transport_->exchanges().empty());
  try {
    integrations::item_exists(WS, "Revenue", "Report", REST);
    ADD_FAILURE() << "no failure";
  } catch (const integrations::FabricAuthorizationError& error) {
    EXPECT_EQ(error.message(), "Fabric access was denied.");
    EXPECT_THROW(std::rethrow_exception(error.cause()), rest::FabricStatusError);
  }
}

TEST(FabLookups, PathsListingsAndAnswers) {
  FakeFab fab("printf '\"%s\"\\n' 0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(integrations::resolve_item_id("Sales", "Notes", "Notebook", FAB), "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(fab.records().at(1), "Sales.Workspace/Notes.Notebook");

  fab.script("printf '  Q1 Sales.Report \\n\\nSales.Q1.Report\\r\\nModel.SemanticModel\\nOld.report\\nplain\\n'");
  EXPECT_EQ(integrations::list_items("Sales", "Report", FAB),
            (std::vector<integrations::WorkspaceItem>{{"Q1 Sales", "", "Report"}, {"Sales.Q1", "", "Report"}}));
  std::vector<integrations::WorkspaceItem> all = integrations::list_items("Sales", std::nullopt, FAB);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[2], (integrations::WorkspaceItem{"Model", "", std::nullopt}));
  EXPECT_EQ(all[4].name, "plain");
  EXPECT_EQ(integrations::list_workspaces(FAB),
            (std::vector<std::string>{"Q1 Sales.Report", "Sales.Q1.Report", "Model.SemanticModel", "Old.report",
                                      "plain"}));

  fab.script("printf ''");
  EXPECT_TRUE(integrations::list_workspaces(FAB).empty());
  fab.script("echo 'true'");
  EXPECT_TRUE(integrations::workspace_exists("Sales", FAB));
  fab.script("echo 'Workspace not found' >&2; exit 1");
  ravok_test::expect_throw_msg<integrations::FabricNotFoundError>([] { integrations::resolve_workspace_id("Sales", FAB); },
                                                  "Resolve workspace 'Sales' failed: Workspace not found");
  ravok_test::expect_throw_msg<integrations::FabricNotFoundError>([] { integrations::list_items("Sales", "Report", FAB); },
                                                  "List items in workspace 'Sales' failed: Workspace not found");
}

TEST(FabLookups, NamesThatWouldChangeThePathOrAnOptionAreRefusedBeforeRunning) {
  FakeFab fab("echo true");
  ravok_test::expect_throw_msg<integrations::FabricConfigurationError>(
      [] { integrations::item_exists("Sales", "../Other.Report", "Report", FAB); },
      "Invalid Fabric item name: '../Other.Report'.");
  ravok_test::expect_throw_msg<integrations::FabricConfigurationError>(
      [] { integrations::resolve_item_id("Sales", "-f", "Report", FAB); }, "Invalid Fabric item name: '-f'.");
  ravok_test::expect_throw_msg<integrations::FabricConfigurationError>([] { integrations::workspace_exists("--help", FAB); },
                                                       "Invalid Fabric workspace name: '--help'.");
  EXPECT_TRUE(fab.records().empty());
}

TEST(FabLookups, CatalogSearchFollowsContinuationTokens) {
  FakeFab fab(R"(case "$8" in
  *continuationToken*) printf '{"text": "{\\"value\\": [{\\"name\\": \\"Two\\", \\"type\\": \\"Report\\", \\"workspaceName\\": \\"W2\\", \\"workspaceId\\": \\"w2\\"}]}"}\n' ;;
  *) printf '{"value": [{"displayName": "One", "id": "r1", "type": "Report", "hierarchy": {"workspace": {"displayName": "W1", "id": "w1"}}}, 7], "continuationToken": "tok"}\nUpdate available\n' ;;
esac)");
  std::vector<integrations::FabricItem> hits = integrations::find_report("Rev", FAB);
  EXPECT_EQ(hits, (std::vector<integrations::FabricItem>{{"One", "r1", "Report", "W1", "w1"},
                                                         {"Two", "", "Report", "W2", "w2"}}));
  std::vector<std::string> records = fab.records();
  ASSERT_EQ(records.size(), 18u);
  EXPECT_EQ(records[7], R"({"search": "Rev", "filter": "Type eq 'Report'"})");
  EXPECT_EQ(records[16], R"({"continuationToken": "tok"})");

  fab.script("echo '[1]'");
  ravok_test::expect_throw_msg<integrations::FabricProtocolError>([] { integrations::find_report("Rev", FAB); },
                                                  "catalog search returned an unexpected payload.");
}

TEST(ItemTarget, NamesADirectChildOrRefuses) {
  EXPECT_EQ(integrations::_item_target("out", "Revenue", "Report"), std::filesystem::path("out/Revenue.Report"));
  EXPECT_EQ(integrations::_item_target("out", "Revenue", "Notebook"), std::filesystem::path("out/Revenue.Notebook"));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "Invalid Fabric item name: ''."},          {".", "Invalid Fabric item name: '.'."},
      {"..", "Invalid Fabric item name: '..'."},      {"a/b", "Invalid Fabric item name: 'a/b'."},
      {"a\\b", "Invalid Fabric item name: 'a\\\\b'."}, {"/abs", "Invalid Fabric item name: '/abs'."},
      {"it's/x", "Invalid Fabric item name: \"it's/x\"."},
  };
  for (const auto& [name, message] : refused) {
    ravok_test::expect_throw_msg<integrations::FabricConfigurationError>([&] { integrations::_item_target("out", name, ".."); },
                                                         message);
  }
  ravok_test::expect_throw_msg<integrations::FabricConfigurationError>([] { integrations::_item_target("out", "R", ""); },
                                                       "Invalid Fabric item type: ''.");
}

Json definition_with(const std::string& platform_text, const std::string& path = ".platform") {
  return Json{{"parts", Json::array({{{"path", "report.json"}, {"payload", "e30="}, {"payloadType", "InlineBase64"}},
                                     {{"path", path},
                                      {"payload", ravok_object_model::core::base64_encode(platform_text)},
                                      {"payloadType", "InlineBase64"}}})}};
}

std::string platform_of(const Json& definition) {
  return ravok_object_model::core::base64_decode_strict(definition["parts"][1]["payload"].get<std::string>());
}

TEST(Named, RewritesOnlyTheDisplayNameOfTheTopLevelPlatform) {
  Json renamed = definition_with(R"({"$schema": "s", "metadata": {"type": "Report", "displayName": "Old"}, "x": 1})");
  integrations::_named(renamed, "Caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(platform_of(renamed),
            "{\n  \"$schema\": \"s\",\n  \"metadata\": {\n    \"type\": \"Report\",\n    \"displayName\": "
            "\"Caf\\u00e9 \\ud83d\\ude00\"\n  },\n  \"x\": 1\n}");
  EXPECT_EQ(renamed["parts"][0]["payload"], "e30=");

  Json added = definition_with(R"({"metadata": {"type": "Report"}})");
  integrations::_named(added, "New");
  EXPECT_EQ(platform_of(added), "{\n  \"metadata\": {\n    \"type\": \"Report\",\n    \"displayName\": \"New\"\n  }\n}");

  for (const Json& unchanged :
       {definition_with(R"({"metadata": {"displayName": "Same"}})"), definition_with("not json"),
        definition_with("[1]"), definition_with(R"({"metadata": 3})"), definition_with("\xFF\xFE"),
        definition_with(R"({"metadata": {"displayName": "Old"}})", "Sub/.platform"), Json{{"parts", Json::array()}},
        Json{{"parts", Json::array({{{"path", ".platform"}, {"payload", "@@@"}}})}}}) {
    Json copy = unchanged;
    integrations::_named(copy, "Same");
    EXPECT_EQ(copy, unchanged) << unchanged.dump();
  }
}

}  // namespace
