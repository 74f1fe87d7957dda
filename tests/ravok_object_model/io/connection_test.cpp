#include "ravok_object_model/io/connection.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::io::ConnectionInfo;
using ravok_object_model::io::get_connection_info_from_report;
using ravok_object_model::io::parse_connection_string;
using ravok_test::TempDir;
using ravok_test::write_file;
namespace core = ravok_object_model::core;
namespace fs = std::filesystem;

using Opt = std::optional<std::string>;

// ---- building ----------------------------------------------------------------

TEST(ConnectionString, BuiltFromTheSetFields) {
  EXPECT_EQ((ConnectionInfo{.data_source = "powerbi://h/v1.0/myorg/WS"}).to_connection_string(),
            R"(Data Source="powerbi://h/v1.0/myorg/WS";integrated security=ClaimsToken)");
  EXPECT_EQ((ConnectionInfo{.model_name = "M", .model_id = "id"}).to_connection_string(), "");
  EXPECT_EQ((ConnectionInfo{.model_name = "M", .model_id = "id", .data_source = ""}).to_connection_string(), "");
  EXPECT_EQ((ConnectionInfo{.workspace_name = "WS", .workspace_id = "g", .model_name = "Sales Model",
                            .model_id = "1234", .data_source = "powerbi://h/v1.0/myorg/WS"})
                .to_connection_string(),
            R"(Data Source="powerbi://h/v1.0/myorg/WS";initial catalog="Sales Model";)"
            R"(integrated security=ClaimsToken;semanticmodelid=1234)");
  EXPECT_EQ((ConnectionInfo{.model_name = "", .model_id = "", .data_source = "x"}).to_connection_string(),
            R"(Data Source="x";integrated security=ClaimsToken)");
}

TEST(ConnectionString, ValuesWithQuotesOrSemicolonsCannotAddKeys) {
  const ConnectionInfo hostile{.model_name = R"(Sales";semanticmodelid=evil)",
                               .model_id = "real-id",
                               .data_source = R"(powerbi://h/v1.0/myorg/A;B "x";initial catalog=Other)"};
  const std::string built = hostile.to_connection_string();
  EXPECT_EQ(built, R"(Data Source="powerbi://h/v1.0/myorg/A;B ""x"";initial catalog=Other";)"
                   R"(initial catalog="Sales"";semanticmodelid=evil";integrated security=ClaimsToken;)"
                   R"(semanticmodelid=real-id)");
  const ConnectionInfo parsed = parse_connection_string(built);
  EXPECT_EQ(parsed.data_source, hostile.data_source);
  EXPECT_EQ(parsed.model_name, hostile.model_name);
  EXPECT_EQ(parsed.model_id, Opt("real-id"));

  // An id that is no plain token is quoted, so it cannot end early or add keys.
  const ConnectionInfo odd_id{.model_id = "a;Data Source=evil", .data_source = "x"};
  EXPECT_EQ(odd_id.to_connection_string(),
            R"(Data Source="x";integrated security=ClaimsToken;semanticmodelid="a;Data Source=evil")");
  EXPECT_EQ(parse_connection_string(odd_id.to_connection_string()), odd_id);
}

TEST(ConnectionString, RoundTrip) {
  const ConnectionInfo info{.workspace_name = "ignored", .workspace_id = "ignored too", .model_name = "100%41 Sales",
                            .model_id = "1234", .data_source = "powerbi://api.powerbi.com/v1.0/myorg/Sales%20Team"};
  const ConnectionInfo parsed = parse_connection_string(info.to_connection_string());
  EXPECT_EQ(parsed, (ConnectionInfo{.workspace_name = "Sales Team", .model_name = "100%41 Sales", .model_id = "1234",
                                    .data_source = "powerbi://api.powerbi.com/v1.0/myorg/Sales%20Team"}));
}

