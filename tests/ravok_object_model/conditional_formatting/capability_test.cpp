#include "ravok_object_model/conditional_formatting/capability.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cf_fixture.hpp"

namespace {

namespace cap = ravok_object_model::conditional_formatting::capability;
using cap::CfFlavor;

// Typing errors in the tables show up as wrong counts.
TEST(CapabilityTables, CountsByFlavourAndSize) {
  std::map<std::string, int> by_flavor;
  std::set<std::string> visual_types;
  std::set<std::string> keys;
  for (const auto& row : cap::_verified_rows()) {
    ++by_flavor[std::string(cap::to_string(row.flavor))];
    visual_types.emplace(row.visual_type);
    keys.insert(std::string(row.visual_type) + "|" + std::string(row.container) + "|" + std::string(row.prop));
  }
  EXPECT_EQ(cap::_verified_rows().size(), 72U);
  EXPECT_EQ(keys.size(), 72U);
  EXPECT_EQ(visual_types.size(), 28U);
  EXPECT_EQ(by_flavor, (std::map<std::string, int>{
                           {"color", 51}, {"text", 9}, {"numeric", 8}, {"icons", 2}, {"data_bars", 2}}));
  auto sizes = cap::_table_sizes();
  EXPECT_EQ(sizes.observed_inert, 11U);
  EXPECT_EQ(sizes.colour_targets, 88U);
  EXPECT_EQ(sizes.text_targets, 19U);
  EXPECT_EQ(sizes.numeric_targets, 14U);
  EXPECT_EQ(sizes.semantic_field_slots, 17U);
}

TEST(CapabilityTables, FlavourTextsRoundTrip) {
  for (CfFlavor f : {CfFlavor::color, CfFlavor::numeric, CfFlavor::text, CfFlavor::icons, CfFlavor::data_bars}) {
    EXPECT_EQ(cap::cf_flavor_from_string(cap::to_string(f)), f);
  }
  EXPECT_EQ(cap::cf_flavor_from_string("Color"), std::nullopt);
}

class Capability : public ravok_test::CfDataTest {};

struct FlavorCase {
  std::string visual_type, container, prop;
  std::optional<CfFlavor> expected;
  bool observed;
};

TEST_F(Capability, FlavourObservedThenDerived) {
  const std::vector<FlavorCase> cases = {
      {"tableEx", "values", "icon", CfFlavor::icons, true},
      {"tableEx", "columnFormatting", "dataBars", CfFlavor::data_bars, true},
      {"cardVisual", "image", "imageUrl", CfFlavor::text, true},
      // Observed inert: refused before anything else is asked.
      {"gauge", "dataPoint", "fill", std::nullopt, false},
      {"lineChart", "lineStyles", "markerColor", std::nullopt, false},
      // Derived from the visual's own declared type and an inferred rule.
      {"lineChart", "valueAxis", "labelColor", CfFlavor::color, false},
      {"lineChart", "valueAxis", "gridlineColor", std::nullopt, false},
      {"lineChart", "valueAxis", "titleText", CfFlavor::text, false},
      {"lineChart", "valueAxis", "start", CfFlavor::numeric, false},
      // The container object's declared type when the visual declares nothing.
      {"gauge", "title", "fontColor", CfFlavor::color, false},
      {"gauge", "title", "text", CfFlavor::text, false},
      // No selector rule: no flavour, whatever the catalog declares.
      {"gauge", "values", "backColor", std::nullopt, false},
      {"nothing", "nowhere", "none", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visual_type + "." + c.container + "." + c.prop);
    EXPECT_EQ(cap::flavor(c.visual_type, c.container, c.prop), c.expected);
    EXPECT_EQ(cap::supports(c.visual_type, c.container, c.prop), c.expected.has_value());
    EXPECT_EQ(cap::is_observed(c.visual_type, c.container, c.prop), c.observed);
  }
  EXPECT_TRUE(cap::is_structured("pivotTable", "values", "icon"));
  EXPECT_FALSE(cap::is_structured("tableEx", "values", "fontColor"));
  EXPECT_FALSE(cap::is_structured("gauge", "dataPoint", "fill"));
}

TEST_F(Capability, ScalarStorageFlavor) {
  EXPECT_EQ(cap::scalar_storage_flavor("tableEx", "values", "fontSize"), "numeric");
  EXPECT_EQ(cap::scalar_storage_flavor("tableEx", "values", "fontFamily"), "text");
  EXPECT_EQ(cap::scalar_storage_flavor("tableEx", "values", "alignment"), std::nullopt);
  EXPECT_EQ(cap::scalar_storage_flavor("tableEx", "values", "webURL"), "text");  // empty enum list
  EXPECT_EQ(cap::scalar_storage_flavor("tableEx", "values", "fontColor"), std::nullopt);
  EXPECT_EQ(cap::scalar_storage_flavor("tableEx", "values", "missing"), std::nullopt);
  EXPECT_EQ(cap::scalar_storage_flavor("tableEx", "nowhere", "fontSize"), std::nullopt);
  EXPECT_EQ(cap::scalar_storage_flavor("unknownVisual", "values", "fontSize"), std::nullopt);
}

TEST(CapabilityLookups, ContainersPropertiesCompanionsAndSlots) {
  EXPECT_EQ(cap::default_container_for_flavor("pivotTable", "data_bars"), "columnFormatting");
  EXPECT_EQ(cap::default_container_for_flavor("tableEx", "icons"), "values");
  EXPECT_EQ(cap::default_container_for_flavor("barChart", "color"), "dataPoint");
  EXPECT_EQ(cap::default_container_for_flavor("lineChart", "text"), "labels");
  EXPECT_EQ(cap::default_container_for_flavor("barChart", "icons"), std::nullopt);
  EXPECT_EQ(cap::default_container_for_flavor("barChart", "colour"), std::nullopt);

  EXPECT_EQ(cap::properties("tableEx", "values"), (std::vector<std::string>{"backColor", "fontColor", "icon"}));
  EXPECT_TRUE(cap::properties("unknown", "values").empty());

  EXPECT_EQ(cap::companion_properties("cardVisual", "image", {"imageUrl", "show"}),
            (std::set<std::string>{"show", "imageType"}));
  EXPECT_TRUE(cap::companion_properties("cardVisual", "image", {}).empty());
  EXPECT_TRUE(cap::companion_properties("tableEx", "image", {"imageUrl"}).empty());

  EXPECT_TRUE(cap::is_semantic_field_slot("stackedBarChart", "error", "errorRange"));
  EXPECT_FALSE(cap::is_semantic_field_slot("areaChart", "error", "errorRange"));
  EXPECT_TRUE(cap::is_semantic_field_slot("textbox", "values", "expr"));
  EXPECT_TRUE(cap::is_semantic_field_slot("listSlicer", "general", "filter"));
}

}  // namespace
