#include "ravok_object_model/core/color/color_math.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/color/color_expression.hpp"

namespace ravok_object_model::core {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

int adjust(int channel, double percent) {
  const double v = percent > 0 ? channel + (255 - channel) * percent : channel * (1 + percent);
  const int out = static_cast<int>(v + 0.5);
  return std::clamp(out, 0, 255);
}

double linearize(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double lab_f(double t) { return t > 0.008856 ? std::pow(t, 1.0 / 3.0) : 7.787 * t + 16.0 / 116.0; }

}  // namespace

Rgb _hex_to_rgb(std::string_view hex_color) {
  std::string_view digits = hex_color;
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  if (digits.size() < 6 || !is_hex_digits(digits.substr(0, 6))) {
    throw ValueError("Invalid hex color " + py_repr(hex_color) + "; expected six hex digits after '#'");
  }
  Rgb rgb{};
  for (std::size_t i = 0; i < 3; ++i) rgb[i] = hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1]);
  return rgb;
}

std::string shade_color(std::string_view hex_color, double percent) {
  if (!(percent >= -1.0 && percent <= 1.0)) {
    throw ValueError("percent must be in [-1, 1], got " + py_float_repr(percent));
  }
  const std::string normalized = normalize_hex(hex_color);
  const std::string alpha = normalized.substr(7);
  const Rgb rgb = _hex_to_rgb(normalized);
  return fmt::format("#{:02X}{:02X}{:02X}{}", adjust(rgb[0], percent), adjust(rgb[1], percent),
                     adjust(rgb[2], percent), alpha);
}

Lab _rgb_to_lab(int r, int g, int b) {
  const double rl = linearize(r / 255.0);
  const double gl = linearize(g / 255.0);
  const double bl = linearize(b / 255.0);
  double x = 0.4124564 * rl + 0.3575761 * gl + 0.1804375 * bl;
  double y = 0.2126729 * rl + 0.7151522 * gl + 0.072175 * bl;
  double z = 0.0193339 * rl + 0.119192 * gl + 0.9503041 * bl;
  x /= 0.95047;
  y /= 1.0;
  z /= 1.08883;
  const double fx = lab_f(x);
  const double fy = lab_f(y);
  const double fz = lab_f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double color_distance(std::string_view hex1, std::string_view hex2) {
  const Rgb a = _hex_to_rgb(hex1);
  const Rgb b = _hex_to_rgb(hex2);
  const Lab la = _rgb_to_lab(a[0], a[1], a[2]);
  const Lab lb = _rgb_to_lab(b[0], b[1], b[2]);
  const double dl = la[0] - lb[0];
  const double da = la[1] - lb[1];
  const double db = la[2] - lb[2];
  return std::sqrt(dl * dl + da * da + db * db);
}

std::optional<ThemeColorMatch> find_nearest_theme_color(std::string_view hex_color, const ThemePaletteView& theme) {
  const std::optional<std::vector<std::string>> colors = theme.data_colors();
  if (!colors || colors->empty()) return std::nullopt;
  const std::string query = to_upper(hex_color);
  std::optional<ThemeColorMatch> best;
  for (std::size_t i = 0; i < colors->size(); ++i) {
    const std::string& entry = (*colors)[i];
    const double dist = color_distance(hex_color, entry);
    const bool exact = query == to_upper(entry);
    if (!best || dist < best->distance) {
      best = ThemeColorMatch{.color_id = static_cast<int>(i), .hex = entry, .distance = dist, .is_exact = exact};
    }
    if (exact) break;
  }
  return best;
}

}  // namespace ravok_object_model::core
