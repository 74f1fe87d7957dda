// Each builder's entry written into a copy of a real report's visual, saved
// with strict validation against the schema the visual declares.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ravok_object_model/conditional_formatting/builders/data_bars.hpp"
#include "ravok_object_model/conditional_formatting/builders/gradient.hpp"
#include "ravok_object_model/conditional_formatting/builders/icons.hpp"
#include "ravok_object_model/conditional_formatting/builders/image.hpp"
#include "ravok_object_model/conditional_formatting/builders/rules.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/catalog/schema_processor.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/validation.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
namespace builders = ravok_object_model::conditional_formatting::builders;
using ravok_object_model::Json;
using ravok_object_model::ValidationMode;
using ravok_object_model::Visual;

const fs::path kWorkshop = "corpus/RuiRomano__workshops-pbinextstep2025/src/Sales.Report";
const fs::path kCicd = "corpus/RuiRomano__fabric-cli-powerbi-cicd-sample/src/RP_Report01.Report";

class CfCorpusSave : public ::testing::Test {
protected:
  void SetUp() override {
    RAVOK_REQUIRE_SHARED("corpus");
    if (!ravok_test::use_built_data(tmp_, env_)) {
      GTEST_SKIP() << "the built-in schemas are not installed in the build tree";
    }
    reset();
    // What a user has after regenerating the flattened schemas from the
    // shipped catalog: the containers and properties the builders check.
    const auto regenerated =
        core::regenerate_flattened_schemas({}, {.output_dir = core::_persistent_flattened_dir()});
    ASSERT_GT(regenerated.visuals, 0);
  }
  void TearDown() override { reset(); }
  static void reset() {
    ravok_object_model::conditional_formatting::validators::_reset_for_testing();
    core::core_visual_catalog::clear_cache();
    core::SchemaLoader::_reset_for_testing();
    ravok_object_model::_reset_validators();
  }

  /// A fresh copy of `report` (relative to the shared folder) and the named visual in it.
  std::shared_ptr<Visual> copied_visual(const fs::path& report, const std::string& page, const std::string& name) {
    const fs::path copy = tmp_ / "reports" / std::to_string(copies_++) / report.filename();
    fs::create_directories(copy);
    fs::copy(*ravok_test::shared_dir() / report, copy, fs::copy_options::recursive);
    return Visual::load(copy / "definition" / "pages" / page / "visuals" / name, {.apply_theme = false});
  }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
  int copies_ = 0;
};

TEST_F(CfCorpusSave, EachBuildersEntrySavesStrictly) {
  struct Case {
    const char* label;
    fs::path report;
    std::string page;
    std::string visual;
    std::function<void(const std::shared_ptr<Visual>&)> build;
    // A member of the saved document that only the builder wrote.
    std::string written;
  };
  const std::string sales_page = "ReportSection89a9619c7025093ade1c";
  const std::string detail_page = "ReportSection61481e08c8c340011ce0";
  const std::string chart_page = "ReportSection8a2d1e93c8442763827c";
  const std::vector<Case> cases{
      {"gradient on a bar chart", kWorkshop, chart_page, "6f9803040a3195450ea1",
       [](const auto& v) {
         builders::GradientBuilder(v)
             .field(std::string("Dynamic Measure.Value"))
             .min_color("#FF0000")
             .mid_color("#FFFF00", Json(0))
             .max_color("good")
             .apply();
       },
       "FillRule"},
      {"rules on a clustered bar chart", kWorkshop, sales_page, "5acb1caf298449a8acb4",
       [](const auto& v) {
         builders::RulesBuilder rules(v);
         rules.when(std::string("Sales.Sales Amount")).less_than(Json(0)).then_color("bad");
         rules.when().greater_or_equal(Json(0)).then_color("#118DFF");
         rules.apply();
       },
       "Conditional"},
      {"icons on table values", kWorkshop, detail_page, "3852e5607b224b8ebd1a",
       [](const auto& v) {
         builders::IconBuilder icons(v);
         icons.field(std::string("Sales.Margin"));
         icons.when().less_than(Json(0)).then_icon("SymbolLow");
         icons.when().greater_or_equal(Json(0)).then_icon("SymbolHigh");
         icons.apply();
       },
       "\"icon\""},
      {"data bars on a table column", kWorkshop, detail_page, "3852e5607b224b8ebd1a",
       [](const auto& v) { builders::DataBarBuilder(v).field(std::string("Sales.Sales Qty")).apply(); },
       "dataBars"},
      {"image size on a table", kWorkshop, detail_page, "3852e5607b224b8ebd1a",
       [](const auto& v) {
         builders::ImageBuilder(v).field(std::string("Sales.Margin")).height(Json(40)).width(Json(60)).apply();
       },
       "imageHeight"},
      {"image on a card", kCicd, sales_page, "59c8c6375c6a2e3c31b0",
       [](const auto& v) { builders::ImageBuilder(v).field(std::string("Sales.Margin")).size(Json(85)).apply(); },
       "imageUrl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::ScopedWarningCapture warnings;
    auto visual = copied_visual(c.report, c.page, c.visual);
    ASSERT_TRUE(visual->path().has_value());
    const fs::path file = *visual->path();
    const Json declared = core::read_json_file(file).at("$schema");
    c.build(visual);
    ASSERT_TRUE(visual->is_dirty());
    visual->save(std::nullopt, {.validation_mode = ValidationMode::STRICT});
    EXPECT_FALSE(visual->is_dirty());
    const std::string saved = ravok_test::read_file(file);
    EXPECT_NE(saved.find(c.written), std::string::npos) << saved;
    EXPECT_EQ(core::read_json_file(file).at("$schema"), declared);
    // The same mode refuses what the schema does not allow, so the save above was checked.
    visual->unsafe([](Json& data) { data["visual"]["bogus"] = 1; });
    EXPECT_THROW(visual->save(std::nullopt, {.validation_mode = ValidationMode::STRICT}),
                 ravok_object_model::SchemaValidationError);
    EXPECT_EQ(ravok_test::read_file(file), saved);
  }
}

}  // namespace
