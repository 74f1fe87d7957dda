#pragma once
// The values of the rule expression language: what facts, parameters, literals
// and every intermediate result are made of. Containers are immutable and
// shared, so handing a fact to the evaluator never copies a whole collection.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::bpa {

class RuleValue;
class RuleMap;
using RuleList = std::vector<RuleValue>;
/// The ignore list of a report object (`bpa_ignore`): rule ids, sorted.
using RuleSet = std::set<std::string>;

/// An opaque reference to the report's theme. Never looked into: it is true,
/// and equal only to a handle of the same object.
struct ThemeHandle {
  const void* id = nullptr;
  bool operator==(const ThemeHandle&) const = default;
};

enum class RuleValueKind { Null, Boolean, Integer, Real, String, List, Map, Set, Theme };

class RuleValue {
public:
  RuleValue() = default;  // null
  RuleValue(std::nullptr_t) {}
  template <std::integral T>
  RuleValue(T value) {
    if constexpr (std::same_as<T, bool>) storage_ = value;
    else storage_ = static_cast<std::int64_t>(value);
  }
  RuleValue(double value) : storage_(value) {}
  RuleValue(std::string value) : storage_(std::move(value)) {}
  RuleValue(std::string_view value) : storage_(std::string(value)) {}
  RuleValue(const char* value) : storage_(std::string(value)) {}
  RuleValue(RuleList value);
  RuleValue(RuleMap value);
  RuleValue(RuleSet value);
  RuleValue(ThemeHandle value) : storage_(value) {}

  RuleValueKind kind() const noexcept { return static_cast<RuleValueKind>(storage_.index()); }
  bool is_null() const noexcept { return kind() == RuleValueKind::Null; }
  /// Integer, real or boolean: the kinds that arithmetic accepts.
  bool is_number() const noexcept;

  bool as_bool() const { return std::get<bool>(storage_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(storage_); }
  double as_real() const { return std::get<double>(storage_); }
  const std::string& as_string() const { return std::get<std::string>(storage_); }
  const RuleList& as_list() const { return *std::get<std::shared_ptr<const RuleList>>(storage_); }
  const RuleMap& as_map() const { return *std::get<std::shared_ptr<const RuleMap>>(storage_); }
  const RuleSet& as_set() const { return *std::get<std::shared_ptr<const RuleSet>>(storage_); }
  ThemeHandle as_theme() const { return std::get<ThemeHandle>(storage_); }

private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string,
               std::shared_ptr<const RuleList>, std::shared_ptr<const RuleMap>,
               std::shared_ptr<const RuleSet>, ThemeHandle>
      storage_;
};

/// A mapping with string keys that keeps the order in which keys were added.
class RuleMap {
public:
  using Entry = std::pair<std::string, RuleValue>;
  RuleMap() = default;
  RuleMap(std::initializer_list<Entry> entries);

  /// The value under `key`, or nullptr when the key is absent.
  const RuleValue* find(std::string_view key) const noexcept;
  /// Adds or replaces; a replaced key keeps its first place.
  void set(std::string key, RuleValue value);
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }

private:
  std::vector<Entry> entries_;
};

/// The value of a JSON document: objects become maps, arrays lists. An
/// integer beyond 64 bits is refused with a ValueError.
RuleValue rule_value_from_json(const Json& value);

/// Truth value: null, false, 0, 0.0, "" and empty containers are false.
bool is_truthy(const RuleValue& value);

/// Text form: a string as itself; anything else as its literal form.
std::string text_form(const RuleValue& value);
/// Literal form: None, True, 12, 1.0, 'text', [1, 'a'], {'k': 2}, {'a'}, set().
std::string literal_form(const RuleValue& value);
/// The kind's name in type errors: NoneType, bool, int, float, str, list,
/// dict, set, Theme.
const char* type_name(const RuleValue& value);

/// Equality of the language: numbers by value (booleans as 1 and 0, an
/// integer and a real compared exactly), containers element by element, maps
/// regardless of order; any other pairing is unequal.
bool values_equal(const RuleValue& left, const RuleValue& right);

/// Applies one of "<", ">", "<=", ">=" to an orderable pair: two numbers, two
/// strings (by code point) or two lists (lexicographically). Returns nullopt
/// when the pair, or the deciding pair of two lists, cannot be ordered.
std::optional<bool> ordered_compare(const RuleValue& left, const RuleValue& right,
                                    std::string_view op);

/// Number of characters of a string, or of elements of a container counted
/// through nested containers (strings inside count by their characters).
/// Stops counting once `limit` is passed.
std::size_t value_size(const RuleValue& value, std::size_t limit);

}  // namespace ravok_object_model::bpa
