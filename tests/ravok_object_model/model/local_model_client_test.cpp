#include "ravok_object_model/model/local_model_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.hpp"

namespace {

namespace model = ravok_object_model::model;
namespace fs = std::filesystem;
using ravok_object_model::Json;

TEST(LocalModelClient, ConnectionStringAndDataTypes) {
  EXPECT_EQ(model::build_connection_string(54321), "Provider=MSOLAP;Data Source=localhost:54321;");
  EXPECT_EQ(model::build_connection_string(54321, std::string()), "Provider=MSOLAP;Data Source=localhost:54321;");
  EXPECT_EQ(model::build_connection_string(54321, std::string("abc")),
            "Provider=MSOLAP;Data Source=localhost:54321;Initial Catalog=abc;");
  EXPECT_EQ(model::build_connection_string(1, std::string("a;Provider=x")),
            "Provider=MSOLAP;Data Source=localhost:1;Initial Catalog=\"a;Provider=x\";");
  EXPECT_EQ(model::build_connection_string(1, std::string("say \"hi\"")),
            "Provider=MSOLAP;Data Source=localhost:1;Initial Catalog=\"say \"\"hi\"\"\";");
  EXPECT_EQ(model::datatype_name(6), "int64");
  EXPECT_EQ(model::datatype_name(1), "string");
  EXPECT_EQ(model::datatype_name(19), "string");
}

TEST(LocalModelClient, RowsetsBecomeTheSchema) {
  const std::vector<Json> tables{Json{{"ID", 1}, {"Name", "Sales"}}, Json{{"ID", 2}}, Json{{"ID", 3}, {"Name", ""}},
                                 Json{{"Name", "NoId"}}};
  const std::vector<Json> columns{
      Json{{"TableID", 1}, {"ExplicitName", "RowNumber"}, {"Type", 3}},
      Json{{"TableID", 1}, {"ExplicitName", nullptr}, {"Name", "Amount"}, {"ExplicitDataType", nullptr}, {"DataType", 8}},
      Json{{"TableID", 1}, {"ExplicitName", "Label"}},
      Json{{"TableID", 2}, {"ExplicitName", "Lost"}},
      Json{{"TableID", 9}, {"ExplicitName", "Orphan"}},
      Json{{"TableID", 3}, {"ExplicitName", "E"}, {"ExplicitDataType", 11}},
      Json{{"ExplicitName", "Attached"}, {"ExplicitDataType", 9}},
      Json{{"TableID", 1}, {"ExplicitName", ""}}};
  const std::vector<Json> measures{Json{{"TableID", 1}, {"Name", "Total"}}, Json{{"TableID", 1}, {"Name", ""}}};
  const std::vector<Json> hierarchies{Json{{"TableID", 1}, {"Name", "H"}}};
  const Json expected = Json::parse(R"({
    "Sales": [{"type": "column", "name": "Amount", "dataType": "double"},
              {"type": "column", "name": "Label", "dataType": "string"},
              {"type": "measure", "name": "Total"}, {"type": "hierarchy", "name": "H"}],
    "": [{"type": "column", "name": "E", "dataType": "boolean"}],
    "NoId": [{"type": "column", "name": "Attached", "dataType": "dateTime"}]})");
  const Json schema = model::rows_to_schema(tables, columns, measures, hierarchies);
  EXPECT_EQ(schema.dump(), ravok_object_model::Json(expected).dump());
  EXPECT_EQ(model::rows_to_schema({}, {}, {}, {}), Json::object());
}

TEST(LocalModelClient, SearchFoldersInOrder) {
  ravok_test::ScopedEnv env;
  env.set("RAVOK_ADOMD_DIR", "");
  env.set("PROGRAMFILES", "/pf");
  env.unset("PROGRAMFILES(X86)");
  EXPECT_EQ(model::adomd_search_dirs(), (std::vector<fs::path>{"/pf/DAX Studio/bin", "/pf/Microsoft Power BI Desktop/bin",
                                                               "/pf/Tabular Editor 3"}));
  env.set("RAVOK_ADOMD_DIR", "/own");
  EXPECT_EQ(model::adomd_search_dirs().front(), fs::path("/own"));
}

class ScriptedEngine final : public model::AdomdConnectionFacility {
public:
  std::vector<Json> run(const std::string& connection_string, const std::string& statement) override {
    calls.emplace_back(connection_string, statement);
    if (statement.find("DBSCHEMA_CATALOGS") != std::string::npos) return catalogs;
    return {Json{{"x", 1}}};
  }
  std::vector<Json> catalogs;
  std::vector<std::pair<std::string, std::string>> calls;
};

