#pragma once
// Selector objects of formatting entries and the property-path grammar of a
// visual: plain paths (title.fontSize), per-field, per-id and per-series
// selectors, interaction states and the conditional-format tail.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ravok_object_model/conditional_formatting/dotpath/parser.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::_visual::selectors {

using ::ravok_object_model::conditional_formatting::dotpath::CfPathSpec;

/// State alias -> state id, in the order aliases are tried and reported.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> _STATE_IDS{{
    {"default", "default"},
    {"hover", "interaction:hover"},
    {"press", "interaction:press"},
    {"selected", "selection:selected"},
}};

/// One parsed property path. A plain path has an empty `object_name` and the
/// whole path as `property_name`.
struct SelectorPath {
  std::string object_name;
  std::string property_name;
  std::optional<Json> selector;
  std::optional<std::string> state_id;
  std::optional<CfPathSpec> cf_path;

  friend bool operator==(const SelectorPath&, const SelectorPath&) = default;
};

/// Parses a path; ValueError for malformed series specs, selector or `.cf`
/// forms combined with a state, and unknown `.cf` kinds.
SelectorPath parse_selector_path(std::string_view property_path);

/// {"data": [{"dataViewWildcard": {"matchingOption": m}}]}
Json dataview_wildcard_selector(long long matching_option = 1);
/// {"metadata": q}
Json metadata_selector(std::string_view query_ref);
/// {"id": "<text>"}; an integer is written in decimal.
Json id_selector(const Json& entry_id);
/// Wildcard of m, then "metadata", then "highlightMatching": 1.
Json range_binding_selector(std::string_view query_ref, long long matching_option = 0);
/// A scopeId selector comparing column `property_name` of `entity` with the
/// text literal of `value`.
Json scope_id_selector(std::string_view entity, std::string_view property_name, std::string_view value);

}  // namespace ravok_object_model::_visual::selectors
