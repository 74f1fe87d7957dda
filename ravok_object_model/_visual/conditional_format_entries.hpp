#pragma once
// The conditional-format entries of a visual: listing them from both stores
// (visualContainerObjects first), the shape of an entry, and finding or
// replacing the entry a new conditional format belongs to. Selectors are
// compared as JSON values; an absent selector matches only a missing or null
// one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::conditional_formatting {

/// One object-valued property of a conditional-format entry. `value_json` is
/// the value in canonical text (one line, keys sorted, ASCII escapes, ", " and
/// ": "); `value()` parses it afresh, so changes never reach the visual.
struct ConditionalFormatEntry {
  std::string container;
  std::string property;
  std::string value_json;
  Json value() const;
  bool operator==(const ConditionalFormatEntry&) const = default;
};

/// The canonical text of `value_json`.
std::string canonical_json_text(const Json& value);

/// Every object-valued property of every conditional-format entry, store by
/// store, container and entry in document order. Malformed parts are passed
/// over; a "visual" that is no object is a TypeError.
std::vector<ConditionalFormatEntry> iter_conditional_formats(const Visual& visual);
std::vector<ConditionalFormatEntry> _entries_from_container(const Visual& visual, std::string_view location_name,
                                                            std::string_view container, const Json& entries);

/// {"properties": properties, "selector": selector}; an absent or empty
/// selector is left out.
Json _entry(Json properties, const std::optional<Json>& selector);

/// "visualContainerObjects" when `store` is that very store of the visual,
/// "objects" otherwise.
std::string _store_name(const Visual& visual, const Json& store);

/// The entry whose selector equals `selector`; failing that, with `target`,
/// the first entry holding `target` whose selector equals it once
/// "highlightMatching" is ignored on both sides. nullptr when none.
Json* find_object_entry_by_selector(Json& entries, const std::optional<Json>& selector,
                                    const std::optional<std::string>& target = std::nullopt);
Json* _find_highlight_equivalent_entry(Json& entries, const Json& selector, std::string_view target);

/// Replaces `prop` in the first entry with this selector that already holds
/// it; false (nothing changed) when there is none.
bool _replace_matching_property(Json& entries, const std::optional<Json>& selector, std::string_view prop,
                                const Json& value);

}  // namespace ravok_object_model::_visual::conditional_formatting
