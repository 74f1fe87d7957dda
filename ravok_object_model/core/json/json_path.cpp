#include "ravok_object_model/core/json/json_path.hpp"

#include <algorithm>
#include <cmath>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

const Json* find(const Json& obj, std::string_view key) noexcept {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

Json get_dotted_or_null(const Json& root, std::string_view path) {
  const Json* current = &root;
  for (const auto& part : split(path, '.')) {
    current = find(*current, part);
    if (current == nullptr) return nullptr;
  }
  return *current;
}

Json* find(Json& obj, std::string_view key) noexcept {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const Json* find_path(const Json& obj, std::initializer_list<std::string_view> keys) noexcept {
  const Json* cur = &obj;
  for (auto key : keys) {
    cur = find(*cur, key);
    if (!cur) return nullptr;
  }
  return cur;
}

const Json& empty_json_object() noexcept {
  static const Json empty = Json::object();
  return empty;
}

const Json& empty_json_array() noexcept {
  static const Json empty = Json::array();
  return empty;
}

Json get_or_null(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v ? *v : Json();
}

Json& ensure_object(Json& obj, std::string_view key) {
  if (!obj.is_object()) obj = Json::object();
  auto it = obj.find(key);
  if (it == obj.end()) {
    obj[std::string(key)] = Json::object();
    return obj[std::string(key)];
  }
  if (!it->is_object()) *it = Json::object();
  return *it;
}

bool is_number(const Json& value) noexcept { return value.is_number(); }

double as_double(const Json& value) {
  if (value.is_number_float()) return value.get<double>();
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  return static_cast<double>(value.get<std::int64_t>());
}

bool py_is_number(const Json& value) noexcept { return value.is_number() || value.is_boolean(); }

long double py_number_value(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0L : 0.0L;
  if (value.is_number_unsigned()) return static_cast<long double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<long double>(value.get<std::int64_t>());
  return static_cast<long double>(value.get<double>());
}

namespace {

bool numbers_equal(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    if (a.is_number_unsigned() != b.is_number_unsigned()) {
      const Json& s = a.is_number_unsigned() ? b : a;
      const Json& u = a.is_number_unsigned() ? a : b;
      auto sv = s.get<std::int64_t>();
      return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
    }
    return a == b;
  }
  if (a.is_number_float() && b.is_number_float()) return a.get<double>() == b.get<double>();
  // An integer and a float are equal only when the float holds exactly that
  // integer; going through double would merge neighbours above 2^53.
  const Json& f = a.is_number_float() ? a : b;
  const Json& i = a.is_number_float() ? b : a;
  double d = f.get<double>();
  if (!std::isfinite(d) || d != std::floor(d)) return false;
  if (i.is_number_unsigned()) {
    if (d < 0 || d >= 18446744073709551616.0) return false;
    return static_cast<std::uint64_t>(d) == i.get<std::uint64_t>();
  }
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  return static_cast<std::int64_t>(d) == i.get<std::int64_t>();
}

}  // namespace

bool json_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_equal(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

bool py_equal(const Json& a, const Json& b) {
  auto numeric = [](const Json& v) { return v.is_number() || v.is_boolean(); };
  if (numeric(a) && numeric(b)) {
    // long double holds every 64-bit integer exactly, so mixed comparisons
    // are exact as well.
    auto value_of = [](const Json& v) -> long double {
      if (v.is_boolean()) return v.get<bool>() ? 1.0L : 0.0L;
      if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
      if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
      return static_cast<long double>(v.get<double>());
    };
    return value_of(a) == value_of(b);
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!py_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !py_equal(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

bool py_truthy(const Json& value) noexcept {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return true;
  }
}

}  // namespace ravok_object_model::core
