#include "ravok_object_model/core/tracking/queryset.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

// ---- values ------------------------------------------------------------------

const Json* as_json(const LookupValue& value) noexcept { return std::get_if<Json>(&value); }

std::string type_name_of(const LookupValue& value) {
  if (const Json* json = as_json(value)) return py_type_name(*json);
  if (const auto* host = std::get_if<std::shared_ptr<AttributeHost>>(&value)) {
    return *host ? (*host)->class_name() : "NoneType";
  }
  return "LookupNotFound";
}

// Objects (entities, components, the not-found marker) are always truthy.
bool truthy(const LookupValue& value) {
  if (const Json* json = as_json(value)) return py_truthy(*json);
  return true;
}

LookupValue to_lookup_value(AttributeValue value) {
  if (auto* json = std::get_if<Json>(&value)) return std::move(*json);
  auto host = std::get<std::shared_ptr<AttributeHost>>(std::move(value));
  if (!host) return Json(nullptr);
  return host;
}

bool is_orderable_number(const Json& value) noexcept {
  return value.is_number() || value.is_boolean();
}

[[noreturn]] void raise_unordered(std::string_view op, const LookupValue& a, const LookupValue& b) {
  throw TypeError("'" + std::string(op) + "' not supported between instances of '" +
                  type_name_of(a) + "' and '" + type_name_of(b) + "'");
}

int compare_numbers(const Json& a, const Json& b) {
  auto integral = [](const Json& v) { return v.is_number_integer() || v.is_boolean(); };
  if (integral(a) && integral(b)) {
    auto widen = [](const Json& v) -> long double {
      if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
      if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
      return static_cast<long double>(v.get<std::int64_t>());
    };
    const auto x = widen(a);
    const auto y = widen(b);
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  auto to_double = [](const Json& v) { return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : as_double(v); };
  const double x = to_double(a);
  const double y = to_double(b);
  return x < y ? -1 : (y < x ? 1 : 0);
}

// Three-way comparison in the dynamic-language sense: numbers by value,
// texts by code point, lists element by element; anything else raises.
int compare_values(std::string_view op, const LookupValue& a, const Json& b) {
  const Json* x = as_json(a);
  if (x == nullptr) raise_unordered(op, a, b);
  if (is_orderable_number(*x) && is_orderable_number(b)) return compare_numbers(*x, b);
  if (x->is_string() && b.is_string()) {
    const auto& s = x->get_ref<const std::string&>();
    const auto& t = b.get_ref<const std::string&>();
    return s < t ? -1 : (t < s ? 1 : 0);
  }
  if (x->is_array() && b.is_array()) {
    const std::size_t n = std::min(x->size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!json_equal((*x)[i], b[i])) return compare_values(op, (*x)[i], b[i]);
    }
    return x->size() < b.size() ? -1 : (b.size() < x->size() ? 1 : 0);
  }
  raise_unordered(op, a, b);
}

// `needle in haystack`.
bool member_of(const LookupValue& needle, const LookupValue& haystack) {
  const Json* hay = as_json(haystack);
  if (hay == nullptr) {
    throw TypeError("argument of type '" + type_name_of(haystack) + "' is not iterable");
  }
  const Json* item = as_json(needle);
  if (hay->is_array()) {
    if (item == nullptr) return false;
    return std::any_of(hay->begin(), hay->end(),
                       [&](const Json& element) { return json_equal(element, *item); });
  }
  if (hay->is_object()) {
    if (item == nullptr) return false;
    if (item->is_array() || item->is_object()) {
      throw TypeError("unhashable type: '" + py_type_name(*item) + "'");
    }
    return item->is_string() && find(*hay, item->get_ref<const std::string&>()) != nullptr;
  }
  if (hay->is_string()) {
    if (item == nullptr || !item->is_string()) {
      throw TypeError("'in <string>' requires string as left operand, not " + type_name_of(needle));
    }
    return hay->get_ref<const std::string&>().find(item->get_ref<const std::string&>()) !=
           std::string::npos;
  }
  throw TypeError("argument of type '" + py_type_name(*hay) + "' is not iterable");
}

// The text of `value` for a text operation; AttributeError when it has none.
std::string text_operand(const LookupValue& value, std::string_view operation) {
  const Json* json = as_json(value);
  if (json == nullptr || !json->is_string()) {
    throw AttributeError("'" + type_name_of(value) + "' object has no attribute '" +
                         std::string(operation) + "'");
  }
  return json->get_ref<const std::string&>();
}

