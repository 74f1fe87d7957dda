// Loading SemanticModel from a report's sources, with the engine and the
// service replaced by fakes and the definition cache in a temporary folder.
#include <gtest/gtest.h>

#include "ravok_object_model/core/base/base64.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/integrations/desktop/bridge_protocol.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"
#include "ravok_object_model/model/local_model_client.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_object_model::ModelDefinitionCache;
using ravok_object_model::ModelLoadOptions;
using ravok_object_model::ModelLoadStatus;
using ravok_object_model::ModelSources;
using ravok_object_model::SemanticModel;
using ravok_test::write_file;

namespace {

const char* const kSalesTmdl = "table Sales\n\tmeasure Revenue = SUM(Sales[Amount])\n\t\tformatString: 0\n"
                               "\tcolumn Amount\n\t\tdataType: decimal\n";

/// A service definition whose one table part holds `tmdl`.
Json definition_with(const std::string& tmdl) {
  return Json{{"parts", Json::array({Json{{"path", "definition/tables/Sales.tmdl"},
                                          {"payload", core::base64_encode(tmdl)},
                                          {"payloadType", "InlineBase64"}}})}};
}

class LoadingTest : public ::testing::Test {
protected:
  LoadingTest() {
    env_.set("HOME", tmp_.path().string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "xdg-cache").string());
    root_ = core::resolve_path(tmp_.path()) / "work";
    report_ = root_ / "Sales.Report";
    fs::create_directories(report_ / "definition");
    cache_ = std::make_shared<ModelDefinitionCache>(root_ / "model-cache");
  }

  void pbir(const std::string& text) { write_file(report_ / "definition.pbir", text); }
  void by_connection(const std::string& extra = "") {
    pbir(R"({"datasetReference": {"byConnection": {"connectionString":
        "Data Source=powerbi://api.powerbi.com/v1.0/myorg/Sales;initial catalog=Sales Model")" +
         extra + "}}}");
  }
  void model_folder(const std::string& tmdl = kSalesTmdl, const std::string& name = "Sales.SemanticModel") {
    fs::create_directories(root_ / name / "definition" / "tables");
    if (!tmdl.empty()) write_file(root_ / name / "definition" / "tables" / "Sales.tmdl", tmdl);
  }

  std::shared_ptr<SemanticModel> load(bool use_cache = true, std::optional<fs::path> allowed_root = std::nullopt) {
    auto sources = std::make_shared<ModelSources>();
    sources->local_engine_endpoint = [this](const fs::path&) -> std::optional<ModelSources::EngineEndpoint> {
      ++engine_asks_;
      if (bridge_error_) throw ravok_object_model::integrations::desktop::DesktopBridgeError(*bridge_error_);
      return engine_schema_ || engine_error_ ? std::optional(ModelSources::EngineEndpoint{1234, "db"})
                                             : std::nullopt;
    };
    sources->local_engine_schema = [this](std::int64_t, const std::optional<std::string>&) {
      if (engine_error_) throw ravok_object_model::model::LocalModelError(*engine_error_);
      return *engine_schema_;
    };
    sources->service_definition = [this](const std::string& workspace,
                                         const std::string& model) -> std::optional<Json> {
      service_asks_.push_back(workspace + "/" + model);
      if (service_error_) throw ravok_object_model::integrations::FabricError(*service_error_);
      return service_data_;
    };
    return SemanticModel::from_report_dir(
        report_, ModelLoadOptions{.allowed_root = allowed_root, .cache = cache_, .use_cache = use_cache,
                                  .sources = sources});
  }

  static void expect_outcome(const SemanticModel& model, ModelLoadStatus status, const std::string& message = "") {
    EXPECT_EQ(model.load_status(), status) << model.load_error().value_or("");
    if (status == ModelLoadStatus::LOADED) {
      EXPECT_FALSE(model.load_error());
    } else {
      EXPECT_EQ(model.load_error(), message);
      ASSERT_TRUE(model.load_diagnostic());
      EXPECT_EQ(model.load_diagnostic()->message, message);
    }
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
  fs::path root_, report_;
  std::shared_ptr<ModelDefinitionCache> cache_;
  std::optional<Json> engine_schema_;
  std::optional<std::string> engine_error_, bridge_error_, service_error_;
  std::optional<Json> service_data_ = definition_with(kSalesTmdl);
  int engine_asks_ = 0;
  std::vector<std::string> service_asks_;
};

}  // namespace

