#include <gtest/gtest.h>

#include "builder_fixture.hpp"
#include "ravok_object_model/conditional_formatting.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

using ravok_object_model::Visual;

class VisualCfTest : public ravok_test::CfBuilderData {};

TEST_F(VisualCfTest, OneProxyKeptThroughCacheInvalidation) {
  auto visual = Visual::create("v1", "tableEx");
  ravok_object_model::ConditionalFormattingProxy& proxy = visual->cf();
  EXPECT_EQ(&visual->cf(), &proxy);
  EXPECT_EQ(&visual->conditional_formatting(), &proxy);
  visual->invalidate_all_caches();
  EXPECT_EQ(&visual->cf(), &proxy);
  EXPECT_EQ(&proxy._visual(), visual.get());
  auto first = visual->cf().gradient();
  auto second = visual->cf().gradient();
  EXPECT_NE(&first, &second);
}

}  // namespace