std::string text_argument(const Json& value, std::string_view operation) {
  if (!value.is_string()) {
    throw TypeError(std::string(operation) + " first arg must be str or a tuple of str, not " +
                    py_type_name(value));
  }
  return value.get_ref<const std::string&>();
}

// ---- the comparisons ---------------------------------------------------------

bool lookup_exact(const LookupValue& actual, const Json& expected) {
  const Json* json = as_json(actual);
  return json != nullptr && json_equal(*json, expected);
}
bool lookup_lt(const LookupValue& a, const Json& e) { return compare_values("<", a, e) < 0; }
bool lookup_gt(const LookupValue& a, const Json& e) { return compare_values(">", a, e) > 0; }
bool lookup_lte(const LookupValue& a, const Json& e) { return compare_values("<=", a, e) <= 0; }
bool lookup_gte(const LookupValue& a, const Json& e) { return compare_values(">=", a, e) >= 0; }
bool lookup_in(const LookupValue& actual, const Json& expected) {
  return member_of(actual, expected);
}
bool lookup_contains(const LookupValue& actual, const Json& expected) {
  if (!truthy(actual)) return false;
  return member_of(expected, actual);
}
bool lookup_icontains(const LookupValue& actual, const Json& expected) {
  if (!truthy(actual)) return false;
  const auto needle = to_lower(text_operand(expected, "lower"));
  const auto haystack = to_lower(text_operand(actual, "lower"));
  return haystack.find(needle) != std::string::npos;
}
bool lookup_startswith(const LookupValue& actual, const Json& expected) {
  if (!truthy(actual)) return false;
  const auto text = text_operand(actual, "startswith");
  return starts_with(text, text_argument(expected, "startswith"));
}
bool lookup_endswith(const LookupValue& actual, const Json& expected) {
  if (!truthy(actual)) return false;
  const auto text = text_operand(actual, "endswith");
  return ends_with(text, text_argument(expected, "endswith"));
}

// Splits at every "__", left to right, as the dynamic language's split does.
std::vector<std::string> split_segments(std::string_view key) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto pos = key.find("__", start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(key.substr(start));
      return parts;
    }
    parts.emplace_back(key.substr(start, pos - start));
    start = pos + 2;
  }
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += py_repr(name);
  }
  return out;
}

// Whether a bulk-update key of an item without its own `update` can be set:
// every step but the last must reach an object, the last must be settable.
bool update_key_settable(const QueryItem& item, std::string_view key) {
  if (key.find("__") == std::string_view::npos) return item->has_settable_attribute(key);
  const auto segments = split_segments(key);
  std::shared_ptr<AttributeHost> current = item;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    auto next = current->get_attribute(segments[i]);
    if (!next) return false;
    auto* host = std::get_if<std::shared_ptr<AttributeHost>>(&*next);
    if (host == nullptr || !*host) return false;
    current = *host;
  }
  return current->has_settable_attribute(segments.back());
}

void apply_update_key(const QueryItem& item, std::string_view key, const Json& value) {
  if (key.find("__") == std::string_view::npos) {
    item->set_attribute(key, value);
    return;
  }
  const auto segments = split_segments(key);
  std::shared_ptr<AttributeHost> current = item;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    auto next = current->get_attribute(segments[i]);
    current = std::get<std::shared_ptr<AttributeHost>>(std::move(*next));
  }
  current->set_attribute(segments.back(), value);
}

}  // namespace

const std::array<Lookup, 10> LOOKUPS = {{
    {"exact", &lookup_exact},
    {"lt", &lookup_lt},
    {"gt", &lookup_gt},
    {"lte", &lookup_lte},
    {"gte", &lookup_gte},
    {"in", &lookup_in},
    {"contains", &lookup_contains},
    {"icontains", &lookup_icontains},
    {"startswith", &lookup_startswith},
    {"endswith", &lookup_endswith},
}};

LookupComparison find_lookup(std::string_view name) noexcept {
  for (const auto& lookup : LOOKUPS) {
    if (lookup.name == name) return lookup.compare;
  }
  return nullptr;
}

std::pair<std::string, std::string> _parse_lookup(std::string_view key) {
  auto segments = split_segments(key);
  if (segments.size() >= 2 && find_lookup(segments.back()) != nullptr) {
    std::string lookup = std::move(segments.back());
    segments.pop_back();
    std::string path;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) path += "__";
      path += segments[i];
    }
    return {std::move(path), std::move(lookup)};
  }
  return {std::string(key), "exact"};
}

