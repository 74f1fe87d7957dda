#pragma once
// Which entries of a visual's `objects` store must carry an interaction-state
// selector. An entry written without one for a state-keyed object passes
// schema validation and is then discarded whole by the renderer, so the state
// belongs to the write. The base is the capability catalog's instance-selector
// data; two corrections taken from files Power BI Desktop wrote stand beside
// it (pairs the catalog omits, pairs Desktop writes without a selector).
// Every comparison is exact and case-sensitive.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ravok_object_model::core {

/// The state id of the default interaction state.
inline constexpr std::string_view DEFAULT_STATE = "default";

/// Properties written without a state selector.
inline constexpr std::array<std::string_view, 1> STATELESS_PROPERTIES{"show"};

/// The state a write of `property_name` into `object_name` of a visual of
/// `visual_type` must carry (always DEFAULT_STATE), or nullopt when the write
/// carries no selector. An empty property name counts as none. Failures of
/// the catalog's data read reach the caller.
std::optional<std::string> default_state_for(std::string_view visual_type, std::string_view object_name,
                                             std::optional<std::string_view> property_name = std::nullopt);

/// True exactly for the pairs Desktop is attested to write without a selector.
bool writes_selectorless(std::string_view visual_type, std::string_view object_name);

/// True when the object's entries are keyed by state (no property at hand).
bool is_state_scoped(std::string_view visual_type, std::string_view object_name);

}  // namespace ravok_object_model::core
