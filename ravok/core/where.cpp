#include "ravok/core/where.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok::core {

namespace rom = ravok_object_model::core;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string_view> split(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + sep.size();
  }
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

std::string_view without_sign(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return text;
}

// [sign] digits [. digits] [(e|E) [sign] digits] with a digit somewhere in
// the mantissa; the caller has already made sure the text holds a point.
bool is_decimal_float(std::string_view text) {
  text = without_sign(text);
  const auto exp_at = text.find_first_of("eE");
  const auto mantissa = text.substr(0, exp_at);
  const auto point = mantissa.find('.');
  if (point == std::string_view::npos || mantissa.find('.', point + 1) != std::string_view::npos) return false;
  const auto whole = mantissa.substr(0, point);
  const auto fraction = mantissa.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if ((!whole.empty() && !all_digits(whole)) || (!fraction.empty() && !all_digits(fraction))) return false;
  if (exp_at == std::string_view::npos) return true;
  return all_digits(without_sign(text.substr(exp_at + 1)));
}

std::optional<Json> read_number(std::string_view value_str) {
  const auto text = trim(value_str);
  const std::string owned(text);
  if (value_str.find('.') != std::string_view::npos) {
    if (!is_decimal_float(text)) return std::nullopt;
    return Json(std::strtod(owned.c_str(), nullptr));
  }
  if (!all_digits(without_sign(text))) return std::nullopt;
  errno = 0;
  const long long value = std::strtoll(owned.c_str(), nullptr, 10);
  if (errno == ERANGE) return Json(std::strtod(owned.c_str(), nullptr));
  return Json(static_cast<std::int64_t>(value));
}

}  // namespace

Json _infer_type(std::string_view value_str) {
  const auto lowered = ascii_lower(value_str);
  if (lowered == "true") return Json(true);
  if (lowered == "false") return Json(false);
  if (lowered == "none" || lowered == "null") return Json(nullptr);
  if (auto number = read_number(value_str)) return *number;
  if (value_str.size() >= 2 && (value_str.front() == '"' || value_str.front() == '\'') &&
      value_str.back() == value_str.front()) {
    return Json(std::string(value_str.substr(1, value_str.size() - 2)));
  }
  return Json(std::string(value_str));
}

std::vector<WherePredicate> parse_where(std::string_view where_str) {
  std::vector<WherePredicate> predicates;
  for (const auto raw_clause : split(where_str, ",")) {
    const auto clause = trim(raw_clause);
    if (clause.empty()) continue;
    const auto eq = clause.find('=');
    if (eq == std::string_view::npos) {
      throw rom::ValueError("Invalid --where clause: '" + std::string(clause) + "' (expected field=value)");
    }
    const auto key = clause.substr(0, eq);
    const auto raw_value = clause.substr(eq + 1);
    WherePredicate predicate{std::string(key), "exact", nullptr};
    const auto parts = split(key, "__");
    if (parts.size() >= 2 && rom::find_lookup(parts.back()) != nullptr) {
      predicate.lookup = std::string(parts.back());
      predicate.field_path = std::string(key.substr(0, key.size() - parts.back().size() - 2));
    }
    if (predicate.lookup == "in") {
      predicate.expected = Json::array();
      for (const auto item : split(raw_value, "|")) predicate.expected.push_back(_infer_type(trim(item)));
    } else {
      predicate.expected = _infer_type(raw_value);
    }
    predicates.push_back(std::move(predicate));
  }
  return predicates;
}

bool matches_where(const rom::LookupValue& obj, const std::vector<WherePredicate>& predicates) {
  for (const auto& predicate : predicates) {
    const auto actual = rom::resolve_lookup_value(obj, predicate.field_path);
    if (std::holds_alternative<rom::LookupNotFound>(actual)) return false;
    if (predicate.lookup == "exact" || predicate.lookup == "in") {
      // Booleans equal the numbers 1 and 0 here, as users type them.
      const Json* json = std::get_if<Json>(&actual);
      if (json == nullptr) return false;
      if (predicate.lookup == "exact" ? !rom::py_equal(*json, predicate.expected)
                                      : std::none_of(predicate.expected.begin(), predicate.expected.end(),
                                                     [&](const Json& item) { return rom::py_equal(*json, item); })) {
        return false;
      }
      continue;
    }
    const auto compare = rom::find_lookup(predicate.lookup);
    if (compare == nullptr) return false;
    try {
      if (!compare(actual, predicate.expected)) return false;
    } catch (const rom::TypeError&) {
      return false;
    } catch (const rom::AttributeError&) {
      // A text operation on a value that is not text: a mismatch as well.
      return false;
    }
  }
  return true;
}

bool matches_where(const std::shared_ptr<rom::AttributeHost>& obj, const std::vector<WherePredicate>& predicates) {
  return matches_where(rom::LookupValue(obj), predicates);
}

}  // namespace ravok::core