// Reading and writing are inverse: a second read and write changes nothing,
// whatever the values hold.
TEST(ConnectionString, ReadWriteReadIsStable) {
  const std::vector<std::string> texts = {
      R"(Data Source="powerbi://h/v1.0/myorg/WS";initial catalog="Budget%2025")",
      R"(Data Source="powerbi://h/v1.0/myorg/WS";initial catalog="Sales%2525")",
      R"(Data Source=x;initial catalog=Sales%2525)",
      R"(Data Source=x;semanticmodelid="0000 initial catalog=Other")",
      R"(Data Source=x;initial catalog=M;access mode=readonly;semanticmodelid=7)",
      R"(Data Source=x;Application Name="a;b ""c""";initial catalog="M")",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const ConnectionInfo first = parse_connection_string(text);
    const std::string written = first.to_connection_string();
    const ConnectionInfo second = parse_connection_string(written);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.to_connection_string(), written);
  }
  EXPECT_EQ(parse_connection_string(texts[0]).model_name, Opt("Budget%2025"));
  EXPECT_EQ(parse_connection_string(texts[2]).model_name, Opt("Sales%25"));
  EXPECT_EQ(parse_connection_string(texts[3]).model_name, std::nullopt);
  EXPECT_EQ(parse_connection_string(texts[3]).model_id, Opt("0000 initial catalog=Other"));
  EXPECT_EQ(parse_connection_string(texts[4]).to_connection_string(),
            R"(Data Source="x";initial catalog="M";integrated security=ClaimsToken;semanticmodelid=7;)"
            R"(access mode=readonly)");
  EXPECT_EQ(parse_connection_string(texts[5]).other_settings,
            std::vector<std::string>{R"(Application Name="a;b ""c""")"});
}

// ---- parsing -------------------------------------------------------------------

struct ParseCase {
  const char* text;
  ConnectionInfo expected;
};

TEST(ConnectionString, ParseRules) {
  const std::vector<ParseCase> cases = {
      {"", {}},
      {"no keys here", {}},
      {"DATA SOURCE=powerbi://h/v1.0/MYORG/WS;INITIAL CATALOG=M;SEMANTICMODELID=7",
       {.workspace_name = "WS", .model_name = "M", .model_id = "7", .data_source = "powerbi://h/v1.0/MYORG/WS"}},
      {"Data  Source=x;initial catalog =M", {.other_settings = {"Data  Source=x", "initial catalog =M"}}},
      {R"(Data Source=  "quoted"  ;x=1)", {.data_source = "quoted", .other_settings = {"x=1"}}},
      {"Data Source=;initial catalog=M", {.model_name = "M"}},
      {"Data Source= ;", {.data_source = ""}},
      {R"(semanticmodelid= "abc" )", {.model_id = "abc"}},
      {"powerbi://h/v1.0/myorg/Sales%20Team;initial catalog=M", {.workspace_name = "Sales Team", .model_name = "M"}},
      {"myorg/a+b", {.workspace_name = "a+b"}},
      {"myorg/bad%C3x%4%zz", {.workspace_name = "bad\xEF\xBF\xBDx%4%zz"}},
      {R"(initial catalog="  padded %41 ")", {.model_name = "  padded %41 "}},
      {"initial catalog=  bare%41 ", {.model_name = "bareA"}},
      {R"(initial catalog= "Q" ;)", {.model_name = "Q"}},
      {R"(Data Source="a;b";x)", {.data_source = "a;b"}},
      {R"(Data Source="x;initial catalog=evil;semanticmodelid=bad")", {.data_source = "x;initial catalog=evil;semanticmodelid=bad"}},
      {R"(Data Source="";Data Source="second")", {.data_source = "second"}},
      {"myorg/;myorg/second", {.workspace_name = "second"}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_connection_string(c.text), c.expected);
  }
}

// ---- finding a report's connection -------------------------------------------------

class ReportConnectionTest : public ::testing::Test {
protected:
  fs::path report() const { return tmp_ / "Sales.Report"; }
  void definition(const std::string& text) { write_file(report() / "definition.pbir", text); }

  TempDir tmp_;
};

TEST_F(ReportConnectionTest, FromTheDefinition) {
  definition(R"({"datasetReference": {"byConnection": {"connectionString":
      "Data Source=powerbi://h/v1.0/myorg/WS;initial catalog=M;semanticmodelid=9"}}})");
  EXPECT_EQ(get_connection_info_from_report(report()),
            (ConnectionInfo{.workspace_name = "WS", .model_name = "M", .model_id = "9",
                            .data_source = "powerbi://h/v1.0/myorg/WS"}));
}

