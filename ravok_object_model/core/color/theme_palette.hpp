#pragma once
// Palette positions of theme colour ids, their resolution against a theme, and
// the context label of a formatting entry's selector.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// What the colour functions read of a report theme. The theme entity
/// implements it over its document; every accessor answers "none" unless
/// overridden, which is what a theme without that colour gives.
class ThemePaletteView {
public:
  virtual ~ThemePaletteView() = default;
  /// The "foreground" colour as stored.
  virtual std::optional<std::string> foreground() const { return std::nullopt; }
  /// The "background" colour as stored.
  virtual std::optional<std::string> background() const { return std::nullopt; }
  /// The "dataColors" list as stored (an empty list when the theme has none).
  virtual std::optional<std::vector<std::string>> data_colors() const { return std::nullopt; }
  /// The theme document itself, not a copy: a replacement made in it is a
  /// change of the theme. Nullptr when there is none.
  virtual Json* _json() { return nullptr; }
};

/// `index` + THEME_COLOR_ID_OFFSET, without a range check.
long long data_color_index_to_color_id(long long index) noexcept;

/// `color_id` - THEME_COLOR_ID_OFFSET; nullopt for the foreground and
/// background ids and every negative id.
std::optional<long long> color_id_to_data_color_index(long long color_id) noexcept;

/// The colour a "ColorId" shows in `theme` as stored, and its role label:
/// "foreground", "background" or "dataColors[<index>]". A missing slot gives
/// no colour and the label as computed.
std::pair<std::optional<std::string>, std::string> resolve_theme_color_id(const ThemePaletteView& theme,
                                                                          long long color_id);

/// The context label of a formatting entry's "selector" (null for none):
/// "global", "per-point", "series", "totals", "metadata:<m>", "specific:<id>"
/// or "unknown".
std::string classify_selector(const Json& selector);

}  // namespace ravok_object_model::core
