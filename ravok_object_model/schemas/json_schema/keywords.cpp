// The draft-7 keywords. Messages keep the wording of the widely used
// dynamic-language validator, since saved reports and their baselines are
// compared by message text.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/schemas/json_schema/regex.hpp"
#include "ravok_object_model/schemas/json_schema/schema_graph.hpp"

namespace ravok_object_model::schemas::json_schema::detail {

namespace {

// Deeper than any real schema and instance need; a reference cycle that never
// moves into the instance ends here instead of exhausting the stack.
// Descents that stay on one instance: only a reference cycle gets this far.
constexpr std::size_t kMaxSameInstanceDepth = 2000;
// Descents in all. The deepest document the reader accepts (5000 levels)
// takes about 10000 descents against the report schemas; a descent costs a
// few hundred bytes of stack, so this bound stays inside a default 8 MiB
// thread stack whatever the schema.
constexpr std::size_t kMaxDepth = 12000;

using core::py_literal;
using core::py_repr;

// ---- values ---------------------------------------------------------------

// long double holds every 64-bit integer and every double exactly, so mixed
// integer and float comparisons are exact.
long double as_long_double(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<long double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<long double>(value.get<std::int64_t>());
  return static_cast<long double>(value.get<double>());
}

bool is_integral(const Json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  double d = value.get<double>();
  return std::isfinite(d) && std::trunc(d) == d;
}

bool is_multiple_of(const Json& instance, const Json& divisor) {
  if (divisor.is_number_float()) {
    double d = divisor.get<double>();
    double x = static_cast<double>(as_long_double(instance));
    double quotient = x / d;
    // fmod is exact, so it settles the cases the quotient cannot represent.
    if (!std::isfinite(quotient)) return std::fmod(x, d) == 0.0;
    return std::trunc(quotient) == quotient;
  }
  if (instance.is_number_integer()) {
    __int128 x = instance.is_number_unsigned() ? static_cast<__int128>(instance.get<std::uint64_t>())
                                               : static_cast<__int128>(instance.get<std::int64_t>());
    __int128 d = divisor.is_number_unsigned() ? static_cast<__int128>(divisor.get<std::uint64_t>())
                                              : static_cast<__int128>(divisor.get<std::int64_t>());
    return x % d == 0;
  }
  return std::fmod(instance.get<double>(), static_cast<double>(as_long_double(divisor))) == 0.0;
}

std::size_t member_count(const Json& value) {
  return value.is_string() ? core::utf8_length(value.get_ref<const std::string&>()) : value.size();
}

// "'a', 'b' were" / "'a' was": the list of unexpected members or items.
std::string extras_message(const std::vector<std::string>& reprs) {
  return core::join(reprs, ", ") + (reprs.size() == 1 ? " was" : " were");
}

[[noreturn]] void bad_value(const std::string& keyword, const Json& value, std::string_view expected) {
  throw SchemaError(py_repr(keyword) + " must be " + std::string(expected) + ", not " +
                    py_literal(value));
}

bool is_schema_value(const Json& value) { return value.is_object() || value.is_boolean(); }

const Node& subschema(Graph& graph, const Node& parent, const Json& schema) {
  return graph.compile(schema, schema_base(parent.base_uri, schema));
}

// The stored key string of `key` in `object`, so that locations can point at
// it for as long as the schema lives.
const std::string* stored_key(const Json& object, std::string_view key) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) return &it.key();
  }
  return nullptr;
}

// ---- type, enum, const ------------------------------------------------------

enum class JsonType { array, boolean, integer, null, number, object, string };

bool has_type(const Json& instance, JsonType type) {
  switch (type) {
    case JsonType::array: return instance.is_array();
    case JsonType::boolean: return instance.is_boolean();
    case JsonType::integer: return is_integral(instance);
    case JsonType::null: return instance.is_null();
    case JsonType::number: return instance.is_number();
    case JsonType::object: return instance.is_object();
    case JsonType::string: return instance.is_string();
  }
  return false;
}

class TypeKeyword final : public Keyword {
public:
  TypeKeyword(const std::string& name, const Json& value) : Keyword(name, value) {
    auto add = [&](const Json& item) {
      if (!item.is_string()) bad_value(name, value, "a type name or a list of type names");
      static const std::pair<std::string_view, JsonType> kTypes[] = {
          {"array", JsonType::array},   {"boolean", JsonType::boolean}, {"integer", JsonType::integer},
          {"null", JsonType::null},     {"number", JsonType::number},   {"object", JsonType::object},
          {"string", JsonType::string}};
      const std::string& text = item.get_ref<const std::string&>();
      for (const auto& [type_name, type] : kTypes) {
        if (text == type_name) {
          types_.push_back(type);
          mask_ |= bit(type);
          reprs_.push_back(py_repr(text));
          return;
        }
      }
      throw SchemaError("Unknown type " + py_repr(text));
    };
    if (value.is_array()) {
      for (const auto& item : value) add(item);
    } else {
      add(value);
    }
  }

  bool validate(Walker& walker, const Json& instance) const override {
    if (accepts(instance)) return true;
    if (walker.collecting()) {
      walker.report(*this, py_literal(instance) + " is not of type " + core::join(reprs_, ", "));
    }
    return false;
  }

private:
  static unsigned bit(JsonType type) { return 1U << static_cast<unsigned>(type); }