TEST_F(ReportConnectionTest, NothingFoundLeavesEveryFieldAbsent) {
  fs::create_directories(report());
  EXPECT_EQ(get_connection_info_from_report(report()), ConnectionInfo{});
  definition(R"({"datasetReference": {"byConnection": {}}})");
  EXPECT_EQ(get_connection_info_from_report(report(), {.strict = true}), ConnectionInfo{});
}

TEST_F(ReportConnectionTest, ByPathDefinitionFallsBackToConnections) {
  definition(R"({"datasetReference": {"byPath": {"path": "../Sales.SemanticModel"}}})");
  write_file(report() / "Connections",
             R"({"Connections": [{"ConnectionString": "Data Source=powerbi://h/v1.0/myorg/WS;initial catalog=M"}]})");
  EXPECT_EQ(get_connection_info_from_report(report()),
            (ConnectionInfo{.workspace_name = "WS", .model_name = "M", .data_source = "powerbi://h/v1.0/myorg/WS"}));
}

struct MalformedCase {
  const char* definition;
  const char* message;  // of the strict failure; none for a decode error
};

TEST_F(ReportConnectionTest, MalformedDefinitionIsSkippedUnlessStrict) {
  write_file(report() / "Connections", R"({"OriginalWorkspaceObjectId": "guid"})");
  const ConnectionInfo from_connections{.workspace_name = "guid", .workspace_id = "guid",
                                        .data_source = "powerbi://api.powerbi.com/v1.0/myorg/guid"};
  const std::vector<MalformedCase> cases = {
      {"[]", "definition.pbir must contain a JSON object"},
      {R"({"datasetReference": 1})", "definition.pbir datasetReference must be a JSON object"},
      {R"({"datasetReference": {"byConnection": "text"}})", "definition.pbir byConnection must be a JSON object"},
      {R"({"datasetReference": {"byConnection": {"connectionString": 5}}})", "definition.pbir connectionString must be text"},
      {R"({"datasetReference": {"byConnection": {"connectionString": null}}})", "definition.pbir connectionString must be text"},
      {"{not json", nullptr},
      {R"({"a": NaN})", nullptr},
      {"\xFF", nullptr},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.definition);
    definition(c.definition);
    EXPECT_EQ(get_connection_info_from_report(report()), from_connections);
    if (c.message != nullptr) {
      try {
        get_connection_info_from_report(report(), {.strict = true});
        ADD_FAILURE() << "no error";
      } catch (const core::TypeError& e) {
        EXPECT_EQ(e.message(), c.message);
      }
    } else {
      EXPECT_THROW(get_connection_info_from_report(report(), {.strict = true}), core::ValueError);
    }
  }
  fs::remove(report() / "definition.pbir");
  fs::create_directories(report() / "definition.pbir");
  EXPECT_EQ(get_connection_info_from_report(report()), from_connections);
  EXPECT_THROW(get_connection_info_from_report(report(), {.strict = true}), core::OSError);
}

TEST_F(ReportConnectionTest, FilesLeadingOutOfTheFolderAlwaysFail) {
  write_file(tmp_ / "elsewhere.pbir", "{}");
  fs::create_directories(report());
  fs::create_symlink(tmp_ / "elsewhere.pbir", report() / "definition.pbir");
  for (bool strict : {false, true}) {
    try {
      get_connection_info_from_report(report(), {.strict = strict});
      ADD_FAILURE() << "no error";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(e.message(), "definition_pbir must stay inside " + report().string() + ": " +
                                 (report() / "definition.pbir").string());
    }
  }
  fs::remove(report() / "definition.pbir");
  fs::create_symlink(tmp_ / "elsewhere.pbir", report() / "Connections");
  EXPECT_THROW(get_connection_info_from_report(report()), core::ValueError);
}

