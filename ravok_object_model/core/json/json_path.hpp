#pragma once
// Safe access to JSON documents. Never read with operator[]: on a non-const
// value it inserts null, on a const value a missing key is undefined.

#include <initializer_list>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// The member `key` of an object, or nullptr when `obj` is no object or lacks
/// the key. Absent and null are told apart: a null member is returned.
const Json* find(const Json& obj, std::string_view key) noexcept;
Json* find(Json& obj, std::string_view key) noexcept;

/// Walks nested members; nullptr as soon as one step is missing.
const Json* find_path(const Json& obj, std::initializer_list<std::string_view> keys) noexcept;

/// A shared, never-changing empty object and empty array, for reads that
/// treat a missing member as empty.
const Json& empty_json_object() noexcept;
const Json& empty_json_array() noexcept;
/// The member as a copy, or null when absent.
Json get_or_null(const Json& obj, std::string_view key);

/// The object member `key`, created (or replaced, when not an object) as an
/// empty object. `obj` must be an object or null.
Json& ensure_object(Json& obj, std::string_view key);

/// The value at a dot-separated path of object keys, null where the path
/// does not exist (an array on the way counts as missing).
Json get_dotted_or_null(const Json& root, std::string_view path);

/// Structural equality that ignores member order and compares integers and
/// floats by value (1 == 1.0) but never booleans with numbers.
bool json_equal(const Json& a, const Json& b);

/// Equality in the dynamic-language sense: numbers by value (1 == 1.0) and
/// booleans as 1 and 0 (true == 1); containers element by element, objects
/// regardless of member order; a text never equals a number.
bool py_equal(const Json& a, const Json& b);

/// Truthiness in the dynamic-language sense: null, false, 0, 0.0, "" and
/// empty containers are false.
bool py_truthy(const Json& value) noexcept;

/// True for integers and floats, false for booleans.
bool is_number(const Json& value) noexcept;
/// Numeric value of an integer or float.
double as_double(const Json& value);

/// True for integers, floats and booleans: the values that compare as
/// numbers in the dynamic-language sense.
bool py_is_number(const Json& value) noexcept;
/// Numeric value of an integer, float or boolean (1 and 0), exact for every
/// 64-bit integer and every double, so that mixed comparisons are exact.
long double py_number_value(const Json& value);

}  // namespace ravok_object_model::core
