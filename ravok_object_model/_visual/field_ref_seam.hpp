#pragma once
// The few field-reference readers the query-state modules need while the
// shared field-reference toolkit is being built beside them. Each mirrors
// the toolkit's function of the same name; callers switch over when it lands.

#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::_visual::field_ref_seam {

/// The "SourceRef" object of a table source, following automatic date
/// hierarchy wrappers ("PropertyVariationSource"); nullptr otherwise.
const Json* resolve_table_source_ref(const Json& expr) noexcept;

/// The "SourceRef" object that names the table of a field expression
/// (column, measure, aggregation, hierarchy or hierarchy level), or nullptr.
const Json* field_source_ref(const Json& field) noexcept;

/// The reference users type for a field expression: "Table.Field" (an
/// aggregation leaves its function out; hierarchies and levels end in
/// ".Hierarchy"), or the bare name when no table is known.
std::string canonical_field_ref(const Json& field);

/// True when the projection's "queryRef", or failing that the canonical
/// reference of its "field", equals `field_ref` under full case folding.
bool projection_matches_field_ref(const Json& projection, std::string_view field_ref);

}  // namespace ravok_object_model::_visual::field_ref_seam
