#pragma once
// A theme palette made from plain values, standing in for the theme entity.

#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/color/theme_palette.hpp"

namespace color_test {

struct FakePalette : ravok_object_model::core::ThemePaletteView {
  std::optional<std::string> fg;
  std::optional<std::string> bg;
  std::optional<std::vector<std::string>> colors;
  std::optional<ravok_object_model::Json> document;

  std::optional<std::string> foreground() const override { return fg; }
  std::optional<std::string> background() const override { return bg; }
  std::optional<std::vector<std::string>> data_colors() const override { return colors; }
  ravok_object_model::Json* _json() override { return document ? &*document : nullptr; }
};

}  // namespace color_test
