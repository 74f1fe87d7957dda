// Extension measures, the snapshot file, summaries and relationship queries
// of SemanticModel.
#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::FieldInfo;
using ravok_object_model::Json;
using ravok_object_model::ModelLoadStatus;
using ravok_object_model::SemanticModel;
using ravok_object_model::Table;
using ravok_object_model::ValidationCode;
using ravok_test::write_file;
using Names = std::vector<std::string>;

namespace {

class SnapshotTest : public ::testing::Test {
protected:
  SnapshotTest() {
    env_.set("HOME", tmp_.path().string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "xdg-cache").string());
    root_ = core::resolve_path(tmp_.path());
    fs::create_directories(root_ / "Sales.Report" / "definition");
  }

  fs::path report() const { return root_ / "Sales.Report"; }
  void extensions(const std::string& text) const {
    write_file(report() / "definition" / "reportExtensions.json", text);
  }
  Names extension_keys(const SemanticModel& model) const { return model.extension_measures().keys(); }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
  fs::path root_;
};

}  // namespace

TEST_F(SnapshotTest, ExtensionMeasureFile) {
  SemanticModel none;
  none._load_extension_measures(report());
  EXPECT_TRUE(none.extension_measures().empty());

  extensions(R"({"entities": [
      {"name": "", "measures": [1, 2]},
      {"name": "Sales", "measures": [{"name": "A", "formatString": "0"}, {"name": null}, {"name": "B"},
                                     {"name": "A", "expression": "2"}]},
      {"name": "Other"}]})");
  SemanticModel model;
  model._load_extension_measures(report());
  EXPECT_EQ(extension_keys(model), (Names{"Sales.A", "Sales.B"}));
  EXPECT_EQ(model.extension_measures().find("Sales.A")->expression, "2");
  EXPECT_FALSE(model.extension_measures().find("Sales.A")->format_string);
}

