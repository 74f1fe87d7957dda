#include "ravok_object_model/query.hpp"

#include <algorithm>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/records.hpp"

namespace ravok_object_model {

using core::find;

namespace {

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

void require_object(const Json& value, std::string_view what) {
  if (!value.is_object()) {
    throw core::TypeError(std::string(what) + " must be a JSON object, not " + core::py_type_name(value));
  }
}

void check_aggregation(const Json& aggregation) {
  if (!aggregation.is_string()) return;
  const std::string text = aggregation.get<std::string>();
  if (text.empty()) return;
  if (std::find(VALID_AGGREGATIONS.begin(), VALID_AGGREGATIONS.end(), text) != VALID_AGGREGATIONS.end()) return;
  std::vector<std::string> names(VALID_AGGREGATIONS.begin(), VALID_AGGREGATIONS.end());
  throw core::ValueError("Invalid aggregation: '" + text + "'. Valid aggregations: " + core::join(names, ", "));
}

std::string direction_text(const SortDirectionInput& direction) {
  if (const auto* member = std::get_if<SortDirection>(&direction)) return std::string(value(*member));
  return std::string(value(from_value<SortDirection>(Json(std::get<std::string>(direction)))));
}

}  // namespace

// ---- QueryProjection ------------------------------------------------------------

QueryProjection::QueryProjection(Field field, std::optional<std::string> display_name, std::optional<bool> active,
                                 std::optional<std::string> aggregation)
    : QueryProjection(FromValues{}, std::move(field), optional_json(display_name), active ? Json(*active) : Json(nullptr),
                      optional_json(aggregation)) {}

QueryProjection::QueryProjection(FromValues, Field field, const Json& display_name, const Json& active, const Json& aggregation)
    : model_([&] {
        check_aggregation(aggregation);
        Json data = Json::object();
        data["field"] = field.to_dict();
        data["queryRef"] = field.entity + "." + field.property;
        data["nativeQueryRef"] = field.property;
        data["displayName"] = display_name;
        data["active"] = active;
        data["aggregation"] = aggregation;
        return models::QueryProjectionModel::validate(data);
      }()),
      field_(std::move(field)) {}

QueryProjection QueryProjection::from_dict(const Json& projection_dict) {
  require_object(projection_dict, "A projection");
  // A projection that its record refuses (a queryRef in another form, say)
  // is still read, from its raw values.
  auto record = [&] {
    try {
      return models::QueryProjectionModel::validate(projection_dict);
    } catch (const core::RecordValidationError&) {
      return models::QueryProjectionModel::unchecked(projection_dict);
    }
  }();
  Field field = Field::from_dict(record.get("field"));
  const Json& active = record.get("active");
  const bool explicitly_false = active.is_boolean() && !active.get<bool>();
  return QueryProjection(FromValues{}, std::move(field), record.get("display_name"),
                         explicitly_false ? Json(false) : Json(nullptr), record.get("aggregation"));
}

Json QueryProjection::to_dict() const { return model_.serialize({.exclude_none = true}); }

std::string QueryProjection::repr() const {
  std::string text = "QueryProjection(" + field_.str();
  if (auto aggregation = model_.aggregation(); aggregation && !aggregation->empty()) text += ", agg=" + *aggregation;
  return text + ")";
}

// ---- QuerySort ----------------------------------------------------------------------

QuerySort::QuerySort(Field field, const SortDirectionInput& direction)
    : model_([&] {
        Json data = Json::object();
        data["field"] = field.to_dict();
        data["direction"] = direction_text(direction);
        return models::QuerySortModel::validate(data);
      }()),
      field_(std::move(field)) {}

QuerySort QuerySort::from_dict(const Json& sort_dict) {
  require_object(sort_dict, "A sort");
  auto record = models::QuerySortModel::validate(sort_dict);
  return QuerySort(Field::from_dict(record.field()), std::string(value(record.direction())));
}

std::string QuerySort::direction() const { return std::string(value(model_.direction())); }

Json QuerySort::to_dict() const {
  Json out = Json::object();
  out["field"] = model_.field();
  out["direction"] = direction();
  return out;
}

std::string QuerySort::repr() const { return "QuerySort(" + field_.str() + ", " + direction() + ")"; }

// ---- Query ---------------------------------------------------------------------------

Query::Query(const Json& query_dict) {
  if (query_dict.is_null() || (query_dict.is_object() && query_dict.empty())) return;
  require_object(query_dict, "A query");
  if (const Json* state = find(query_dict, "queryState")) {
    require_object(*state, "'queryState'");
    for (const auto& [role, role_object] : state->items()) {
      require_object(role_object, "The role '" + role + "'");
      std::vector<QueryProjection> projections;
      if (const Json* items = find(role_object, "projections")) {
        if (!items->is_array()) throw core::TypeError("'projections' of role '" + role + "' must be a list");
        for (const Json& item : *items) projections.push_back(QueryProjection::from_dict(item));
      }
      if (std::vector<QueryProjection>* existing = find_role(role)) {
        *existing = std::move(projections);
      } else {
        roles_.emplace_back(role, std::move(projections));
      }
    }
  }
  // "Sorts" directly in the object is the older place; "sortDefinition" wins.
  const Json* definition = find(query_dict, "sortDefinition");
  const Json* sort_list = definition != nullptr && definition->is_object() && definition->contains("sort")
                              ? find(*definition, "sort")
                              : find(query_dict, "Sorts");
  if (sort_list != nullptr) {
    if (!sort_list->is_array()) throw core::TypeError("The sort list must be a list");
    for (const Json& item : *sort_list) sorts_.push_back(QuerySort::from_dict(item));
  }
}

std::vector<QueryProjection>* Query::find_role(std::string_view data_role) {
  for (auto& [role, projections] : roles_) {
    if (role == data_role) return &projections;
  }
  return nullptr;
}

const std::vector<QueryProjection>& Query::get_projections(std::string_view data_role) const {
  static const std::vector<QueryProjection> empty;
  for (const auto& [role, projections] : roles_) {
    if (role == data_role) return projections;
  }
  return empty;
}

const QueryProjection& Query::add_projection(std::string_view data_role, Field field,
                                             std::optional<std::string> display_name, std::optional<bool> active,
                                             std::optional<std::string> aggregation) {
  QueryProjection projection(std::move(field), std::move(display_name), active, std::move(aggregation));
  std::vector<QueryProjection>* projections = find_role(data_role);
  if (projections == nullptr) projections = &roles_.emplace_back(std::string(data_role), std::vector<QueryProjection>{}).second;
  projections->push_back(std::move(projection));
  return projections->back();
}

bool Query::remove_projection(std::string_view data_role, const Field& field) {
  std::vector<QueryProjection>* projections = find_role(data_role);
  if (projections == nullptr) return false;
  auto it = std::find_if(projections->begin(), projections->end(),
                         [&](const QueryProjection& projection) { return projection.field() == field; });
  if (it == projections->end()) return false;
  projections->erase(it);
  return true;
}

void Query::clear_role(std::string_view data_role) {
  if (std::vector<QueryProjection>* projections = find_role(data_role)) {
    projections->clear();
  } else {
    roles_.emplace_back(std::string(data_role), std::vector<QueryProjection>{});
  }
}

const QuerySort& Query::add_sort(Field field, const SortDirectionInput& direction) {
  sorts_.emplace_back(std::move(field), direction);
  return sorts_.back();
}

bool Query::remove_sort(const Field& field) {
  auto it = std::find_if(sorts_.begin(), sorts_.end(), [&](const QuerySort& sort) { return sort.field() == field; });
  if (it == sorts_.end()) return false;
  sorts_.erase(it);
  return true;
}

Json Query::to_dict() const {
  Json out = Json::object();
  if (!roles_.empty()) {
    Json state = Json::object();
    for (const auto& [role, projections] : roles_) {
      Json items = Json::array();
      for (const QueryProjection& projection : projections) items.push_back(projection.to_dict());
      state[role] = Json{{"projections", std::move(items)}};
    }
    out["queryState"] = std::move(state);
  }
  if (!sorts_.empty()) {
    Json items = Json::array();
    for (const QuerySort& sort : sorts_) items.push_back(sort.to_dict());
    out["sortDefinition"] = Json{{"sort", std::move(items)}};
  }
  return out;
}

std::string Query::repr() const {
  std::vector<std::string> counts;
  for (const auto& [role, projections] : roles_) {
    if (!projections.empty()) counts.push_back(core::py_repr(role) + ": " + std::to_string(projections.size()));
  }
  return "Query({" + core::join(counts, ", ") + "}, " + std::to_string(sorts_.size()) + " sorts)";
}

// ---- QueryBuilder --------------------------------------------------------------------

QueryBuilder::QueryBuilder() : own_(std::in_place), query_(&*own_) {}

QueryBuilder::QueryBuilder(Query& query) : query_(&query) {}

QueryBuilder& QueryBuilder::add_field(std::string_view data_role, Field field, std::optional<std::string> display_name,
                                      std::optional<std::string> aggregation) {
  query_->add_projection(data_role, std::move(field), std::move(display_name), std::nullopt, std::move(aggregation));
  return *this;
}

QueryBuilder& QueryBuilder::remove_field(std::string_view data_role, const Field& field) {
  query_->remove_projection(data_role, field);
  return *this;
}

QueryBuilder& QueryBuilder::clear_role(std::string_view data_role) {
  query_->clear_role(data_role);
  return *this;
}

QueryBuilder& QueryBuilder::sort_by(Field field, const SortDirectionInput& direction) {
  query_->add_sort(std::move(field), direction);
  return *this;
}

QueryBuilder& QueryBuilder::clear_sorts() {
  query_->clear_sorts();
  return *this;
}

}  // namespace ravok_object_model
