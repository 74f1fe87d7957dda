#pragma once
// Cuts a rule expression into tokens.

#include <string_view>
#include <vector>

#include "ravok_object_model/bpa/expression_syntax.hpp"

namespace ravok_object_model::bpa {

/// The tokens of `expr` (UTF-8), ending with one EOF_ token at the text's
/// length. Positions count code points; a byte that is not UTF-8 reads as
/// U+FFFD. Letters, digits and white space are Unicode classes (ICU). Raises
/// SyntaxError at the first character it cannot place; an integer literal
/// beyond 64 bits is an invalid numeric literal.
std::vector<Token> tokenize(std::string_view expr);

}  // namespace ravok_object_model::bpa
