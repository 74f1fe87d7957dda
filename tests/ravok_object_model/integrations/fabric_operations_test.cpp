#include "ravok_object_model/integrations/fabric_operations.hpp"

#include <gtest/gtest.h>

#include "fake_fab.hpp"
#include "fake_fabric_transport.hpp"
#include "support/test_support.hpp"

namespace ravok_object_model::integrations {
namespace {

using ravok_test::FakeFabricTransport;
using ravok_test::ScopedEnv;

class FabricOperationsTest : public ::testing::Test {
protected:
  FabricOperationsTest() {
    env_.unset("RAVOK_FABRIC_TRANSPORT");
    set_fabric_transport_factory(nullptr);
  }
  ~FabricOperationsTest() override { set_fabric_transport_factory(nullptr); }
  ScopedEnv env_;
};

TEST_F(FabricOperationsTest, TransportSelection) {
  EXPECT_EQ(_transport_kind(), FabricTransportKind::REST);
  const std::vector<std::pair<std::string, FabricTransportKind>> cases = {
      {"", FabricTransportKind::REST},     {"rest", FabricTransportKind::REST}, {"REST", FabricTransportKind::REST},
      {" FAB ", FabricTransportKind::FAB}, {"Fab", FabricTransportKind::FAB},
  };
  for (const auto& [value, kind] : cases) {
    env_.set("RAVOK_FABRIC_TRANSPORT", value);
    EXPECT_EQ(_transport_kind(), kind) << value;
  }
}

TEST_F(FabricOperationsTest, InvalidSelectionNamesTheNormalisedValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", ""},
      {"rest2", "rest2"},
      {"  CLI  ", "cli"},
  };
  for (const auto& [value, shown] : cases) {
    env_.set("RAVOK_FABRIC_TRANSPORT", value);
    try {
      _transport_kind();
      ADD_FAILURE() << "accepted " << value;
    } catch (const FabricConfigurationError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid RAVOK_FABRIC_TRANSPORT value '" + shown + "'.");
      ASSERT_TRUE(e.hint());
      EXPECT_EQ(*e.hint(), "Use 'rest' or 'fab'");
    }
  }
}

TEST_F(FabricOperationsTest, BoundaryIsReusedPerKindAndKeptOnInvalidSelection) {
  auto first = get_fabric_operations();
  EXPECT_EQ(get_fabric_operations(), first);
  EXPECT_EQ(first->transport_kind(), FabricTransportKind::REST);

  env_.set("RAVOK_FABRIC_TRANSPORT", "bogus");
  EXPECT_THROW(get_fabric_operations(), FabricConfigurationError);
  env_.unset("RAVOK_FABRIC_TRANSPORT");
  EXPECT_EQ(get_fabric_operations(), first);

  env_.set("RAVOK_FABRIC_TRANSPORT", "fab");
  auto second = get_fabric_operations();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->transport_kind(), FabricTransportKind::FAB);

  reset_fabric_operations();
  EXPECT_NE(get_fabric_operations(), second);
}

TEST_F(FabricOperationsTest, OperationsForwardToTheTransport) {
  auto fake = std::make_shared<FakeFabricTransport>(FabricTransportKind::FAB);
  fake->workspace_ids["Sales"] = "w-guid";
  fake->item_ids["Report A"] = "r-guid";
  fake->reports = {FabricItem{"Report A", "r-guid", "Report", "Sales", "w-guid"}};
  FabricOperations ops(fake);
  EXPECT_EQ(ops.transport_kind(), FabricTransportKind::FAB);
  ops.ensure_available();
  EXPECT_EQ(ops.resolve_workspace_id("Sales"), "w-guid");
  EXPECT_EQ(ops.resolve_item_id("Sales", "Report A", "Report"), "r-guid");
  EXPECT_EQ(ops.search_reports("rep"), fake->reports);
  EXPECT_TRUE(ops.workspace_exists("Sales"));
  EXPECT_FALSE(ops.item_exists("Sales", "Other", "Report"));
  EXPECT_EQ(ops.list_workspaces(), std::vector<std::string>{"Sales"});
  EXPECT_EQ(ops.list_items("Sales"), fake->reports);
  EXPECT_EQ(ops.export_item("Sales", "Report A", "Report", "out"), FabricExportResult{"out/Report A.Report"});
  ops.import_item("Sales", "Report A", "Report", "in");
  EXPECT_EQ(ops.get_semantic_model_definition("Sales", "Model"), (FabricDefinition{Json::object()}));
  EXPECT_EQ(ops.execute_dax("w", "m", "EVALUATE x"), (Json{{"results", Json::array()}}));
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"ensure_available", "resolve_workspace_id:Sales",
                                                   "resolve_item_id:Sales|Report A|Report", "find_report:rep",
                                                   "workspace_exists:Sales", "item_exists:Sales|Other|Report",
                                                   "list_workspaces", "list_items:Sales|*",
                                                   "export_item:Sales|Report A|Report",
                                                   "import_item:Sales|Report A|Report|keep|300",
                                                   "get_model_definition:Sales|Model|30", "execute_dax:w|m|EVALUATE x"}));
}

TEST_F(FabricOperationsTest, InstalledFactoryFeedsTheProcessWideBoundary) {
  auto fake = std::make_shared<FakeFabricTransport>();
  ravok_test::install_fake(fake);
  get_fabric_operations()->ensure_available();
  EXPECT_EQ(fake->calls, std::vector<std::string>{"ensure_available"});
}

TEST_F(FabricOperationsTest, BuiltInBoundaryRunsTheSelectedTransport) {
  ravok_test::FakeFab fab("printf '\"0f8fad5b-d9cb-469f-a165-70867728950e\"\\n'");
  env_.set("RAVOK_FABRIC_TRANSPORT", "fab");
  auto ops = get_fabric_operations();
  EXPECT_EQ(ops->transport_kind(), FabricTransportKind::FAB);
  EXPECT_EQ(ops->resolve_workspace_id("Sales"), "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(ops->resolve_item_id("Sales", "Revenue", "Report"), "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(fab.records(), (std::vector<std::string>{"get", "Sales.Workspace", "-q", "id",
                                                     "--env PYTHONIOENCODING=utf-8", "get",
                                                     "Sales.Workspace/Revenue.Report", "-q", "id",
                                                     "--env PYTHONIOENCODING=utf-8"}));
}

TEST_F(FabricOperationsTest, FailureFamilyIsARavokError) {
  FabricAuthenticationError e("Not signed in.", "Run 'ravok auth login'");
  const RavokError& base = e;
  EXPECT_STREQ(base.what(), "Not signed in.");
  EXPECT_STREQ(base.type_name(), "FabricAuthenticationError");
  EXPECT_EQ(e.hint(), "Run 'ravok auth login'");
}

}  // namespace
}  // namespace ravok_object_model::integrations
