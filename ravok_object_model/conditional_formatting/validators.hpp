#pragma once
// Checks that conditional formatting makes before it writes: is a value a
// colour an entry may carry, is a name an icon of an icon rule, does a
// container (and property) exist on a visual type as a formatting target.
// Merely wrong values give a (false, message) pair; unreadable data raises.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::conditional_formatting::validators {

/// (valid, message): (true, nullopt) or (false, the reason).
using ValidationResult = std::pair<bool, std::optional<std::string>>;

/// "schemas/conditional_formatting" in the packaged data folder: colors.json,
/// icons.json, data_bars.json. Fixed at first use.
const std::filesystem::path& schema_dir();
/// "schemas/theme" in the packaged data folder: the report-theme schemas.
const std::filesystem::path& theme_schema_dir();

/// A theme_colors name of colors.json, a colour property of the newest
/// report-theme schema, or a text the stored hex_pattern matches from its
/// first character.
ValidationResult validate_color(std::string_view color);
/// An icon name or value, of the given set or (no set or an empty one) of any
/// set or all_icons.
ValidationResult validate_icon(std::string_view icon_name, const std::optional<std::string>& icon_set = std::nullopt);
/// The container exists on the visual type; with a target, the property
/// exists in it and is no semantic field slot.
ValidationResult validate_on(std::string_view visual_type, std::string_view container,
                             const std::optional<std::string>& target = std::nullopt);

/// The theme_colors names of colors.json, in document order.
std::vector<std::string> get_theme_colors();
/// The icon set names, in document order.
std::vector<std::string> get_icon_sets();
/// The stored icons array of the set; ValueError "Unknown icon set: <name>".
const Json& get_icons_in_set(std::string_view icon_set);

/// The cached parsed tables; the same document on every call while cached.
std::shared_ptr<const Json> get_color_schema();
std::shared_ptr<const Json> get_icon_schema();
std::shared_ptr<const Json> get_data_bar_schema();

/// The colour property names of the newest report-theme schema.
std::shared_ptr<const std::set<std::string, std::less<>>> _theme_color_names();

/// Empties the table cache and forgets the folders (for tests).
void _reset_for_testing();

}  // namespace ravok_object_model::conditional_formatting::validators

namespace ravok_object_model::conditional_formatting {
// Exported by the package under their own names.
using validators::validate_color;
using validators::validate_icon;
using validators::validate_on;
}  // namespace ravok_object_model::conditional_formatting
