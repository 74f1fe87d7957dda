#include "ravok_object_model/core/formatting/style_presets.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

TEST(StylePresets, Table) {
  EXPECT_EQ(core::list_presets(), (std::vector<std::string>{"bold", "clean", "emphasis", "minimal", "presentation"}));
  EXPECT_EQ(core::get_preset("minimal").dump(),
            R"({"title.show":false,"background.show":false,"border.show":false,"dropShadow.show":false})");
  EXPECT_EQ(core::get_preset("bold").dump(),
            R"({"title.show":true,"title.fontSize":18,"title.bold":true,"background.show":true,"border.show":true,"border.width":2})");
  EXPECT_EQ(core::get_preset("clean").dump(),
            R"({"background.show":true,"background.transparency":100,"border.show":false,"dropShadow.show":false})");
  EXPECT_EQ(core::get_preset("emphasis").dump(),
            R"({"background.show":true,"border.show":true,"border.width":2,"dropShadow.show":true})");
  EXPECT_EQ(core::get_preset("presentation").dump(),
            R"({"title.show":true,"title.fontSize":16,"title.bold":true,"background.show":true,"border.show":false,"dropShadow.show":true})");
  EXPECT_TRUE(core::get_preset("bold")["title.fontSize"].is_number_integer());
  auto it = core::STYLE_PRESETS().begin();
  EXPECT_EQ(it.key(), "minimal");
}

TEST(StylePresets, ReturnsACopy) {
  Json preset = core::get_preset("minimal");
  preset["title.show"] = true;
  EXPECT_EQ(core::get_preset("minimal")["title.show"], false);
}

TEST(StylePresets, UnknownNameIsAKeyError) {
  for (const char* name : {"Minimal", "", "nope"}) {
    try {
      core::get_preset(name);
      ADD_FAILURE() << name;
    } catch (const core::KeyError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unknown preset '") + name +
                                           "'. Available: bold, clean, emphasis, minimal, presentation");
    }
  }
}
