#pragma once
// The one writer and the one reader of text literals in report JSON, and the
// number texts of literals. Report JSON encloses a text literal in single
// quotes and doubles a single quote inside it ('O''Brien'); every module that
// writes or reads such a literal goes through these functions so that the two
// sides never disagree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// Encodes a text as a literal: one single quote, the text with every single
/// quote doubled, one single quote (O'Brien gives 'O''Brien'; the empty text
/// gives ''). A text of two or more characters that already starts and ends
/// with a single quote is taken as encoded and returned unchanged.
std::string pbir_encode(std::string_view raw);

/// Decodes a literal: a text of two or more characters that starts and ends
/// with a single quote loses exactly that pair and has every doubled quote
/// undoubled ('O''Brien' gives O'Brien). Any other text is returned unchanged.
std::string pbir_decode(std::string_view value_str);

/// The number text rule: an integer in plain decimal; a float in the
/// shortest form that reads back the same, always with a fraction or an
/// exponent (12.0, 1e-05, 1e+16). Non-finite floats give inf, -inf or nan.
std::string number_text(const Json& number);

/// Text form of any literal value: a string as itself, a number by the number
/// text rule, true/false/null as in JSON, a container as compact JSON.
std::string literal_text_form(const Json& value);

/// The text of a number literal: the number text followed by D (18D, 0.5D,
/// 1e-05D). Refuses a non-finite float with a value error, since no reader
/// could take it back.
std::string number_literal(const Json& number);
std::string number_literal(double number);

/// Parses an integer the way the dynamic-language `int()` does for base 10
/// (white space around, a sign, underscores between digits). Raises a value
/// error "invalid literal for int() with base 10: '<text>'"; integers outside
/// 64 bits are refused with "integer literal out of range: '<text>'".
std::int64_t parse_int_literal(std::string_view text);

/// Parses a float the way the dynamic-language `float()` does (white space
/// around, a sign, underscores between digits, inf/infinity/nan). Raises a
/// value error "could not convert string to float: '<text>'".
double parse_float_literal(std::string_view text);

/// The same, answering nullopt instead of raising.
std::optional<double> try_parse_float_literal(std::string_view text);

}  // namespace ravok_object_model::core
