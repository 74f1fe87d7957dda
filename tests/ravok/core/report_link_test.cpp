#include "ravok/core/report_link.hpp"

#include <gtest/gtest.h>

#include "cli_settings_fixture.hpp"
#include "ravok/core/cli_config.hpp"
#include "ravok/core/output.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/integrations/fake_fabric_transport.hpp"

namespace ravok::core {
namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
namespace fabric = ravok_object_model::integrations;
using ravok_test::FakeFabricTransport;
using ravok_test::read_file;
using ravok_test::write_file;

class ReportLinkTest : public ravok_test::CliSettingsTest {
protected:
  ReportLinkTest() {
    set_output_format(OutputFormat::TEXT);
    set_error_format(OutputFormat::TEXT);
    fs::create_directories(work() / "Sales.Report");
  }
  Json saved() const { return rom::parse_json(read_file(config_file())); }
  std::string canonical(const fs::path& p) const { return fs::weakly_canonical(p).string(); }
};

TEST_F(ReportLinkTest, RecordForms) {
  ReportLink link = ReportLink::from_dict(Json::parse(R"({"report_name": "R", "extra": 1})"));
  EXPECT_EQ(link, (ReportLink{std::nullopt, std::nullopt, "R", std::nullopt}));
  EXPECT_EQ(link.to_dict().dump(), R"({"workspace_name":null,"workspace_id":null,"report_name":"R","report_id":null})");
}

TEST_F(ReportLinkTest, KeysAreCanonicalAbsolutePaths) {
  EXPECT_EQ(link_key("Sales.Report"), canonical(work() / "Sales.Report"));
  EXPECT_EQ(link_key("./x/../Sales.Report/"), canonical(work() / "Sales.Report"));
  fs::create_directory_symlink(work() / "Sales.Report", work() / "alias");
  EXPECT_EQ(link_key(work() / "alias"), canonical(work() / "Sales.Report"));
}

TEST_F(ReportLinkTest, SavedUnderARelativePathFoundUnderTheAbsoluteOne) {
  save_link("Sales.Report", ReportLink{"W", "w1", "Sales", "r1"});
  ASSERT_TRUE(get_link(work() / "Sales.Report"));
  EXPECT_EQ(get_link(work() / "Sales.Report")->report_id, "r1");
  EXPECT_EQ(saved()["report_links"][canonical(work() / "Sales.Report")]["workspace_id"], "w1");

  save_link(work() / "Sales.Report", ReportLink{.report_name = "Other"});
  EXPECT_EQ(get_link("Sales.Report")->report_name, "Other");
  EXPECT_EQ(saved()["report_links"].size(), 1u);
}

TEST_F(ReportLinkTest, EmptyEntryIsNoLinkButStillAnEntry) {
  write_config(R"({"report_links": {")" + canonical(work() / "Sales.Report") + R"(": {}}})");
  EXPECT_FALSE(get_link("Sales.Report"));
  EXPECT_TRUE(move_link("Sales.Report", "New.Report"));
  EXPECT_TRUE(clear_link("New.Report"));
}

TEST_F(ReportLinkTest, MoveLink) {
  EXPECT_FALSE(move_link("Sales.Report", "New.Report"));
  EXPECT_FALSE(fs::exists(config_file()));

  write_config(R"({"report_links": {")" + canonical(work() / "Sales.Report") +
               R"(": {"report_name": "S", "custom": true}}})");
  EXPECT_TRUE(move_link("Sales.Report", "New.Report"));
  Json links = saved()["report_links"];
  EXPECT_EQ(links.count(canonical(work() / "Sales.Report")), 0u);
  EXPECT_EQ(links[canonical(work() / "New.Report")], Json::parse(R"({"report_name": "S", "custom": true})"));
}

TEST_F(ReportLinkTest, ClearTwiceAndTheLastLinkLeavesTheFile) {
  save_link("Sales.Report", ReportLink{.report_name = "S"});
  EXPECT_TRUE(clear_link("Sales.Report"));
  EXPECT_EQ(saved().count("report_links"), 0u);
  const std::string bytes = read_file(config_file());
  EXPECT_FALSE(clear_link("Sales.Report"));
  EXPECT_EQ(read_file(config_file()), bytes);
}

TEST_F(ReportLinkTest, DisplayNameFromPlatformElseFolder) {
  write_file(work() / "Old.Report" / ".platform", R"({"metadata": {"displayName": "Sales"}})");
  EXPECT_EQ(report_display_name(work() / "Old.Report"), "Sales");
  write_file(work() / "Old.Report" / ".platform", R"({"metadata": {"displayName": ""}})");
  EXPECT_EQ(report_display_name(work() / "Old.Report"), "Old");
  write_file(work() / "Old.Report" / ".platform", "{broken");
  EXPECT_EQ(report_display_name(work() / "Old.Report"), "Old");
  EXPECT_EQ(report_display_name(work() / "Plain"), "Plain");
  EXPECT_EQ(report_display_name(work() / "x.report"), "x.report");
  EXPECT_EQ(report_display_name(work() / "A.Report.Report"), "A.Report");
}

