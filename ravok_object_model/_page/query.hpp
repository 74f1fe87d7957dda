#pragma once
// Finding a page's visuals by type, title and bound field, and reading a
// visual's title the way the page's listings show it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_page::query {

/// The visual's effective title text ("title.text", theme cascade applied),
/// or none when it is empty or cannot be read (a value, attribute or key
/// error); other errors reach the caller.
std::optional<std::string> readable_title(Visual& visual);

/// Filters of `find_visuals`; an absent or empty one is not applied.
struct FindVisualsOptions {
  /// Equal to the visual type, case-sensitively.
  std::optional<std::string> visual_type;
  /// Contained in the title after full Unicode lower-casing of both; a visual
  /// without a readable title never matches.
  std::optional<std::string> title_contains;
  /// "Entity.Property" equal to one of the visual's bound fields.
  std::optional<std::string> has_field;
};

/// The visuals that pass every applied filter, in input order (the same
/// object twice in the input is listed twice). Titles are read only for a
/// title filter and bound fields only for a field filter; errors reading
/// bound fields reach the caller.
std::vector<std::shared_ptr<Visual>> find_visuals(const std::vector<std::shared_ptr<Visual>>& visuals,
                                                  const FindVisualsOptions& options = {});

}  // namespace ravok_object_model::_page::query