TEST_F(SnapshotTest, ExtensionMeasureFailures) {
  const struct {
    const char* text;
    const char* message;
    Names kept;
  } cases[] = {
      {"[]", "reportExtensions.json must contain a JSON object", {}},
      {R"({"entities": [3]})", "reportExtensions.json entities must contain JSON objects", {}},
      {R"({"entities": {"a": 1}})", "reportExtensions.json entities must contain JSON objects", {}},
      {R"({"entities": [{"name": "S", "measures": [{"name": "A"}, 5, {"name": "B"}]}]})",
       "reportExtensions.json measures must contain JSON objects", {"S.A"}},
      {R"({"entities": [{"name": "S", "measures": "abc"}]})",
       "reportExtensions.json measures must contain JSON objects", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    extensions(c.text);
    SemanticModel model;
    ravok_test::expect_throw_msg<core::TypeError>([&] { model._load_extension_measures(report()); }, c.message);
    EXPECT_EQ(extension_keys(model), c.kept);
  }
  for (const char* quiet : {R"({"entities": {}})", R"({"entities": ""})", R"({"entities": [{"name": "S", "measures": {}}]})"}) {
    extensions(quiet);
    SemanticModel model;
    EXPECT_NO_THROW(model._load_extension_measures(report())) << quiet;
  }
}

TEST_F(SnapshotTest, RoundTrip) {
  SemanticModel model("Sales");
  Table& sales = model._table_map().put("Sales", Table("Sales"));
  sales.add_column("Month", "string", "MonthNo");
  sales.add_column("MonthNo", "int64");
  sales.add_measure("Total", "#,##0", false, {.expression = "SUM(Sales[x])"});
  sales.add_hierarchy("Cal", Names{"Month"});
  model._table_map().put("Empty", Table("Empty"));
  model._extension_fields_for_resolution().put(
      "Sales.Margin", {.name = "Margin", .table = "Sales", .field_type = "Measure", .data_type = "Double",
                       .format_string = "0%", .expression = "1", .is_extension = true, .data_category = "WebUrl"});
  model._extension_fields_for_resolution().put(
      "Sales.Bare", {.name = "Bare", .table = "Sales", .field_type = "Measure", .is_extension = true});

  const fs::path path = root_ / "deep" / "folder" / "model.json";
  model.save_cache(path);
  EXPECT_EQ(ravok_test::read_file(path).back(), '}');
  const std::string text = ravok_test::read_file(path);
  EXPECT_NE(text.find(R"("extension_measures": [)"), std::string::npos);
  EXPECT_NE(text.find(R"("name": "Bare",
      "table": "Sales",
      "field_type": "Measure",
      "qualified_name": "Sales.Bare",
      "is_extension": true)"), std::string::npos);

  auto back = SemanticModel::from_cache(path);
  EXPECT_EQ(back->load_status(), ModelLoadStatus::LOADED);
  EXPECT_EQ(back->name, "Sales");
  EXPECT_EQ(back->tables().keys(), (Names{"Sales", "Empty"}));
  const Table& read = back->table("Sales");
  EXPECT_EQ(read.column_names(), (Names{"Month", "MonthNo"}));
  EXPECT_EQ(read.get("Month")->sort_by_column, "MonthNo");
  EXPECT_EQ(read.get("Total")->expression, "SUM(Sales[x])");
  EXPECT_TRUE(read.hierarchies().empty());
  const FieldInfo& margin = *back->extension_measures().find("Sales.Margin");
  EXPECT_EQ(margin.format_string, "0%");
  EXPECT_FALSE(margin.data_type);
  EXPECT_FALSE(margin.data_category);
  EXPECT_FALSE(back->extension_measures().find("Sales.Bare")->expression);
  EXPECT_EQ(back->to_dict()["tables"], model.to_dict()["tables"]);

  SemanticModel other("Second");
  other.save_cache(path);
  EXPECT_EQ(SemanticModel::from_cache(path)->name, "Second");
}

TEST_F(SnapshotTest, SnapshotReadFailuresBecomeStatuses) {
  const fs::path path = root_ / "snap.json";
  const std::string prefix = "Failed to load semantic-model snapshot: ";
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"[]", prefix + "Semantic-model snapshot must contain a JSON object"},
      {R"({"tables": {"T": {"columns": [{"data_type": "x"}]}}})", prefix + "'name'"},
      {R"({"extension_measures": [{"name": "M"}]})", prefix + "'table'"},
  };
  for (const auto& c : cases) {
    write_file(path, c.text);
    auto model = SemanticModel::from_cache(path);
    EXPECT_EQ(model->load_status(), ModelLoadStatus::LOAD_FAILED);
    EXPECT_EQ(model->load_error(), c.message);
    EXPECT_TRUE(model->load_diagnostic()->cause);
  }
  for (const char* failing : {R"({"tables": []})", R"({"tables": {"T": {"columns": [1]}}})",
                              R"({"tables": {"T": {"measures": 4}}})", "{"}) {
    write_file(path, failing);
    EXPECT_EQ(SemanticModel::from_cache(path)->load_status(), ModelLoadStatus::LOAD_FAILED) << failing;
  }
  write_file(path, R"({"tables": {"T": {"columns": {}}}, "extension_measures": ""})");
  EXPECT_EQ(SemanticModel::from_cache(path)->load_status(), ModelLoadStatus::LOADED);
  write_file(path, "{}");
  auto empty = SemanticModel::from_cache(path);
  EXPECT_TRUE(empty->is_loaded());
  EXPECT_EQ(empty->name, "");

  auto missing = SemanticModel::from_cache(root_ / "missing.json");
  EXPECT_EQ(missing->load_status(), ModelLoadStatus::LOAD_FAILED);
  EXPECT_TRUE(missing->load_error()->starts_with(prefix + "[Errno 2]")) << *missing->load_error();
}

