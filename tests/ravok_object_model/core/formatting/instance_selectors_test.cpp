#include "ravok_object_model/core/formatting/instance_selectors.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/instance_selector_catalog.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

// A small stand-in for the catalog's data file, in its shape.
constexpr const char* kCatalog = R"({
  "cardVisual": {
    "label": ["hover", "selected"],
    "layout": ["default", "hover"],
    "value": ["default", "hover", "selected", "disabled"],
    "notAList": "default"
  },
  "shape": {"shape": ["default"], "fill": ["default", "hover"]},
  "lineChart": {"lineStyles": ["hover"], "numbers": [1, true, null]},
  "broken": ["default"]
})";

class InstanceSelectors : public ::testing::Test {
protected:
  void SetUp() override {
    ravok_test::write_file(dir_ / "schemas/core_visual_catalog/instance-selectors.json", kCatalog);
    env_.set("RAVOK_DATA_DIR", dir_.path().string());
    core::reset_instance_selector_cache();
  }
  void TearDown() override { core::reset_instance_selector_cache(); }

  ravok_test::TempDir dir_;
  ravok_test::ScopedEnv env_;
};

}  // namespace

TEST_F(InstanceSelectors, CatalogReaderKeepsArrayMembersInOrder) {
  EXPECT_EQ(core::get_instance_selectors("cardVisual").dump(),
            R"({"label":["hover","selected"],"layout":["default","hover"],"value":["default","hover","selected","disabled"]})");
  EXPECT_EQ(core::get_instance_selectors("lineChart")["numbers"], (Json{"1", "True", "None"}));
  EXPECT_EQ(core::get_instance_selectors("broken"), Json::object());
  EXPECT_EQ(core::get_instance_selectors("unknown"), Json::object());
  EXPECT_EQ(core::get_instance_selectors("CardVisual"), Json::object());
}

TEST_F(InstanceSelectors, CatalogIsReadOnce) {
  EXPECT_FALSE(core::get_instance_selectors("cardVisual").empty());
  std::filesystem::remove(dir_ / "schemas/core_visual_catalog/instance-selectors.json");
  EXPECT_FALSE(core::get_instance_selectors("cardVisual").empty());
  core::reset_instance_selector_cache();
  EXPECT_TRUE(core::get_instance_selectors("cardVisual").empty());
}

TEST_F(InstanceSelectors, UnreadableCatalogRaisesAndIsRetried) {
  ravok_test::write_file(dir_ / "schemas/core_visual_catalog/instance-selectors.json", "{not json");
  EXPECT_THROW(core::get_instance_selectors("cardVisual"), core::JSONDecodeError);
  ravok_test::write_file(dir_ / "schemas/core_visual_catalog/instance-selectors.json", "[1, 2]");
  EXPECT_EQ(core::get_instance_selectors("cardVisual"), Json::object());
}

TEST_F(InstanceSelectors, DefaultStateRules) {
  struct Case {
    const char* visual_type;
    const char* object_name;
    std::optional<std::string_view> property;
    std::optional<std::string> state;
  } cases[] = {
      // The card label's "show" is state-scoped whatever the catalog says.
      {"cardVisual", "label", "show", "default"},
      {"cardVisual", "label", "fontSize", std::nullopt},
      {"cardVisual", "label", std::nullopt, std::nullopt},
      {"cardVisual", "label", "", std::nullopt},
      // "show" elsewhere stays selector-less, uncatalogued pairs included.
      {"cardVisual", "value", "show", std::nullopt},
      {"listSlicer", "value", "show", std::nullopt},
      {"cardVisual", "value", "fontSize", "default"},
      // Uncatalogued pairs are state-scoped for every other property.
      {"listSlicer", "padding", "top", "default"},
      {"listSlicer", "padding", std::nullopt, "default"},
      {"slicer", "calendarButton", "fill", "default"},
      // Desktop writes these without a selector even though the catalog lists "default".
      {"shape", "shape", "fill", std::nullopt},
      {"cardVisual", "layout", "padding", std::nullopt},
      {"shape", "fill", "color", "default"},
      // Not in any table: the catalog decides.
      {"lineChart", "lineStyles", "width", std::nullopt},
      {"unknownVisual", "title", "text", std::nullopt},
      {"cardVisual", "notAList", "x", std::nullopt},
      // Letter case counts.
      {"CardVisual", "label", "show", std::nullopt},
      {"cardVisual", "Label", "show", std::nullopt},
      {"cardVisual", "label", "Show", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::default_state_for(c.visual_type, c.object_name, c.property), c.state)
        << c.visual_type << "." << c.object_name << "." << c.property.value_or("<none>");
  }
}

TEST_F(InstanceSelectors, UncatalogedPairsHoldWithoutTheDataFile) {
  env_.set("RAVOK_DATA_DIR", (dir_ / "empty").string());
  core::reset_instance_selector_cache();
  EXPECT_EQ(core::default_state_for("listSlicer", "padding", "left"), "default");
  EXPECT_EQ(core::default_state_for("cardVisual", "label", "show"), "default");
  EXPECT_EQ(core::default_state_for("cardVisual", "value", "fontSize"), std::nullopt);
}

TEST_F(InstanceSelectors, SelectorlessPairs) {
  EXPECT_TRUE(core::writes_selectorless("shape", "shape"));
  EXPECT_TRUE(core::writes_selectorless("cardVisual", "layout"));
  EXPECT_FALSE(core::writes_selectorless("listSlicer", "padding"));
  EXPECT_FALSE(core::writes_selectorless("cardVisual", "value"));
  EXPECT_FALSE(core::writes_selectorless("Shape", "shape"));
}

TEST_F(InstanceSelectors, StateScopedObjects) {
  EXPECT_FALSE(core::is_state_scoped("cardVisual", "label"));  // no property, so the catalog decides
  EXPECT_TRUE(core::is_state_scoped("cardVisual", "value"));
  EXPECT_TRUE(core::is_state_scoped("listSlicer", "value"));
  EXPECT_FALSE(core::is_state_scoped("shape", "shape"));
  EXPECT_FALSE(core::is_state_scoped("unknownVisual", "title"));
}