LookupValue resolve_lookup_value(const LookupValue& obj, std::string_view path) {
  LookupValue current = obj;
  for (const auto& part : split_segments(path)) {
    if (const Json* json = as_json(current)) {
      if (json->is_null()) return NOT_FOUND;
      if (!json->is_object()) return NOT_FOUND;
      const Json* entry = find(*json, part);
      if (entry == nullptr) return NOT_FOUND;
      current = Json(*entry);
      continue;
    }
    auto* host_ptr = std::get_if<std::shared_ptr<AttributeHost>>(&current);
    if (host_ptr == nullptr || !*host_ptr) return NOT_FOUND;
    auto host = *host_ptr;
    try {
      if (auto value = host->get_attribute(part)) {
        current = to_lookup_value(std::move(*value));
        continue;
      }
      const Json* data = host->_data_document();
      const Json* entry = data != nullptr && data->is_object() ? find(*data, part) : nullptr;
      if (entry == nullptr) return NOT_FOUND;
      current = Json(*entry);
    } catch (const std::exception&) {
      // A property that fails when read resolves to nothing.
      return NOT_FOUND;
    }
  }
  return current;
}

std::string criteria_text(const Criteria& criteria) {
  std::string out = "{";
  for (const auto& [key, value] : criteria) {
    if (out.size() > 1) out += ", ";
    out += py_repr(key) + ": " + py_literal(value);
  }
  return out + "}";
}

// ---- BaseQuerySet ----------------------------------------------------------------

BaseQuerySet::BaseQuerySet(ItemSource items, std::vector<Criteria> filters,
                           std::vector<Criteria> excludes, QueryItem parent)
    : items_(std::move(items)),
      filters_(std::move(filters)),
      excludes_(std::move(excludes)),
      parent_(std::move(parent)) {}

BaseQuerySet::BaseQuerySet(QueryItems items, QueryItem parent)
    : BaseQuerySet(ItemSource(std::make_shared<const QueryItems>(std::move(items))), {}, {},
                   std::move(parent)) {}

BaseQuerySet::~BaseQuerySet() = default;

QueryItems BaseQuerySet::_get_items() const {
  if (const auto* shared = std::get_if<std::shared_ptr<const QueryItems>>(&items_)) {
    return *shared ? **shared : QueryItems{};
  }
  return std::get<ItemLoader>(items_)();
}

bool BaseQuerySet::_matches(const QueryItem& item, const Criteria& criteria) const {
  for (const auto& [key, expected] : criteria) {
    const auto [path, lookup] = _parse_lookup(key);
    const auto actual = resolve_lookup_value(LookupValue(std::shared_ptr<AttributeHost>(item)), path);
    if (std::holds_alternative<LookupNotFound>(actual)) return false;
    auto compare = find_lookup(lookup);
    if (compare == nullptr) compare = &lookup_exact;
    try {
      if (!compare(actual, expected)) return false;
    } catch (const TypeError&) {
      return false;
    }
  }
  return true;
}

void BaseQuerySet::_evaluate(const std::function<bool(const QueryItem&)>& visit) const {
  for (const auto& item : _get_items()) {
    bool included = true;
    for (const auto& criteria : filters_) {
      if (!_matches(item, criteria)) {
        included = false;
        break;
      }
    }
    bool excluded = false;
    for (const auto& criteria : excludes_) {
      if (_matches(item, criteria)) {
        excluded = true;
        break;
      }
    }
    if (included && !excluded && !visit(item)) return;
  }
}

QueryItems BaseQuerySet::evaluate_all() const {
  QueryItems result;
  _evaluate([&](const QueryItem& item) {
    result.push_back(item);
    return true;
  });
  return result;
}

const QueryItems& BaseQuerySet::materialised() const {
  if (!cache_) cache_ = evaluate_all();
  return *cache_;
}

QueryItems BaseQuerySet::list() const { return materialised(); }

QueryItem BaseQuerySet::first() const {
  QueryItem found;
  _evaluate([&](const QueryItem& item) {
    found = item;
    return false;
  });
  return found;
}

QueryItem BaseQuerySet::last() const {
  const auto& items = materialised();
  return items.empty() ? nullptr : items.back();
}

QueryItem BaseQuerySet::get(const Criteria& criteria) const {
  QueryItems matches;
  if (criteria.empty()) {
    matches = list();
  } else {
    BaseQuerySet narrowed(*this);
    narrowed.drop_cache();
    narrowed.add_filter(criteria);
    matches = narrowed.list();
  }
  if (matches.empty()) throw ObjectDoesNotExist("No object found matching " + criteria_text(criteria));
  if (matches.size() > 1) {
    throw MultipleObjectsReturned("Multiple objects (" + std::to_string(matches.size()) +
                                  ") found matching " + criteria_text(criteria));
  }
  return matches.front();
}