TEST_F(ReportConnectionTest, WorkspaceFromTheDefinitionSkipsConnections) {
  definition(R"({"datasetReference": {"byConnection": {"connectionString": "Data Source=powerbi://h/v1.0/myorg/WS"}}})");
  write_file(report() / "Connections", "{broken");
  EXPECT_EQ(get_connection_info_from_report(report(), {.strict = true}).workspace_name, Opt("WS"));
}

TEST_F(ReportConnectionTest, ExtractedPackageConnectionsBesideTheReportFolder) {
  const fs::path extracted = tmp_ / "cache" / "Report";
  fs::create_directories(extracted);
  fs::create_directories(tmp_ / "other" / "report");
  const std::string connections =
      R"({"Connections": [{"ConnectionString": "Data Source=powerbi://h/v1.0/myorg/WS", "PbiModelDatabaseName": "db-id"}]})";
  write_file(tmp_ / "cache" / "Connections", connections);
  write_file(tmp_ / "other" / "Connections", connections);
  EXPECT_EQ(get_connection_info_from_report(extracted),
            (ConnectionInfo{.workspace_name = "WS", .model_name = "db-id", .model_id = "db-id",
                            .data_source = "powerbi://h/v1.0/myorg/WS"}));
  EXPECT_EQ(get_connection_info_from_report(extracted, {.allow_parent_connections = false}), ConnectionInfo{});
  EXPECT_EQ(get_connection_info_from_report(tmp_ / "other" / "report"), ConnectionInfo{});
}

struct ConnectionsCase {
  const char* label;
  const char* connections;
  ConnectionInfo expected;
};

TEST_F(ReportConnectionTest, ConnectionsPartRules) {
  const std::vector<ConnectionsCase> cases = {
      {"workspace object id only", R"({"Connections": [], "OriginalWorkspaceObjectId": "0f0e-guid"})",
       {.workspace_name = "0f0e-guid", .workspace_id = "0f0e-guid",
        .data_source = "powerbi://api.powerbi.com/v1.0/myorg/0f0e-guid"}},
      {"model id from the string",
       R"({"Connections": [{"ConnectionString": "Data Source=powerbi://h/v1.0/myorg/WS;semanticmodelid=77"}]})",
       {.workspace_name = "WS", .model_name = "77", .model_id = "77", .data_source = "powerbi://h/v1.0/myorg/WS"}},
      {"database name wins over the string's id",
       R"({"Connections": [{"ConnectionString": "Data Source=powerbi://h/v1.0/myorg/WS;initial catalog=M;semanticmodelid=77", "PbiModelDatabaseName": "db"}]})",
       {.workspace_name = "WS", .model_name = "M", .model_id = "db", .data_source = "powerbi://h/v1.0/myorg/WS"}},
      {"other server gets the workspace endpoint",
       R"({"Connections": [{"ConnectionString": "Data Source=localhost:5555;initial catalog=M"}], "OriginalWorkspaceObjectId": "Team A/B"})",
       {.workspace_name = "Team A/B", .workspace_id = "Team A/B", .model_name = "M",
        .data_source = "powerbi://api.powerbi.com/v1.0/myorg/Team%20A%2FB"}},
      {"only the first entry counts",
       R"({"Connections": [{"Name": "x"}, {"ConnectionString": "Data Source=powerbi://h/v1.0/myorg/WS"}]})", {}},
  };
  for (const ConnectionsCase& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(report() / "Connections", c.connections);
    EXPECT_EQ(get_connection_info_from_report(report()), c.expected);
  }
}

TEST_F(ReportConnectionTest, MalformedConnectionsAreSkippedUnlessStrict) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"[]", "Connections must contain a JSON object"},
      {R"({"Connections": {}})", "Connections must contain a list"},
      {R"({"Connections": [1]})", "Connections entries must be JSON objects"},
      {R"({"Connections": [{"ConnectionString": 1}]})", "Connections ConnectionString must be text"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    write_file(report() / "Connections", text);
    EXPECT_EQ(get_connection_info_from_report(report()), ConnectionInfo{});
    try {
      get_connection_info_from_report(report(), {.strict = true});
      ADD_FAILURE() << "no error";
    } catch (const core::TypeError& e) {
      EXPECT_EQ(e.message(), message);
    }
  }
  write_file(report() / "Connections", "{broken");
  EXPECT_THROW(get_connection_info_from_report(report(), {.strict = true}), core::JSONDecodeError);
}

}  // namespace