TEST_F(LoadingTest, ByPathLoadsTmdlAndNamesTheModelAfterTheFolder) {
  model_folder();
  pbir(R"({"datasetReference": {"byPath": {"path": "../Sales.SemanticModel"}}})");
  auto model = load();
  expect_outcome(*model, ModelLoadStatus::LOADED);
  EXPECT_EQ(model->name, "Sales");
  EXPECT_EQ(model->semantic_model_path(), report_ / "../Sales.SemanticModel");
  EXPECT_EQ(model->table("Sales").get("Revenue")->expression, "SUM(Sales[Amount])");
  EXPECT_EQ(model->table("Sales").get("Amount")->data_type, "decimal");
  EXPECT_EQ(model->get_definition_schema().size(), 1U);
  EXPECT_EQ(engine_asks_, 1);
}

TEST_F(LoadingTest, TheEngineIsAskedBeforeTmdl) {
  model_folder();
  engine_schema_ = Json{{"Live", Json::array({Json{{"type", "column"}, {"name", "X"}}})}};
  auto model = load();
  expect_outcome(*model, ModelLoadStatus::LOADED);
  EXPECT_TRUE(model->contains("Live"));
  EXPECT_FALSE(model->contains("Sales"));
  EXPECT_EQ(model->name, "Sales");
  EXPECT_FALSE(model->semantic_model_path());
}

TEST_F(LoadingTest, BridgeErrorWithTmdlTablesIsDroppedElseReported) {
  model_folder();
  bridge_error_ = "pipe gone";
  expect_outcome(*load(), ModelLoadStatus::LOADED);

  fs::remove_all(root_ / "Sales.SemanticModel");
  model_folder("");
  auto model = load();
  expect_outcome(*model, ModelLoadStatus::LOAD_FAILED,
                 "Local semantic model contains no readable tables; local engine: pipe gone");
  EXPECT_EQ(model->load_diagnostic()->cause_text(), "pipe gone");
}

TEST_F(LoadingTest, UnparsableTmdl) {
  model_folder("not a table\n");
  auto model = load();
  expect_outcome(*model, ModelLoadStatus::LOAD_FAILED,
                 "Failed to parse TMDL: Could not parse TMDL table file 'Sales.tmdl'");
  EXPECT_TRUE(model->load_diagnostic()->cause);
}

TEST_F(LoadingTest, NoDefinitionPbirLoadsFromTheEngineWithAnEmptyName) {
  engine_schema_ = Json{{"Live", Json::array({Json{{"name", "X"}}})}};
  auto model = load();
  expect_outcome(*model, ModelLoadStatus::LOADED);
  EXPECT_EQ(model->name, "");
  EXPECT_FALSE(model->semantic_model_path());
  EXPECT_EQ(model->table("Live").get("X")->field_type, "Column");
}

TEST_F(LoadingTest, NoDefinitionPbirAndNothingElse) {
  expect_outcome(*load(), ModelLoadStatus::NO_MODEL, "No definition.pbir found");
  engine_error_ = "engine down";
  auto failed = load();
  expect_outcome(*failed, ModelLoadStatus::LOAD_FAILED, "Failed to load local Desktop model: engine down");
  EXPECT_EQ(failed->load_diagnostic()->cause_text(), "engine down");
}