class ScriptedHost final : public model::AdomdHost {
public:
  void start() override {}
  bool on_search_path(const std::string& folder) const override {
    return std::find(path.begin(), path.end(), folder) != path.end();
  }
  void add_to_search_path_front(const std::string& folder) override { path.insert(path.begin(), folder); }
  void remove_from_search_path(const std::string& folder) override { std::erase(path, folder); }
  void reference_assembly(std::string_view) override {
    if (path.empty() || path.front() != loads_from) throw std::runtime_error("bad image");
  }
  std::shared_ptr<model::AdomdConnectionFacility> connection_facility() override {
    if (!engine) throw std::runtime_error("type not found");
    return engine;
  }
  std::vector<std::string> path;
  std::string loads_from;
  std::shared_ptr<ScriptedEngine> engine;
};

struct HostGuard {
  ~HostGuard() { model::set_adomd_host(nullptr); }
};

TEST(LocalModelClient, AssemblyFolderThatFailsLeavesThePathAsItWas) {
  ravok_test::TempDir tmp;
  ravok_test::ScopedEnv env;
  ravok_test::write_file(tmp / "own" / std::string(model::ADOMD_DLL), "x");
  ravok_test::write_file(tmp / "pf/DAX Studio/bin" / std::string(model::ADOMD_DLL), "x");
  env.set("RAVOK_ADOMD_DIR", (tmp / "own").string());
  env.set("PROGRAMFILES", (tmp / "pf").string());
  env.unset("PROGRAMFILES(X86)");
  HostGuard guard;
  auto host = std::make_shared<ScriptedHost>();
  model::set_adomd_host(host);
  host->loads_from = (tmp / "pf/DAX Studio/bin").string();
  EXPECT_EQ(model::ensure_adomd_path(), tmp / "pf/DAX Studio/bin");
  EXPECT_EQ(host->path, (std::vector<std::string>{host->loads_from}));
  host->path = {(tmp / "own").string()};
  host->loads_from = "nowhere";
  EXPECT_EQ(model::ensure_adomd_path(), std::nullopt);
  EXPECT_EQ(host->path, (std::vector<std::string>{(tmp / "own").string()}));
  host->loads_from = (tmp / "own").string();
  ravok_test::expect_throw_msg<model::LocalModelError>(
      [] { (void)model::LocalModelClient(1, "db").query("EVALUATE T"); },
      "Could not load Microsoft.AnalysisServices.AdomdClient.dll from " + (tmp / "own").string() + ": type not found");
  env.set("RAVOK_ADOMD_DIR", "");
  env.unset("PROGRAMFILES");
  ravok_test::expect_throw_msg<model::LocalModelError>(
      [] { (void)model::LocalModelClient(1, "db").query("EVALUATE T"); },
      "Microsoft.AnalysisServices.AdomdClient.dll was not found. It ships with Tabular Editor 3, DAX Studio, and "
      "SSMS; set RAVOK_ADOMD_DIR to a folder containing it if installed elsewhere.");
}

TEST(LocalModelClient, CatalogIsFoundOnceAndKept) {
  HostGuard guard;
  auto host = std::make_shared<ScriptedHost>();
  host->engine = std::make_shared<ScriptedEngine>();
  host->engine->catalogs = {Json{{"CATALOG_NAME", ""}}, Json{{"CATALOG_NAME", "abc"}}, Json{{"CATALOG_NAME", "z"}}};
  model::set_adomd_host(host);
  model::LocalModelClient client(7);
  EXPECT_EQ(client.query("EVALUATE T"), (std::vector<Json>{Json{{"x", 1}}}));
  (void)client.query("EVALUATE U");
  EXPECT_EQ(client.database, "abc");
  ASSERT_EQ(host->engine->calls.size(), 3u);
  EXPECT_EQ(host->engine->calls[0].first, "Provider=MSOLAP;Data Source=localhost:7;");
  EXPECT_EQ(host->engine->calls[2], std::make_pair(std::string("Provider=MSOLAP;Data Source=localhost:7;Initial Catalog=abc;"),
                                                   std::string("EVALUATE U")));
  host->engine->calls.clear();
  host->engine->catalogs.clear();
  model::LocalModelClient bare(8);
  (void)bare.schema();
  EXPECT_EQ(bare.database, std::nullopt);
  EXPECT_EQ(host->engine->calls.size(), 5u);
}

TEST(LocalModelClient, WithoutWindowsEveryStatementSaysSo) {
  model::set_adomd_host(nullptr);
  ravok_test::expect_throw_msg<model::LocalModelError>(
      [] { (void)model::LocalModelClient(1).schema(); },
      "Local model access needs the ADOMD.NET client inside a .NET Framework runtime, which is only available on "
      "Windows.");
}

}  // namespace