TEST_F(SnapshotTest, Summary) {
  auto permissive = SemanticModel::permissive();
  permissive->_table_map().put("X", Table("X"));
  EXPECT_EQ(permissive->get_summary(), "Model: __permissive__ (accepts any field)");

  SemanticModel failed;
  failed._set_load_failed("boom");
  EXPECT_EQ(failed.get_summary(), "Model: Unknown (not loaded: boom)");
  EXPECT_EQ(SemanticModel("M").get_summary(), "Model: M (not loaded: not_loaded)");

  SemanticModel model;
  Table& big = model._table_map().put("B", Table("B"));
  for (const char* name : {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11"}) {
    big.add_column(name);
  }
  Table& ten = model._table_map().put("a", Table("a"));
  for (const char* name : {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"}) ten.add_measure(name);
  model._table_map().put("C", Table("C")).add_column("only");
  model._table_map().put("D", Table("D"));
  model._extension_fields_for_resolution().put("B.E", {.name = "E", .table = "B", .field_type = "Measure"});
  model._set_loaded();
  EXPECT_EQ(model.get_summary(),
            "Model: \nTables (4):\n"
            "- B: [c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, ... (+2 more)] (12 fields)\n"
            "- C: [only] (1 fields)\n"
            "- D: [(empty)] (0 fields)\n"
            "- a: [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9] (10 fields)\n"
            "Extension Measures: 1");
}

TEST_F(SnapshotTest, AgentContext) {
  SemanticModel model("M");
  Table& sales = model._table_map().put("Sales", Table("Sales"));
  sales.add_column("Region");
  sales.add_measure("Total");
  sales.add_hierarchy("H");
  model._table_map().put("Other", Table("Other"));
  model._extension_fields_for_resolution().put("Sales.E", {.name = "E", .table = "Sales", .field_type = "Measure"});
  model._set_load_failed("why");

  EXPECT_EQ(model.get_context().dump(),
            R"({"model":"M","load_status":"load_failed","table_count":2,"tables":{"Sales":{"column_count":1,)"
            R"("measure_count":1},"Other":{"column_count":0,"measure_count":0}},"load_error":"why",)"
            R"("extension_measure_count":1})");
  EXPECT_EQ(model.get_context("").dump(), model.get_context().dump());
  Json focused = model.get_context("Sales");
  EXPECT_EQ(focused["tables"]["Sales"]["columns"][0]["qualified_name"], "Sales.Region");
  EXPECT_EQ(focused["tables"]["Sales"]["measures"].size(), 1U);
  EXPECT_EQ(focused["extension_measures"].size(), 1U);
  Json elsewhere = model.get_context("Nope");
  EXPECT_EQ(elsewhere["extension_measures"], Json::array());
  EXPECT_FALSE(SemanticModel().get_context().contains("extension_measure_count"));
}

TEST_F(SnapshotTest, Relationships) {
  const fs::path folder = root_ / "Sales.SemanticModel";
  write_file(folder / "definition" / "relationships.tmdl",
             "relationship 1a\n\tfromColumn: A.k\n\ttoColumn: B.k\n\n"
             "relationship 2b\n\tisActive: false\n\tfromColumn: B.k\n\ttoColumn: C.k\n\n"
             "relationship 3c\n\tfromColumn: D.k\n\ttoColumn: E.k\n\n"
             "relationship 4d\n\tfromColumn: F.k\n\ttoColumn: G.k\n");
  write_file(report() / "definition.pbir", R"({"datasetReference": {"byPath": {"path": "../Sales.SemanticModel"}}})");
  fs::create_directories(folder / "definition" / "tables");
  write_file(folder / "definition" / "tables" / "A.tmdl", "table A\n\tcolumn k\n");

  auto model = SemanticModel::from_tmdl(folder);
  ASSERT_TRUE(model->relationship_graph());
  EXPECT_EQ(model->list_relationships().size(), 4U);
  EXPECT_EQ(model->list_active_relationships().size(), 3U);
  EXPECT_FALSE(model->has_relationship_path("A", "C"));
  EXPECT_EQ(model->check_relationship_status("A", "C"), (std::pair<bool, bool>{false, true}));
  EXPECT_EQ(model->get_relationship_path("A", "B"), (Names{"A", "B"}));
  EXPECT_EQ(model->get_relationship_path("Z", "Z"), (Names{"Z"}));
  EXPECT_FALSE(model->get_relationship_path("A", "Z"));
  EXPECT_FALSE(model->has_relationship_path("A", "a"));

  auto one = model->validate_table_relationships({"A", "A"});
  EXPECT_EQ(one.message, "No relationships to validate");
  EXPECT_EQ(model->validate_table_relationships({"A", "B"}).message, "All tables can be joined");
  auto three = model->validate_table_relationships({"A", "C", "D"});
  EXPECT_EQ(three.code, ValidationCode::NO_RELATIONSHIP_PATH);
  EXPECT_EQ(three.message, "Cannot determine relationships between tables: 'A' and 'C', 'A' and 'D', 'C' and 'D'");
  auto five = model->validate_table_relationships({"A", "B", "C", "D"});
  EXPECT_EQ(five.message,
            "Cannot determine relationships between tables: 'A' and 'C', 'A' and 'D', 'B' and 'C' ... and 2 more pairs");
  EXPECT_EQ(five.suggestions,
            (Names{"Add relationship between A and C", "Add relationship between A and D",
                   "Add relationship between B and C"}));
  EXPECT_EQ(five.suggested_fix, "Add relationship between A and C");

  // Loaded once: a later change of the file is not seen.
  fs::remove(folder / "definition" / "relationships.tmdl");
  EXPECT_EQ(model->list_relationships().size(), 4U);

  // Through the report folder when the model came from elsewhere.
  auto from_report = SemanticModel::from_report_dir(report(), {.sources = std::make_shared<ravok_object_model::ModelSources>()});
  EXPECT_FALSE(from_report->relationship_graph());
}

TEST_F(SnapshotTest, WithoutRelationshipData) {
  SemanticModel model;
  EXPECT_FALSE(model.relationship_graph());
  EXPECT_TRUE(model.has_relationship_path("A", "B"));
  EXPECT_FALSE(model.get_relationship_path("A", "A"));
  EXPECT_EQ(model.check_relationship_status("A", "B"), (std::pair<bool, bool>{true, false}));
  EXPECT_EQ(model.validate_table_relationships({"A", "B"}).message, "No relationships to validate");
  EXPECT_TRUE(model.list_relationships().empty());
}
