#pragma once
// Which page properties a caller may write by name: the accepted names with
// their aliases, the names refused as read-only, the conversion of values
// and the preflight of a bulk update. The page's update, the command that
// sets one page property and the batch steps all resolve names here.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::page_properties {

using NameMap = std::vector<std::pair<std::string_view, std::string_view>>;

/// Accepted name -> writable page accessor, in table order.
const NameMap& WRITABLE_PAGE_PROPERTY_ALIASES();
/// Accepted name -> page accessor that exists but is refused for writing.
const NameMap& READ_ONLY_PAGE_PROPERTY_ALIASES();
/// The distinct writable accessors, sorted.
const std::vector<std::string>& WRITABLE_PAGE_PROPERTIES();
inline constexpr std::array<std::string_view, 2> INTEGER_PAGE_PROPERTIES{"width", "height"};
inline constexpr std::array<std::string_view, 1> BOOLEAN_PAGE_PROPERTIES{"is_hidden"};

/// Named values in the caller's order.
using PageUpdates = std::vector<std::pair<std::string, Json>>;

/// The writable accessor of an accepted name. ValueError "Page property
/// '<name>' is read-only. Valid page properties: ..." or "Unknown page
/// property '<name>'. Valid page properties: ...".
std::string resolve_writable_page_property(std::string_view property_name);

/// Width and height as integers, is_hidden as a truth value, the others
/// unchanged (their setters check them).
Json convert_page_property_value(std::string_view attr_name, const Json& value);

/// Every top-level name resolved and its value converted; a "__" path kept
/// as given. A repeated key keeps its first place and its last value. The
/// first failure ends the preflight.
PageUpdates normalize_page_updates(const PageUpdates& updates);

}  // namespace ravok_object_model::page_properties