  bool accepts(const Json& instance) const {
    switch (instance.type()) {
      case Json::value_t::object: return mask_ & bit(JsonType::object);
      case Json::value_t::array: return mask_ & bit(JsonType::array);
      case Json::value_t::string: return mask_ & bit(JsonType::string);
      case Json::value_t::boolean: return mask_ & bit(JsonType::boolean);
      case Json::value_t::null: return mask_ & bit(JsonType::null);
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned: return mask_ & (bit(JsonType::number) | bit(JsonType::integer));
      case Json::value_t::number_float:
        if (mask_ & bit(JsonType::number)) return true;
        return (mask_ & bit(JsonType::integer)) && is_integral(instance);
      default: break;
    }
    for (JsonType type : types_) {
      if (has_type(instance, type)) return true;
    }
    return false;
  }

  std::vector<JsonType> types_;
  std::vector<std::string> reprs_;
  unsigned mask_ = 0;
};

class EnumKeyword final : public Keyword {
public:
  EnumKeyword(const std::string& name, const Json& value) : Keyword(name, value) {
    if (!value.is_array()) bad_value(name, value, "a list");
  }
  bool validate(Walker& walker, const Json& instance) const override {
    for (const auto& allowed : value()) {
      if (core::json_equal(allowed, instance)) return true;
    }
    if (walker.collecting()) {
      walker.report(*this, py_literal(instance) + " is not one of " + py_literal(value()));
    }
    return false;
  }
};

class ConstKeyword final : public Keyword {
public:
  using Keyword::Keyword;
  bool validate(Walker& walker, const Json& instance) const override {
    if (core::json_equal(value(), instance)) return true;
    if (walker.collecting()) walker.report(*this, py_literal(value()) + " was expected");
    return false;
  }
};

// ---- numbers ----------------------------------------------------------------

class MultipleOfKeyword final : public Keyword {
public:
  MultipleOfKeyword(const std::string& name, const Json& value) : Keyword(name, value) {
    if (!value.is_number() || as_long_double(value) <= 0) bad_value(name, value, "a number above 0");
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_number() || is_multiple_of(instance, value())) return true;
    if (walker.collecting()) {
      walker.report(*this, py_literal(instance) + " is not a multiple of " + py_literal(value()));
    }
    return false;
  }
};

class BoundKeyword final : public Keyword {
public:
  enum class Kind { maximum, exclusive_maximum, minimum, exclusive_minimum };
  BoundKeyword(const std::string& name, const Json& value, Kind kind)
      : Keyword(name, value), kind_(kind), bound_(0) {
    if (!value.is_number()) bad_value(name, value, "a number");
    bound_ = as_long_double(value);
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_number()) return true;
    long double x = as_long_double(instance);
    const char* text = nullptr;
    switch (kind_) {
      case Kind::maximum:
        if (x > bound_) text = " is greater than the maximum of ";
        break;
      case Kind::exclusive_maximum:
        if (x >= bound_) text = " is greater than or equal to the maximum of ";
        break;
      case Kind::minimum:
        if (x < bound_) text = " is less than the minimum of ";
        break;
      case Kind::exclusive_minimum:
        if (x <= bound_) text = " is less than or equal to the minimum of ";
        break;
    }
    if (!text) return true;
    if (walker.collecting()) walker.report(*this, py_literal(instance) + text + py_literal(value()));
    return false;
  }

private:
  Kind kind_;
  long double bound_;
};

// ---- sizes of strings, arrays and objects ----------------------------------

class SizeKeyword final : public Keyword {
public:
  enum class Kind { max_length, min_length, max_items, min_items, max_properties, min_properties };
  SizeKeyword(const std::string& name, const Json& value, Kind kind)
      : Keyword(name, value), kind_(kind), limit_(0) {
    if (!is_integral(value) || as_long_double(value) < 0) bad_value(name, value, "a non-negative integer");
    limit_ = as_long_double(value);
  }
  bool validate(Walker& walker, const Json& instance) const override {
    bool applies = false;
    bool is_max = false;
    switch (kind_) {
      case Kind::max_length: is_max = true; [[fallthrough]];
      case Kind::min_length: applies = instance.is_string(); break;
      case Kind::max_items: is_max = true; [[fallthrough]];
      case Kind::min_items: applies = instance.is_array(); break;
      case Kind::max_properties: is_max = true; [[fallthrough]];
      case Kind::min_properties: applies = instance.is_object(); break;
    }
    if (!applies) return true;
    auto count = static_cast<long double>(member_count(instance));
    if (is_max ? count <= limit_ : count >= limit_) return true;
    if (walker.collecting()) walker.report(*this, py_literal(instance) + " " + verdict(is_max));
    return false;
  }

private:
  std::string verdict(bool is_max) const {
    if (is_max && limit_ == 0) return "is expected to be empty";
    if (!is_max && limit_ == 1) return "should be non-empty";
    switch (kind_) {
      case Kind::max_length:
      case Kind::max_items: return "is too long";
      case Kind::min_length:
      case Kind::min_items: return "is too short";
      case Kind::max_properties: return "has too many properties";
      case Kind::min_properties: return "does not have enough properties";
    }
    return "";
  }

  Kind kind_;
  long double limit_;
};

