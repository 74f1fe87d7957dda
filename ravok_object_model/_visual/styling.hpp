#pragma once
// Restyling one visual: the format painter (container formatting copied from
// another visual), the built-in style presets, and the colours of its two
// formatting stores, listed and replaced one at a time.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/color/color_locations.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::styling {

// ---- format painter --------------------------------------------------------------------

/// Copies the source's "visualContainerObjects" containers (all, or those of
/// `include_containers`, minus `exclude_containers`) that both visual types
/// offer; the target's title text stays unless `include_title_text`. One
/// change record of the whole store before and after. Returns the copied
/// container names in ascending order.
std::vector<std::string> copy_formatting_from(Visual& visual, const Visual& source,
                                              const std::optional<std::vector<std::string>>& include_containers = {},
                                              const std::optional<std::vector<std::string>>& exclude_containers = {},
                                              bool include_title_text = false);

std::set<std::string> _select_containers(const Json& source_vco,
                                         const std::optional<std::vector<std::string>>& include_containers,
                                         const std::optional<std::vector<std::string>>& exclude_containers);
std::set<std::string> _filter_compatible_containers(const Visual& visual, const Visual& source,
                                                    const std::set<std::string>& containers);
bool _copy_container(Visual& visual, const Json& source_vco, Json& target_vco, const std::string& container_name,
                     bool include_title_text);
Json _preserve_title_text(const Json& target_vco, const Json& container_data);
std::optional<Json> _existing_title_text(const Json& target_vco);
Json _filter_title_entries(const Json& container_data);

// ---- style presets ---------------------------------------------------------------------

/// Receives the debug records of `apply_style_preset`; none by default.
using StylingLogSink = std::function<void(const std::string&)>;
StylingLogSink set_styling_log_sink(StylingLogSink sink);

/// Sets each "container.property" of the named preset through the
/// container's component; paths the type lacks or refuses are skipped (one
/// debug record). KeyError for an unknown preset. Returns the applied paths.
std::vector<std::string> apply_style_preset(Visual& visual, std::string_view preset_name);

// ---- colours ---------------------------------------------------------------------------

/// The colours of "objects" (scope "objects"), then of
/// "visualContainerObjects" (scope "vcObjects").
std::vector<core::ColorLocation> list_colors(const Visual& visual);

/// Replaces the colour expression at "<object>.<property>" of entry
/// `entry_index`, in "objects" first, then "visualContainerObjects"; with a
/// non-empty `old_hex`, only where the stored hex literal is exactly that.
/// Marks "color.<location>" dirty on success.
bool replace_color(Visual& visual, std::string_view location, const std::optional<std::string>& old_hex = {},
                   const std::optional<Json>& new_expr = {}, std::int64_t entry_index = 0);

std::optional<Json> _current_color_expression(const Json& property_value);
bool _matches_old_color(const Json& entries, std::int64_t entry_index, std::string_view prop_name,
                        std::string_view old_hex);

}  // namespace ravok_object_model::_visual::styling
