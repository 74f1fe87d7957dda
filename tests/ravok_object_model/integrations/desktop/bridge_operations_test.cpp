#include "ravok_object_model/integrations/desktop/bridge_operations.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_desktop.hpp"
#include "ravok_object_model/core/base/base64.hpp"
#include "support/test_support.hpp"

namespace {

namespace bridge = ravok_object_model::integrations::desktop;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_test::DesktopPeer;
using ravok_test::FakeDesktopScope;

TEST(BridgeState, CurrentFileAndReportFolder) {
  const Json pbip = {{"currentFilePath", ""}, {"currentFile", R"(C:\r\Sales.pbip)"}};
  EXPECT_EQ(bridge::coerce_current_file(pbip), R"(C:\r\Sales.pbip)");
  EXPECT_EQ(bridge::derive_report_dir(bridge::coerce_current_file(pbip)), fs::path(R"(C:\r\Sales.Report)"));
  const Json named = {{"reportFolder", "/x/Named.Report"}, {"currentFilePath", "/y/Other.pbip"}};
  EXPECT_EQ(bridge::coerce_report_dir(named), fs::path("/x/Named.Report"));
  EXPECT_EQ(bridge::derive_report_dir(std::string("/r/Definition.PBIR")), fs::path("/r"));
  EXPECT_EQ(bridge::derive_report_dir(std::string("/r/A.report")), fs::path("/r/A.report"));
  EXPECT_EQ(bridge::derive_report_dir(std::string("/no/such/thing.pbix")), std::nullopt);
  EXPECT_EQ(bridge::derive_report_dir(std::nullopt), std::nullopt);
  EXPECT_EQ(bridge::coerce_current_file(Json{{"currentFilePath", 5}, {"path", "p"}}), "p");
}

TEST(BridgeState, FolderYieldsItsFirstReportFolderIgnoringCase) {
  ravok_test::TempDir tmp;
  const fs::path root = tmp.path();
  fs::create_directories(root / "C.Report");
  fs::create_directories(root / "a.Report");
  std::ofstream(root / "b.report") << "x";
  EXPECT_EQ(bridge::derive_report_dir(root.string()), root / "a.Report");
  fs::remove_all(root / "a.Report");
  fs::remove_all(root / "C.Report");
  EXPECT_EQ(bridge::derive_report_dir(root.string()), std::nullopt);
}

TEST(BridgeState, EngineConnectionFromTheState) {
  using MC = bridge::ModelConnection;
  struct Case {
    Json state;
    std::optional<MC> expected;
  };
  const std::vector<Case> cases{
      {{{"connectionString", "Provider=MSOLAP; Data Source = localhost:52100 ;Initial Catalog=abc"}},
       MC{"localhost:52100", 52100, "abc"}},
      {{{"connectionString", "PROVIDER=MSOLAP;DATA SOURCE=localhost:52100;INITIAL CATALOG=abc"}},
       MC{"localhost:52100", 52100, "abc"}},
      {{{"connectionString", "Data Source=a:1;Data Source=b:2"}}, MC{"b:2", 2, std::nullopt}},
      {{{"connectionString", ""}, {"connection", "Server=s:7;Database=d"}}, MC{"s:7", 7, "d"}},
      {{{"server", "localhost"}, {"port", "61000"}, {"databaseName", "m"}}, MC{"localhost", 61000, "m"}},
      {{{"server", "localhost"}, {"port", 61000}}, MC{"localhost", 61000, std::nullopt}},
      {{{"server", "localhost"}, {"port", "61000.5"}}, MC{"localhost", std::nullopt, std::nullopt}},
      {{{"server", "localhost:5000"}, {"port", 6000}}, MC{"localhost:5000", 5000, std::nullopt}},
      {{{"connectionString", "Data Source="}}, MC{"", std::nullopt, std::nullopt}},
      {{{"serverName", ""}, {"address", "h:9"}, {"catalog", ""}, {"modelId", "id"}}, MC{"h:9", 9, "id"}},
      {{{"status", "ready"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::coerce_connection(c.state), c.expected) << c.state.dump();
  EXPECT_EQ(bridge::port_from_server(std::string("host:")), std::nullopt);
  EXPECT_EQ(bridge::port_from_server(std::string("host")), std::nullopt);
}

TEST(BridgeState, ManifestMethodsAreSortedNames) {
  const Json manifest = {{"methods", Json::array({Json{{"name", "b"}}, Json{{"name", "a"}}, Json{{"name", "a"}},
                                                  Json::object(), "c", Json{{"name", 5}}})}};
  EXPECT_EQ(bridge::manifest_methods(manifest), (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_TRUE(bridge::manifest_methods(Json{{"methods", "x"}}).empty());
  EXPECT_TRUE(bridge::manifest_methods(std::nullopt).empty());
}

TEST(BridgeOperations, ProbeBuildsTheInstanceAndListingSkipsFailures) {
  FakeDesktopScope scope;
  scope.desktop->serve(41, [](DesktopPeer& peer, int) {
    if (auto r = peer.read_request()) {
      peer.reply(*r, Json{{"bridgeStatus", ""}, {"status", "ready"}, {"currentFile", "/r/Sales.pbip"},
                          {"hasUnsavedChanges", true}, {"connectionString", "Data Source=localhost:5"}});
    }
  });
  scope.desktop->serve(42, [](DesktopPeer& peer, int) {
    if (auto r = peer.read_request()) peer.reply_error(*r, Json{{"message", "nope"}});
  });
  scope.desktop->serve(43, [](DesktopPeer& peer, int) {
    if (auto r = peer.read_request()) peer.reply(*r, Json::array({1}));
  });
  const auto instances = bridge::list_instances(10.0);
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0].pid, 41);
  EXPECT_EQ(instances[0].status, Json("ready"));
  EXPECT_EQ(instances[0].report_dir, fs::path("/r/Sales.Report"));
  EXPECT_EQ(instances[0].raw_state["hasUnsavedChanges"], true);
  EXPECT_EQ(instances[0].connection, (bridge::ModelConnection{"localhost:5", 5, std::nullopt}));
  EXPECT_EQ(instances[1], (bridge::BridgeInstance{43, std::nullopt, std::nullopt, std::nullopt, Json::object(),
                                                   std::nullopt}));
  try {
    (void)bridge::probe_state(42, 10.0);
    ADD_FAILURE() << "no error";
  } catch (const bridge::DesktopBridgeError& e) {
    EXPECT_EQ(std::string(e.what()), "application.state.get/v1: nope");
  }
}

TEST(BridgeOperations, SilentDesktopTimesOutTheProbe) {
  FakeDesktopScope scope;
  scope.desktop->serve(44, [](DesktopPeer& peer, int) {
    if (peer.read_request()) peer.never_answer();
  });
  try {
    (void)bridge::probe_state(44, 0.2);
    ADD_FAILURE() << "no error";
  } catch (const bridge::DesktopBridgeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Timed out reading bridge state for PID 44. " + std::string(bridge::BRIDGE_UNREACHABLE_HINT));
    EXPECT_EQ(e.reason_text(), "BRIDGE_UNREACHABLE");
    EXPECT_FALSE(e.retryable());
  }
  EXPECT_EQ(bridge::get_state(44, 0.2), std::nullopt);
  EXPECT_EQ(bridge::manifest(44, 0.2), std::nullopt);
}

TEST(BridgeOperations, ReloadSendsTheModelFlagAndSnapshotDecodesTheImage) {
  FakeDesktopScope scope;
  Json reload_args;
  std::vector<Json> snapshot_args;
  const std::string png = "\x89PNG\r\n";
  const std::string encoded = ravok_object_model::core::base64_encode(png);
  const std::vector<Json> results{Json(encoded.substr(0, 4) + "\n" + encoded.substr(4)),
                                  Json{{"encoding", "BASE64"}, {"data", encoded}},
                                  Json{{"encoding", "hex"}, {"data", encoded}},
                                  Json{{"payload", ""}, {"image", encoded}},
                                  Json::object(),
                                  Json(5),
                                  Json("")};
  scope.desktop->serve(45, [&](DesktopPeer& peer, int index) {
    auto r = peer.read_request();
    if (!r) return;
    if ((*r)["method"] == "file.reload/v1") {
      reload_args = (*r)["params"]["args"];
      peer.reply(*r, nullptr);
      return;
    }
    snapshot_args.push_back((*r)["params"]["args"]);
    peer.reply(*r, results[static_cast<std::size_t>(index - 1)]);
  });
  EXPECT_TRUE(bridge::reload(45, true, 5.0));
  const std::vector<std::optional<std::string>> expected{png, png, std::nullopt, png, std::nullopt, std::nullopt,
                                                         std::string()};
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(bridge::snapshot(45, "page1", 2, 5.0), expected[i]) << results[i].dump();
  }
  scope.desktop->shut_down();
  EXPECT_EQ(reload_args, (Json{{"reloadModelDefinition", true}}));
  EXPECT_EQ(snapshot_args.at(0).dump(), R"({"pageId":"page1","scale":2})");
}

TEST(BridgeOperations, ReloadRaisesABusyErrorThatOutlastsTheBudget) {
  FakeDesktopScope scope;
  scope.desktop->serve(46, [](DesktopPeer& peer, int) {
    if (auto r = peer.read_request()) {
      peer.reply_error(*r, Json{{"data", {{"reason", "HostNotReady"}, {"retryable", true}, {"retryAfterMs", 100}}}});
    }
  });
  try {
    (void)bridge::reload(46, false, 0.3);
    ADD_FAILURE() << "no error";
  } catch (const bridge::DesktopBridgeError& e) {
    EXPECT_EQ(e.reason_text(), "HostNotReady");
    EXPECT_TRUE(e.retryable());
  }
}

TEST(BridgeOperations, OffWindowsTheExplicitOperationsSaySo) {
  bridge::set_pipe_system(nullptr);
  const std::string message = "Desktop bridge is only available on Windows.";
  for (const auto& call : std::vector<std::function<void()>>{[] { (void)bridge::probe_state(1); },
                                                             [] { (void)bridge::reload(1); },
                                                             [] { (void)bridge::snapshot(1, "p"); }}) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const bridge::DesktopBridgeError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  EXPECT_TRUE(bridge::list_instances().empty());
  EXPECT_EQ(bridge::manifest(1), std::nullopt);
}

TEST(Base64Lenient, SkipsNoiseAndStopsAtCompletingPadding) {
  using ravok_object_model::core::base64_decode_lenient;
  EXPECT_EQ(base64_decode_lenient("QU\nJD\r\n"), "ABC");
  EXPECT_EQ(base64_decode_lenient("QQ==trailing"), "A");
  EXPECT_EQ(base64_decode_lenient(""), "");
  EXPECT_THROW((void)base64_decode_lenient("QQ"), ravok_object_model::core::ValueError);
  EXPECT_THROW((void)base64_decode_lenient("QQ=\xc3\xa9"), ravok_object_model::core::ValueError);
}

}  // namespace
