#pragma once
// Colour replacement inside a formatting store: one hex colour everywhere,
// written node by node along each location's property path so that only the
// leaf colour changes, and the colour of one top-level property.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/color/color_locations.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

struct ReplaceHexOptions {
  ColorOwner owner = {};
  bool dry_run = false;
};

/// Writes a hex literal of `new_hex` (as given) over every hex literal of the
/// store equal to `old_hex` by _match_hex. All matches are found before the
/// first write; returns the locations written (in a dry run, those that would
/// be), each with the colour as found. Theme, named and measure colours are
/// never matched.
std::vector<ColorLocation> replace_hex_in_objects(Json& objects, std::string_view old_hex, std::string_view new_hex,
                                                  const std::string& scope, const ReplaceHexOptions& options = {});

/// Puts `new_expr` at the node that `location`'s property path and entry
/// index designate. False, with nothing changed, when the path does not fit.
bool set_color_node_at(Json& objects, const ColorLocation& location, const Json& new_expr);

/// Puts `new_expr` into the first holder shape that `node` has: "solid" ›
/// "color" › "expr", "color" › "expr", "expr".
bool _set_color_holder(Json& node, const Json& new_expr);

/// Replaces the colour of the top-level property `property_name` of entry
/// `entry_index`; false when there is none.
bool replace_color_in_expr(Json& obj_entries, std::int64_t entry_index, std::string_view property_name,
                           const Json& new_expr);

}  // namespace ravok_object_model::core
