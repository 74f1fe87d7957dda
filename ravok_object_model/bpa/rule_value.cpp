#include "ravok_object_model/bpa/rule_value.hpp"

#include <cmath>
#include <limits>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/bpa/rule_numbers.hpp"

namespace ravok_object_model::bpa {

RuleValue::RuleValue(RuleList value)
    : storage_(std::make_shared<const RuleList>(std::move(value))) {}
RuleValue::RuleValue(RuleMap value)
    : storage_(std::make_shared<const RuleMap>(std::move(value))) {}
RuleValue::RuleValue(RuleSet value)
    : storage_(std::make_shared<const RuleSet>(std::move(value))) {}

bool RuleValue::is_number() const noexcept {
  auto k = kind();
  return k == RuleValueKind::Boolean || k == RuleValueKind::Integer || k == RuleValueKind::Real;
}

RuleMap::RuleMap(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) set(key, value);
}

const RuleValue* RuleMap::find(std::string_view key) const noexcept {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void RuleMap::set(std::string key, RuleValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

RuleValue rule_value_from_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return {};
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw core::ValueError("Integer out of range: " + std::to_string(u));
      }
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: return value.get<double>();
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::array: {
      RuleList list;
      list.reserve(value.size());
      for (const auto& item : value) list.push_back(rule_value_from_json(item));
      return list;
    }
    case Json::value_t::object: {
      RuleMap map;
      for (const auto& [k, v] : value.items()) map.set(k, rule_value_from_json(v));
      return map;
    }
    default: throw core::TypeError("Unsupported JSON value of type " + core::py_type_name(value));
  }
}

bool is_truthy(const RuleValue& value) {
  switch (value.kind()) {
    case RuleValueKind::Null: return false;
    case RuleValueKind::Boolean: return value.as_bool();
    case RuleValueKind::Integer: return value.as_int() != 0;
    case RuleValueKind::Real: return value.as_real() != 0.0;
    case RuleValueKind::String: return !value.as_string().empty();
    case RuleValueKind::List: return !value.as_list().empty();
    case RuleValueKind::Map: return !value.as_map().empty();
    case RuleValueKind::Set: return !value.as_set().empty();
    case RuleValueKind::Theme: return true;
  }
  return false;
}

namespace {

template <typename Range, typename F>
std::string join_forms(const Range& range, F form) {
  std::string out;
  bool first = true;
  for (const auto& item : range) {
    if (!first) out += ", ";
    first = false;
    out += form(item);
  }
  return out;
}

// Appending in place: GCC 12 warns falsely on chains of string operator+.
std::string enclose(const char* open, const std::string& inner, const char* close) {
  std::string out(open);
  out += inner;
  out += close;
  return out;
}

}  // namespace

std::string literal_form(const RuleValue& value) {
  switch (value.kind()) {
    case RuleValueKind::Null: return "None";
    case RuleValueKind::Boolean: return value.as_bool() ? "True" : "False";
    case RuleValueKind::Integer: return std::to_string(value.as_int());
    case RuleValueKind::Real: return core::py_float_repr(value.as_real());
    case RuleValueKind::String: return core::py_repr(value.as_string());
    case RuleValueKind::List:
      return enclose("[", join_forms(value.as_list(), [](const RuleValue& v) { return literal_form(v); }),
                     "]");
    case RuleValueKind::Map:
      return enclose("{",
                     join_forms(value.as_map(),
                                [](const RuleMap::Entry& e) {
                                  std::string entry = core::py_repr(e.first);
                                  entry += ": ";
                                  entry += literal_form(e.second);
                                  return entry;
                                }),
                     "}");
    case RuleValueKind::Set:
      if (value.as_set().empty()) return "set()";
      return enclose("{", join_forms(value.as_set(), [](const std::string& s) { return core::py_repr(s); }),
                     "}");
    case RuleValueKind::Theme: return "<Theme>";
  }
  return "";
}

std::string text_form(const RuleValue& value) {
  if (value.kind() == RuleValueKind::String) return value.as_string();
  return literal_form(value);
}

