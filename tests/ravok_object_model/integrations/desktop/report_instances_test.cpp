#include "ravok_object_model/integrations/desktop/report_instances.hpp"

#include <gtest/gtest.h>

#include "fake_desktop.hpp"
#include "ravok_object_model/model/local_engine.hpp"
#include "support/test_support.hpp"

namespace {

namespace bridge = ravok_object_model::integrations::desktop;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_test::DesktopPeer;
using ravok_test::FakeDesktopScope;
using ravok_test::TempDir;
using ravok_test::write_file;

// Serves `state` on `pid` and counts the reloads it is asked for.
void serve_state(ravok_test::FakeDesktop& desktop, std::int64_t pid, Json state,
                 std::shared_ptr<std::atomic<int>> reloads = nullptr, bool fail_reload = false) {
  desktop.serve(pid, [state, reloads, fail_reload](DesktopPeer& peer, int) {
    auto r = peer.read_request();
    if (!r) return;
    if ((*r)["method"] == "file.reload/v1") {
      if (reloads) ++*reloads;
      if (fail_reload) {
        peer.reply_error(*r, Json{{"message", "cannot"}});
      } else {
        peer.reply(*r, nullptr);
      }
      return;
    }
    peer.reply(*r, state);
  });
}

TEST(ReportInstances, SourcePackageFromMarkers) {
  TempDir tmp;
  const fs::path report = tmp / "entry/Report";
  fs::create_directories(report);
  EXPECT_EQ(bridge::source_pbix_for(tmp / "x/Sales.PBIX"), tmp / "x/Sales.PBIX");
  EXPECT_EQ(bridge::source_pbix_for(report), std::nullopt);
  write_file(tmp / "entry/source_pbix.json", R"({"path": "pkg/Sales.pbix", "reportPrefix": ""})");
  EXPECT_EQ(bridge::source_pbix_for(report), fs::weakly_canonical(tmp / "entry/pkg/Sales.pbix"));
  for (const std::string& broken : {std::string("{not json"), std::string(R"({"path": ""})"),
                                    std::string(R"({"path": 5})"), std::string("[1]")}) {
    write_file(report / "source_pbix.json", broken);
    EXPECT_EQ(bridge::source_pbix_for(report), fs::weakly_canonical(tmp / "entry/pkg/Sales.pbix")) << broken;
  }
  write_file(report / "source_pbix.json", R"({"path": "/abs/Own.pbix"})");
  EXPECT_EQ(bridge::source_pbix_for(report), fs::path("/abs/Own.pbix"));
}

TEST(ReportInstances, PathsCompareTheWayWindowsDoes) {
  TempDir tmp;
  EXPECT_TRUE(bridge::same_path(tmp / "A/Sales.Report", tmp / "a/x/../sales.report"));
  EXPECT_TRUE(bridge::same_path(R"(D:\x\Sales.pbix)", "d:/X/sales.PBIX"));
  EXPECT_FALSE(bridge::same_path(tmp / "A", tmp / "B"));
}

TEST(ReportInstances, MatchingByFolderPackageAndName) {
  TempDir tmp;
  FakeDesktopScope scope;
  const fs::path folder = tmp / "Sales.Report";
  fs::create_directories(folder);
  fs::create_directories(tmp / "cache/Report");
  write_file(tmp / "cache/source_pbix.json", R"({"path": "D:\\x\\Sales.pbix"})");
  auto& desktop = *scope.desktop;
  serve_state(desktop, 1, Json{{"reportDir", (tmp / "sales.report").string()}});
  serve_state(desktop, 2, Json{{"currentFile", (tmp / "cache/D:/X/SALES.pbix").string()}});
  serve_state(desktop, 3, Json{{"currentFile", "/elsewhere/Other.pbix"}});
  const auto by_folder = bridge::instances_for(folder, 10.0);
  ASSERT_EQ(by_folder.size(), 1u);
  EXPECT_EQ(by_folder[0].pid, 1);
  const auto by_package = bridge::instances_for(tmp / "cache/Report", 10.0);
  ASSERT_EQ(by_package.size(), 1u);
  EXPECT_EQ(by_package[0].pid, 2);

  EXPECT_EQ(bridge::instance_report_name(by_folder[0]), "sales");
  EXPECT_EQ(bridge::instance_report_name(bridge::BridgeInstance{9, "C:/r/Sales.pbix"}), "Sales");
  EXPECT_EQ(bridge::instance_report_name(bridge::BridgeInstance{9}), std::nullopt);
  for (const char* name : {"Sales.Report", "sales.pbix", "  SALES ", "Sales.pbix.Report"}) {
    const auto found = bridge::find_instances_by_report_name(std::string(name), 10.0);
    ASSERT_EQ(found.size(), 2u) << name;
    EXPECT_EQ(found[0].pid, 1);
    EXPECT_EQ(found[1].pid, 2);
  }
  EXPECT_TRUE(bridge::find_instances_by_report_name("Sales.Report.pbix", 10.0).empty());
  const int opens = desktop.opens.load();
  for (const std::optional<std::string>& name : {std::optional<std::string>(".pbix"), std::optional<std::string>(""),
                                                 std::optional<std::string>("   "), std::optional<std::string>()}) {
    EXPECT_TRUE(bridge::find_instances_by_report_name(name).empty());
  }
  EXPECT_EQ(desktop.opens.load(), opens);
}

class ScriptedTables final : public ravok_object_model::model::ProcessTables {
public:
  std::optional<std::int64_t> listening_pid(std::int64_t port) override {
    return port == 2222 ? std::optional<std::int64_t>(500) : std::nullopt;
  }
  std::map<std::int64_t, std::int64_t> parent_pids() override { return {{500, 6}}; }
};

TEST(ReportInstances, EngineEndpointFromTheStateOrThePortFiles) {
  TempDir tmp;
  FakeDesktopScope scope;
  ravok_test::ScopedEnv env;
  env.set("LOCALAPPDATA", (tmp / "local").string());
  const fs::path workspaces = tmp / "local/Microsoft/Power BI Desktop/AnalysisServicesWorkspaces";
  const fs::path folder = tmp / "M.Report";
  fs::create_directories(folder);
  serve_state(*scope.desktop, 5, Json{{"reportDir", folder.string()},
                                      {"connectionString", "Data Source=localhost:52100;Initial Catalog=abc"}});
  EXPECT_EQ(bridge::local_engine_endpoint(folder, 10.0), std::make_pair(std::int64_t{52100}, std::optional<std::string>("abc")));

  const fs::path other = tmp / "N.Report";
  fs::create_directories(other);
  serve_state(*scope.desktop, 6, Json{{"reportDir", other.string()}});
  EXPECT_EQ(bridge::local_engine_endpoint(other, 10.0), std::nullopt);
  write_file(workspaces / "w1/Data/msmdsrv.port.txt", "1111");
  EXPECT_EQ(bridge::local_engine_endpoint(other, 10.0), std::make_pair(std::int64_t{1111}, std::optional<std::string>()));
  write_file(workspaces / "w2/Data/msmdsrv.port.txt", "2222");
  EXPECT_EQ(bridge::local_engine_endpoint(other, 10.0), std::nullopt);
  ravok_object_model::model::set_process_tables(std::make_shared<ScriptedTables>());
  EXPECT_EQ(bridge::local_engine_endpoint(other, 10.0), std::make_pair(std::int64_t{2222}, std::optional<std::string>()));
  ravok_object_model::model::set_process_tables(nullptr);
}

TEST(ReportInstances, RefreshCountsSuccessfulReloadsAndNeverThrows) {
  TempDir tmp;
  const fs::path folder = tmp / "S.Report";
  fs::create_directories(folder);
  {
    FakeDesktopScope scope;
    auto reloads = std::make_shared<std::atomic<int>>(0);
    serve_state(*scope.desktop, 7, Json{{"reportDir", folder.string()}}, reloads);
    serve_state(*scope.desktop, 8, Json{{"reportDir", folder.string()}}, reloads, true);
    serve_state(*scope.desktop, 9, Json{{"reportDir", folder.string()}}, reloads);
    EXPECT_EQ(bridge::maybe_refresh_desktop(folder), 2);
    EXPECT_EQ(reloads->load(), 3);
    const int opens = scope.desktop->opens.load();
    EXPECT_EQ(bridge::maybe_refresh_desktop(folder, false), 0);
    EXPECT_EQ(scope.desktop->opens.load(), opens);
  }
  EXPECT_EQ(bridge::maybe_refresh_desktop(folder), 0);
}

}  // namespace
