#include "ravok_object_model/core/tracking/entity.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/tracking/test_entities.hpp"

namespace {

using namespace ravok_test::entities;

TEST(ObjectTypeValues, ExactStrings) {
  EXPECT_EQ(core::object_type_value(ObjectType::Report), "report");
  EXPECT_EQ(core::object_type_value(ObjectType::Theme), "theme");
  EXPECT_EQ(core::object_type_value(ObjectType::Page), "page");
  EXPECT_EQ(core::object_type_value(ObjectType::Visual), "visual");
  EXPECT_EQ(core::object_type_value(ObjectType::Bookmark), "bookmark");
  EXPECT_EQ(core::object_type_value(ObjectType::Unknown), "unknown");
}

TEST(AttributeTables, ReadWriteAndAbsentNames) {
  auto report = sample_report();
  auto page = report->page("P1");
  EXPECT_EQ(std::get<Json>(*page->get_attribute("width")), 1280);
  EXPECT_FALSE(page->get_attribute("pages").has_value());
  EXPECT_TRUE(page->has_attribute("name"));
  EXPECT_FALSE(page->has_settable_attribute("name"));
  EXPECT_TRUE(page->has_settable_attribute("width"));

  page->set_attribute("width", 1920);
  EXPECT_EQ(page->json()["width"], 1920);
  EXPECT_EQ(page->dirty_fields(), std::set<std::string>({"width"}));
}

TEST(AttributeTables, AssigningReadOnlyOrAbsentNamesFails) {
  auto page = sample_report()->page("P1");
  try {
    page->set_attribute("name", "X");
    FAIL();
  } catch (const core::AttributeError& e) {
    EXPECT_STREQ(e.what(), "property 'name' of 'Page' object has no setter");
  }
  try {
    page->set_attribute("colour", "red");
    FAIL();
  } catch (const core::AttributeError& e) {
    EXPECT_STREQ(e.what(), "'Page' object has no attribute 'colour'");
  }
}

TEST(AttributeTables, DynamicAttributesAreObjects) {
  auto visual = sample_report()->page("P1")->visuals().front();
  auto title = visual->get_attribute("title");
  ASSERT_TRUE(title.has_value());
  auto component = std::get<std::shared_ptr<AttributeHost>>(*title);
  // The same component object on every read.
  EXPECT_EQ(component, std::get<std::shared_ptr<AttributeHost>>(*visual->get_attribute("title")));
  component->set_attribute("text", "Sales");
  EXPECT_EQ(visual->property("title", "text"), "Sales");
  EXPECT_FALSE(visual->has_attribute("_private"));
  EXPECT_FALSE(visual->has_attribute("pages"));
}

}  // namespace
