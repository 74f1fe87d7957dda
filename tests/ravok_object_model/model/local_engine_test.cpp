#include "ravok_object_model/model/local_engine.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

namespace model = ravok_object_model::model;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_test::TempDir;
using ravok_test::write_file;

TEST(LocalEngine, LocalModelIsANonEmptyByPath) {
  EXPECT_FALSE(model::is_local_model(std::nullopt));
  EXPECT_FALSE(model::is_local_model(Json::object()));
  EXPECT_FALSE(model::is_local_model(Json{{"byConnection", {{"connectionString", "x"}}}}));
  EXPECT_FALSE(model::is_local_model(Json{{"byPath", nullptr}}));
  EXPECT_FALSE(model::is_local_model(Json{{"byPath", Json::object()}}));
  EXPECT_TRUE(model::is_local_model(Json{{"byPath", {{"path", "../M.SemanticModel"}}}}));
}

std::string utf16(const std::string& ascii, bool big_endian, bool mark) {
  std::string out;
  if (mark) {
    out.push_back(big_endian ? '\xFE' : '\xFF');
    out.push_back(big_endian ? '\xFF' : '\xFE');
  }
  for (char c : ascii) {
    out.push_back(big_endian ? '\0' : c);
    out.push_back(big_endian ? c : '\0');
  }
  return out;
}

TEST(LocalEngine, PortFilesInEveryEncodingDesktopWrites) {
  TempDir tmp;
  struct Case {
    std::string bytes;
    std::optional<std::int64_t> port;
  };
  const std::vector<Case> cases{
      {utf16("54321\r\n", false, true), 54321},
      {utf16("54321\r\n", true, true), 54321},
      {utf16("54321", true, false), std::nullopt},
      {utf16("54321", false, false), 54321},
      {"54321\r\n", 54321},
      {"5432", 5432},
      {"\xEF\xBB\xBF" "6000", 6000},
      {" \xEF\xBB\xBF" "6000", std::nullopt},
      {"", std::nullopt},
      {"port=6000", std::nullopt},
      {"-1", -1},
      {"70000", 70000},
      {"60.5", std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path file = tmp / fs::path("port" + std::string(1, static_cast<char>('a' + i)));
    write_file(file, cases[i].bytes);
    EXPECT_EQ(model::read_port_file(file), cases[i].port) << i;
  }
  EXPECT_EQ(model::read_port_file(tmp / "missing"), std::nullopt);
  EXPECT_EQ(model::read_port_file(tmp.path()), std::nullopt);
}

TEST(LocalEngine, DiscoveryReadsOneLevelOfWorkspacesInNameOrder) {
  TempDir tmp;
  write_file(tmp / "b_ws/Data/msmdsrv.port.txt", "2000");
  write_file(tmp / "A_ws/data/MSMDSRV.PORT.TXT", "1000");
  write_file(tmp / "c_ws/Data/msmdsrv.port.txt", "1000");
  write_file(tmp / "d_ws/Data/msmdsrv.port.txt", "junk");
  write_file(tmp / "Data/msmdsrv.port.txt", "3000");
  write_file(tmp / "e/f/Data/msmdsrv.port.txt", "4000");
  EXPECT_EQ(model::discover_as_ports(tmp.path()), (std::vector<std::int64_t>{1000, 2000}));
  EXPECT_TRUE(model::discover_as_ports(tmp / "nowhere").empty());
  ravok_test::ScopedEnv env;
  env.unset("LOCALAPPDATA");
  EXPECT_EQ(model::default_workspaces_root(), std::nullopt);
  EXPECT_TRUE(model::discover_as_ports().empty());
}

class ScriptedTables final : public model::ProcessTables {
public:
  std::optional<std::int64_t> listening_pid(std::int64_t port) override {
    const auto it = listeners.find(port);
    return it == listeners.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
  }
  std::map<std::int64_t, std::int64_t> parent_pids() override {
    ++snapshots;
    return parents;
  }
  std::map<std::int64_t, std::int64_t> listeners;
  std::map<std::int64_t, std::int64_t> parents;
  int snapshots = 0;
};

TEST(LocalEngine, PortOwnedByTheDesktopsDirectChild) {
  auto tables = std::make_shared<ScriptedTables>();
  model::set_process_tables(tables);
  tables->listeners = {{2, 20}, {3, 30}, {4, 40}};
  tables->parents = {{20, 7}, {30, 7}, {40, 20}};
  EXPECT_EQ(model::port_owned_by_desktop({}, 7), std::nullopt);
  EXPECT_EQ(tables->snapshots, 0);
  EXPECT_EQ(model::port_owned_by_desktop({1, 2, 3}, 7), 2);
  EXPECT_EQ(tables->snapshots, 1);
  EXPECT_EQ(model::port_owned_by_desktop({1, 4}, 7), std::nullopt);
  EXPECT_EQ(model::port_owned_by_desktop({1, 5}, 7), std::nullopt);
  EXPECT_EQ(tables->snapshots, 2);
  model::set_process_tables(nullptr);
  EXPECT_EQ(model::port_owned_by_desktop({2, 3}, 7), std::nullopt);
}

}  // namespace