TEST_F(LoadingTest, DefinitionPbirOutcomes) {
  const struct {
    const char* pbir;
    ModelLoadStatus status;
    const char* message;
  } cases[] = {
      {R"({"datasetReference": {}})", ModelLoadStatus::NO_MODEL, "No datasetReference in definition.pbir"},
      {R"({})", ModelLoadStatus::NO_MODEL, "No datasetReference in definition.pbir"},
      {R"({"datasetReference": null})", ModelLoadStatus::LOAD_FAILED,
       "Failed to read definition.pbir: definition.pbir datasetReference must be a JSON object"},
      {R"([1])", ModelLoadStatus::LOAD_FAILED,
       "Failed to read definition.pbir: definition.pbir must contain a JSON object"},
      {R"({"datasetReference": {"byPath": {"path": "../Missing.SemanticModel"}}})", ModelLoadStatus::LOAD_FAILED,
       "byPath: Local semantic model not found"},
      {R"({"datasetReference": {"byConnection": null}})", ModelLoadStatus::LOAD_FAILED,
       "definition.pbir byConnection must be a JSON object"},
      {R"({"datasetReference": {"byConnection": {}}})", ModelLoadStatus::NO_MODEL,
       "No byConnection in datasetReference"},
      {R"({"datasetReference": {"byConnection": {"connectionString": 5}}})", ModelLoadStatus::LOAD_FAILED,
       "Invalid byConnection metadata: byConnection connectionString must be text"},
      {R"({"datasetReference": {"byConnection": {"connectionString": "x", "pbiModelDatabaseName": 3}}})",
       ModelLoadStatus::LOAD_FAILED, "Invalid byConnection metadata: byConnection pbiModelDatabaseName must be text"},
      {R"({"datasetReference": {"byConnection": {"connectionString": "Data Source=x"}}})",
       ModelLoadStatus::LOAD_FAILED,
       "byConnection: Could not parse workspace/model from datasetReference.byConnection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pbir);
    pbir(c.pbir);
    expect_outcome(*load(), c.status, c.message);
  }
  EXPECT_EQ(engine_asks_, 0) << "the engine is not asked when definition.pbir exists and no folder is found";
  EXPECT_TRUE(service_asks_.empty());
}

TEST_F(LoadingTest, UnreadableDefinitionPbirKeepsTheCause) {
  pbir("{");
  auto model = load();
  EXPECT_EQ(model->load_status(), ModelLoadStatus::LOAD_FAILED);
  EXPECT_TRUE(model->load_error()->starts_with("Failed to read definition.pbir: " + (report_ / "definition.pbir").string() + ": "))
      << *model->load_error();
  EXPECT_TRUE(model->load_diagnostic()->cause);
}

TEST_F(LoadingTest, ServiceRouteFetchesOnceAndCaches) {
  by_connection(R"(, "pbiModelDatabaseName": "Sales%20Model%")");
  auto model = load();
  expect_outcome(*model, ModelLoadStatus::LOADED);
  EXPECT_EQ(model->name, "Sales Model%");
  EXPECT_EQ(service_asks_, (std::vector<std::string>{"Sales/Sales Model%"}));
  EXPECT_TRUE(cache_->read("Sales", "Sales Model%"));

  auto again = load();
  expect_outcome(*again, ModelLoadStatus::LOADED);
  EXPECT_EQ(service_asks_.size(), 1U) << "the second load is served by the cache";

  auto without_cache = load(false);
  expect_outcome(*without_cache, ModelLoadStatus::LOADED);
  EXPECT_EQ(service_asks_.size(), 2U);
}

TEST_F(LoadingTest, EmptyModelDatabaseNameFallsBackToTheConnectionString) {
  by_connection(R"(, "pbiModelDatabaseName": "")");
  expect_outcome(*load(), ModelLoadStatus::LOADED);
  EXPECT_EQ(service_asks_, (std::vector<std::string>{"Sales/Sales Model"}));
}

TEST_F(LoadingTest, CachedDefinitionWithoutTablesIsInvalidatedSilently) {
  by_connection();
  cache_->write("Sales", "Sales Model", Json{{"parts", Json::array()}});
  expect_outcome(*load(), ModelLoadStatus::LOADED);
  EXPECT_EQ(service_asks_.size(), 1U);
}

TEST_F(LoadingTest, ServiceFailures) {
  by_connection();
  const std::string label = "datasetReference.byConnection workspace='Sales' model='Sales Model'";

  service_error_ = "denied";
  auto failed = load();
  expect_outcome(*failed, ModelLoadStatus::LOAD_FAILED, label + ": denied");
  EXPECT_EQ(failed->name, "Sales Model") << "the name is set before the service is asked";
  service_error_.reset();

  service_data_.reset();
  expect_outcome(*load(), ModelLoadStatus::LOAD_FAILED, label + ": No data returned from Fabric API");

  service_data_ = definition_with("");
  expect_outcome(*load(), ModelLoadStatus::LOAD_FAILED,
                 label + ": Error loading model - TMDL table definition 'definition/tables/Sales.tmdl' has no payload");

  service_data_ = Json{{"parts", Json::array()}};
  expect_outcome(*load(), ModelLoadStatus::LOAD_FAILED, label + ": Model definition contains no readable tables");
  EXPECT_FALSE(cache_->read("Sales", "Sales Model"));
}

TEST_F(LoadingTest, CacheWriteFailureFailsTheLoad) {
  by_connection();
  write_file(root_ / "blocked", "a file where the cache folder should be");
  cache_ = std::make_shared<ModelDefinitionCache>(root_ / "blocked");
  auto model = load(false);
  EXPECT_EQ(model->load_status(), ModelLoadStatus::LOAD_FAILED);
  EXPECT_TRUE(model->load_error()->starts_with(
      "datasetReference.byConnection workspace='Sales' model='Sales Model': Error loading model - Could not "))
      << *model->load_error();
  auto reading = load(true);
  EXPECT_TRUE(reading->load_error()->starts_with("Could not initialize model-definition cache at"))
      << *reading->load_error();
}

TEST_F(LoadingTest, ConnectionsPartOfAnExtractedPackage) {
  report_ = root_ / "pkg" / "Report";
  fs::create_directories(report_);
  write_file(root_ / "pkg" / "Connections",
             R"({"Connections": [{"ConnectionString": "Data Source=powerbi://api.powerbi.com/v1.0/myorg/Bob's;initial catalog=M", "PbiModelDatabaseName": "x"}]})");
  service_error_ = "nope";
  expect_outcome(*load(), ModelLoadStatus::LOAD_FAILED, "Connections workspace=\"Bob's\" model='M': nope");

  write_file(root_ / "pkg" / "Connections", "{");
  EXPECT_TRUE(load()->load_error()->starts_with("Failed to read Connections metadata: "));
  // With a boundary, unreadable metadata counts as no connection.
  expect_outcome(*load(true, root_), ModelLoadStatus::NO_MODEL, "No definition.pbir found");
}

TEST_F(LoadingTest, ReportInsideThePbixCacheGetsTheConversionHint) {
  const fs::path extraction = core::pbix_cache_root() / "abc";
  report_ = extraction / "Report";
  fs::create_directories(report_);
  const std::string prefix =
      "Field validation is not supported for .pbix files without a Connections part; convert first: ravok report "
      "convert '";
  expect_outcome(*load(), ModelLoadStatus::NO_MODEL, prefix + "Report.pbix' -F pbip");
  write_file(extraction / "source_pbix.json", R"({"path": "C:\\Reports\\Sales.pbix", "reportPrefix": "x"})");
  expect_outcome(*load(), ModelLoadStatus::NO_MODEL, prefix + "Sales.pbix' -F pbip");
  write_file(extraction / "source_pbix.json", "[]");
  expect_outcome(*load(), ModelLoadStatus::NO_MODEL, prefix + "Report.pbix' -F pbip");
}

TEST_F(LoadingTest, ExtensionMeasuresAreReadFirstAndKept) {
  write_file(report_ / "definition" / "reportExtensions.json",
             R"({"entities": [{"name": "Sales", "measures": [{"name": "Margin", "expression": "1",
                 "dataCategory": "ImageUrl", "dataType": "Text"}]}]})");
  auto model = load();
  expect_outcome(*model, ModelLoadStatus::NO_MODEL, "No definition.pbir found");
  const auto* margin = model->extension_measures().find("Sales.Margin");
  ASSERT_TRUE(margin);
  EXPECT_TRUE(margin->is_extension);
  EXPECT_EQ(margin->data_category, "ImageUrl");

  write_file(report_ / "definition" / "reportExtensions.json", "[]");
  auto failed = load();
  expect_outcome(*failed, ModelLoadStatus::LOAD_FAILED,
                 "Failed to load report extension measures: reportExtensions.json must contain a JSON object");
}

