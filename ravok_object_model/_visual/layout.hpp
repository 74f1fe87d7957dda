#pragma once
// The visual's desktop position: the cached record and its update. Numbers
// are kept as JSON so that a whole number stays whole.

#include <optional>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/models.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::layout {

/// The position fields a caller changes; unset fields stay as they are.
struct PositionFields {
  std::optional<Json> x, y, width, height, z, tab_order;
};

/// The cached record, validated from "position" on first use (built without
/// validation when the stored values break its rules).
const models::VisualPosition& get_position(Visual& visual);
/// Merges `fields`, checks sizes and page bounds before anything changes,
/// then stores the new record, writes "position", adds "position.<key>"
/// overrides and marks "position" dirty. Records no undo step.
void update_position(Visual& visual, const PositionFields& fields);
/// ValueError when the merged position leaves the parent page.
void _validate_page_bounds(const Visual& visual, const Json& current);

}  // namespace ravok_object_model::_visual::layout
