#pragma once
// The query state of one visual ("visual" -> "query" -> "queryState": data
// role -> {"projections": [...]}): role names resolved against the visual
// type's declared roles and the keys already stored (keys stored in another
// letter case are moved to the declared name when a role is edited), the
// projection edits, and the listings of what is bound.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/visual_records.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::binding_store {

// ---- access ------------------------------------------------------------------------------

/// The stored query state, or a shared empty object when a level is missing.
/// Never creates anything.
const Json& _query_state(const Visual& visual);
/// The stored query state, or nullptr when a level is missing.
Json* _stored_query_state(Visual& visual);
/// The stored query state, creating "visual" ({"visualType": type}),
/// "query" and "queryState" where missing.
Json& _ensure_query_state(Visual& visual);

// ---- role names -----------------------------------------------------------------------

/// The built-in table's spelling of a role of the visual's type, else `role`.
std::string canonical_query_state_role(const Visual& visual, std::string_view role);
/// The declared role name to store under. ValueError with the role check's
/// message when the type declares its roles and `role` is not among them.
std::string validate_query_state_role_for_mutation(const Visual& visual, std::string_view role);

struct ResolveRoleOptions {
  bool migrate_legacy = false;
};
/// The key under which the role is or will be stored in `query_state` (the
/// visual's own when null). A legacy key (another letter case of a built-in
/// role, used only while the declared key is absent) is returned as it is,
/// or, with `migrate_legacy`, moved to the declared name (last place).
std::string resolve_query_state_role(Visual& visual, std::string_view role, Json* query_state = nullptr,
                                     ResolveRoleOptions options = {});
std::optional<std::string> _find_legacy_role(const Visual& visual, const Json& query_state,
                                             std::string_view canonical);

// ---- edits ---------------------------------------------------------------------------------

/// Appends to the role's projections; records the list change under
/// "queryState.<role>.projections". No role check, no duplicate check.
void append_projection(Visual& visual, std::string_view role, Json projection);
/// Appends the projections whose "queryRef" the role does not hold yet (the
/// first of equal ones wins). Returns how many were appended.
int append_unique_projections(Visual& visual, std::string_view role, const std::vector<Json>& projections);
void set_show_all(Visual& visual, std::string_view role, bool show_all);
bool get_show_all(Visual& visual, std::string_view role);
/// Sets or clears "hidden" on the first projection of the field, or appends
/// a metadata entry {"queryRef": ...} (with "hidden": true when hiding).
void set_field_hidden(Visual& visual, std::string_view role, std::string_view query_ref, bool hidden);
void _set_optional_flag(Json& entry, std::string_view key, bool enabled);
/// Sets the first matching projection's "displayName"; an empty or absent
/// name removes it.
void set_field_display_name(Visual& visual, std::string_view role, std::string_view query_ref,
                            const std::optional<std::string>& display_name);
/// Removes every projection of the field from the role.
bool unbind_field(Visual& visual, std::string_view role, std::string_view query_ref);
/// Empties the role's projections, keeping the role entry. Returns how many.
int clear_binding_role(Visual& visual, std::string_view role);
/// Replaces the query state by an empty object. Returns the number of roles.
int clear_bindings(Visual& visual);
/// Runs `body` and records what it changed in "visual"."query" as one step
/// over the whole object, so undo also takes away what the edit created.
void with_query_undo(Visual& visual, const std::function<void()>& body);
/// Puts back a recorded "query" object (null: none); the history's way back
/// through a binding that created the query state or the role entry.
void restore_query(Visual& visual, const Json& query);

// ---- listings ------------------------------------------------------------------------------

std::vector<VisualBinding> list_bindings(const Visual& visual);
std::vector<std::string> list_available_field_names(const Visual& visual);
/// A decodable bound field: (table, column/measure or hierarchy.level name,
/// schema when non-empty).
using BoundFieldRef = std::tuple<std::string, std::string, std::optional<std::string>>;
/// The decodable fields per canonical role name, roles in first-seen order;
/// every role is present, also one without fields. Roles that share a
/// canonical name ("values", "Values") share one list.
std::vector<std::pair<std::string, std::vector<BoundFieldRef>>> get_bound_field_refs(const Visual& visual);
/// (table, property, schema) of a column, measure, hierarchy or hierarchy
/// level expression; nullopt for any other kind.
std::optional<BoundFieldRef> _decode_bound_field(const Json& field);
/// The decoded fields per canonical role name, roles in first-seen order
/// (aggregations and visual calculations are left out; the role stays).
std::vector<std::pair<std::string, std::vector<Field>>> get_bound_fields(const Visual& visual);
/// (tables bound through columns, tables bound through measures).
std::pair<std::set<std::string>, std::set<std::string>> get_bound_fields_by_type(const Visual& visual);
/// The stored "queryRef" of the projection that binds `field_ref` (an exact
/// "queryRef" anywhere wins over a structural match). ValueError when the
/// visual has no bindings, the reference has no "." or nothing binds it.
std::string resolve_query_ref(const Visual& visual, std::string_view field_ref,
                              const std::optional<std::vector<std::string>>& roles = std::nullopt);

/// (kind, field name, extension flag) of one field expression.
std::tuple<std::string, std::optional<std::string>, bool> _binding_field_data(const Json* field);
/// (table, is measure) of one field expression.
std::pair<std::optional<std::string>, bool> _projection_entity(const Json& field);
std::vector<const Json*> _selected_projections(const Json& query_state,
                                               const std::optional<std::set<std::string>>& wanted_roles);
bool _projection_matches(const Json& projection, std::string_view entity, std::string_view prop);
bool _inner_field_matches(const Json& inner, std::string_view entity, std::string_view prop);

}  // namespace ravok_object_model::_visual::binding_store
