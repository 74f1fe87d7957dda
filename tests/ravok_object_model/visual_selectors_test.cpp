// Selector objects and conditional-format writes through the visual's
// members.

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

namespace core = ravok_object_model::core;
using ravok_object_model::Field;
using ravok_object_model::Json;
using ravok_object_model::Visual;

TEST(VisualSelectors, TheStaticBuilders) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Visual::dataview_wildcard_selector(), R"({"data":[{"dataViewWildcard":{"matchingOption":1}}]})"},
      {Visual::dataview_wildcard_selector(0), R"({"data":[{"dataViewWildcard":{"matchingOption":0}}]})"},
      {Visual::metadata_selector("Sales.Revenue"), R"({"metadata":"Sales.Revenue"})"},
      {Visual::id_selector(Json(3)), R"({"id":"3"})"},
      {Visual::id_selector(Json("default")), R"({"id":"default"})"},
      {Visual::range_binding_selector("Sales.Revenue"),
       R"({"data":[{"dataViewWildcard":{"matchingOption":0}}],"metadata":"Sales.Revenue","highlightMatching":1})"},
  };
  for (const auto& [selector, expected] : cases) EXPECT_EQ(selector.dump(), expected);
  const Json scope = Visual::scope_id_selector("Sales", "Region", "East");
  EXPECT_NE(scope.dump().find(R"("Entity":"Sales")"), std::string::npos) << scope.dump();
  EXPECT_NE(scope.dump().find(R"("Value":"'East'")"), std::string::npos) << scope.dump();
}

TEST(VisualConditionalFormats, ReplaceOrAppendByWriter) {
  core::ScopedWarningCapture warnings;
  auto visual = Visual::create("v1", "clusteredColumnChart");
  const Json selector = Visual::metadata_selector("Sales.Revenue");
  visual->add_conditional_format("dataPoint", "fill", "Sales", "ColourA", selector);
  visual->add_conditional_format("dataPoint", "fill", "Sales", "ColourB", selector);
  const Json entries = visual->get_object_entries("dataPoint");
  ASSERT_EQ(entries.size(), 2U) << entries.dump();
  EXPECT_EQ(entries[0].dump(), R"({"properties":{}})");
  EXPECT_NE(entries[1].dump().find("ColourB"), std::string::npos);
  EXPECT_EQ(entries[1].dump().find("ColourA"), std::string::npos);

  visual->set_gradient_format(Field("Sales", "Revenue"));
  visual->set_gradient_format(Field("Sales", "Revenue"));
  EXPECT_EQ(visual->get_object_entries("dataPoint").size(), 4U);
  EXPECT_EQ(visual->iter_conditional_formats().size(), 3U);
}

TEST(VisualConditionalFormats, FrameContainersTakeNoSelector) {
  core::ScopedWarningCapture warnings;
  auto visual = Visual::create("v1", "clusteredColumnChart");
  visual->set_conditional_format(Field("Sales", "Colour"), "fontColor", "title");
  const Json title = visual->_data()["visual"]["visualContainerObjects"]["title"];
  ASSERT_EQ(title.size(), 1U) << title.dump();
  EXPECT_FALSE(title[0].contains("selector"));
  EXPECT_TRUE(title[0]["properties"].contains("fontColor"));
}

TEST(VisualConditionalFormats, AnUnboundTargetIsRefusedCleanly) {
  auto visual = Visual::create("v1", "tableEx");
  const std::string before = visual->_data().dump();
  try {
    visual->validate_conditional_format_target("values", std::string("Sales.Revenue"), "backColor");
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("is not bound to this visual"), std::string::npos) << error.what();
  }
  EXPECT_EQ(visual->_data().dump(), before);
  EXPECT_FALSE(visual->is_dirty());
}

}  // namespace
