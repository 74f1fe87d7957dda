#pragma once
// Lazy, chainable query sets over the visuals of a page and the pages,
// filters and bookmarks of a report, with "__" lookups ("x__lt",
// "title__fontSize"), bulk update and deletion through the parent entity.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/tracking/entity.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

class DirtyTracker;
struct ConditionalFormatOptions;

// ---- lookups -----------------------------------------------------------------

/// Marks a path that does not resolve; distinct from a null value.
struct LookupNotFound {
  bool operator==(const LookupNotFound&) const = default;
};
inline constexpr LookupNotFound NOT_FOUND{};

/// A resolved value: not found, JSON data (null for none), or an object with
/// attributes.
using LookupValue = std::variant<LookupNotFound, Json, std::shared_ptr<AttributeHost>>;

/// get() found no matching object.
RAVOK_DECLARE_EXCEPTION(ObjectDoesNotExist, Exception);
/// get() found several matching objects.
RAVOK_DECLARE_EXCEPTION(MultipleObjectsReturned, Exception);

/// A comparison of an actual (resolved) and an expected value. Values it
/// cannot compare raise TypeError (a type mismatch, no match for a query set)
/// or AttributeError (a text operation on a value that is not text, which a
/// query set lets through).
using LookupComparison = bool (*)(const LookupValue& actual, const Json& expected);

struct Lookup {
  std::string_view name;
  LookupComparison compare;
};

/// exact, lt, gt, lte, gte, in, contains, icontains, startswith, endswith.
extern const std::array<Lookup, 10> LOOKUPS;

/// The comparison named `name`, or nullptr.
LookupComparison find_lookup(std::string_view name) noexcept;

/// Splits "x__lt" into ("x", "lt"); a key whose last segment names no lookup
/// is the whole path with "exact".
std::pair<std::string, std::string> _parse_lookup(std::string_view key);

/// The value at a "__" path on `obj` (mappings by key, objects by attribute,
/// then by key of their raw `_data`), or NOT_FOUND. Never raises.
LookupValue resolve_lookup_value(const LookupValue& obj, std::string_view path);

// ---- query sets ----------------------------------------------------------------

using QueryItem = std::shared_ptr<DirtyTracker>;
using QueryItems = std::vector<QueryItem>;
/// Lookup keys and expected values in the order given.
using Criteria = std::vector<std::pair<std::string, Json>>;
using ItemLoader = std::function<QueryItems()>;
/// A sequence shared with the entity that handed it over, or a loader asked
/// again at every evaluation.
using ItemSource = std::variant<std::shared_ptr<const QueryItems>, ItemLoader>;

/// The criteria text of get()'s messages: {'name': 'MainCard'}.
std::string criteria_text(const Criteria& criteria);

/// Filtering, caching, bulk update and the read-only sequence behaviour
/// shared by the entity query sets. Sets are values: copying one shares the
/// item source and the parent and copies the criteria.
class BaseQuerySet {
public:
  explicit BaseQuerySet(ItemSource items, std::vector<Criteria> filters = {},
                        std::vector<Criteria> excludes = {}, QueryItem parent = nullptr);
  /// Shares `items` without copying the vector.
  explicit BaseQuerySet(QueryItems items, QueryItem parent = nullptr);
  virtual ~BaseQuerySet();
  BaseQuerySet(const BaseQuerySet&) = default;
  BaseQuerySet& operator=(const BaseQuerySet&) = default;

  /// The concrete set's name, as the text form shows it.
  virtual std::string_view type_name() const { return "BaseQuerySet"; }

  QueryItems _get_items() const;
  bool _matches(const QueryItem& item, const Criteria& criteria) const;
  /// Visits the matching items in source order until `visit` returns false.
  void _evaluate(const std::function<bool(const QueryItem&)>& visit) const;

  /// A new list of the matching items; the first call materialises the set
  /// and later calls return that same snapshot.
  QueryItems list() const;
  std::size_t count() const { return materialised().size(); }
  /// The first match, evaluated anew without touching the cache.
  QueryItem first() const;
  QueryItem last() const;
  /// Exactly one match; raises ObjectDoesNotExist or MultipleObjectsReturned.
  QueryItem get(const Criteria& criteria = {}) const;
  bool exists() const { return first() != nullptr; }

  /// Sets the values on every matching item (through its own `update` when
  /// it has one) and returns the number of items. Keys that name no settable
  /// attribute of an item without `update` raise ValueError before anything
  /// is set.
  int update(const AttributeValues& values) const;
  /// Deletes the matching items through the parent's or the item's own
  /// deletion; the number deleted.
  virtual int delete_() const;

