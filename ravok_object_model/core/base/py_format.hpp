#pragma once
// Text forms of values as the program's messages show them: the quoted form
// of a text, literal forms of JSON values and the shortest round-trip float.

#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// The quoted form of a text: single quotes, or double quotes when the text
/// holds a single quote and no double quote; backslash escapes inside.
std::string py_repr(std::string_view text);

/// Shortest decimal that reads back to the same double, with ".0" for whole
/// values and exponent form below 1e-4 or from 1e16 ("1e+16", "1e-05").
/// Non-finite values give "inf", "-inf" and "nan".
std::string py_float_repr(double value);

/// Literal form of a value: None, True, False, 12, 1.0, 'text', [1, 2],
/// {'k': 'v'}.
std::string py_literal(const Json& value);

/// Plain text form: a string as itself, anything else as its literal form.
std::string py_str(const Json& value);

/// Type name of a value: NoneType, bool, int, float, str, list, dict.
std::string py_type_name(const Json& value);

}  // namespace ravok_object_model::core