// ---- strings ------------------------------------------------------------------

class PatternKeyword final : public Keyword {
public:
  PatternKeyword(const std::string& name, const Json& value) : Keyword(name, value) {
    if (!value.is_string()) bad_value(name, value, "a string");
    regex_ = Regex::compile(value.get_ref<const std::string&>());
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_string() || regex_->search(instance.get_ref<const std::string&>())) return true;
    if (walker.collecting()) {
      walker.report(*this, py_literal(instance) + " does not match " + py_literal(value()));
    }
    return false;
  }

private:
  std::shared_ptr<const Regex> regex_;
};

// ---- arrays -------------------------------------------------------------------

class ItemsKeyword final : public Keyword {
public:
  ItemsKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value) {
    if (value.is_array()) {
      for (const auto& item : value) positional_.push_back(&subschema(graph, parent, item));
    } else {
      every_ = &subschema(graph, parent, value);
    }
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_array()) return true;
    bool ok = true;
    std::size_t count = every_ ? instance.size() : std::min(instance.size(), positional_.size());
    for (std::size_t i = 0; i < count; ++i) {
      const Node& node = every_ ? *every_ : *positional_[i];
      bool passed;
      if (every_) {
        Walker::Scope scope(walker, {key_step(name())}, {index_step(i)});
        passed = walker.descend(node, instance[i]);
      } else {
        Walker::Scope scope(walker, {key_step(name()), index_step(i)}, {index_step(i)});
        passed = walker.descend(node, instance[i]);
      }
      if (!passed) {
        ok = false;
        if (!walker.collecting()) return false;
      }
    }
    return ok;
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override {
    if (every_) visit(*every_);
    for (const Node* node : positional_) visit(*node);
  }

private:
  const Node* every_ = nullptr;
  std::vector<const Node*> positional_;
};

// Only meaningful beside an `items` list; created only then.
class AdditionalItemsKeyword final : public Keyword {
public:
  AdditionalItemsKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value,
                         std::size_t positional)
      : Keyword(name, value), positional_(positional) {
    if (value.is_object()) node_ = &subschema(graph, parent, value);
    else if (!value.is_boolean()) bad_value(name, value, "a schema");
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_array() || instance.size() <= positional_) return true;
    if (node_) {
      bool ok = true;
      for (std::size_t i = positional_; i < instance.size(); ++i) {
        Walker::Scope scope(walker, {key_step(name())}, {index_step(i)});
        if (!walker.descend(*node_, instance[i])) {
          ok = false;
          if (!walker.collecting()) return false;
        }
      }
      return ok;
    }
    if (value().get<bool>()) return true;
    if (walker.collecting()) {
      std::vector<std::string> reprs;
      for (std::size_t i = positional_; i < instance.size(); ++i) reprs.push_back(py_literal(instance[i]));
      walker.report(*this, "Additional items are not allowed (" + extras_message(reprs) + " unexpected)");
    }
    return false;
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override {
    if (node_) visit(*node_);
  }

private:
  std::size_t positional_;
  const Node* node_ = nullptr;
};

class UniqueItemsKeyword final : public Keyword {
public:
  using Keyword::Keyword;
  bool validate(Walker& walker, const Json& instance) const override {
    if (!core::py_truthy(value()) || !instance.is_array()) return true;
    for (std::size_t i = 0; i < instance.size(); ++i) {
      for (std::size_t j = i + 1; j < instance.size(); ++j) {
        if (core::json_equal(instance[i], instance[j])) {
          if (walker.collecting()) walker.report(*this, py_literal(instance) + " has non-unique elements");
          return false;
        }
      }
    }
    return true;
  }
};

class ContainsKeyword final : public Keyword {
public:
  ContainsKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value), node_(&subschema(graph, parent, value)) {}
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_array()) return true;
    for (const auto& item : instance) {
      if (walker.is_valid(*node_, item)) return true;
    }
    if (walker.collecting()) {
      walker.report(*this, "None of " + py_literal(instance) + " are valid under the given schema");
    }
    return false;
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override { visit(*node_); }

private:
  const Node* node_;
};

// ---- objects ------------------------------------------------------------------

class RequiredKeyword final : public Keyword {
public:
  RequiredKeyword(const std::string& name, const Json& value) : Keyword(name, value) {
    if (!value.is_array()) bad_value(name, value, "a list");
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_object()) return true;
    bool ok = true;
    for (const auto& property : value()) {
      if (property.is_string() && instance.contains(property.get_ref<const std::string&>())) continue;
      ok = false;
      if (!walker.collecting()) return false;
      walker.report(*this, py_literal(property) + " is a required property");
    }
    return ok;
  }
};