TEST_F(LoadingTest, DefinitionPbirLinkedOutsideTheReportIsAnError) {
  write_file(root_ / "elsewhere.pbir", R"({"datasetReference": {}})");
  fs::create_symlink(root_ / "elsewhere.pbir", report_ / "definition.pbir");
  ravok_test::expect_throw_msg<core::ValueError>(
      [&] { load(); }, "definition_pbir must stay inside " + report_.string() + ": " +
                           (report_ / "definition.pbir").string());
}

TEST_F(LoadingTest, FromTmdl) {
  auto missing = SemanticModel::from_tmdl(root_ / "Nope.SemanticModel");
  expect_outcome(*missing, ModelLoadStatus::LOAD_FAILED, "Path does not exist: " + (root_ / "Nope.SemanticModel").string());
  EXPECT_EQ(missing->name, "Nope");

  fs::create_directories(root_ / "Empty.SemanticModel");
  expect_outcome(*SemanticModel::from_tmdl(root_ / "Empty.SemanticModel"), ModelLoadStatus::LOAD_FAILED,
                 "Local semantic model contains no readable tables");

  model_folder();
  auto model = SemanticModel::from_tmdl(root_ / "Sales.SemanticModel");
  expect_outcome(*model, ModelLoadStatus::LOADED);
  EXPECT_EQ(model->name, "Sales");
  EXPECT_EQ(model->filesystem_boundary(), root_ / "Sales.SemanticModel");
  EXPECT_FALSE(model->report_dir());
}

