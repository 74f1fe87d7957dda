#pragma once
// Conversion of legacy (single report.json) reports into PBIR documents: the
// schema addresses stamped on every written file, visual containers with
// their positions, groups and expansion states, and filter lists.
// The functions take parsed legacy JSON, return new JSON values and read or
// write no file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/legacy/legacy_query.hpp"
#include "ravok_object_model/legacy/legacy_values.hpp"

namespace ravok_object_model::legacy {

/// The latest known "$schema" address of each file type the conversion
/// writes. Looked up in the schema registry once per process, in the order
/// visualContainer, page, report, versionMetadata, pagesMetadata,
/// definitionProperties; an unknown type raises the registry's ValueError.
const std::string& VISUAL_SCHEMA();
const std::string& PAGE_SCHEMA();
const std::string& REPORT_SCHEMA();
const std::string& VERSION_SCHEMA();
const std::string& PAGES_SCHEMA();
const std::string& DEFINITION_PBIR_SCHEMA();

/// A legacy integer code and the PBIR text it becomes.
struct LegacyCode {
  std::int64_t code;
  std::string_view value;
};

/// The text of an integer legacy code; nothing for any other value or an
/// unknown code.
template <std::size_t N>
std::optional<std::string> find_legacy_code(const std::array<LegacyCode, N>& table, const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  for (const LegacyCode& entry : table)
    if (value == Json(entry.code)) return std::string(entry.value);
  return std::nullopt;
}

/// A filter's "howCreated" codes.
inline constexpr std::array<LegacyCode, 6> HOW_CREATED_MAP{{{0, "Auto"},
                                                             {1, "User"},
                                                             {2, "Drill"},
                                                             {3, "Include"},
                                                             {4, "Exclude"},
                                                             {5, "Drillthrough"}}};

/// A visual group's "groupMode" codes.
inline constexpr std::array<LegacyCode, 2> GROUP_MODE_MAP{{{0, "ScaleMode"}, {1, "ScrollMode"}}};

/// One legacy visual container as (name, visual.json object). The name is the
/// configuration's "name" as stored (any JSON value), else "unknown". A first
/// layout without "position" raises KeyError, a "layouts" that is present but
/// no array and a group "groupMode" that is a list or an object raise
/// TypeError; the query conversion adds its own TypeErrors.
std::pair<Json, Json> _convert_visual(const Json& vc);

/// {"x", "y", "z", "height", "width", "tabOrder"}: each from the first
/// layout's position, else the container, else the default; the numbers kept
/// as stored but the tab order, rounded half to even.
Json _visual_position(const Json& vc, const Json& config);

/// Deep copies of the object elements, a root without identity values losing
/// its null or absent "identityValues".
Json _convert_expansion_states(const Json& raw_states);

/// A legacy filter list (visual, page or report) as a PBIR filter list.
Json _convert_filters(const Json& filters_list);

/// A filter pane's "filterSortOrder" codes. Without "Custom" the pane sorts
/// by name and the filters' "ordinal" order is lost.
inline constexpr std::array<LegacyCode, 3> FILTER_SORT_ORDER_MAP{{{1, "Ascending"}, {2, "Descending"}, {3, "Custom"}}};

/// The "filterConfig" of a page or of the report: the converted `filters`
/// and the pane's sort order taken from the page's or report's `config`;
/// nothing when neither gives anything. A sort order outside the table is
/// left out.
std::optional<Json> _convert_filter_config(const Json& filters, const Json& config);

/// "f" and 16 hex digits of the SHA-1 of the filter expression's canonical
/// text followed by "#" and `index`: the same on every conversion.
std::string _stable_filter_name(const Json& f, std::size_t index);

}  // namespace ravok_object_model::legacy