class PropertiesKeyword final : public Keyword {
public:
  PropertiesKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value) {
    if (!value.is_object()) bad_value(name, value, "an object");
    for (auto it = value.begin(); it != value.end(); ++it) {
      positions_.emplace(it.key(), entries_.size());
      entries_.push_back({&it.key(), &subschema(graph, parent, it.value())});
    }
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_object()) return true;
    if (entries_.size() <= kFewProperties) return validate_in_schema_order(walker, instance);
    // Look the instance's members up rather than the schema's: instances have
    // few members, schemas often many. Checks still run in schema order.
    // Instances rarely have many members: those fit on the stack.
    std::array<Present, kOnStack> on_stack;
    std::vector<Present> on_heap;
    Present* present = on_stack.data();
    if (instance.size() > kOnStack) {
      on_heap.resize(instance.size());
      present = on_heap.data();
    }
    std::size_t count = 0;
    for (auto it = instance.begin(); it != instance.end(); ++it) {
      auto found = positions_.find(it.key());
      if (found != positions_.end()) present[count++] = {found->second, &it.value(), &it.key()};
    }
    std::sort(present, present + count,
              [](const Present& a, const Present& b) { return a.position < b.position; });
    bool ok = true;
    for (std::size_t i = 0; i < count; ++i) {
      const Entry& entry = entries_[present[i].position];
      Walker::Scope scope(walker, {key_step(name()), key_step(*entry.name)}, {key_step(*present[i].key)});
      if (!walker.descend(*entry.node, *present[i].value)) {
        ok = false;
        if (!walker.collecting()) return false;
      }
    }
    return ok;
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override {
    for (const auto& entry : entries_) visit(*entry.node);
  }

private:
  // Below this many declared properties, searching the instance for each one
  // costs less than gathering and sorting the instance's members.
  static constexpr std::size_t kFewProperties = 12;
  static constexpr std::size_t kOnStack = 32;

  struct Present {
    std::size_t position;
    const Json* value;
    const std::string* key;
  };

  bool validate_in_schema_order(Walker& walker, const Json& instance) const {
    bool ok = true;
    for (const auto& entry : entries_) {
      for (auto it = instance.begin(); it != instance.end(); ++it) {
        if (it.key() != *entry.name) continue;
        Walker::Scope scope(walker, {key_step(name()), key_step(*entry.name)}, {key_step(it.key())});
        if (!walker.descend(*entry.node, it.value())) {
          ok = false;
          if (!walker.collecting()) return false;
        }
        break;
      }
    }
    return ok;
  }

  struct Entry {
    const std::string* name;
    const Node* node;
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, std::size_t> positions_;
};

struct PatternEntry {
  const std::string* pattern;
  std::shared_ptr<const Regex> regex;
  const Node* node;
};

class PatternPropertiesKeyword final : public Keyword {
public:
  PatternPropertiesKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value) {
    if (!value.is_object()) bad_value(name, value, "an object");
    for (auto it = value.begin(); it != value.end(); ++it) {
      entries_.push_back({&it.key(), Regex::compile(it.key()), &subschema(graph, parent, it.value())});
    }
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_object()) return true;
    bool ok = true;
    for (const auto& entry : entries_) {
      for (auto it = instance.begin(); it != instance.end(); ++it) {
        if (!entry.regex->search(it.key())) continue;
        Walker::Scope scope(walker, {key_step(name()), key_step(*entry.pattern)}, {key_step(it.key())});
        if (!walker.descend(*entry.node, it.value())) {
          ok = false;
          if (!walker.collecting()) return false;
        }
      }
    }
    return ok;
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override {
    for (const auto& entry : entries_) visit(*entry.node);
  }

private:
  std::vector<PatternEntry> entries_;
};

class AdditionalPropertiesKeyword final : public Keyword {
public:
  AdditionalPropertiesKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value) {
    if (value.is_object()) node_ = &subschema(graph, parent, value);
    else if (!value.is_boolean()) bad_value(name, value, "a schema");
    const Json& schema = *parent.schema;
    if (const Json* properties = core::find(schema, "properties"); properties && properties->is_object()) {
      for (auto it = properties->begin(); it != properties->end(); ++it) {
        if (declared_.insert(it.key()).second) declared_list_.push_back(it.key());
      }
    }
    if (const Json* patterns = core::find(schema, "patternProperties")) {
      has_patterns_ = true;
      if (patterns->is_object()) {
        for (auto it = patterns->begin(); it != patterns->end(); ++it) {
          patterns_.push_back(Regex::compile(it.key()));
          pattern_reprs_.push_back(it.key());
        }
      }
      std::sort(pattern_reprs_.begin(), pattern_reprs_.end());
      for (auto& pattern : pattern_reprs_) pattern = py_repr(pattern);
    }
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_object()) return true;
    if (!node_ && value().get<bool>()) return true;
    bool ok = true;
    std::vector<const std::string*> extras;
    for (auto it = instance.begin(); it != instance.end(); ++it) {
      if (is_declared(it.key())) continue;
      if (node_) {
        Walker::Scope scope(walker, {key_step(name())}, {key_step(it.key())});
        if (!walker.descend(*node_, it.value())) {
          ok = false;
          if (!walker.collecting()) return false;
        }
      } else {
        if (!walker.collecting()) return false;
        extras.push_back(&it.key());
      }
    }
    if (node_ || extras.empty()) return ok;
    std::sort(extras.begin(), extras.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::vector<std::string> reprs;
    for (const auto* extra : extras) reprs.push_back(py_repr(*extra));
    if (has_patterns_) {
      walker.report(*this, core::join(reprs, ", ") + (reprs.size() == 1 ? " does" : " do") +
                               " not match any of the regexes: " + core::join(pattern_reprs_, ", "));
    } else {
      walker.report(*this, "Additional properties are not allowed (" + extras_message(reprs) + " unexpected)");
    }
    return false;
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override {
    if (node_) visit(*node_);
  }

private:
  bool is_declared(const std::string& key) const {
    if (declared_.size() <= kFewDeclared) {
      for (std::string_view name : declared_list_) {
        if (name.size() == key.size() && name == key) return true;
      }
    } else if (declared_.count(key)) {
      return true;
    }
    for (const auto& pattern : patterns_) {
      if (pattern->search(key)) return true;
    }
    return false;
  }

  // Below this many declared members, comparing with each costs less than
  // hashing the key.
  static constexpr std::size_t kFewDeclared = 16;

  const Node* node_ = nullptr;
  std::unordered_set<std::string_view> declared_;
  std::vector<std::string_view> declared_list_;
  std::vector<std::shared_ptr<const Regex>> patterns_;
  bool has_patterns_ = false;
  std::vector<std::string> pattern_reprs_;
};

