#pragma once
// Tolerant reading of legacy report values: settings stored as JSON text
// inside strings or already parsed, and numbers that may be missing.

#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::legacy {

/// The parsed value of a string holding JSON text; the string itself when it
/// is not JSON; any other value unchanged.
Json _safe_parse_json(const Json& value);

/// `_safe_parse_json(raw)` when that is an object, else a new empty object.
Json _as_dict(const Json& raw);

/// `_safe_parse_json(raw)` when that is an array, else a new empty array.
Json _as_list(const Json& raw);

/// A copy of the member, null when absent: what `_as_dict` and `_as_list`
/// read a member through.
Json member_or_null(const Json& obj, std::string_view key);

/// `value` when it is a number (integer or fraction, never a boolean), else
/// `default_value`.
Json _n(const Json& value, const Json& default_value);

/// Raises the TypeError of a legacy member of the wrong kind:
/// "<label> must be <expected>, not <type name>".
[[noreturn]] void refuse_legacy_type(std::string_view label, std::string_view expected, const Json& value);

/// The array to walk for a list member the legacy format always writes as an
/// array; nullptr when there is nothing to walk (absent member, empty text or
/// object). Null, a number or a boolean cannot be walked and are refused. A
/// non-empty text or object walks as characters or member names, which are
/// never objects: refused when `objects_only`, otherwise nothing to walk.
/// Elements of a returned array are not checked.
const Json* walkable_list(const Json* member, std::string_view label, bool objects_only);

}  // namespace ravok_object_model::legacy