TEST(PopulateFromSchema, FieldEntries) {
  ravok_test::TempDir tmp;
  ravok_test::ScopedEnv env;
  env.set("HOME", tmp.path().string());
  SemanticModel model;
  model._populate_from_schema(Json::parse(R"({"T": [
      {"name": "NoType"},
      {"type": "calculationGroup", "name": "Skipped"},
      {"type": "column"},
      {"type": "hierarchy", "name": "H1", "levels": [{"column": "x"}, {"name": ""}, 3]},
      {"type": "hierarchy", "name": "H2", "levels": [{"name": "Year"}, {"name": "Month", "column": "m"}]},
      {"type": "measure", "name": "M", "formatString": "0", "expression": "1"}]})"));
  const auto& table = model.table("T");
  EXPECT_EQ(table.column_names(), (std::vector<std::string>{"NoType", ""}));
  EXPECT_FALSE(table.contains("Skipped"));
  EXPECT_FALSE(table.get("H1")->levels);
  EXPECT_EQ(table.get("H2")->levels, (std::vector<std::string>{"Year", "Month"}));
  EXPECT_EQ(table.get("M")->format_string, "0");

  Json copy = model.get_definition_schema();
  copy["T"].push_back(1);
  EXPECT_EQ(model.get_definition_schema()["T"].size(), 6U);
}
