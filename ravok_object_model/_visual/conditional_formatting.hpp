#pragma once
// The visual's side of conditional formatting: the query ref a
// metadata-addressed entry must carry, the warning for targets not known to
// accept conditional formatting, and the removal of conditional formats.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::conditional_formatting {

/// The query ref a metadata-addressed entry of `container` must carry, or
/// nullopt when its selector rule needs none. With `target_field` its bound
/// query ref; without, the one field bound in the value roles. ValueError when
/// the named field is not bound, or when no single field can be inferred.
std::optional<std::string> resolve_cf_metadata(const Visual& visual, std::string_view container,
                                               const std::optional<std::string>& target_field,
                                               const std::optional<std::string>& prop);

/// Warns (never raises) when the target is not known to accept a conditional
/// formatting value, naming the container's capable properties.
void warn_if_not_cf_capable(const Visual& visual, std::string_view container, std::string_view prop);

struct RemoveCfOptions {
  /// Only entries whose selector answers this one (`cf_selector_matches`).
  std::optional<Json> selector;
  /// Off: the caller records the change itself (the stores are still marked dirty).
  bool record_change = true;
};

/// Removes the conditional formatting of `container` (only property `prop`
/// when given) from both stores, visualContainerObjects first. Non-conditional
/// properties and entries stay; an entry left without properties goes, and a
/// container left without entries loses its member. Each changed store is
/// marked dirty with its name; with `record_change` the whole change is one
/// undo step over the stores. True when anything was removed.
bool remove_cf_entries(Visual& visual, std::string_view container,
                       const std::optional<std::string>& prop = std::nullopt, const RemoveCfOptions& options = {});

/// `remove_cf_entries` for every container of either store; the number of
/// container names from which anything was removed. One undo step.
int remove_all_cf(Visual& visual, bool record_change = true);

/// One container's entry pass: the entries that remain and whether anything
/// was removed. Candidates lose their conditional properties in place.
std::pair<Json, bool> _remove_from_entries(const Visual& visual, Json& entries, std::string_view location_name,
                                           std::string_view container, const std::optional<std::string>& prop,
                                           const Json* selector);
/// Removes `prop`, or (without it) every property conditional on its own,
/// from one candidate entry; whether anything was removed.
bool _remove_properties(const Visual& visual, Json& entry, std::string_view location_name,
                        std::string_view container, const std::optional<std::string>& prop);

}  // namespace ravok_object_model::_visual::conditional_formatting