const char* type_name(const RuleValue& value) {
  switch (value.kind()) {
    case RuleValueKind::Null: return "NoneType";
    case RuleValueKind::Boolean: return "bool";
    case RuleValueKind::Integer: return "int";
    case RuleValueKind::Real: return "float";
    case RuleValueKind::String: return "str";
    case RuleValueKind::List: return "list";
    case RuleValueKind::Map: return "dict";
    case RuleValueKind::Set: return "set";
    case RuleValueKind::Theme: return "Theme";
  }
  return "object";
}

bool values_equal(const RuleValue& left, const RuleValue& right) {
  if (left.is_number() && right.is_number()) {
    return compare_numbers(to_number(left), to_number(right)) == std::partial_ordering::equivalent;
  }
  if (left.kind() != right.kind()) return false;
  switch (left.kind()) {
    case RuleValueKind::Null: return true;
    case RuleValueKind::String: return left.as_string() == right.as_string();
    case RuleValueKind::List: {
      const auto& a = left.as_list();
      const auto& b = right.as_list();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!values_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case RuleValueKind::Map: {
      const auto& a = left.as_map();
      const auto& b = right.as_map();
      if (a.size() != b.size()) return false;
      for (const auto& [key, v] : a) {
        const RuleValue* other = b.find(key);
        if (other == nullptr || !values_equal(v, *other)) return false;
      }
      return true;
    }
    case RuleValueKind::Set: return left.as_set() == right.as_set();
    case RuleValueKind::Theme: return left.as_theme() == right.as_theme();
    default: return false;
  }
}

namespace {

std::optional<bool> apply_order(std::partial_ordering order, std::string_view op) {
  if (order == std::partial_ordering::unordered) return false;  // NaN: every test is false
  if (op == "<") return order < 0;
  if (op == ">") return order > 0;
  if (op == "<=") return order <= 0;
  if (op == ">=") return order >= 0;
  return std::nullopt;
}

}  // namespace

std::optional<bool> ordered_compare(const RuleValue& left, const RuleValue& right,
                                    std::string_view op) {
  if (left.is_null() || right.is_null()) return std::nullopt;
  if (left.is_number() && right.is_number()) {
    return apply_order(compare_numbers(to_number(left), to_number(right)), op);
  }
  if (left.kind() != right.kind()) return std::nullopt;
  if (left.kind() == RuleValueKind::String) {
    // UTF-8 byte order is code-point order.
    return apply_order(left.as_string().compare(right.as_string()) <=> 0, op);
  }
  if (left.kind() == RuleValueKind::List) {
    const auto& a = left.as_list();
    const auto& b = right.as_list();
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && values_equal(a[i], b[i])) ++i;
    if (i < a.size() && i < b.size()) return ordered_compare(a[i], b[i], op);
    return apply_order(a.size() <=> b.size(), op);
  }
  return std::nullopt;
}

std::size_t value_size(const RuleValue& value, std::size_t limit) {
  switch (value.kind()) {
    case RuleValueKind::String: return core::utf8_length(value.as_string());
    case RuleValueKind::List: {
      std::size_t total = 0;
      for (const auto& item : value.as_list()) {
        total += 1;
        if (item.kind() == RuleValueKind::String || item.kind() == RuleValueKind::List ||
            item.kind() == RuleValueKind::Map) {
          total += value_size(item, limit);
        }
        if (total > limit) return total;
      }
      return total;
    }
    case RuleValueKind::Map: {
      std::size_t total = 0;
      for (const auto& [key, item] : value.as_map()) {
        total += 1 + core::utf8_length(key) + value_size(item, limit);
        if (total > limit) return total;
      }
      return total;
    }
    case RuleValueKind::Set: {
      std::size_t total = 0;
      for (const auto& item : value.as_set()) {
        total += 1 + core::utf8_length(item);
        if (total > limit) return total;
      }
      return total;
    }
    default: return 1;
  }
}

}  // namespace ravok_object_model::bpa
