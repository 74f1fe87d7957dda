#pragma once
// The visual's placement: the cached desktop position and its update with the
// page-bounds check, per-field position access, z-order and visibility, the
// mobile layout, snapping and alignment. Numbers are kept as JSON so that a
// whole number stays whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/models.hpp"

namespace ravok_object_model {
class Visual;
class VisualPageContext;
}

namespace ravok_object_model::_visual::layout {

/// The position fields a caller changes; unset fields stay as they are.
struct PositionFields {
  std::optional<Json> x, y, width, height, z, tab_order;
};

/// Sets the field `field` names ("tab_order" or "tabOrder" for the tab
/// order); ValueError for any other name.
void assign_position_field(PositionFields& fields, std::string_view field, const Json& value);

// ---- desktop position -----------------------------------------------------------------

/// The cached record, validated from "position" on first use (built without
/// validation when the stored values break its rules). Read-only: changes go
/// through `update_position`, which writes "position" at once.
const models::VisualPosition& get_position(Visual& visual);
/// Merges `fields`, checks sizes and page bounds before anything changes,
/// then stores the new record, writes "position", adds "position.<key>"
/// overrides and marks "position" dirty. Records no undo step.
void update_position(Visual& visual, const PositionFields& fields);
/// ValueError when the merged position leaves the parent page.
void _validate_page_bounds(const Visual& visual, const Json& current);
/// Drops the cached record; the next read builds it again.
void invalidate_position_cache(Visual& visual);
/// "x", "y", "width", "height", "z" or "tab_order" of the cached record (null
/// for an absent tab order).
Json get_position_field(Visual& visual, std::string_view field);
/// Updates the position after the size and bounds checks have passed and
/// records the whole "position" object before and after (a refused value
/// leaves no undo step). Writing the current value does nothing, except for
/// the tab order.
void set_position_field(Visual& visual, std::string_view field, const Json& value);
/// Puts back a recorded "position" object (null: none), with the override
/// keys of its members; the history's way back through position writes.
void restore_position(Visual& visual, const Json& position);

// ---- z-order and visibility ---------------------------------------------------------------

/// The parent page, or RuntimeError "Visual must be attached to a page to use
/// <operation>(). Add it to a page first with page.add_visual()".
VisualPageContext& _attached_page(const Visual& visual, std::string_view operation);
/// Raises the visual above every other of its page, then lets the page make
/// its layers dense; the visual's z afterwards.
Json bring_to_front(Visual& visual);
/// Puts the visual below every other of its page and makes the layers dense;
/// always 0.
Json send_to_back(Visual& visual);
bool get_is_hidden(const Visual& visual);
/// Writes "isHidden" as true, or removes it; recorded even when unchanged.
void set_is_hidden(Visual& visual, bool hidden);

// ---- mobile layout --------------------------------------------------------------------------

/// The "$schema" of a mobile document made here.
inline constexpr std::string_view MOBILE_STATE_SCHEMA =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/visualContainerMobileState/2.4.0/"
    "schema.json";

/// Mobile position values to set; unset values stay as they are.
struct MobilePosition {
  std::optional<Json> x, y, width, height, z, tab_order;
};

/// The mobile document, made from the desktop position when there is none.
/// Marks nothing.
Json& ensure_mobile_data(Visual& visual);
/// Stores each given value under "position" and marks "mobile.position"
/// (also when nothing was given). KeyError 'position' when the document has
/// no "position" object and a value was given.
void set_mobile_position(Visual& visual, const MobilePosition& values = {});
/// Forgets the document and marks "mobile" when a layout existed. The file
/// stays until the next successful save, which deletes it; bringing the
/// document back before that keeps it.
void remove_mobile_layout(Visual& visual);
/// Reads mobile.json beside the visual's visual.json, when there is one.
void load_mobile(Visual& visual);
bool has_mobile_layout(const Visual& visual);
/// The value under `field` of the mobile "position", or null.
Json get_mobile_field(const Visual& visual, std::string_view field);
/// Stores `value` under `field` of the mobile "position" (making the document
/// when needed) and marks "mobile.position.<field>".
void set_mobile_field(Visual& visual, std::string_view field, const Json& value);

// ---- snapping and alignment ----------------------------------------------------------------

/// Moves the visual (and, with `snap_dimensions`, resizes it) to multiples of
/// `grid_size`, halves to even; (x, y, width, height) as applied.
std::tuple<Json, Json, Json, Json> snap_to_grid(Visual& visual, std::int64_t grid_size = 10,
                                                bool snap_dimensions = false);
/// Places the visual by an edge, a centre or after `reference`; (x, y) as
/// applied. `reference` may be null (refused).
std::pair<Json, Json> align_with(Visual& visual, const std::shared_ptr<Visual>& reference,
                                 std::string_view alignment, std::int64_t gap = 0);
/// The (x, y) that `align_with` applies; changes nothing.
std::pair<Json, Json> _alignment_coordinates(Visual& visual, Visual& reference, std::string_view alignment,
                                             std::int64_t gap);

}  // namespace ravok_object_model::_visual::layout
