#include "ravok_object_model/visual.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "ravok_object_model/_visual/layout.hpp"
#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/catalog/visual_schemas.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/io/loader.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = ravok_object_model::core;
namespace store = ravok_object_model::_visual::object_store;
using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_object_model::validate_visual_name;

std::string value_text(const core::FormattingValue& value) { return core::formatting_value_json(value).dump(); }

// ---- construction and names ---------------------------------------------------------------

TEST(VisualCore, ANewVisualIsABareSkeleton) {
  core::ScopedWarningCapture warnings;
  auto visual = Visual::create("0123456789abcdef", "card");
  EXPECT_EQ(visual->_data().dump(), R"({"name":"0123456789abcdef","visual":{"visualType":"card"}})");
  EXPECT_EQ(visual->name(), "0123456789abcdef");
  EXPECT_EQ(visual->visual_type(), "card");
  EXPECT_FALSE(visual->path().has_value());
  EXPECT_EQ(visual->parent(), nullptr);
  EXPECT_FALSE(visual->is_dirty());
  EXPECT_TRUE(visual->_visual_overrides().empty());
  EXPECT_TRUE(warnings.messages().empty());
  EXPECT_EQ(visual->kind(), core::ObjectType::Visual);
}

TEST(VisualCore, BadNamesWarnOncePerNameAndFailWhenStrict) {
  core::ScopedWarningCapture warnings;
  for (std::string good : {"revenue-card", "Sales_2024", "A"}) Visual::create(good, "card");
  EXPECT_TRUE(warnings.messages().empty());
  const std::vector<std::string> bad = {"my visual", "-card", "card.1", "caf\u00e9", ""};
  for (const auto& name : bad) {
    Visual::create(name, "card");
    Visual::create(name, "card");
  }
  std::vector<std::string> expected;
  for (const auto& name : bad) {
    expected.push_back("Visual name '" + name +
                       "' contains spaces or special characters. Use alphanumeric, hyphens, and underscores only.");
  }
  EXPECT_EQ(warnings.messages(), expected);
  ravok_test::expect_throw_msg<core::ValueError>([] { validate_visual_name(Json("my visual"), true); }, expected[0]);
  EXPECT_NO_THROW(validate_visual_name(Json("ok-name"), true));
  ravok_test::expect_throw_msg<core::TypeError>([] { validate_visual_name(Json(5)); }, "Visual name must be str, got int");
}

// ---- components ---------------------------------------------------------------------------------

class VisualComponents : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path flattened = tmp_ / "data" / "schemas" / "flattened";
    fs::create_directories(flattened);
    const fs::path fixtures =
        ravok_test::source_dir() / "tests" / "ravok_object_model" / "core" / "components" / "fixtures" / "flattened";
    fs::copy_file(fixtures / "shape.json", flattened / "shape.json");
    env_.set("RAVOK_DATA_DIR", (tmp_ / "data").string());
    env_.set("XDG_CACHE_HOME", (tmp_ / "cache").string());
    env_.set("HOME", (tmp_ / "home").string());
    core::SchemaLoader::_reset_for_testing();
  }
  void TearDown() override { core::SchemaLoader::_reset_for_testing(); }

  ravok_test::TempDir tmp_;
  ravok_test::ScopedEnv env_;
};

TEST_F(VisualComponents, LookupIsCachedUntilInvalidated) {
  auto visual = Visual::create("v1", "shape");
  auto first = visual->get_component("fill");
  EXPECT_EQ(visual->get_component("fill"), first);
  visual->invalidate_all_caches();
  EXPECT_NE(visual->get_component("fill"), first);
}

TEST_F(VisualComponents, AttributesAreOwnMembersFirstThenContainers) {
  auto visual = Visual::create("v1", "shape");
  EXPECT_EQ(std::get<Json>(*visual->get_attribute("visual_type")), Json("shape"));
  EXPECT_EQ(std::get<Json>(*visual->get_attribute("path")), Json(nullptr));
  auto fill = visual->get_attribute("fill");
  ASSERT_TRUE(fill.has_value());
  EXPECT_EQ(std::get<std::shared_ptr<core::AttributeHost>>(*fill), visual->get_component("fill"));
  EXPECT_FALSE(visual->get_attribute("title").has_value());
  EXPECT_FALSE(visual->get_attribute("_data").has_value());
  EXPECT_FALSE(visual->has_settable_attribute("name"));
}

TEST_F(VisualComponents, LookupFailuresNameWhatIsAvailable) {
  auto visual = Visual::create("v1", "shape");
  ravok_test::expect_throw_msg<core::AttributeError>([&] { visual->get_component("_private"); },
                                                     "'Visual' object has no attribute '_private'");
  ravok_test::expect_throw_msg<core::AttributeError>(
      [&] { visual->get_component("title"); },
      "Component 'title' not available for visual type 'shape'. Available: ['fill', 'ten', 'eleven']");
  auto unknown = Visual::create("v2", "nosuchtype");
  ravok_test::expect_throw_msg<core::AttributeError>(
      [&] { unknown->get_component("title"); },
      "Component 'title' not available for visual type 'nosuchtype'. Available: []");
}

