#pragma once
// The query of a legacy single visual (projections, prototype query, column
// properties, field parameters) as a PBIR query state and sort definition.
// Every function builds new values and leaves its inputs alone.

#include <string>
#include <string_view>
#include <utility>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::legacy {

/// The select-entry shapes a field definition is taken from, in the order an
/// entry is searched.
inline constexpr std::string_view FIELD_SHAPES[] = {"Column",         "Measure",    "Aggregation",
                                                    "HierarchyLevel", "Arithmetic", "GroupRef"};

/// The table a "From" alias names: the "Entity" of the first source whose
/// "Name" is the alias (the alias when that source has none), else the alias.
/// A "From" that is not a list, or an entry that is not an object, is refused
/// with a TypeError.
Json _resolve_entity_name(const Json& prototype_query, std::string_view source_alias);

/// A copy of `obj` in which every {"Source": alias} object becomes
/// {"Entity": table}, at any depth.
Json _deep_resolve(const Json& obj, const Json& prototype_query);

/// The name shown for a query reference without a native name: the text
/// after its last dot, closing parentheses at its end removed.
std::string _native_query_ref(std::string_view query_ref);

/// (field_map, native_map), both objects keyed by query reference: the
/// alias-resolved field definition of each select entry and its non-empty
/// native name. A "Select" that is null, a number or a boolean, and a "Name"
/// that is not text, are refused with a TypeError.
std::pair<Json, Json> _build_field_map(const Json& prototype_query);

/// The query state: per data role with an array of projections, in stored
/// order, {"projections": [...]} and, when the legacy visual has field
/// parameters for the role, "fieldParameters". Siblings of a projection that
/// is "active": true get "active": false. `column_properties` and
/// `field_parameters_by_role` may be null.
Json _convert_query_state(const Json& projections, const Json& prototype_query, const Json& column_properties,
                          const Json& field_parameters_by_role = nullptr);

/// {"sort": [...]} from the order entries, with "isDefaultSort": true only for
/// a visual that has a default sort; null when no entry converts. An
/// "OrderBy" that is not a list, or an entry that is not an object, is
/// refused with a TypeError.
Json _convert_sort(const Json& prototype_query, bool has_default_sort = false);

}  // namespace ravok_object_model::legacy
