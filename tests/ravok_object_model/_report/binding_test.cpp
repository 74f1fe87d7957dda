#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "savable_report.hpp"

namespace ravok_object_model {
namespace {

using ravok_test::expect_throw_msg;
using ravok_test::write_json;

class BindingTest : public ReportTest {
protected:
  fs::path pbir() const { return report_dir() / "definition.pbir"; }
};

TEST_F(BindingTest, AReportWithoutTheFileBuildsANewDocumentOnlyInMemory) {
  ravok_test::ReportSpec spec = ravok_test::sample_report_spec();
  spec.definition_pbir = false;
  auto report = write_savable(report_dir(), spec);
  EXPECT_TRUE(report->model_connection().is_null());
  EXPECT_EQ(report->model_id(), std::nullopt);
  EXPECT_EQ(report->binding_type(), std::nullopt);
  EXPECT_EQ(report->binding_value(), std::nullopt);
  report->bind_to_local_model("..\\Sales.SemanticModel");
  ASSERT_TRUE(report->_pbir_data().has_value());
  const Json& pending = *report->_pbir_data();
  EXPECT_EQ(pending["version"], "4.0");
  EXPECT_EQ(pending["$schema"],
            "https://developer.microsoft.com/json-schemas/fabric/item/report/definitionProperties/2.0.0/schema.json");
  EXPECT_EQ(pending["datasetReference"], (Json{{"byPath", Json{{"path", "../Sales.SemanticModel"}}}}));
  EXPECT_FALSE(fs::exists(pbir()));
  EXPECT_TRUE(report->dirty_fields().contains("definition.pbir"));
  EXPECT_EQ(report->binding_type(), "byPath");
  EXPECT_EQ(report->model_id(), std::nullopt);
}

TEST_F(BindingTest, TwoBindingsBeforeASaveStartFromTheFileAndKeepItsOtherKeys) {
  auto report = write_savable(report_dir());
  write_json(pbir(), Json{{"version", "4.0"},
                          {"$schema",
                           "https://developer.microsoft.com/json-schemas/fabric/item/report/definitionProperties/2.0.0/"
                           "schema.json"},
                          {"datasetReference", Json{{"byPath", Json{{"path", "../Old.SemanticModel"}}}}}});
  report->bind_to_local_model(report_dir().parent_path() / "Sales.SemanticModel");
  EXPECT_EQ(report->binding_value(), "../Sales.SemanticModel");
  EXPECT_EQ(report->model_id(), "../Old.SemanticModel");
  report->bind_to_service_model("Finance", "Sales");
  const Json& pending = *report->_pbir_data();
  std::vector<std::string> keys;
  for (auto it = pending.begin(); it != pending.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "$schema", "datasetReference"}));
  EXPECT_EQ(pending["datasetReference"],
            (Json{{"byConnection", Json{{"connectionString",
                                         "Data Source=\"powerbi://api.powerbi.com/v1.0/myorg/Finance\";initial "
                                         "catalog=\"Sales\";integrated security=ClaimsToken"}}}}));
  EXPECT_EQ(report->binding_type(), "byConnection");
  EXPECT_EQ(report->binding_value(), "Finance/Sales");
  report->save();
  EXPECT_EQ(core::read_json_file(pbir())["datasetReference"], pending["datasetReference"]);
  EXPECT_EQ(report->model_id(), "\"Sales\"");

  // Rolling back a snapshot restores the pending document.
  const Json snapshot = report->_create_snapshot_data();
  report->bind_to_local_model("../Other.SemanticModel");
  report->_restore_from_snapshot(snapshot);
  EXPECT_EQ(report->binding_type(), "byConnection");
}

TEST_F(BindingTest, ReadersOfStoredReferences) {
  auto report = write_savable(report_dir());
  struct Case {
    Json reference;
    std::optional<std::string> type, value, id;
  };
  const std::vector<Case> cases = {
      {Json{{"byConnection", Json{{"connectionString", "Data Source=x;Initial Catalog=Sales"}}}}, "byConnection",
       "Sales", "Sales"},
      {Json{{"byConnection", Json{{"connectionString", "Data Source=x;initial catalog = Sales"}}}}, "byConnection",
       std::nullopt, std::nullopt},
      {Json{{"byConnection", Json{{"connectionString", ""}}}}, "byConnection", std::nullopt, std::nullopt},
      {Json{{"byPath", Json{{"path", nullptr}}}}, "byPath", std::nullopt, ""},
      {Json{{"byPath", Json{{"path", "../A"}}}, {"byConnection", Json{{"connectionString", "initial catalog=B"}}}},
       "byPath", "../A", "B"},
      {Json::object(), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    write_json(pbir(), Json{{"version", "4.0"}, {"datasetReference", c.reference}});
    EXPECT_EQ(report->binding_type(), c.type) << c.reference.dump();
    EXPECT_EQ(report->binding_value(), c.value) << c.reference.dump();
    EXPECT_EQ(report->model_id(), c.id) << c.reference.dump();
  }
}

struct LocalPathCase {
  std::string model;
  std::string report;
  bool windows;
  std::string expected;
};

TEST(LocalModelPath, RelativeAndDriveRulesOnBothPlatforms) {
  const std::vector<LocalPathCase> cases = {
      {"C:\\Work\\Sales.SemanticModel", "C:\\Work\\Sales.Report", true, "../Sales.SemanticModel"},
      {"c:\\work\\Models\\Sales.SemanticModel", "C:\\Work\\Sales.Report", true, "../Models/Sales.SemanticModel"},
      {"..\\Sales.SemanticModel", "C:\\Work\\Sales.Report", true, "../Sales.SemanticModel"},
      {".\\a\\\\b\\.\\c", "C:\\Work\\Sales.Report", true, "a/b/c"},
      {"/work/Sales.SemanticModel", "/work/Sales.Report", false, "../Sales.SemanticModel"},
      {"/Work/Sales.SemanticModel", "/work/Sales.Report", false, "../../Work/Sales.SemanticModel"},
      {"/work/x/../Sales.SemanticModel", "/work/Sales.Report", false, "../Sales.SemanticModel"},
      {"..\\Sales.SemanticModel", "/work/Sales.Report", false, "../Sales.SemanticModel"},
      {"models//./M", "/work/Sales.Report", false, "models/M"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_report::local_model_path(c.model, c.report, c.windows ? "C:\\cwd" : "/cwd", c.windows), c.expected)
        << c.model;
  expect_throw_msg<core::ValueError>(
      [] { _report::local_model_path("D:\\Models\\Sales.SemanticModel", "C:\\Work\\Sales.Report", "C:\\", true); },
      "Cannot create relative path: model 'D:\\Models\\Sales.SemanticModel' and report 'C:\\Work\\Sales.Report' must "
      "be on the same drive");
}

}  // namespace
}  // namespace ravok_object_model
