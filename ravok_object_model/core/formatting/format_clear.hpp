#pragma once
// Clearing font and number-format overrides back to their inherited values.
// A property that is absent from a formatting store means "inherit", so
// clearing removes the key. Properties are chosen by key pattern, so that
// every per-object variant ("valueDisplayUnits", "customFormatString") is
// covered, and the walk reaches settings nested in text-box runs.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// The clear categories, in table order.
inline constexpr std::array<std::string_view, 7> CLEAR_CATEGORIES{"family",        "size",     "weight", "style",
                                                                  "display-units", "decimals", "format"};

using KeyMatcher = std::function<bool(std::string_view key)>;

/// "displayUnits" or a name ending in "DisplayUnits" (case-sensitive).
bool is_display_units_key(std::string_view key);
/// "precision" or a name ending in "Precision".
bool is_decimal_places_key(std::string_view key);
/// "formatString" or a name ending in "FormatString".
bool is_data_format_key(std::string_view key);

/// A matcher accepting a key when any named category accepts it. Unknown
/// names raise a value error "Unknown clear categories: ['x']. Valid: [...]".
KeyMatcher predicate_for_categories(const std::vector<std::string>& categories);

struct ClearKeysOptions {
  std::optional<std::string> page_name = std::nullopt;
  std::optional<std::string> visual_name = std::nullopt;
  bool dry_run = false;
};

/// Removes every property whose key `matches` accepts from the "properties"
/// of every entry of every format object of `objects`, at any depth (a
/// matched key is not looked into). Returns one record per removed property,
/// {"location", "from", "to": "default", "scope", "page_name",
/// "visual_name"}, in walk order. Removals happen after the walk, so a
/// matcher that fails leaves the store untouched; a dry run never writes.
std::vector<Json> clear_keys_in_objects(Json& objects, const KeyMatcher& matches, std::string_view scope,
                                        const ClearKeysOptions& options = {});

/// Short readable form of a removed value: a numeric literal without its
/// suffix, a text literal decoded, any other value by its text form.
std::string _readable(const Json& value);

}  // namespace ravok_object_model::core
