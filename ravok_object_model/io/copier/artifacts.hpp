#pragma once
// The query and document work of the visual-calculation and extension-measure
// copies, open to tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/io/copier/copier.hpp"

namespace ravok_object_model::io::copier {

/// The entity of `extensions` named `entity_name` (exact), appended as
/// {"name", "measures": []} when there is none. An `entities` value that is
/// no list is replaced by an empty one. The result points into `extensions`.
Json& _get_or_create_extension_entity(Json& extensions, std::string_view entity_name);

/// The visual calculations of a `visual.json` document: those of
/// `visual.query.Select` first, then those of each `queryState` role in key
/// order whose name was not collected yet. The projections point into
/// `visual_data`.
std::vector<VisualCalculationBinding> _extract_visual_calculation_bindings(Json& visual_data);

/// Appends `projection` to the role's projections of `target_query`'s
/// `queryState` ("queryState" with a non-empty role), else to its `Select`,
/// creating what is missing.
void _append_visual_calculation_binding(Json& target_query, std::string_view location,
                                        const std::optional<std::string>& role, const Json& projection);

}  // namespace ravok_object_model::io::copier
