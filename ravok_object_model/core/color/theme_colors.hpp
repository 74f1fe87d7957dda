#pragma once
// The hex colours of a theme document, found by one walk that knows nothing of
// the theme schema: listing and in-place replacement, and the one equality
// rule by which every colour replacement compares hex texts.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/color/color_locations.hpp"
#include "ravok_object_model/core/color/theme_palette.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// True for a JSON text that is "#" and 3, 6 or 8 hex digits, nothing else.
bool _is_theme_color(const Json& value) noexcept;

/// Puts a new text in place of the colour it was made for; it never adds or
/// removes a member. Valid only during the callback it is handed to.
class ThemeColorSetter {
public:
  explicit ThemeColorSetter(Json& slot) : slot_(&slot) {}
  void operator()(std::string_view new_hex) const { *slot_ = std::string(new_hex); }

private:
  Json* slot_;
};

using ThemeColorCallback =
    std::function<void(const std::string& path, const std::string& hex_value, const ThemeColorSetter& setter)>;

/// Calls `on_color` for every theme hex colour, depth first in document order,
/// with its path ("dataColors[2]", "visualStyles.*.*.background[0].color.solid.color").
/// Members named "$schema" or "name" are neither reported nor entered.
void walk_theme_colors(Json& theme_json, const ThemeColorCallback& on_color);

/// The location record of a theme colour: scope "theme", the path as object
/// name and property path, property name "-", a hex literal as found.
ColorLocation _theme_color_location(const std::string& path, const std::string& hex_value);

/// One location per theme hex colour, in walk order; empty for a non-object.
std::vector<ColorLocation> extract_theme_colors(const Json& theme_json);

/// The canonical text under which two hex colours compare: normalize_hex's
/// result when it accepts the text, else the text upper-cased.
std::string _match_hex(std::string_view value);

/// Writes `new_hex` (as given) over every colour equal to `old_hex` by
/// _match_hex and returns the matches as they were before, in walk order.
/// A dry run returns the same and changes nothing.
std::vector<ColorLocation> replace_hex_in_theme(Json& theme_json, std::string_view old_hex, std::string_view new_hex,
                                                bool dry_run = false);

/// extract_theme_colors over the theme's document; empty without a theme or
/// a document.
std::vector<ColorLocation> extract_colors_from_theme(ThemePaletteView* theme);

}  // namespace ravok_object_model::core
