#pragma once
// Colour arithmetic over hex colour texts: channels, tints and shades, CIELAB
// and the CIE76 difference, and the nearest colour of a theme palette.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/color/theme_palette.hpp"

namespace ravok_object_model::core {

using Rgb = std::array<int, 3>;
using Lab = std::array<double, 3>;

/// The nearest "dataColors" entry of a theme. `color_id` is the 0-based
/// position in "dataColors", not a "ColorId" (that is `color_id` + 2).
struct ThemeColorMatch {
  int color_id = 0;
  std::string hex;
  double distance = 0.0;
  bool is_exact = false;

  friend bool operator==(const ThemeColorMatch&, const ThemeColorMatch&) = default;
};

/// Red, green and blue of a colour text: leading "#" characters dropped, the
/// first three digit pairs read, anything after the sixth digit ignored.
/// Fewer than six hex digits (the three-digit form too) raise a value error.
Rgb _hex_to_rgb(std::string_view hex_color);

/// Tints towards white (`percent` > 0) or shades towards black (< 0) by a
/// fraction in [-1, 1]; upper-case "#RRGGBB" with the input's alpha pair
/// kept. A percent outside the range (or NaN) raises a value error before the
/// colour is read; a colour that normalize_hex refuses raises its error.
std::string shade_color(std::string_view hex_color, double percent);

/// sRGB with the D65 white point to CIE 1976 L*a*b*.
Lab _rgb_to_lab(int r, int g, int b);

/// CIE76 difference of two colour texts (alpha ignored, no normalisation).
double color_distance(std::string_view hex1, std::string_view hex2);

/// The "dataColors" entry nearest to `hex_color`; the earliest wins a tie and
/// an exact entry (equal once both are upper-cased) ends the scan. Nullopt
/// for a theme without data colours.
std::optional<ThemeColorMatch> find_nearest_theme_color(std::string_view hex_color, const ThemePaletteView& theme);

}  // namespace ravok_object_model::core
