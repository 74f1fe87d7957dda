// Report-level measures copied between reports.

#include <gtest/gtest.h>

#include "../../_report/pages_fixture.hpp"
#include "ravok_object_model/io/copier/artifacts.hpp"
#include "ravok_object_model/io/copier/copier.hpp"

namespace ravok_object_model {
namespace {

using io::copier::_get_or_create_extension_entity;
using io::copier::CopyResult;
using io::copier::ReportCopier;
using ravok_test::write_json;

const Json kSchema = std::string(_report::EXTENSIONS_SCHEMA_URL);

Json measure(const std::string& name, const std::string& expression = "1") {
  return Json{{"name", name}, {"expression", expression}, {"dataType", "Double"}};
}
Json entity(const std::string& name, Json measures) { return Json{{"name", name}, {"measures", std::move(measures)}}; }
Json doc(Json entities) { return Json{{"$schema", kSchema}, {"name", "extension"}, {"entities", std::move(entities)}}; }

CopyResult copied(const std::string& reference) {
  return {.success = true, .new_id = reference, .artifact_type = "measure", .source_name = reference};
}
CopyResult skipped(const std::string& reference) {
  return {.success = false, .new_id = "", .artifact_type = "measure",
          .source_name = reference + " (skipped: already exists)"};
}

class CopyExtensionMeasures : public ReportTest {
protected:
  fs::path source_ = tmp_ / "work" / "Source.Report";
  fs::path target_ = report_dir();
  fs::path target_file_ = target_ / "definition" / "reportExtensions.json";

  void SetUp() override {
    for (const fs::path& report : {source_, target_}) {
      ravok_test::write_report(report, ravok_test::sample_report_spec());
      make_strictly_valid(report);
    }
    write_json(source_ / "definition" / "reportExtensions.json",
               doc(Json::array({entity("Sales", Json::array({measure("Total", "SUM(Sales[Amount])"), measure("Avg"),
                                                             measure("total"), measure("Total", "2"), "stray"})),
                                "not an entity",
                                entity("Other", Json::array({Json{{"name", "X"}, {"expression", "3"}, {"dataType", "Text"},
                                                                  {"formatString", "0.0"}, {"hidden", true}}}))})));
  }

  std::string target_bytes() const { return fs::exists(target_file_) ? ravok_test::read_file(target_file_) : "-"; }
};

TEST_F(CopyExtensionMeasures, CopiesWholeMeasuresAndSkipsNamesTheTargetTableHolds) {
  write_json(target_file_, doc(Json::array({entity("Sales", Json::array({measure("Avg", "9")})),
                                            entity("Other2", Json::array({measure("Total")}))})));
  const auto results = ReportCopier::copy_extension_measures(source_, target_);
  EXPECT_EQ(results, (std::vector<CopyResult>{copied("Sales.Total"), skipped("Sales.Avg"), copied("Sales.total"),
                                              skipped("Sales.Total"), copied("Other.X")}));
  const Json written = core::read_json_file(target_file_);
  EXPECT_EQ(written.at("entities"),
            Json::array({entity("Sales", Json::array({measure("Avg", "9"), measure("Total", "SUM(Sales[Amount])"),
                                                      measure("total")})),
                         entity("Other2", Json::array({measure("Total")})),
                         entity("Other", Json::array({Json{{"name", "X"}, {"expression", "3"}, {"dataType", "Text"},
                                                           {"formatString", "0.0"}, {"hidden", true}}}))}));
}

TEST_F(CopyExtensionMeasures, FiltersByTableAndName) {
  struct Case {
    const char* what;
    std::optional<std::string> table;
    std::optional<std::vector<std::string>> names;
    std::vector<CopyResult> results;
    const char* entities;  // nullptr: the target gains no file
  };
  const Case cases[] = {
      {"one table", "Other", std::nullopt, {copied("Other.X")}, R"([{"name": "Other", "measures": ["X"]}])"},
      {"names across tables: a table without a copy still gains its entity", std::nullopt,
       std::vector<std::string>{"X"}, {copied("Other.X")},
       R"([{"name": "Sales", "measures": []}, {"name": "Other", "measures": ["X"]}])"},
      {"an unknown table", "sales", std::nullopt, {}, nullptr},
      {"an unknown name", std::nullopt, std::vector<std::string>{"x"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(target_file_);
    EXPECT_EQ(ReportCopier::copy_extension_measures(source_, target_, c.table, c.names), c.results);
    if (c.entities == nullptr) {
      EXPECT_FALSE(fs::exists(target_file_));
      continue;
    }
    const Json written = core::read_json_file(target_file_);
    EXPECT_EQ(written.at("$schema"), kSchema);
    Json names = Json::array();
    for (const Json& each : written.at("entities")) {
      Json measures = Json::array();
      for (const Json& one : each.at("measures")) measures.push_back(one.at("name"));
      names.push_back(Json{{"name", each.at("name")}, {"measures", measures}});
    }
    EXPECT_EQ(names, Json::parse(c.entities));
  }
}

TEST_F(CopyExtensionMeasures, NothingCopiedLeavesTheTargetBytesAlone) {
  // Every selected measure already exists.
  write_json(target_file_, doc(Json::array({entity("Other", Json::array({measure("X", "old")}))})));
  const std::string bytes = target_bytes();
  EXPECT_EQ(ReportCopier::copy_extension_measures(source_, target_, std::string("Other")),
            (std::vector<CopyResult>{skipped("Other.X")}));
  EXPECT_EQ(target_bytes(), bytes);

  // A source without the file, or with no entities.
  for (const char* source : {"", R"({"entities": []})"}) {
    SCOPED_TRACE(source);
    fs::remove(source_ / "definition" / "reportExtensions.json");
    if (*source != '\0')
      write_json(source_ / "definition" / "reportExtensions.json", Json::parse(source));
    EXPECT_TRUE(ReportCopier::copy_extension_measures(source_, target_).empty());
    EXPECT_EQ(target_bytes(), bytes);
  }
}

TEST_F(CopyExtensionMeasures, AnUnloadableReportFailsBeforeAnyChange) {
  EXPECT_ANY_THROW(ReportCopier::copy_extension_measures(tmp_ / "work" / "Missing.Report", target_));
  EXPECT_FALSE(fs::exists(target_file_));
}

TEST(GetOrCreateExtensionEntity, FindsExactNamesAndRepairsTheList) {
  struct Case {
    const char* document;
    const char* name;
    const char* after;
  };
  const Case cases[] = {
      {R"({})", "Sales", R"({"entities": [{"name": "Sales", "measures": []}]})"},
      {R"({"entities": {"a": 1}})", "Sales", R"({"entities": [{"name": "Sales", "measures": []}]})"},
      {R"({"entities": [1, {"name": "Sales", "measures": [1]}]})", "Sales",
       R"({"entities": [1, {"name": "Sales", "measures": [1]}]})"},
      {R"({"entities": [{"name": "sales", "measures": []}]})", "Sales",
       R"({"entities": [{"name": "sales", "measures": []}, {"name": "Sales", "measures": []}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    Json document = Json::parse(c.document);
    Json& found = _get_or_create_extension_entity(document, c.name);
    EXPECT_EQ(found.at("name"), c.name);
    EXPECT_EQ(document, Json::parse(c.after));
    found["touched"] = true;
    EXPECT_TRUE(document.at("entities").back().contains("touched"));
  }
}

}  // namespace
}  // namespace ravok_object_model
