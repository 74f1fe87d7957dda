#pragma once
// Small helpers shared by the in-place expression editors. Internal to the
// expression modules.

#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_node_ref.hpp"

namespace ravok_object_model::core::expression_detail {

/// The member `key` of `obj` when `obj` is an object holding it, else an
/// empty object (readers treat a missing or malformed member as empty).
const Json& member_or_empty(const Json& obj, std::string_view key);

/// The object member `key` of `obj`; raises KeyError("'key'") when `obj` is
/// no object, lacks the member or the member is no object.
Json& require_object_member(Json& obj, std::string_view key);

/// Checks that `obj[key]` is either missing or an object, so that a later
/// create-if-missing write cannot fail half way; raises TypeError otherwise.
void check_object_or_missing(const Json& obj, std::string_view key);

/// The member `key` of an object, created as an empty object when missing.
/// Call check_object_or_missing first.
Json& object_member_or_create(Json& obj, std::string_view key);

/// The content object behind a live view, or the value error "No raw JSON
/// available for mutation" when there is none (absent, unresolvable, empty).
Json& require_raw_node(const JsonNodeRef& raw);

/// {"Literal": {"Value": <text>}}
Json literal_node(std::string text);

/// A measure reference laid out as report JSON has it:
/// {"Measure": {"Expression": {"SourceRef": {"Entity", ["Schema"]}}, "Property"}}
Json measure_reference(std::string_view entity, std::string_view property, bool is_extension);

}  // namespace ravok_object_model::core::expression_detail