TEST_F(ReportLinkTest, StampResolvesBothIdsAndAnnounces) {
  auto fake = std::make_shared<FakeFabricTransport>();
  fake->workspace_ids["Finance"] = "w-guid";
  fake->item_ids["Sales"] = "r-guid";
  ravok_test::install_fake(fake);
  OutputCapture capture({.width = 200});
  ReportLink link = stamp_link("Sales.Report", "Sales.Report", "Finance", "Sales");
  EXPECT_EQ(link, (ReportLink{"Finance", "w-guid", "Sales", "r-guid"}));
  EXPECT_EQ(get_link("Sales.Report"), link);
  EXPECT_EQ(fake->calls,
            (std::vector<std::string>{"resolve_workspace_id:Finance", "resolve_item_id:Finance|Sales|Report"}));
  EXPECT_EQ(capture.out(),
            "Linked report to Finance/Sales\n"
            "  Re-point: ravok report link \"Sales.Report\" \"<Workspace.Workspace/Report.Report>\"   Remove: ravok "
            "report unlink \"Sales.Report\"\n");
}

TEST_F(ReportLinkTest, StampKeepsNamesWhenTheServiceRefuses) {
  auto fake = std::make_shared<FakeFabricTransport>();
  fake->fail_workspace = [] { throw fabric::FabricAuthenticationError("no sign-in"); };
  fake->fail_item = [] { throw fabric::FabricTransportError("offline"); };
  ravok_test::install_fake(fake);
  OutputCapture capture({.width = 200});
  ReportLink link = stamp_link("Sales.Report", "S", "Fin", "Sales", {.announce = false});
  EXPECT_EQ(link, (ReportLink{"Fin", std::nullopt, "Sales", std::nullopt}));
  EXPECT_EQ(fake->calls.size(), 2u);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(saved()["report_links"][canonical(work() / "Sales.Report")].dump(),
            R"({"workspace_name":"Fin","workspace_id":null,"report_name":"Sales","report_id":null})");
}

TEST_F(ReportLinkTest, StampWithAnInvalidTransportStillSaves) {
  env_.set("RAVOK_FABRIC_TRANSPORT", "bad");
  ReportLink link = stamp_link("Sales.Report", "S", "Fin", "Sales", {.announce = false});
  EXPECT_FALSE(link.workspace_id);
  EXPECT_FALSE(link.report_id);
  EXPECT_TRUE(get_link("Sales.Report"));
}

TEST_F(ReportLinkTest, StampPassesOtherFailuresOn) {
  auto fake = std::make_shared<FakeFabricTransport>();
  fake->fail_workspace = [] { throw std::runtime_error("bug"); };
  ravok_test::install_fake(fake);
  EXPECT_THROW(stamp_link("Sales.Report", "S", "Fin", "Sales"), std::runtime_error);
  EXPECT_FALSE(get_link("Sales.Report"));
}

TEST_F(ReportLinkTest, AnnouncementFallsBackToIdsThenQuestionMarks) {
  OutputCapture capture({.width = 200});
  announce_link("L", ReportLink{"", "w-1", std::nullopt, "r-1"}, false);
  announce_link("L", ReportLink{}, false);
  const std::string out = capture.out();
  EXPECT_NE(out.find("Report linked to w-1/r-1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Report linked to ?/?\n"), std::string::npos) << out;
}

TEST_F(ReportLinkTest, AnnouncementPrintsBracketsLiterally) {
  OutputCapture capture({.width = 200});
  announce_link("[bold]x", ReportLink{"[red]W", std::nullopt, "R[1]", std::nullopt}, true);
  EXPECT_EQ(capture.out(),
            "Linked report to [red]W/R[1]\n"
            "  Re-point: ravok report link \"[bold]x\" \"<Workspace.Workspace/Report.Report>\"   Remove: ravok "
            "report unlink \"[bold]x\"\n");
}

TEST_F(ReportLinkTest, WriteFailureIsAConfigError) {
  get_config();
  write_file(tmp_ / "blocker", "x");
  env_.set("RAVOK_CONFIG", (tmp_ / "blocker" / "config.json").string());
  EXPECT_THROW(save_link("Sales.Report", ReportLink{}), CliConfigError);
  EXPECT_TRUE(get_config()->report_links.size() == 1);  // kept in memory
}

}  // namespace
}  // namespace ravok::core
