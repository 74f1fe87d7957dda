#pragma once
// The one reader of configuration values given by users and files: a value
// as a truth value, a whole number or a text. Whole numbers are read from
// text as `parse_int_literal` reads them (blanks, a sign, "_" between
// digits), never through the C library's lenient converters.

#include <cstdint>
#include <string>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// False for false, null, 0, 0.0, "" and an empty array or object; true
/// otherwise (every non-empty text, "false" included).
bool config_truth(const Json& value) noexcept;

/// An integer unchanged, a boolean as 1 or 0, a real number truncated toward
/// zero, a text holding a decimal integer (surrounding blanks, one sign,
/// single "_" between digits). ValueError for other texts, a non-finite or
/// out-of-range number; TypeError for null, arrays and objects.
std::int64_t config_integer(const Json& value);

/// A text unchanged; anything else in its plain text form.
std::string config_text(const Json& value);

}  // namespace ravok_object_model::core