int BaseQuerySet::update(const AttributeValues& values) const {
  const auto items = evaluate_all();
  // Refuse keys that would set nothing before any item is touched.
  std::vector<std::string> unknown;
  std::string class_name;
  for (const auto& item : items) {
    if (item->_has_bulk_update()) continue;
    for (const auto& [key, value] : values) {
      if (update_key_settable(item, key)) continue;
      if (std::find(unknown.begin(), unknown.end(), key) == unknown.end()) unknown.push_back(key);
      if (class_name.empty()) class_name = item->class_name();
    }
  }
  if (!unknown.empty()) {
    throw ValueError("Cannot update " + class_name + ": unknown " +
                     (unknown.size() == 1 ? "attribute " : "attributes ") + quoted_list(unknown));
  }
  int count = 0;
  for (const auto& item : items) {
    if (item->_has_bulk_update()) {
      item->_bulk_update(values);
    } else {
      for (const auto& [key, value] : values) apply_update_key(item, key, value);
    }
    ++count;
  }
  return count;
}

int BaseQuerySet::delete_() const {
  // No entity offers a deletion of its own or through its parent here; the
  // entity sets replace this with their parent's removal.
  materialised();
  return 0;
}

QueryItem BaseQuerySet::operator[](std::ptrdiff_t index) const {
  const auto& items = materialised();
  const auto size = static_cast<std::ptrdiff_t>(items.size());
  if (index < 0) index += size;
  if (index < 0 || index >= size) throw IndexError("list index out of range");
  return items[static_cast<std::size_t>(index)];
}

QueryItems BaseQuerySet::slice(std::optional<std::ptrdiff_t> start,
                               std::optional<std::ptrdiff_t> stop) const {
  const auto& items = materialised();
  const auto size = static_cast<std::ptrdiff_t>(items.size());
  auto normalise = [size](std::optional<std::ptrdiff_t> bound, std::ptrdiff_t fallback) {
    if (!bound) return fallback;
    auto value = *bound < 0 ? *bound + size : *bound;
    return std::clamp<std::ptrdiff_t>(value, 0, size);
  };
  const auto from = normalise(start, 0);
  const auto to = normalise(stop, size);
  if (from >= to) return {};
  return QueryItems(items.begin() + from, items.begin() + to);
}

std::string BaseQuerySet::repr() const {
  std::string text = "<";
  text += type_name();
  text += " [";
  text += std::to_string(count());
  text += " items]>";
  return text;
}

int BaseQuerySet::remove_through_parent(ChildKind kind) const {
  const auto items = list();
  if (!parent_) return 0;
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const auto& item : items) names.push_back(item->name());
  // Every target is checked before the first removal, so a refusal (a
  // missing child, the last page) leaves the parent as it was.
  parent_->_check_child_removals(kind, names);
  int removed = 0;
  for (const auto& name : names) {
    if (parent_->_remove_child(kind, name)) ++removed;
  }
  return removed;
}

// ---- entity sets --------------------------------------------------------------------

int VisualQuerySet::delete_() const { return remove_through_parent(ChildKind::Visual); }

int VisualQuerySet::apply_conditional_format(std::string_view property, std::string_view measure,
                                             const ConditionalFormatOptions& options) const {
  int count = 0;
  _evaluate([&](const QueryItem& item) {
    if (item->_set_conditional_format(measure, property, options)) ++count;
    return true;
  });
  return count;
}

int VisualQuerySet::apply_conditional_format(std::string_view property,
                                             std::string_view measure) const {
  return apply_conditional_format(property, measure, ConditionalFormatOptions{});
}

int PageQuerySet::delete_() const { return remove_through_parent(ChildKind::Page); }

int FilterQuerySet::remove() const { return remove_through_parent(ChildKind::Filter); }

int FilterQuerySet::clear() const {
  if (!parent()) return 0;
  std::vector<std::string> names;
  for (const auto& filter : parent()->_children(ChildKind::Filter)) names.push_back(filter->name());
  parent()->_check_child_removals(ChildKind::Filter, names);
  int removed = 0;
  for (const auto& name : names) {
    if (parent()->_remove_child(ChildKind::Filter, name)) ++removed;
  }
  return removed;
}

int BookmarkQuerySet::delete_() const { return remove_through_parent(ChildKind::Bookmark); }

}  // namespace ravok_object_model::core
