#include "ravok_object_model/core/formatting/text_literal.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

bool is_enclosed(std::string_view text) {
  return text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with single underscores between them; appends the digits to `out`.
// Returns the number of characters consumed, 0 when no digit starts at `pos`.
std::size_t scan_digits(std::string_view text, std::size_t pos, std::string& out) {
  std::size_t start = pos;
  if (pos >= text.size() || !is_digit(text[pos])) return 0;
  while (pos < text.size()) {
    if (is_digit(text[pos])) {
      out.push_back(text[pos++]);
    } else if (text[pos] == '_' && pos + 1 < text.size() && is_digit(text[pos + 1])) {
      ++pos;
    } else {
      break;
    }
  }
  return pos - start;
}

locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool iequals_ascii(std::string_view a, std::string_view b) { return ascii_lower(a) == b; }

}  // namespace

std::string pbir_encode(std::string_view raw) {
  if (is_enclosed(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size() + 2);
  out.push_back('\'');
  for (char c : raw) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

std::string pbir_decode(std::string_view value_str) {
  if (!is_enclosed(value_str)) return std::string(value_str);
  std::string_view inner = value_str.substr(1, value_str.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
  }
  return out;
}

std::string number_text(const Json& number) {
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
  if (number.is_number_float()) return py_float_repr(number.get<double>());
  return literal_text_form(number);
}

std::string literal_text_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return number_text(value);
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::null: return "null";
    default: return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

std::string number_literal(double number) {
  if (!std::isfinite(number)) {
    throw ValueError("Cannot write a non-finite number as a literal: " + py_float_repr(number));
  }
  return py_float_repr(number) + "D";
}

std::string number_literal(const Json& number) {
  if (number.is_number_float()) return number_literal(number.get<double>());
  return number_text(number) + "D";
}

std::int64_t parse_int_literal(std::string_view text) {
  auto fail = [&]() -> std::int64_t {
    throw ValueError("invalid literal for int() with base 10: " + py_repr(text));
  };
  std::string body = strip(text);
  std::string_view s = body;
  bool negative = false;
  std::size_t pos = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  std::string digits;
  std::size_t used = scan_digits(s, pos, digits);
  if (used == 0 || pos + used != s.size()) return fail();
  // Accumulate as unsigned so that the most negative value still fits.
  std::uint64_t magnitude = 0;
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
               : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (char c : digits) {
    auto d = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - d) / 10) {
      throw ValueError("integer literal out of range: " + py_repr(text));
    }
    magnitude = magnitude * 10 + d;
  }
  if (negative) {
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int64_t>(magnitude);
}

std::optional<double> try_parse_float_literal(std::string_view text) {
  std::string body = strip(text);
  std::string_view s = body;
  std::size_t pos = 0;
  std::string clean;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) clean.push_back(s[pos++]);
  std::string_view rest = s.substr(pos);
  if (iequals_ascii(rest, "inf") || iequals_ascii(rest, "infinity")) {
    double inf = std::numeric_limits<double>::infinity();
    return clean == "-" ? -inf : inf;
  }
  if (iequals_ascii(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t int_len = scan_digits(s, pos, clean);
  pos += int_len;
  std::size_t frac_len = 0;
  if (pos < s.size() && s[pos] == '.') {
    clean.push_back('.');
    ++pos;
    frac_len = scan_digits(s, pos, clean);
    pos += frac_len;
  }
  if (int_len == 0 && frac_len == 0) return std::nullopt;
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    clean.push_back('e');
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) clean.push_back(s[pos++]);
    std::size_t exp_len = scan_digits(s, pos, clean);
    if (exp_len == 0) return std::nullopt;
    pos += exp_len;
  }
  if (pos != s.size()) return std::nullopt;
  // strtod_l: exact rounding, overflow to inf and underflow to zero as the
  // dynamic language does, independent of the process locale.
  return strtod_l(clean.c_str(), nullptr, c_locale());
}

double parse_float_literal(std::string_view text) {
  if (auto value = try_parse_float_literal(text)) return *value;
  throw ValueError("could not convert string to float: " + py_repr(text));
}

}  // namespace ravok_object_model::core
