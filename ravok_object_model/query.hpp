#pragma once
// The in-memory form of one visual's query: field projections grouped by data
// role, and the ordered sorts. Read from a query object ("queryState",
// "sortDefinition"), edited, and written back as a fresh object; the object it
// was read from is never changed.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/field.hpp"
#include "ravok_object_model/models.hpp"

namespace ravok_object_model {

/// The accepted aggregation names, in the order error messages list them.
inline constexpr std::array<std::string_view, 11> VALID_AGGREGATIONS = {
    "Sum", "Average", "Min", "Max", "Count", "DistinctCount", "StandardDeviation", "Variance", "Median", "First",
    "Last"};

/// One field placed in a data role. Immutable.
class QueryProjection {
public:
  /// ValueError for a non-empty aggregation outside VALID_AGGREGATIONS.
  explicit QueryProjection(Field field, std::optional<std::string> display_name = std::nullopt,
                           std::optional<bool> active = std::nullopt,
                           std::optional<std::string> aggregation = std::nullopt);

  /// Rebuilds from a projection object: the references are derived from the
  /// field again, and only an explicit false active flag is kept.
  static QueryProjection from_dict(const Json& projection_dict);

  const Field& field() const noexcept { return field_; }
  const std::string& query_ref() const { return model_.query_ref(); }
  std::string native_query_ref() const { return model_.native_query_ref().value_or(""); }
  std::optional<std::string> display_name() const { return model_.display_name(); }
  /// True when the flag is unset.
  bool active() const { return model_.active().value_or(true); }
  std::optional<std::string> aggregation() const { return model_.aggregation(); }

  /// The projection object; members holding null are left out.
  Json to_dict() const;
  /// QueryProjection(Sales.Amount, agg=Sum)
  std::string repr() const;
  /// The query reference.
  std::string str() const { return query_ref(); }

private:
  struct FromValues {};
  QueryProjection(FromValues, Field field, const Json& display_name, const Json& active, const Json& aggregation);

  models::QueryProjectionModel model_;
  Field field_;
};

/// A sort direction as callers give it: a member or its text.
using SortDirectionInput = std::variant<SortDirection, std::string>;

/// One sort definition. Immutable.
class QuerySort {
public:
  /// ValueError for a direction other than "Ascending" and "Descending".
  explicit QuerySort(Field field, const SortDirectionInput& direction = std::string("Ascending"));

  /// Fails on anything the sort record refuses.
  static QuerySort from_dict(const Json& sort_dict);

  const Field& field() const noexcept { return field_; }
  /// "Ascending" or "Descending".
  std::string direction() const;

  Json to_dict() const;
  /// QuerySort(Sales.Amount, Descending)
  std::string repr() const;

private:
  models::QuerySortModel model_;
  Field field_;
};

/// Role name to projections, in insertion order.
using QueryRoles = std::vector<std::pair<std::string, std::vector<QueryProjection>>>;

/// A working copy of a visual's query.
class Query {
public:
  /// Reads `query_dict`; null or an empty object gives an empty query. Any
  /// projection or sort that cannot be read fails the whole construction.
  explicit Query(const Json& query_dict = nullptr);

  /// The query's own role map.
  QueryRoles& data_roles() noexcept { return roles_; }
  const QueryRoles& data_roles() const noexcept { return roles_; }
  /// The role's own list; an empty list for a role the query lacks.
  const std::vector<QueryProjection>& get_projections(std::string_view data_role) const;
  /// Appends to the role, creating it at the end of the map when missing.
  const QueryProjection& add_projection(std::string_view data_role, Field field,
                                        std::optional<std::string> display_name = std::nullopt,
                                        std::optional<bool> active = std::nullopt,
                                        std::optional<std::string> aggregation = std::nullopt);
  /// Removes the first projection of the role whose field equals `field`.
  bool remove_projection(std::string_view data_role, const Field& field);
  /// Empties the role, creating it at the end of the map when missing.
  void clear_role(std::string_view data_role);

  /// The query's own sort list.
  std::vector<QuerySort>& sorts() noexcept { return sorts_; }
  const std::vector<QuerySort>& sorts() const noexcept { return sorts_; }
  const QuerySort& add_sort(Field field, const SortDirectionInput& direction = std::string("Ascending"));
  /// Removes the first sort whose field equals `field`.
  bool remove_sort(const Field& field);
  void clear_sorts() { sorts_.clear(); }

  /// A new query object: "queryState" when there is a role, "sortDefinition"
  /// when there is a sort.
  Json to_dict() const;
  /// Query({'Values': 2}, 1 sorts): only roles with projections are counted.
  std::string repr() const;

private:
  std::vector<QueryProjection>* find_role(std::string_view data_role);

  QueryRoles roles_;
  std::vector<QuerySort> sorts_;
};

/// Fluent editing of a Query; every editing call returns the builder.
class QueryBuilder {
public:
  /// Wraps a new empty query.
  QueryBuilder();
  /// Wraps `query`, which the caller keeps seeing every change of.
  explicit QueryBuilder(Query& query);
  QueryBuilder(const QueryBuilder&) = delete;
  QueryBuilder& operator=(const QueryBuilder&) = delete;

  Query& query() noexcept { return *query_; }

  QueryBuilder& add_field(std::string_view data_role, Field field,
                          std::optional<std::string> display_name = std::nullopt,
                          std::optional<std::string> aggregation = std::nullopt);
  QueryBuilder& remove_field(std::string_view data_role, const Field& field);
  QueryBuilder& clear_role(std::string_view data_role);
  QueryBuilder& sort_by(Field field, const SortDirectionInput& direction = std::string("Ascending"));
  QueryBuilder& clear_sorts();
  /// The query object; may be called any number of times.
  Json build() const { return query_->to_dict(); }
  std::string repr() const { return "QueryBuilder(" + query_->repr() + ")"; }

private:
  std::optional<Query> own_;
  Query* query_;
};

}  // namespace ravok_object_model
