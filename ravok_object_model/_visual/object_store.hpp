#pragma once
// The two formatting stores of a visual.json: "objects" (format objects of
// the visual type) and "visualContainerObjects" (the frame). Each maps a
// container name to entries {"properties": {...}, "selector": {...}?}.
//
// Every entry operation that changes a store records one undo step under the
// whole-store history fields, with copies of the store (and, for the container
// store, the override index) before and after, so undo and redo replay it
// exactly.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::object_store {

using core::FormattingValue;

/// The 21 property names that denote a colour by name alone.
inline constexpr std::array<std::string_view, 21> COLOR_PROPERTY_NAMES{
    "backColor",      "background",     "backgroundColor", "borderColor",    "color",         "fill",
    "fillColor",      "fontColor",      "foreground",      "foregroundColor", "gridlineColor", "highlightColor",
    "labelColor",     "lineColor",      "lowlightColor",   "markerColor",    "outlineColor",  "sentimentColor",
    "sliceColor",     "stroke",         "strokeColor"};

/// Containers that belong in "visualContainerObjects" when nothing else decides.
inline constexpr std::array<std::string_view, 14> CONTAINER_OBJECT_NAMES{
    "background", "border",   "divider",     "dropShadow", "general",    "lockAspect",          "spacing",
    "stylePreset", "subTitle", "title",      "visualHeader", "visualLink", "visualHeaderTooltip", "visualTooltip"};

// ---- entry operations (the "objects" store only) ---------------------------------------

/// The container's live array, creating "visual", "objects" and the array.
Json& ensure_objects_container(Visual& visual, std::string_view container);
/// A copy of the container's entries (empty when absent); creates nothing.
Json get_object_entries(const Visual& visual, std::string_view container);
void add_object_entry(Visual& visual, std::string_view container, const Json& entry, bool record_change = true);
bool remove_object_entries(Visual& visual, std::string_view container, bool keep_base = true,
                           bool record_change = true);
long long get_max_selector_id(const Visual& visual, std::string_view container);
int remove_entries_by_predicate(Visual& visual, std::string_view container,
                                const std::function<bool(const Json&)>& predicate, bool record_change = true);

// ---- reads -----------------------------------------------------------------------------

/// The decoded stored value; null when it does not decode.
FormattingValue parse_property_value(std::string_view property_name, const Json& property_data);
/// The JSON-object entries in plain read order: the first, then later ones
/// without a selector (or a null one, or exactly {"id": "default"}).
Json plain_read_entries(const Json& object_entries);
/// visualContainerObjects (last selector-less holder) wins over objects
/// (first holder in plain read order). Null when nothing holds it.
FormattingValue get_visual_property(const Visual& visual, std::string_view container, std::string_view property_name);
/// The first entry matching `selector` (null or {}: the first without a
/// "selector" key), or nullptr.
const Json* _matching_entry(const Json& items, const Json& selector);
/// The first entry whose selector's "id" is `state_id` and has no "data".
const Json* _state_entry(const Json& items, std::string_view state_id);
FormattingValue _parse_object_property_value(const Json& raw_value);
FormattingValue get_object_property(const Visual& visual, std::string_view object_name,
                                    std::string_view property_name, const Json& selector = nullptr);
FormattingValue get_state_property(const Visual& visual, std::string_view container, std::string_view property_name,
                                   std::string_view state_id);

// ---- serialisation ---------------------------------------------------------------------

/// The stored form of a value; null for null. ValueError "Invalid hex color:
/// <text>. Must be #RRGGBB format" for a "#" text on a colour property that
/// is not #RRGGBB.
Json serialize_value(const FormattingValue& value, std::optional<std::string_view> property_name = std::nullopt,
                     std::optional<bool> is_color = std::nullopt);
bool is_color_property(std::string_view property_name);
bool is_color_property_for_object(const Visual& visual, std::string_view object_name,
                                  std::string_view property_name);

// ---- writes ----------------------------------------------------------------------------

/// The store that catalogs the property as its own: "objects",
/// "visualContainerObjects" or none.
std::optional<std::string> owner_of_property(const Visual& visual, std::string_view container,
                                             std::optional<std::string_view> property_name);
/// The name of the store that receives a plain write, creating it.
std::string resolve_objects_location(Visual& visual, std::string_view container, std::string_view property_name);
/// The state a selector-less write into `store` must carry, if any.
std::optional<std::string> state_for_plain_write(const Visual& visual, std::string_view container,
                                                 std::string_view property_name, std::string_view store);
void discard_selectorless_property(Visual& visual, std::string_view container, std::string_view property_name);
void discard_state_property(Visual& visual, std::string_view container, std::string_view property_name);
/// The plain write: one selector-less holder in the owning store, none in
/// the other, or the state entry the container keeps plain values in. A null
/// value removes the property. Marks the container dirty when anything changed.
void set_property(Visual& visual, std::string_view container, std::string_view property_name,
                  const FormattingValue& value);
/// Writes into the entry whose selector equals `selector`.
void set_object_property(Visual& visual, std::string_view object_name, std::string_view property_name,
                         const FormattingValue& value, const Json& selector = nullptr);
/// Writes into the state entry of `state_id`; marks "objects" dirty.
void set_state_property(Visual& visual, std::string_view container, std::string_view property_name,
                        const FormattingValue& value, std::string_view state_id);

// ---- undo ------------------------------------------------------------------------------

/// Runs `body` and records what it changed in the two stores and the
/// override index as whole-store history changes (one undo step), so that
/// undo and redo restore the documents exactly. Writers that record their own
/// step (the property-path writer) wrap their store writes in it.
void with_store_undo(Visual& visual, const std::function<void()>& body);

// ---- override index --------------------------------------------------------------------

std::vector<std::string> _entry_overrides(std::string_view container_name, const Json& item, bool include_states);
/// Adds the keys of the stored properties and of "position"; never removes.
void populate_overrides(Visual& visual);

}  // namespace ravok_object_model::_visual::object_store
