// Every report of the shared corpus loads its model with the outcome its
// sources call for; copies without their model folder or definition.pbir
// take the other routes.
#include <gtest/gtest.h>

#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/model/tmdl_model.hpp"
#include "ravok_object_model/semantic_model.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
namespace fs = std::filesystem;
using ravok_object_model::ModelDefinitionCache;
using ravok_object_model::ModelLoadOptions;
using ravok_object_model::ModelLoadStatus;
using ravok_object_model::ModelSources;
using ravok_object_model::SemanticModel;

namespace {

class CorpusModels : public ::testing::Test {
protected:
  CorpusModels() {
    env_.set("HOME", tmp_.path().string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "xdg-cache").string());
  }

  /// No Desktop engine, no service: only the files decide.
  ModelLoadOptions offline() const {
    return {.cache = std::make_shared<ModelDefinitionCache>(tmp_ / "model-cache"),
            .sources = std::make_shared<ModelSources>()};
  }

  static std::vector<fs::path> corpus_reports() {
    std::vector<fs::path> reports;
    for (const auto& entry : fs::recursive_directory_iterator(*ravok_test::shared_dir() / "corpus")) {
      if (entry.is_regular_file() && entry.path().filename() == "definition.pbir") {
        reports.push_back(entry.path().parent_path());
      }
    }
    std::sort(reports.begin(), reports.end());
    return reports;
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
};

}  // namespace

TEST_F(CorpusModels, EveryReportLoadsItsByPathModel) {
  RAVOK_REQUIRE_SHARED("corpus");
  const auto reports = corpus_reports();
  ASSERT_FALSE(reports.empty());
  int loaded = 0;
  for (const auto& report : reports) {
    SCOPED_TRACE(report.string());
    const auto folder = ravok_object_model::model::get_semantic_model_path(report);
    auto model = SemanticModel::from_report_dir(report, offline());
    if (folder) {
      ASSERT_EQ(model->load_status(), ModelLoadStatus::LOADED) << model->load_error().value_or("");
      EXPECT_GT(model->size(), 0U);
      EXPECT_EQ(model->name + ".SemanticModel", folder->filename().string());
      EXPECT_EQ(model->semantic_model_path(), folder);
      EXPECT_FALSE(model->list_fields().empty());
      // Every field the model lists resolves to itself.
      for (const auto& field : model->list_fields()) {
        if (field.field_type == "Hierarchy") continue;
        auto result = model->resolve_field(field.qualified_name());
        ASSERT_TRUE(result.valid) << result.message;
      }
      ++loaded;
    } else {
      EXPECT_EQ(model->load_status(), ModelLoadStatus::LOAD_FAILED);
      EXPECT_EQ(model->load_error(), "byPath: Local semantic model not found");
    }
  }
  EXPECT_GE(loaded, 6);
}

TEST_F(CorpusModels, CopiesWithoutModelFolderOrDefinitionPbir) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path source = *ravok_test::shared_dir() / "corpus" / "GuttoF__powerbi-sales-example";
  if (!fs::exists(source / "Sales.Report")) GTEST_SKIP() << "corpus report missing";
  const fs::path work = core::resolve_path(tmp_ / "copy");
  fs::create_directories(work);
  fs::copy(source / "Sales.Report", work / "Sales.Report", fs::copy_options::recursive);

  auto missing_folder = SemanticModel::from_report_dir(work / "Sales.Report", offline());
  EXPECT_EQ(missing_folder->load_error(), "byPath: Local semantic model not found");

  fs::remove(work / "Sales.Report" / "definition.pbir");
  auto nothing = SemanticModel::from_report_dir(work / "Sales.Report", offline());
  EXPECT_EQ(nothing->load_status(), ModelLoadStatus::NO_MODEL);
  EXPECT_EQ(nothing->load_error(), "No definition.pbir found");

  fs::copy(source / "Sales.SemanticModel", work / "Sales.SemanticModel", fs::copy_options::recursive);
  auto beside = SemanticModel::from_report_dir(work / "Sales.Report", offline());
  EXPECT_EQ(beside->load_status(), ModelLoadStatus::LOADED) << beside->load_error().value_or("");
  EXPECT_EQ(beside->name, "Sales");
  EXPECT_TRUE(beside->relationship_graph());
}

TEST_F(CorpusModels, DefaultSourcesFindNoDesktopHereAndReadTheFolder) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path report = *ravok_test::shared_dir() / "corpus" / "GuttoF__powerbi-sales-example" / "Sales.Report";
  if (!fs::exists(report)) GTEST_SKIP() << "corpus report missing";
  auto model = SemanticModel::from_report_dir(
      report, {.cache = std::make_shared<ModelDefinitionCache>(tmp_ / "model-cache")});
  EXPECT_EQ(model->load_status(), ModelLoadStatus::LOADED) << model->load_error().value_or("");
  EXPECT_EQ(model->semantic_model_path(), ravok_object_model::model::get_semantic_model_path(report));
}