TEST_F(VisualComponents, AComponentWriteLandsInTheStoreAndUndoes) {
  auto visual = Visual::create("v1", "shape");
  ravok_test::visuals::Tree tree(visual);
  const std::string before = core::dumps_json(visual->_data());
  tree.report->track([&] {
    visual->get_component("fill")->set_attribute("transparency", Json(40));
    EXPECT_EQ(value_text(visual->get_component("fill")->get_attribute("transparency")), "40");
    // A plain entry, or the default state entry where the catalog asks for one.
    EXPECT_EQ(visual->_data()["visual"]["objects"]["fill"][0]["properties"]["transparency"].dump(),
              R"({"expr":{"Literal":{"Value":"40D"}}})");
    const auto& overrides = visual->_visual_overrides();
    EXPECT_TRUE(overrides.count("fill.transparency") + overrides.count("fill.transparency@default"));
    const std::string after = core::dumps_json(visual->_data());
    // One step over the whole store: undo takes away the entry and the
    // store the write made, redo brings them back.
    ASSERT_EQ(tree.report->manager->undo_count(), 1U);
    ASSERT_TRUE(tree.report->manager->undo_one());
    EXPECT_EQ(core::dumps_json(visual->_data()), before);
    ASSERT_TRUE(tree.report->manager->redo_one());
    EXPECT_EQ(core::dumps_json(visual->_data()), after);
    ASSERT_TRUE(tree.report->manager->undo_one());
  });
  EXPECT_EQ(value_text(visual->_get_visual_property("fill", "transparency")), "null");
  EXPECT_TRUE(visual->is_dirty());
}

// ---- the report above, theme layers ---------------------------------------------------------------

TEST(VisualCore, ReachesItsReportThroughItsParents) {
  auto visual = Visual::create("v1", "card");
  EXPECT_FALSE(visual->_get_report_path().has_value());
  EXPECT_FALSE(visual->_is_extension_measure("_Measures", "Margin"));
  ravok_test::visuals::Tree tree(visual);
  EXPECT_EQ(visual->_get_report_path(), fs::path("/r/Sales.Report"));
  EXPECT_TRUE(visual->_is_extension_measure("_Measures", "Margin"));
  EXPECT_FALSE(visual->_is_extension_measure("_Measures", "margin"));
}

TEST(VisualCore, EffectiveReadsFallFromOwnValuesToThemeLayersToDefaults) {
  auto visual = Visual::create("v1", "card");
  visual->_set_theme_layers(Json::parse(R"({"title":[{"fontSize":9,"show":false}]})"),
                            Json::parse(R"({"title":[{"fontSize":14}]})"));
  store::set_property(*visual, "title", "fontFamily", Json("Segoe UI"));
  EXPECT_EQ(value_text(visual->_get_effective_string("title", "fontFamily", Json("x"))), R"("Segoe UI")");
  EXPECT_EQ(value_text(visual->_get_effective_number("title", "fontSize", Json(1))), "14");
  EXPECT_FALSE(visual->_get_effective_bool("title", "show", true));
  EXPECT_EQ(value_text(visual->_get_effective_number("title", "padding", Json(4))), "4");
  visual->invalidate_all_caches();
  EXPECT_EQ(value_text(visual->_get_effective_number("title", "fontSize", Json(1))), "1");
  EXPECT_EQ(value_text(visual->_get_effective_string("title", "fontFamily", Json("x"))), R"("Segoe UI")");
}

// ---- position ------------------------------------------------------------------------------------------

TEST(VisualPositionCache, BuiltOnceFromTheStoredPosition) {
  auto visual = Visual::create("v1", "card");
  visual->_data()["position"] = Json::parse(R"({"x":10.5,"y":20,"width":100,"height":50,"z":0})");
  const auto& first = visual->position();
  EXPECT_EQ(first.x(), 10);
  EXPECT_EQ(&visual->position(), &first);
  visual->_data()["position"]["y"] = 99;
  EXPECT_EQ(visual->position().y(), 20);
  visual->invalidate_all_caches();
  EXPECT_EQ(visual->position().y(), 99);
}