class DependenciesKeyword final : public Keyword {
public:
  DependenciesKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value) {
    if (!value.is_object()) bad_value(name, value, "an object");
    for (auto it = value.begin(); it != value.end(); ++it) {
      Entry entry{&it.key(), &it.value(), nullptr};
      if (is_schema_value(it.value())) entry.node = &subschema(graph, parent, it.value());
      else if (!it.value().is_array()) bad_value(name, value, "an object of schemas and lists");
      entries_.push_back(entry);
    }
  }
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_object()) return true;
    bool ok = true;
    for (const auto& entry : entries_) {
      if (!instance.contains(*entry.property)) continue;
      if (entry.node) {
        Walker::Scope scope(walker, {key_step(name()), key_step(*entry.property)});
        if (!walker.descend(*entry.node, instance)) {
          ok = false;
          if (!walker.collecting()) return false;
        }
        continue;
      }
      for (const auto& needed : *entry.value) {
        if (needed.is_string() && instance.contains(needed.get_ref<const std::string&>())) continue;
        ok = false;
        if (!walker.collecting()) return false;
        walker.report(*this, py_literal(needed) + " is a dependency of " + py_repr(*entry.property));
      }
    }
    return ok;
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override {
    for (const auto& entry : entries_) {
      if (entry.node) visit(*entry.node);
    }
  }

private:
  struct Entry {
    const std::string* property;
    const Json* value;
    const Node* node;
  };
  std::vector<Entry> entries_;
};

class PropertyNamesKeyword final : public Keyword {
public:
  PropertyNamesKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value), node_(&subschema(graph, parent, value)) {}
  bool validate(Walker& walker, const Json& instance) const override {
    if (!instance.is_object()) return true;
    bool ok = true;
    for (auto it = instance.begin(); it != instance.end(); ++it) {
      Json key(it.key());
      Walker::Scope scope(walker, {key_step(name())});
      if (!walker.descend(*node_, key)) {
        ok = false;
        if (!walker.collecting()) return false;
      }
    }
    return ok;
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override { visit(*node_); }

private:
  const Node* node_;
};

// ---- combinators --------------------------------------------------------------

class IfKeyword final : public Keyword {
public:
  IfKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value), if_(&subschema(graph, parent, value)) {
    const Json& schema = *parent.schema;
    if (const Json* then = core::find(schema, "then")) {
      then_key_ = stored_key(schema, "then");
      then_ = &subschema(graph, parent, *then);
    }
    if (const Json* otherwise = core::find(schema, "else")) {
      else_key_ = stored_key(schema, "else");
      else_ = &subschema(graph, parent, *otherwise);
    }
  }
  bool validate(Walker& walker, const Json& instance) const override {
    bool matched = walker.is_valid(*if_, instance);
    const Node* branch = matched ? then_ : else_;
    if (!branch) return true;
    Walker::Scope scope(walker, {key_step(matched ? *then_key_ : *else_key_)});
    return walker.descend(*branch, instance);
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override {
    visit(*if_);
    if (then_) visit(*then_);
    if (else_) visit(*else_);
  }

private:
  const Node* if_;
  const Node* then_ = nullptr;
  const Node* else_ = nullptr;
  const std::string* then_key_ = nullptr;
  const std::string* else_key_ = nullptr;
};

class ListKeyword : public Keyword {
public:
  ListKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value) {
    if (!value.is_array()) bad_value(name, value, "a list of schemas");
    for (const auto& item : value) nodes_.push_back(&subschema(graph, parent, item));
    index_required_members();
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override {
    for (const Node* node : nodes_) visit(*node);
  }

protected:
  static constexpr std::uint64_t kAll = ~std::uint64_t{0};

  // The alternatives that can pass `instance`, one bit each: an object that
  // lacks a member an alternative requires fails it, so only alternatives
  // whose first required member the object has are walked. Expression
  // containers offer dozens of alternatives told apart by one member each.
  std::uint64_t candidates(const Json& instance) const {
    if (by_required_.empty() || !instance.is_object()) return kAll;
    std::uint64_t mask = unkeyed_;
    for (auto it = instance.begin(); it != instance.end(); ++it) {
      auto found = by_required_.find(it.key());
      if (found != by_required_.end()) mask |= found->second;
    }
    return mask;
  }

  static bool is_candidate(std::uint64_t mask, std::size_t i) { return i >= 64 || ((mask >> i) & 1U); }

  // The errors of every alternative, for the context of a failed anyOf/oneOf.
  std::vector<ValidationError> all_errors(Walker& walker, const Json& instance) const {
    std::vector<ValidationError> all;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      Walker::Scope scope(walker, {key_step(name()), index_step(i)});
      auto errors = walker.collect(*nodes_[i], instance);
      std::move(errors.begin(), errors.end(), std::back_inserter(all));
    }
    return all;
  }

  std::vector<const Node*> nodes_;

