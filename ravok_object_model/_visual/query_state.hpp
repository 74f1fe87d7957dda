#pragma once
// The sort definition of one visual's query ("visual" -> "query" ->
// "sortDefinition") and its visual calculations: projections whose field is a
// "NativeVisualCalculation" (a DAX expression evaluated over the visual's
// rows). The query state itself is read through `binding_store`.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/visual_records.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::query_state {

// ---- sorts -----------------------------------------------------------------------------

/// (field type, entity, property, raw field text) of a sort field: entity and
/// property are the stored values (null when missing); the raw text, sorted
/// keys on one line in ASCII, only for an "Unknown" field.
std::tuple<std::string, Json, Json, std::optional<std::string>> _sort_field_view(const Json& field_data);
/// One record per usable sort item, in order. Never fails on malformed data.
std::vector<VisualSort> list_sorts(const Visual& visual);
/// Removes "sortDefinition" when present.
void clear_sorting(Visual& visual);
/// Puts back a recorded sort definition (null: none); the history's way back.
void restore_sort_definition(Visual& visual, const Json& definition);
/// Sorts by the field of the first projection that binds `field_ref`,
/// replacing every earlier sort item. False when no bound field matches.
bool set_sort(Visual& visual, std::string_view field_ref, std::string_view direction = "Ascending");

// ---- visual calculations ------------------------------------------------------------------

/// Appends {"field": {"NativeVisualCalculation": {Language, Expression, Name}},
/// "queryRef": "select", "nativeQueryRef": name} to the role (validated).
void add_visual_calculation(Visual& visual, std::string_view role, std::string_view name,
                            std::string_view expression, std::string_view language = "dax");
/// Records {"role", "name", "expression", "language", "query_ref",
/// "native_query_ref"[, "raw"]} in query-state order.
std::vector<Json> list_visual_calculations(const Visual& visual, bool include_raw = false);
/// Sets expression and language on every calculation of that name. Returns
/// how many changed.
int update_visual_calculation(Visual& visual, std::string_view name, std::string_view expression,
                              std::string_view language = "dax");
int rename_visual_calculation(Visual& visual, std::string_view old_name, std::string_view new_name);
/// Removes every calculation of that name; a role left empty goes too.
bool remove_visual_calculation(Visual& visual, std::string_view name);
/// Removes every calculation; a role left empty goes too. Returns how many.
int clear_visual_calculations(Visual& visual);

}  // namespace ravok_object_model::_visual::query_state