TEST(VisualPositionCache, UpdatesCheckSizeAndPageBeforeChangingAnything) {
  auto visual = Visual::create("v1", "card");
  visual->_data()["position"] = Json::parse(R"({"x":1200,"y":10,"width":50,"height":50,"z":0})");
  ravok_test::visuals::Tree tree(visual);
  const std::string before = visual->_data().dump();
  using Fields = ravok_object_model::_visual::layout::PositionFields;
  ravok_test::expect_throw_msg<core::ValueError>([&] { visual->_update_position(Fields{.width = Json(0)}); },
                                                 "width must be greater than 0, got 0");
  ravok_test::expect_throw_msg<core::ValueError>([&] { visual->_update_position(Fields{.height = Json(-1.5)}); },
                                                 "height must be greater than 0, got -1.5");
  ravok_test::expect_throw_msg<core::ValueError>(
      [&] { visual->_update_position(Fields{.width = Json(100)}); },
      "Visual exceeds page width: x(1200) + width(100) = 1300 > page.width(1280)");
  ravok_test::expect_throw_msg<core::ValueError>(
      [&] { visual->_update_position(Fields{.y = Json(700.5)}); },
      "Visual exceeds page height: y(700.5) + height(50) = 750.5 > page.height(720)");
  EXPECT_EQ(visual->_data().dump(), before);
  EXPECT_FALSE(visual->is_dirty());

  visual->_update_position(Fields{.x = Json(1230), .tab_order = Json(3)});
  EXPECT_EQ(visual->_data()["position"].dump(), R"({"x":1230,"y":10,"width":50,"height":50,"z":0,"tabOrder":3})");
  EXPECT_EQ(visual->position().x(), 1230);
  EXPECT_TRUE(visual->_visual_overrides().count("position.x"));
  EXPECT_TRUE(visual->_visual_overrides().count("position.tabOrder"));
  EXPECT_EQ(visual->dirty_fields(), std::set<std::string>{"position"});
  EXPECT_TRUE(tree.page->dirty_fields().count("child.position"));
}

TEST(VisualPositionCache, AVisualWithoutAPageIsNotBounded) {
  auto visual = Visual::create("v1", "card");
  visual->_update_position(ravok_object_model::_visual::layout::PositionFields{.x = Json(5000)});
  EXPECT_EQ(visual->position().x(), 5000);
}

// ---- corpus --------------------------------------------------------------------------------------------

const char* kCardFolder =
    "corpus/RuiRomano__workshops-pbinextstep2025/src/Sales.Report/definition/pages/"
    "ReportSection8a2d1e93c8442763827c/visuals/469bc55e70ada4022984";

TEST(VisualCorpus, ReadsOfALoadedVisual) {
  RAVOK_REQUIRE_SHARED(kCardFolder);
  auto loaded = ravok_object_model::io::VisualLoader::load(*ravok_test::shared_dir() / kCardFolder, {.apply_theme = false});
  auto visual = Visual::from_loaded(loaded);
  EXPECT_EQ(visual->visual_type(), "card");
  EXPECT_EQ(visual->path(), loaded.visual_path);
  const std::vector<std::tuple<std::string, std::string, std::string>> reads = {
      {"labels", "fontSize", "20"},
      {"labels", "color", value_text(core::Color::from_theme(0))},
      {"background", "show", "true"},
      {"background", "transparency", "0"},
      {"border", "show", "false"},
      {"title", "titleWrap", "true"},
      {"title", "text", "null"},
  };
  for (const auto& [container, property, expected] : reads) {
    EXPECT_EQ(value_text(visual->_get_visual_property(container, property)), expected) << container << "." << property;
  }
  for (std::string key : {"labels.fontSize", "background.show", "border.show", "position.x", "position.tabOrder"}) {
    EXPECT_TRUE(visual->_visual_overrides().count(key)) << key;
  }
}

TEST(VisualCorpus, WritesOnCorpusVisualsUndoToIdenticalBytes) {
  RAVOK_REQUIRE_SHARED("corpus");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(*ravok_test::shared_dir() / "corpus")) {
    if (entry.is_regular_file() && entry.path().filename() == "visual.json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  using Write = std::function<void(Visual&)>;
  const std::vector<std::pair<std::string, Write>> writes = {
      {"plain", [](Visual& v) { store::set_property(v, "title", "fontSize", Json(13)); }},
      {"remove", [](Visual& v) { store::set_property(v, "background", "show", Json(nullptr)); }},
      {"colour", [](Visual& v) { store::set_property(v, "labels", "color", Json("#12ab34")); }},
      {"state", [](Visual& v) { store::set_state_property(v, "labels", "fontSize", Json(11), "interaction:hover"); }},
      {"selector", [](Visual& v) {
         store::set_object_property(v, "dataPoint", "fill", Json("#FFFFFF"), Json::parse(R"({"metadata":"T.C"})"));
       }},
  };
  int checked = 0;
  for (const auto& file : files) {
    auto loaded = ravok_object_model::io::VisualLoader::load(file.parent_path(), {.apply_theme = false});
    for (const auto& [label, write] : writes) {
      auto visual = Visual::from_loaded(loaded);
      ravok_test::visuals::Tree tree(visual);
      const std::string before = core::dumps_json(visual->_data());
      const auto overrides_before = visual->_visual_overrides();
      tree.report->track([&] {
        store::with_store_undo(*visual, [&] { write(*visual); });
        const std::string after = core::dumps_json(visual->_data());
        if (after == before) return;
        ASSERT_TRUE(tree.report->manager->undo_one()) << file << " " << label;
        EXPECT_EQ(core::dumps_json(visual->_data()), before) << file << " " << label;
        EXPECT_EQ(visual->_visual_overrides(), overrides_before) << file << " " << label;
        ASSERT_TRUE(tree.report->manager->redo_one()) << file << " " << label;
        EXPECT_EQ(core::dumps_json(visual->_data()), after) << file << " " << label;
        ++checked;
      });
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
