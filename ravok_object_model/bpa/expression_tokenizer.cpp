#include "ravok_object_model/bpa/expression_tokenizer.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::bpa {

namespace {

using Text = std::vector<char32_t>;

bool is_whitespace(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_charType(cp) == U_SPACE_SEPARATOR) return true;
  auto dir = u_charDirection(cp);
  return dir == U_WHITE_SPACE_NEUTRAL || dir == U_BLOCK_SEPARATOR || dir == U_SEGMENT_SEPARATOR;
}

int numeric_type(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
}

bool is_digit(char32_t c) {
  int nt = numeric_type(c);
  return nt == U_NT_DECIMAL || nt == U_NT_DIGIT;
}

bool is_letter(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: return true;
    default: return false;
  }
}

bool is_word_char(char32_t c) {
  if (c == U'_' || is_letter(c)) return true;
  int nt = numeric_type(c);
  return nt == U_NT_DECIMAL || nt == U_NT_DIGIT || nt == U_NT_NUMERIC;
}

std::string slice(const Text& text, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) core::utf8_append(out, text[i]);
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out.append(to);
  }
  out.append(text, start, std::string::npos);
  return out;
}

// Only decimal digits convert, with at most one point; the digits of other
// scripts count by their decimal value.
std::optional<RuleValue> convert_number(const Text& text, std::size_t from, std::size_t to) {
  std::string ascii;
  int points = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (text[i] == U'.') {
      ++points;
      ascii.push_back('.');
      continue;
    }
    if (numeric_type(text[i]) != U_NT_DECIMAL) return std::nullopt;
    int digit = u_charDigitValue(static_cast<UChar32>(text[i]));
    if (digit < 0 || digit > 9) return std::nullopt;
    ascii.push_back(static_cast<char>('0' + digit));
  }
  const char* first = ascii.data();
  const char* last = ascii.data() + ascii.size();
  if (points == 0) {
    std::int64_t value = 0;
    auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return RuleValue(value);
  }
  if (points > 1) return std::nullopt;
  double value = 0.0;
  auto result = std::from_chars(first, last, value, std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: too large reads as infinity, too small as 0.
    bool large = ascii.find_first_not_of('0') < ascii.find('.');
    return RuleValue(large ? std::numeric_limits<double>::infinity() : 0.0);
  }
  if (result.ec != std::errc() || result.ptr != last) {
    // "7." : the parser of this library wants a digit after the point.
    if (ascii.back() == '.') {
      result = std::from_chars(first, last - 1, value, std::chars_format::fixed);
      if (result.ec == std::errc::result_out_of_range) {
        return RuleValue(std::numeric_limits<double>::infinity());
      }
      if (result.ec == std::errc() && result.ptr == last - 1) return RuleValue(value);
    }
    return std::nullopt;
  }
  return RuleValue(value);
}

[[noreturn]] void fail(std::string message, std::size_t pos, std::string offending) {
  throw SyntaxError(std::move(message) + std::to_string(pos), pos, std::move(offending));
}

}  // namespace

std::vector<Token> tokenize(std::string_view expr) {
  const Text text = core::utf8_decode(expr);
  const std::size_t n = text.size();
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < n) {
    char32_t c = text[i];
    if (is_whitespace(c)) {
      ++i;
      continue;
    }
    if (c == U'{') {
      std::size_t close = i + 1;
      while (close < n && text[close] != U'}') ++close;
      if (close >= n) fail("Unclosed parameter reference at position ", i, slice(text, i, n));
      tokens.push_back({TokenType::PARAM, slice(text, i + 1, close), i});
      i = close + 1;
      continue;
    }
    if (is_digit(c)) {
      std::size_t j = i;
      while (j < n && (text[j] == U'.' || is_digit(text[j]))) ++j;
      auto value = convert_number(text, i, j);
      if (!value) {
        std::string literal = slice(text, i, j);
        fail("Invalid numeric literal '" + literal + "' at position ", i, literal);
      }
      tokens.push_back({TokenType::NUMBER, std::move(*value), i});
      i = j;
      continue;
    }
    if (c == U'"' || c == U'\'') {
      std::size_t j = i + 1;
      while (j < n && text[j] != c) j += text[j] == U'\\' ? 2 : 1;
      if (j >= n) fail("Unterminated string at position ", i, slice(text, i, n));
      std::string quote = c == U'"' ? "\"" : "'";
      std::string value = replace_all(slice(text, i + 1, j), "\\n", "\n");
      value = replace_all(std::move(value), "\\t", "\t");
      value = replace_all(std::move(value), "\\" + quote, quote);
      tokens.push_back({TokenType::STRING, std::move(value), i});
      i = j + 1;
      continue;
    }
    if (i + 1 < n && text[i + 1] == U'=') {
      TokenType type{};
      switch (c) {
        case U'=': type = TokenType::EQ; break;
        case U'!': type = TokenType::NEQ; break;
        case U'<': type = TokenType::LTE; break;
        case U'>': type = TokenType::GTE; break;
        default: break;
      }
      if (type != TokenType{}) {
        tokens.push_back({type, slice(text, i, i + 2), i});
        i += 2;
        continue;
      }
    }
    TokenType single{};
    switch (c) {
      case U'<': single = TokenType::LT; break;
      case U'>': single = TokenType::GT; break;
      case U'+': single = TokenType::PLUS; break;
      case U'-': single = TokenType::MINUS; break;
      case U'*': single = TokenType::STAR; break;
      case U'/': single = TokenType::SLASH; break;
      case U'(': single = TokenType::LPAREN; break;
      case U')': single = TokenType::RPAREN; break;
      case U'[': single = TokenType::LBRACKET; break;
      case U']': single = TokenType::RBRACKET; break;
      case U',': single = TokenType::COMMA; break;
      case U'.': single = TokenType::DOT; break;
      default: break;
    }
    if (single != TokenType{}) {
      tokens.push_back({single, slice(text, i, i + 1), i});
      ++i;
      continue;
    }
    if (c == U'_' || is_letter(c)) {
      std::size_t j = i;
      while (j < n && is_word_char(text[j])) ++j;
      std::string word = slice(text, i, j);
      // A full lowering, as for every other text: "İN" is no keyword.
      std::string lowered = core::to_lower(word);
      Token token{TokenType::IDENTIFIER, word, i};
      for (const auto& keyword : kKeywords) {
        if (keyword.word != lowered) continue;
        token.type = keyword.type;
        if (keyword.type == TokenType::BOOLEAN) token.value = keyword.word == "true";
        else if (keyword.type == TokenType::NULL_) token.value = RuleValue();
        else token.value = std::string(keyword.word);
        break;
      }
      tokens.push_back(std::move(token));
      i = j;
      continue;
    }
    fail("Unexpected character '" + slice(text, i, i + 1) + "' at position ", i,
         slice(text, i, i + 1));
  }
  tokens.push_back({TokenType::EOF_, RuleValue(), n});
  return tokens;
}

}  // namespace ravok_object_model::bpa
