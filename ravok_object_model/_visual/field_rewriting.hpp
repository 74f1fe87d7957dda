#pragma once
// Rewriting the field references of one visual: a model field replaced by
// another, a table renamed, and the display-name overrides ("displayName") of
// its projections and filters. The walks visit the query state, the sort
// definition, both formatting stores (properties, selectors and their
// "metadata") and both filter lists, and report where they changed something.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/model/field_references.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::field_rewriting {

// ---- field replacement ------------------------------------------------------------------

/// Re-points every reference to `old_table`.`old_field` (an empty field: the
/// references that start with the table) at the new field. Returns the
/// distinct locations changed ("queryState.<role>", "sortDefinition",
/// "<store>.<object>[.selector]", "filterConfig", "visual.filterConfig").
std::vector<std::string> replace_fields(Visual& visual, std::string_view old_table, std::string_view old_field,
                                        std::string_view new_table, std::string_view new_field,
                                        bool is_extension = false);
/// The walk; one location per change, in visiting order, with repeats.
std::vector<std::string> _replace_fields_in_visual_data(Json& data, std::string_view old_table,
                                                        std::string_view old_field, std::string_view new_table,
                                                        std::string_view new_field, bool is_extension);
bool _replace_projection_field(Json& projection, std::string_view old_table, std::string_view old_field,
                               std::string_view new_table, std::string_view new_field, bool is_extension);
/// The node at a dotted path below `data`, or nullptr when a step is missing.
Json* _filter_config(Json& data, std::string_view path);

// ---- table renaming -------------------------------------------------------------------------

/// Renames `old_table` (ignoring case) wherever the visual cites it; field
/// names and "nativeQueryRef" stay. Returns the distinct locations changed.
std::vector<std::string> replace_table(Visual& visual, std::string_view old_table, std::string_view new_table);
std::vector<std::string> _replace_table_in_visual_data(Json& data, std::string_view old_table,
                                                       std::string_view new_table);
/// `new_table` "." rest, when the text before the first "." is `old_table`
/// ignoring case; otherwise nullopt.
std::optional<std::string> _rename_table_prefix(const Json& value, std::string_view old_table,
                                                std::string_view new_table);

// ---- display names --------------------------------------------------------------------------

std::vector<model::FieldRenaming> get_field_renamings(const Visual& visual);
/// Sets "displayName" on every projection of the field, in every role.
int set_field_display_name_all(Visual& visual, std::string_view query_ref, std::string_view display_name);
/// Removes the overrides of the field (every override when absent) from
/// projections (matched ignoring case) and visual filters (exact reference).
int clear_field_display_names(Visual& visual, const std::optional<std::string>& query_ref = std::nullopt);

}  // namespace ravok_object_model::_visual::field_rewriting