  // Read-only sequence behaviour over the materialised snapshot.
  QueryItems::const_iterator begin() const { return materialised().begin(); }
  QueryItems::const_iterator end() const { return materialised().end(); }
  std::size_t size() const { return count(); }
  /// A negative index counts from the end; out of range raises IndexError.
  QueryItem operator[](std::ptrdiff_t index) const;
  /// Python-style slice [start, stop) with negative and clamped bounds.
  QueryItems slice(std::optional<std::ptrdiff_t> start, std::optional<std::ptrdiff_t> stop) const;
  explicit operator bool() const { return exists(); }
  /// "<VisualQuerySet [3 items]>".
  std::string repr() const;

  const QueryItem& parent() const noexcept { return parent_; }
  const std::vector<Criteria>& filters() const noexcept { return filters_; }
  const std::vector<Criteria>& excludes() const noexcept { return excludes_; }
  bool is_materialised() const noexcept { return cache_.has_value(); }

protected:
  const QueryItems& materialised() const;
  /// The matching items collected anew (not cached).
  QueryItems evaluate_all() const;
  void add_filter(Criteria criteria) { filters_.push_back(std::move(criteria)); }
  void add_exclude(Criteria criteria) { excludes_.push_back(std::move(criteria)); }
  void drop_cache() { cache_.reset(); }
  /// Removes every materialised item through `kind` removal of the parent,
  /// checking all of them first; counts only removals that happened.
  int remove_through_parent(ChildKind kind) const;

private:
  ItemSource items_;
  std::vector<Criteria> filters_;
  std::vector<Criteria> excludes_;
  QueryItem parent_;
  mutable std::optional<QueryItems> cache_;
};

/// filter, exclude and all returning the concrete set type.
template <class Derived>
class QuerySetOf : public BaseQuerySet {
public:
  using BaseQuerySet::BaseQuerySet;

  /// This set's criteria plus one mapping that must hold as a whole.
  Derived filter(Criteria criteria) const {
    Derived result = _clone();
    result.add_filter(std::move(criteria));
    return result;
  }
  /// Drops items that satisfy all of `criteria`.
  Derived exclude(Criteria criteria) const {
    Derived result = _clone();
    result.add_exclude(std::move(criteria));
    return result;
  }
  /// The same criteria, evaluated anew.
  Derived all() const { return _clone(); }
  /// Same source, criteria and parent, empty cache.
  Derived _clone() const {
    Derived result(static_cast<const Derived&>(*this));
    result.drop_cache();
    return result;
  }
};

/// The visuals of a page.
class VisualQuerySet : public QuerySetOf<VisualQuerySet> {
public:
  using QuerySetOf::QuerySetOf;
  std::string_view type_name() const override { return "VisualQuerySet"; }
  /// Deletes every matching visual through the page's `delete_visual`.
  int delete_() const override;
  /// Applies one measure-driven conditional format of `property` to every
  /// matching visual that supports it; the number formatted.
  int apply_conditional_format(std::string_view property, std::string_view measure,
                               const ConditionalFormatOptions& options) const;
  int apply_conditional_format(std::string_view property, std::string_view measure) const;
};

/// The pages of a report.
class PageQuerySet : public QuerySetOf<PageQuerySet> {
public:
  using QuerySetOf::QuerySetOf;
  std::string_view type_name() const override { return "PageQuerySet"; }
  /// Deletes every matching page through the report's `delete_page`.
  int delete_() const override;
};

/// The filters of a page or a report.
class FilterQuerySet : public QuerySetOf<FilterQuerySet> {
public:
  using QuerySetOf::QuerySetOf;
  std::string_view type_name() const override { return "FilterQuerySet"; }
  /// Removes every matching filter through the parent's `remove_filter`; the
  /// number actually removed.
  int remove() const;
  /// Removes every filter of the parent, whatever the criteria; the number
  /// actually removed.
  int clear() const;
};

/// The bookmarks of a report.
class BookmarkQuerySet : public QuerySetOf<BookmarkQuerySet> {
public:
  using QuerySetOf::QuerySetOf;
  std::string_view type_name() const override { return "BookmarkQuerySet"; }
  /// Deletes every matching bookmark through the report's `remove_bookmark`;
  /// the number actually removed.
  int delete_() const override;
};

}  // namespace ravok_object_model::core
