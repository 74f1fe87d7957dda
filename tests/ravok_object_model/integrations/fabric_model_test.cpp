#include "ravok_object_model/integrations/fabric_model.hpp"

#include <gtest/gtest.h>

#include "fake_fab.hpp"
#include "scripted_boundary.hpp"
#include "ravok_object_model/core/files/model_fetch_notice.hpp"
#include "support/test_support.hpp"

namespace {

namespace integrations = ravok_object_model::integrations;
using integrations::FabricTransportKind;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;

const std::string WS = ravok_test::WORKSPACE_GUID;
const std::string MODEL = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr auto FAB = FabricTransportKind::FAB;

struct NoticeGuard {
  ~NoticeGuard() { ravok_object_model::core::set_fetch_notifier(nullptr); }
};

TEST(ModelDefinition, ToolRoadNoticesFirstAndReadsTheDefinitionAndLabelWarning) {
  NoticeGuard guard;
  std::vector<std::string> notices;
  ravok_object_model::core::set_fetch_notifier([&](std::string_view workspace, std::string_view model) {
    notices.push_back(std::string(workspace) + "/" + std::string(model));
  });
  ravok_test::FakeFab fab(R"(printf '"{\\"parts\\": []}"\n'; echo ' This item has a Sensitivity Label applied ' >&2)");
  auto [definition, warning] = integrations::get_model_definition("Sales", "Model", 45, FAB);
  EXPECT_EQ(definition, (Json{{"parts", Json::array()}}));
  EXPECT_EQ(warning, "This item has a Sensitivity Label applied");
  EXPECT_EQ(notices, std::vector<std::string>{"Sales/Model"});
  const std::vector<std::string> records = fab.records();
  ASSERT_GE(records.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(records.begin(), records.begin() + 5),
            (std::vector<std::string>{"get", "Sales.Workspace/Model.SemanticModel", "-q", "definition", "-f"}));

  fab.script("echo '[1]'; echo 'some other notice' >&2");
  expect_throw_msg<integrations::FabricProtocolError>(
      [] { integrations::get_model_definition("Sales", "Model", 30, FAB); },
      "fab get returned an unexpected definition payload.");
  fab.script("echo 'Forbidden' >&2; exit 1");
  expect_throw_msg<integrations::FabricAuthorizationError>(
      [] { integrations::get_model_definition("Sales", "Model", 30, FAB); },
      "Get semantic model 'Model' definition failed: Forbidden");
  EXPECT_EQ(notices.size(), 3u);
}

TEST(ExecuteDax, ToolRoadSendsOneLineBodyAndUnwrapsText) {
  ravok_test::FakeFab fab(R"(printf '{"text": {"results": [{"tables": []}]}}\n')");
  EXPECT_EQ(integrations::execute_dax(WS, MODEL, "EVALUATE 'Caf\xC3\xA9'", FAB),
            (Json{{"results", Json::array({Json{{"tables", Json::array()}}})}}));
  std::vector<std::string> records = fab.records();
  EXPECT_EQ(records.at(5), "groups/" + WS + "/datasets/" + MODEL + "/executeQueries");
  EXPECT_EQ(records.at(7),
            R"({"queries": [{"query": "EVALUATE 'Caf\u00e9'"}], "serializerSettings": {"includeNulls": true}})");

  fab.script("echo '\"plain text\"'");
  expect_throw_msg<integrations::FabricProtocolError>([] { integrations::execute_dax(WS, MODEL, "x", FAB); },
                                                      "executeQueries returned invalid JSON.");
  for (auto kind : {FAB, FabricTransportKind::REST}) {
    expect_throw_msg<integrations::FabricConfigurationError>(
        [&] { integrations::execute_dax("../../admin", MODEL, "x", kind); },
        "Invalid Fabric workspace id: '../../admin'.");
  }
}

}  // namespace