private:
  void index_required_members() {
    // References are followed on first use only, so only alternatives written
    // in place are looked into; the others are always walked.
    std::size_t keyed = 0;
    std::unordered_map<std::string_view, std::uint64_t> by_required;
    std::uint64_t unkeyed = 0;
    for (std::size_t i = 0; i < nodes_.size() && i < 64; ++i) {
      const std::string* member = first_required_member(*nodes_[i]);
      if (member) {
        by_required[*member] |= std::uint64_t{1} << i;
        ++keyed;
      } else {
        unkeyed |= std::uint64_t{1} << i;
      }
    }
    // Beyond 64 alternatives the bits run out; those are always walked.
    if (keyed < kFewestKeyed) return;
    by_required_ = std::move(by_required);
    unkeyed_ = unkeyed;
  }

  static const std::string* first_required_member(const Node& node) {
    if (node.kind != Node::Kind::keywords) return nullptr;
    for (const auto& keyword : node.keywords) {
      if (keyword->name() != "required") continue;
      const Json& names = keyword->value();
      if (names.is_array() && !names.empty() && names[0].is_string()) return &names[0].get_ref<const std::string&>();
    }
    return nullptr;
  }

  // With fewer keyed alternatives, looking each instance member up costs more
  // than the walks it spares.
  static constexpr std::size_t kFewestKeyed = 4;
  std::unordered_map<std::string_view, std::uint64_t> by_required_;
  std::uint64_t unkeyed_ = 0;
};

class AllOfKeyword final : public ListKeyword {
public:
  using ListKeyword::ListKeyword;
  bool validate(Walker& walker, const Json& instance) const override {
    bool ok = true;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      Walker::Scope scope(walker, {key_step(name()), index_step(i)});
      if (!walker.descend(*nodes_[i], instance)) {
        ok = false;
        if (!walker.collecting()) return false;
      }
    }
    return ok;
  }
};

// Alternatives are tried without reporting first: in a valid document most of
// them fail, and building their messages would cost more than the check. Only
// when none passes are they walked again for the context.
class AnyOfKeyword final : public ListKeyword {
public:
  using ListKeyword::ListKeyword;
  bool validate(Walker& walker, const Json& instance) const override {
    const std::uint64_t mask = candidates(instance);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (is_candidate(mask, i) && walker.is_valid(*nodes_[i], instance)) return true;
    }
    if (walker.collecting()) {
      walker.report(*this, py_literal(instance) + " is not valid under any of the given schemas",
                    all_errors(walker, instance));
    }
    return false;
  }
};

class OneOfKeyword final : public ListKeyword {
public:
  using ListKeyword::ListKeyword;
  bool validate(Walker& walker, const Json& instance) const override {
    const std::uint64_t mask = candidates(instance);
    std::size_t first = nodes_.size();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (is_candidate(mask, i) && walker.is_valid(*nodes_[i], instance)) {
        first = i;
        break;
      }
    }
    if (first == nodes_.size()) {
      if (walker.collecting()) {
        walker.report(*this, py_literal(instance) + " is not valid under any of the given schemas",
                      all_errors(walker, instance));
      }
      return false;
    }
    std::vector<std::size_t> also_valid;
    for (std::size_t i = first + 1; i < nodes_.size(); ++i) {
      if (is_candidate(mask, i) && walker.is_valid(*nodes_[i], instance)) {
        if (!walker.collecting()) return false;
        also_valid.push_back(i);
      }
    }
    if (also_valid.empty()) return true;
    also_valid.push_back(first);
    std::vector<std::string> reprs;
    for (std::size_t i : also_valid) reprs.push_back(py_literal(value()[i]));
    walker.report(*this, py_literal(instance) + " is valid under each of " + core::join(reprs, ", "));
    return false;
  }
};

class NotKeyword final : public Keyword {
public:
  NotKeyword(Graph& graph, const Node& parent, const std::string& name, const Json& value)
      : Keyword(name, value), node_(&subschema(graph, parent, value)) {}
  bool validate(Walker& walker, const Json& instance) const override {
    if (!walker.is_valid(*node_, instance)) return true;
    if (walker.collecting()) {
      walker.report(*this, py_literal(instance) + " should not be valid under " + py_literal(value()));
    }
    return false;
  }
  void for_each_child(Graph&, const std::function<void(const Node&)>& visit) const override { visit(*node_); }

private:
  const Node* node_;
};

