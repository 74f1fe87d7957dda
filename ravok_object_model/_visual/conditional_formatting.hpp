#pragma once
// The visual's side of conditional formatting: the query ref a
// metadata-addressed entry must carry, and the warning for targets not known
// to accept conditional formatting.

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace ravok_object_model::_visual::conditional_formatting
