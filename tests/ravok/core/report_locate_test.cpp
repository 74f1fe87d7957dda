#include "ravok/core/report_locate.hpp"

#include <gtest/gtest.h>

#include "cli_settings_fixture.hpp"
#include "ravok_object_model/integrations/fake_fabric_transport.hpp"

namespace ravok::core {
namespace {

namespace fabric = ravok_object_model::integrations;
using ravok_test::FakeFabricTransport;

class ReportLocateTest : public ravok_test::CliSettingsTest {};

CatalogItem item(std::string name, std::string id, std::optional<std::string> ws = std::nullopt,
                 std::optional<std::string> ws_id = std::nullopt) {
  return CatalogItem{std::move(name), std::move(id), "Report", std::move(ws), std::move(ws_id)};
}

std::vector<std::string> names(const std::vector<CatalogItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name + "@" + i.workspace_name.value_or("-"));
  return out;
}

TEST_F(ReportLocateTest, SearchReturnsTheBoundaryListInOrder) {
  auto fake = std::make_shared<FakeFabricTransport>();
  fake->reports = {item("B", "2", "W"), item("A", "1", "W")};
  ravok_test::install_fake(fake);
  auto [items, error] = search_reports("sales");
  EXPECT_FALSE(error);
  EXPECT_EQ(items, fake->reports);
  EXPECT_EQ(fake->calls, std::vector<std::string>{"find_report:sales"});
}

TEST_F(ReportLocateTest, SearchFailureGivesTheErrorText) {
  auto fake = std::make_shared<FakeFabricTransport>();
  fake->fail_with = [] { throw fabric::FabricProtocolError("catalog search returned an unexpected payload."); };
  ravok_test::install_fake(fake);
  auto [items, error] = search_reports("x");
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(error, "catalog search returned an unexpected payload.");
}

TEST_F(ReportLocateTest, SearchWithAnInvalidTransportSelection) {
  env_.set("RAVOK_FABRIC_TRANSPORT", "nope");
  auto [items, error] = search_reports("x");
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(error, "Invalid RAVOK_FABRIC_TRANSPORT value 'nope'.");
}

TEST_F(ReportLocateTest, OtherFailuresPropagate) {
  auto fake = std::make_shared<FakeFabricTransport>();
  fake->fail_with = [] { throw std::runtime_error("bug"); };
  ravok_test::install_fake(fake);
  EXPECT_THROW(search_reports("x"), std::runtime_error);
}

TEST_F(ReportLocateTest, ExactMatchesFoldCaseFully) {
  std::vector<CatalogItem> items = {item("Sales", "1"), item("sales", "2"), item("Sales 2024", "3"),
                                    item("STRASSE", "4"), item("", "5")};
  EXPECT_EQ(names(exact_matches(items, "SALES")), (std::vector<std::string>{"Sales@-", "sales@-"}));
  EXPECT_EQ(names(exact_matches(items, "straße")), std::vector<std::string>{"STRASSE@-"});
  EXPECT_EQ(names(exact_matches(items, "")), std::vector<std::string>{"@-"});
}

TEST_F(ReportLocateTest, FilterByIdentifiers) {
  std::vector<CatalogItem> items = {
      item("Sales", "r-1", "Finance", "ab-CD"),
      item("Costs", "r-2", std::nullopt, "ab-cd"),
      item("Sales", "r-3", "Other", "ff"),
  };
  EXPECT_EQ(filter_by_idents(items).size(), 3u);
  EXPECT_EQ(filter_by_idents(items, {.workspace = "", .report = ""}).size(), 3u);
  EXPECT_EQ(names(filter_by_idents(items, {.workspace = "AB-CD"})),
            (std::vector<std::string>{"Sales@Finance", "Costs@-"}));
  EXPECT_EQ(names(filter_by_idents(items, {.workspace = "finance", .report = "SALES"})),
            std::vector<std::string>{"Sales@Finance"});
  EXPECT_EQ(names(filter_by_idents(items, {.report = "R-3"})), std::vector<std::string>{"Sales@Other"});
  EXPECT_TRUE(filter_by_idents(items, {.workspace = "Finance", .report = "Costs"}).empty());
}

TEST_F(ReportLocateTest, IdentMatching) {
  EXPECT_TRUE(_ident_matches(std::nullopt, std::nullopt, std::nullopt));
  EXPECT_TRUE(_ident_matches(std::nullopt, std::nullopt, ""));
  EXPECT_TRUE(_ident_matches("Name", "id", "NAME"));
  EXPECT_TRUE(_ident_matches("Name", "ID-1", "id-1"));
  EXPECT_FALSE(_ident_matches(std::nullopt, std::nullopt, "x"));
}

TEST_F(ReportLocateTest, DestinationAndJsonForm) {
  EXPECT_EQ(destination_path(item("Sales", "1", "Fin")), "Fin.Workspace/Sales.Report");
  EXPECT_EQ(destination_path(item("a/b.c", "1", "")), "?.Workspace/a/b.c.Report");
  EXPECT_EQ(destination_path(item("", "1")), "?.Workspace/?.Report");

  EXPECT_EQ(to_dict(item("Sales", "r", "Fin", "w")).dump(),
            R"({"report":"Sales","report_id":"r","workspace":"Fin","workspace_id":"w","destination":"Fin.Workspace/Sales.Report"})");
  Json bare = to_dict(item("Sales", "r"));
  EXPECT_TRUE(bare["workspace"].is_null());
  EXPECT_TRUE(bare["workspace_id"].is_null());
  EXPECT_EQ(bare["destination"], "?.Workspace/Sales.Report");
}

}  // namespace
}  // namespace ravok::core