// Followed on first use, not at compilation: the target may live in another
// document that only the retrieval callback can supply, and a failure to get
// it belongs to the validation that needed it.
class RefKeyword final : public Keyword {
public:
  RefKeyword(const std::string& name, const Json& value, std::string base_uri)
      : Keyword(name, value), base_uri_(std::move(base_uri)) {
    if (!value.is_string()) bad_value(name, value, "a string");
  }
  bool validate(Walker& walker, const Json& instance) const override {
    const Node* node = target_.load(std::memory_order_acquire);
    if (!node) {
      if (!walker.may_follow()) throw Walker::UnfollowedReference{};
      node = &target(walker.graph());
    }
    return walker.descend(*node, instance);
  }
  void for_each_child(Graph& graph, const std::function<void(const Node&)>& visit) const override {
    visit(target(graph));
  }

private:
  const Node& target(Graph& graph) const {
    const Node* node = target_.load(std::memory_order_acquire);
    if (!node) {
      node = &graph.resolve(value().get_ref<const std::string&>(), base_uri_);
      target_.store(node, std::memory_order_release);
    }
    return *node;
  }

  std::string base_uri_;
  mutable std::atomic<const Node*> target_{nullptr};
};

std::unique_ptr<Keyword> make_keyword(Graph& graph, const Node& node, const std::string& name,
                                      const Json& value) {
  using Bound = BoundKeyword::Kind;
  using Size = SizeKeyword::Kind;
  if (name == "type") return std::make_unique<TypeKeyword>(name, value);
  if (name == "enum") return std::make_unique<EnumKeyword>(name, value);
  if (name == "const") return std::make_unique<ConstKeyword>(name, value);
  if (name == "multipleOf") return std::make_unique<MultipleOfKeyword>(name, value);
  if (name == "maximum") return std::make_unique<BoundKeyword>(name, value, Bound::maximum);
  if (name == "exclusiveMaximum") return std::make_unique<BoundKeyword>(name, value, Bound::exclusive_maximum);
  if (name == "minimum") return std::make_unique<BoundKeyword>(name, value, Bound::minimum);
  if (name == "exclusiveMinimum") return std::make_unique<BoundKeyword>(name, value, Bound::exclusive_minimum);
  if (name == "maxLength") return std::make_unique<SizeKeyword>(name, value, Size::max_length);
  if (name == "minLength") return std::make_unique<SizeKeyword>(name, value, Size::min_length);
  if (name == "maxItems") return std::make_unique<SizeKeyword>(name, value, Size::max_items);
  if (name == "minItems") return std::make_unique<SizeKeyword>(name, value, Size::min_items);
  if (name == "maxProperties") return std::make_unique<SizeKeyword>(name, value, Size::max_properties);
  if (name == "minProperties") return std::make_unique<SizeKeyword>(name, value, Size::min_properties);
  if (name == "pattern") return std::make_unique<PatternKeyword>(name, value);
  if (name == "items") return std::make_unique<ItemsKeyword>(graph, node, name, value);
  if (name == "additionalItems") {
    const Json* items = core::find(*node.schema, "items");
    if (!items || !items->is_array()) return nullptr;
    return std::make_unique<AdditionalItemsKeyword>(graph, node, name, value, items->size());
  }
  if (name == "uniqueItems") return std::make_unique<UniqueItemsKeyword>(name, value);
  if (name == "contains") return std::make_unique<ContainsKeyword>(graph, node, name, value);
  if (name == "required") return std::make_unique<RequiredKeyword>(name, value);
  if (name == "properties") return std::make_unique<PropertiesKeyword>(graph, node, name, value);
  if (name == "patternProperties") return std::make_unique<PatternPropertiesKeyword>(graph, node, name, value);
  if (name == "additionalProperties") {
    return std::make_unique<AdditionalPropertiesKeyword>(graph, node, name, value);
  }
  if (name == "dependencies") return std::make_unique<DependenciesKeyword>(graph, node, name, value);
  if (name == "propertyNames") return std::make_unique<PropertyNamesKeyword>(graph, node, name, value);
  if (name == "if") return std::make_unique<IfKeyword>(graph, node, name, value);
  if (name == "allOf") return std::make_unique<AllOfKeyword>(graph, node, name, value);
  if (name == "anyOf") return std::make_unique<AnyOfKeyword>(graph, node, name, value);
  if (name == "oneOf") return std::make_unique<OneOfKeyword>(graph, node, name, value);
  if (name == "not") return std::make_unique<NotKeyword>(graph, node, name, value);
  // `format` is an annotation here, as are `then`/`else` without `if`,
  // `definitions`, `$id`, `$schema`, `$comment`, titles, defaults, examples,
  // content keywords and keywords this draft does not know.
  return nullptr;
}

class VectorSink final : public ErrorSink {
public:
  void add(ValidationError error) override { errors.push_back(std::move(error)); }
  std::vector<ValidationError> errors;
};

}  // namespace

void Keyword::for_each_child(Graph&, const std::function<void(const Node&)>&) const {}

namespace {

// 0: looks at the instance itself; 1: scans its members or text; 2: walks
// subschemas.
int quick_check_cost(const std::string& keyword) {
  static const std::unordered_map<std::string_view, int> costs = {
      {"type", 0},          {"const", 0},         {"required", 0},      {"minProperties", 0},
      {"maxProperties", 0}, {"minItems", 0},      {"maxItems", 0},      {"minLength", 0},
      {"maxLength", 0},     {"minimum", 0},       {"maximum", 0},       {"exclusiveMinimum", 0},
      {"exclusiveMaximum", 0}, {"multipleOf", 0}, {"enum", 1},          {"format", 1},
      {"pattern", 1},       {"uniqueItems", 1},
  };
  auto found = costs.find(keyword);
  return found == costs.end() ? 2 : found->second;
}

void order_for_quick_checks(Node& node) {
  node.quick_order.clear();
  for (const auto& keyword : node.keywords) node.quick_order.push_back(keyword.get());
  std::stable_sort(node.quick_order.begin(), node.quick_order.end(),
                   [](const Keyword* a, const Keyword* b) {
                     return quick_check_cost(a->name()) < quick_check_cost(b->name());
                   });
}

}  // namespace

