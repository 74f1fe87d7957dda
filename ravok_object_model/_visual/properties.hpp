#pragma once
// The dot-path surface of one visual: reads and writes addressed by a
// property path (title.fontSize, dataPoint.series(Cities.City=Antwerp).fill,
// labels.hover.fontSize), the stored-value lookups the command layer asks
// before a write, bulk updates, JSON merges and container listings.
//
// Nothing here tracks changes itself: each write goes to exactly one writer
// (the object store, a formatting component or the position update), which
// captures state, records history, keeps the override index and marks the
// visual dirty.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/conditional_formatting/dotpath/projection.hpp"
#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::properties {

using core::FormattingValue;

/// What a property path reads: an ordinary value, or the whole projection
/// of a conditional format (`.cf` and `.cf.<kind>` paths).
using PropertyRead = std::variant<FormattingValue, ravok_object_model::conditional_formatting::dotpath::CfProjection>;

/// The value the path addresses; for a one-segment path, the container's
/// effective properties as a JSON map (see `get_container_properties`). A
/// `.cf` path that finds no conditional format reads as a JSON null.
PropertyRead read_property(Visual& visual, std::string_view property_path);

/// `read_property` with a projection given as its JSON form.
FormattingValue get_property(Visual& visual, std::string_view property_path);

/// Writes the addressed property; a null value removes it (a `.cf` path
/// wipes the conditional format, a `.cf` leaf path writes that leaf). With
/// `validate_catalog`, selector and state writes pass the catalog gate first.
void set_property(Visual& visual, std::string_view property_path, const FormattingValue& value,
                  bool validate_catalog = false);

/// ValueError carrying the catalog's refusal; changes nothing.
void reject_catalog_write(const Visual& visual, std::string_view object_name, std::string_view property_name,
                          const FormattingValue& value);

/// Bare member name -> value for the members whose value is not null; typed
/// values in their JSON form. ValueError "Unknown component: <name>".
Json get_container_properties(Visual& visual, std::string_view component_name);

/// The member names of the component `component_name` of the visual
/// ("position" gives the position record's fields). AttributeError when the
/// visual has no such component.
std::vector<std::string> component_property_names(Visual& visual, std::string_view component_name);

/// A copy of the stored (serialized) value of a plain container.property
/// path: the container store's last selector-less holder, else the format
/// store's. nullopt when nothing is stored.
std::optional<Json> get_stored_property(const Visual& visual, std::string_view property_path);

/// Whether the unparsed path is a key of the override index.
bool is_property_overridden(const Visual& visual, std::string_view property_path);

/// Whether writing `value` would change the stored form.
bool property_would_change(const Visual& visual, std::string_view property_path, const FormattingValue& value);

/// The catalog object and property a path addresses.
std::pair<std::string, std::string> property_target(std::string_view property_path);

// ---- bulk operations ------------------------------------------------------------------

/// Sets the named values in order: "a__b" keys as paths a.b, the six
/// position keys in one position update at the end, other keys through the
/// visual's settable attributes. No rollback on failure.
Visual& update(Visual& visual, const core::AttributeValues& values);

/// Merges `data` into the visual's JSON (maps by key, everything else
/// replaced), marks "merge" dirty and drops the derived caches.
Visual& merge(Visual& visual, const Json& data);

/// Merges `source` into `target` in place; values are taken over as they are.
void deep_merge(Json& target, const Json& source);

/// The container names of the visual's type, in schema order.
std::vector<std::string> list_components(const Visual& visual);

/// "<component>.<member>" -> effective value (nulls included) for one
/// component, or for every container of the type when the name is empty.
/// An unknown component gives an empty map.
Json list_properties(Visual& visual, std::string_view component_name = {});

}  // namespace ravok_object_model::_visual::properties
