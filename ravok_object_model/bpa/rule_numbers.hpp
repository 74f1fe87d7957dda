#pragma once
// Numbers of the rule language as the evaluator computes with them: booleans
// count as the integers 1 and 0, integers are 64 bits and never wrap.

#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>

#include "ravok_object_model/bpa/rule_value.hpp"

namespace ravok_object_model::bpa {

struct RuleNumber {
  bool is_integer = true;
  std::int64_t integer = 0;
  double real = 0.0;

  double as_double() const { return is_integer ? static_cast<double>(integer) : real; }
  RuleValue value() const { return is_integer ? RuleValue(integer) : RuleValue(real); }
};

/// The number of a boolean, integer or real value (booleans as 1 and 0).
inline RuleNumber to_number(const RuleValue& value) {
  switch (value.kind()) {
    case RuleValueKind::Boolean: return {true, value.as_bool() ? 1 : 0, 0.0};
    case RuleValueKind::Integer: return {true, value.as_int(), 0.0};
    default: return {false, 0, value.as_real()};
  }
}

/// Exact comparison of an integer with a real: no rounding of the integer.
inline std::partial_ordering compare_int_real(std::int64_t i, double d) {
  if (std::isnan(d)) return std::partial_ordering::unordered;
  if (d >= 9223372036854775808.0) return std::partial_ordering::less;
  if (d < -9223372036854775808.0) return std::partial_ordering::greater;
  double whole = std::trunc(d);
  auto whole_int = static_cast<std::int64_t>(whole);
  if (i != whole_int) return i <=> whole_int;
  return whole <=> d;  // i equals the whole part; the fraction decides
}

inline std::partial_ordering compare_numbers(const RuleNumber& a, const RuleNumber& b) {
  if (a.is_integer && b.is_integer) return a.integer <=> b.integer;
  if (a.is_integer) return compare_int_real(a.integer, b.real);
  if (b.is_integer) return 0 <=> compare_int_real(b.integer, a.real);
  return a.real <=> b.real;
}

}  // namespace ravok_object_model::bpa