void compile_keywords(Graph& graph, Node& node) {
  const Json& schema = *node.schema;
  // In draft 7 a reference replaces the whole schema it stands in.
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    if (it.key() == "$ref") {
      node.keywords.push_back(std::make_unique<RefKeyword>(it.key(), it.value(), node.base_uri));
      node.quick_order = {node.keywords.back().get()};
      return;
    }
  }
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    if (auto keyword = make_keyword(graph, node, it.key(), it.value())) {
      node.keywords.push_back(std::move(keyword));
    }
  }
  order_for_quick_checks(node);
}

// ---- walker -------------------------------------------------------------------

bool Walker::descend(const Node& node, const Json& instance) {
  const std::size_t same = &instance == depth_instance_ ? same_instance_depth_ + 1 : 1;
  if (same >= kMaxSameInstanceDepth) {
    throw SchemaError("Validation nested deeper than " + std::to_string(kMaxSameInstanceDepth) +
                      " schemas without moving into the instance: a reference cycle");
  }
  if (depth_ >= kMaxDepth) {
    throw InstanceTooDeepError("The document is nested too deep to validate (more than " +
                               std::to_string(kMaxDepth) + " schema levels)");
  }
  struct DepthGuard {
    Walker& walker;
    const Json* instance;
    std::size_t same;
    DepthGuard(Walker& w, const Json* i, std::size_t s)
        : walker(w), instance(std::exchange(w.depth_instance_, i)), same(std::exchange(w.same_instance_depth_, s)) {
      ++walker.depth_;
    }
    ~DepthGuard() {
      --walker.depth_;
      walker.depth_instance_ = instance;
      walker.same_instance_depth_ = same;
    }
  } guard(*this, &instance, same);
  switch (node.kind) {
    case Node::Kind::accept_all:
      return true;
    case Node::Kind::reject_all:
      if (collecting()) report_false(instance);
      return false;
    case Node::Kind::keywords:
      break;
  }
  if (!collecting()) {
    for (const Keyword* keyword : node.quick_order) {
      if (!keyword->validate(*this, instance)) return false;
    }
    return true;
  }
  bool ok = true;
  for (const auto& keyword : node.keywords) {
    if (!keyword->validate(*this, instance)) ok = false;
  }
  return ok;
}

bool Walker::is_valid(const Node& node, const Json& instance) {
  ErrorSink* saved = sink_;
  sink_ = nullptr;
  struct Restore {
    ErrorSink*& sink;
    ErrorSink* saved;
    ~Restore() { sink = saved; }
  } restore{sink_, saved};
  return descend(node, instance);
}

std::vector<ValidationError> Walker::collect(const Node& node, const Json& instance) {
  VectorSink sink;
  ErrorSink* saved = sink_;
  sink_ = &sink;
  struct Restore {
    ErrorSink*& sink;
    ErrorSink* saved;
    ~Restore() { sink = saved; }
  } restore{sink_, saved};
  descend(node, instance);
  return std::move(sink.errors);
}

Path Walker::materialize(const std::vector<Step>& steps) const {
  Path path;
  path.reserve(steps.size() + 1);
  for (const auto& step : steps) {
    if (step.key) path.emplace_back(*step.key);
    else path.emplace_back(step.index);
  }
  return path;
}

void Walker::report(const Keyword& keyword, std::string message, std::vector<ValidationError> context) {
  if (!sink_) return;
  ValidationError error;
  error.message = std::move(message);
  error.keyword = keyword.name();
  error.keyword_value = keyword.value();
  error.instance_path = materialize(instance_path_);
  error.schema_path = materialize(schema_path_);
  error.schema_path.emplace_back(keyword.name());
  error.context = std::move(context);
  sink_->add(std::move(error));
}

void Walker::report_false(const Json& instance) {
  ValidationError error;
  error.message = "False schema does not allow " + py_literal(instance);
  error.instance_path = materialize(instance_path_);
  error.schema_path = materialize(schema_path_);
  sink_->add(std::move(error));
}

Walker::Scope::Scope(Walker& walker, std::initializer_list<Step> schema_steps,
                     std::initializer_list<Step> instance_steps)
    : walker_(walker),
      schema_size_(walker.schema_path_.size()),
      instance_size_(walker.instance_path_.size()),
      active_(walker.collecting()) {
  if (!active_) return;
  walker.schema_path_.insert(walker.schema_path_.end(), schema_steps.begin(), schema_steps.end());
  walker.instance_path_.insert(walker.instance_path_.end(), instance_steps.begin(), instance_steps.end());
}

Walker::Scope::~Scope() {
  if (!active_) return;
  walker_.schema_path_.resize(schema_size_);
  walker_.instance_path_.resize(instance_size_);
}

}  // namespace ravok_object_model::schemas::json_schema::detail
