#include "ravok_object_model/core/color/theme_palette.hpp"

#include <gtest/gtest.h>

#include "tests/ravok_object_model/core/color/color_test_support.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

TEST(ThemePalette, ColorIdConversions) {
  EXPECT_EQ(core::data_color_index_to_color_id(0), 2);
  EXPECT_EQ(core::data_color_index_to_color_id(7), 9);
  EXPECT_EQ(core::data_color_index_to_color_id(-1), 1);
  EXPECT_EQ(core::data_color_index_to_color_id(-2), 0);
  for (long long id : {0LL, 1LL, -5LL}) EXPECT_FALSE(core::color_id_to_data_color_index(id).has_value()) << id;
  EXPECT_EQ(core::color_id_to_data_color_index(2), 0);
  EXPECT_EQ(core::color_id_to_data_color_index(9), 7);
  for (long long index = 0; index < 20; ++index) {
    EXPECT_EQ(core::color_id_to_data_color_index(core::data_color_index_to_color_id(index)), index);
  }
}

TEST(ThemePalette, ResolveColorId) {
  color_test::FakePalette theme;
  theme.fg = "#252423";
  theme.colors = std::vector<std::string>{"#118DFF", "#12239e"};
  using Result = std::pair<std::optional<std::string>, std::string>;
  EXPECT_EQ(core::resolve_theme_color_id(theme, 0), (Result{"#252423", "foreground"}));
  EXPECT_EQ(core::resolve_theme_color_id(theme, 1), (Result{std::nullopt, "background"}));
  EXPECT_EQ(core::resolve_theme_color_id(theme, 2), (Result{"#118DFF", "dataColors[0]"}));
  EXPECT_EQ(core::resolve_theme_color_id(theme, 3), (Result{"#12239e", "dataColors[1]"}));
  EXPECT_EQ(core::resolve_theme_color_id(theme, 4), (Result{std::nullopt, "dataColors[2]"}));
  EXPECT_EQ(core::resolve_theme_color_id(theme, -1), (Result{std::nullopt, "dataColors[-3]"}));
  // A theme without any accessor answers nothing for every slot.
  core::ThemePaletteView bare;
  EXPECT_EQ(core::resolve_theme_color_id(bare, 2), (Result{std::nullopt, "dataColors[0]"}));
}

TEST(ThemePalette, ClassifySelector) {
  struct Case {
    const char* selector;
    const char* label;
  } cases[] = {
      {"null", "global"},
      {"{}", "global"},
      {R"({"data": [{"dataViewWildcard": {"matchingOption": 1}}]})", "per-point"},
      {R"({"data": [{"dataViewWildcard": {"matchingOption": 0}}]})", "series"},
      {R"({"data": [{"dataViewWildcard": {}}]})", "series"},
      {R"({"data": [{"dataViewWildcard": {"matchingOption": 2}}]})", "totals"},
      {R"({"data": [{"scopeId": {}}, {"dataViewWildcard": {"matchingOption": 1}}], "metadata": "M"})", "per-point"},
      {R"j({"data": [{"scopeId": {}}], "metadata": "Sum(Sales.Amount)"})j", "metadata:Sum(Sales.Amount)"},
      {R"({"id": "default"})", "specific:default"},
      {R"({"data": []})", "unknown"},
      {R"({"data": [{"scopeId": {}}]})", "unknown"},
      {R"({"data": "odd", "id": "x"})", "specific:x"},
      {R"([1])", "unknown"},
      {R"("text")", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::classify_selector(Json::parse(c.selector)), c.label) << c.selector;
}
