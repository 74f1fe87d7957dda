#include "ravok_object_model/query.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/errors.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Field;
using ravok_object_model::Json;
using ravok_object_model::Query;
using ravok_object_model::QueryBuilder;
using ravok_object_model::QueryProjection;
using ravok_object_model::QuerySort;
using ravok_test::expect_throw_msg;

const std::string kAggregations =
    "Valid aggregations: Sum, Average, Min, Max, Count, DistinctCount, StandardDeviation, Variance, Median, First, Last";

Json column(const std::string& table, const std::string& property) {
  return Json{{"Column", {{"Expression", {{"SourceRef", {{"Entity", table}}}}}, {"Property", property}}}};
}

TEST(QueryProjection, WritesDerivedReferencesAndOnlySetMembers) {
  QueryProjection plain(Field("Sales", "Amount"));
  EXPECT_EQ(plain.to_dict().dump(),
            R"({"field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}},"queryRef":"Sales.Amount","nativeQueryRef":"Amount"})");
  EXPECT_TRUE(plain.active());
  EXPECT_EQ(plain.repr(), "QueryProjection(Sales.Amount)");
  EXPECT_EQ(plain.str(), "Sales.Amount");

  QueryProjection full(Field("Sales", "Amount"), "Total", true, "Sum");
  EXPECT_EQ(full.to_dict().dump(),
            R"({"field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}},"queryRef":"Sales.Amount","nativeQueryRef":"Amount","displayName":"Total","active":true,"aggregation":"Sum"})");
  EXPECT_EQ(full.repr(), "QueryProjection(Sales.Amount, agg=Sum)");

  QueryProjection empty_aggregation(Field("S", "a"), std::nullopt, std::nullopt, "");
  EXPECT_EQ(empty_aggregation.to_dict().at("aggregation"), "");
  EXPECT_EQ(empty_aggregation.repr(), "QueryProjection(S.a)");

  expect_throw_msg<ravok_object_model::core::ValueError>(
      [] { QueryProjection(Field("S", "a"), std::nullopt, std::nullopt, "sum"); },
      "Invalid aggregation: 'sum'. " + kAggregations);
}

TEST(QueryProjection, ReadingRederivesReferencesAndKeepsOnlyAFalseActiveFlag) {
  Json stored{{"field", column("Sales", "Amount")},
              {"queryRef", "Sum(Sales.Amount)"},
              {"nativeQueryRef", "Sum of Amount"},
              {"active", true},
              {"extra", 1}};
  QueryProjection read = QueryProjection::from_dict(stored);
  EXPECT_EQ(read.to_dict().dump(),
            R"({"field":{"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Amount"}},"queryRef":"Sales.Amount","nativeQueryRef":"Amount"})");
  stored["active"] = false;
  stored.erase("queryRef");
  EXPECT_EQ(QueryProjection::from_dict(stored).to_dict().at("active"), false);
  // An unchecked record (queryRef of another type) still reads.
  stored["queryRef"] = 3;
  EXPECT_EQ(QueryProjection::from_dict(stored).query_ref(), "Sales.Amount");

  EXPECT_THROW(QueryProjection::from_dict(Json{{"queryRef", "x"}}), ravok_object_model::InvalidFieldReferenceError);
  EXPECT_THROW(QueryProjection::from_dict(Json{{"field", column("S", "a")}, {"displayName", 5}}),
               ravok_object_model::core::ValueError);
  expect_throw_msg<ravok_object_model::core::ValueError>(
      [] { QueryProjection::from_dict(Json{{"field", column("S", "a")}, {"aggregation", "Avg"}}); },
      "Invalid aggregation: 'Avg'. " + kAggregations);
}

TEST(QuerySort, DirectionsAndReading) {
  QuerySort sort(Field("S", "a"), std::string("Descending"));
  EXPECT_EQ(sort.to_dict().dump(),
            R"({"field":{"Column":{"Expression":{"SourceRef":{"Entity":"S"}},"Property":"a"}},"direction":"Descending"})");
  EXPECT_EQ(sort.repr(), "QuerySort(S.a, Descending)");
  EXPECT_EQ(QuerySort(Field("S", "a"), ravok_object_model::SortDirection::ASCENDING).direction(), "Ascending");
  EXPECT_EQ(QuerySort::from_dict(Json{{"field", column("S", "a")}}).direction(), "Ascending");
  expect_throw_msg<ravok_object_model::core::ValueError>(
      [] { QuerySort(Field("S", "a"), std::string("descending")); }, "'descending' is not a valid SortDirection");
  EXPECT_THROW(QuerySort::from_dict(Json{{"direction", "Ascending"}}), ravok_object_model::core::Exception);
  EXPECT_THROW(QuerySort::from_dict(Json{{"field", column("S", "a")}, {"direction", "Up"}}),
               ravok_object_model::core::Exception);
  EXPECT_THROW(QuerySort::from_dict(Json::array()), ravok_object_model::core::TypeError);
}

TEST(Query, ReadsRolesAndSortsAndWritesOnlyWhatItHas) {
  for (const Json& input : {Json(nullptr), Json::object(), Json{{"other", 1}}, Json{{"queryState", Json::object()}},
                            Json{{"sortDefinition", {{"isDefaultSort", true}}}}}) {
    Query query(input);
    EXPECT_TRUE(query.data_roles().empty()) << input.dump();
    EXPECT_TRUE(query.sorts().empty()) << input.dump();
    EXPECT_EQ(query.to_dict(), Json::object()) << input.dump();
  }
  const Json input = Json::parse(R"({
    "queryState": {
      "Category": {"projections": [{"field": )" + column("S", "c").dump() + R"(, "queryRef": "S.c", "active": true}],
                   "showAll": true},
      "Values": {"projections": []},
      "Tooltips": {}
    },
    "sortDefinition": {"sort": [{"field": )" + column("S", "v").dump() + R"(}], "isDefaultSort": false},
    "Sorts": [{"field": )" + column("S", "ignored").dump() + R"(}],
    "extra": 1
  })");
  Query query(input);
  EXPECT_EQ(query.repr(), "Query({'Category': 1}, 1 sorts)");
  const Json out = query.to_dict();
  EXPECT_EQ(out.dump(), R"({"queryState":{"Category":{"projections":[{"field":)" + column("S", "c").dump() +
                            R"(,"queryRef":"S.c","nativeQueryRef":"c"}]},"Values":{"projections":[]},"Tooltips":{"projections":[]}},"sortDefinition":{"sort":[{"field":)" +
                            column("S", "v").dump() + R"(,"direction":"Ascending"}]}})");
  // Sorts in the older place are read and written under sortDefinition.
  Query legacy(Json{{"Sorts", Json::array({Json{{"field", column("S", "x")}, {"direction", "Descending"}}})}});
  EXPECT_EQ(legacy.to_dict().dump(), R"({"sortDefinition":{"sort":[{"field":)" + column("S", "x").dump() +
                                         R"(,"direction":"Descending"}]}})");
  // One unreadable projection fails the whole query.
  EXPECT_THROW(Query(Json{{"queryState", {{"Values", {{"projections", Json::array({1})}}}}}}),
               ravok_object_model::core::TypeError);
  EXPECT_THROW(Query(Json{{"queryState", {{"Values", 1}}}}), ravok_object_model::core::TypeError);
}

TEST(Query, EditingKeepsOrderAndRemovesFirstMatchOnly) {
  Query query;
  EXPECT_TRUE(query.get_projections("Values").empty());
  EXPECT_TRUE(query.data_roles().empty());
  query.add_projection("Values", Field("S", "a"));
  query.add_projection("Values", Field("S", "a", std::nullopt, Json(1)), "again");
  query.add_projection("Category", Field("S", "b"));
  EXPECT_THROW(query.add_projection("Values", Field("S", "c"), std::nullopt, std::nullopt, "Mean"),
               ravok_object_model::core::ValueError);
  EXPECT_EQ(query.get_projections("Values").size(), 2U);
  EXPECT_EQ(query.repr(), "Query({'Values': 2, 'Category': 1}, 0 sorts)");

  EXPECT_FALSE(query.remove_projection("Missing", Field("S", "a")));
  EXPECT_FALSE(query.remove_projection("Values", Field("s", "a")));
  EXPECT_FALSE(query.remove_projection("Values", Field("S", "a", "extension")));
  EXPECT_TRUE(query.remove_projection("Values", Field("S", "a", std::nullopt, Json(1))));
  ASSERT_EQ(query.get_projections("Values").size(), 1U);
  EXPECT_EQ(query.get_projections("Values")[0].display_name(), "again");
  EXPECT_TRUE(query.remove_projection("Values", Field("S", "a")));
  query.clear_role("Category");
  query.clear_role("New");
  EXPECT_EQ(query.repr(), "Query({}, 0 sorts)");
  EXPECT_EQ(query.to_dict().dump(),
            R"({"queryState":{"Values":{"projections":[]},"Category":{"projections":[]},"New":{"projections":[]}}})");

  query.add_sort(Field("S", "a"));
  query.add_sort(Field("S", "a"), std::string("Descending"));
  EXPECT_TRUE(query.remove_sort(Field("S", "a")));
  ASSERT_EQ(query.sorts().size(), 1U);
  EXPECT_EQ(query.sorts()[0].direction(), "Descending");
  EXPECT_FALSE(query.remove_sort(Field("S", "z")));
  query.clear_sorts();
  EXPECT_TRUE(query.sorts().empty());
}

TEST(QueryBuilder, ChainsOverASharedQuery) {
  Query query;
  QueryBuilder builder(query);
  builder.add_field("Values", Field("S", "v"), "Value", "Sum")
      .add_field("Category", Field("S", "c"))
      .remove_field("Category", Field("S", "missing"))
      .sort_by(Field("S", "v"), std::string("Descending"));
  EXPECT_EQ(query.get_projections("Values").size(), 1U);
  EXPECT_TRUE(query.get_projections("Values")[0].active());
  EXPECT_EQ(builder.repr(), "QueryBuilder(Query({'Values': 1, 'Category': 1}, 1 sorts))");
  Json first = builder.build();
  first["queryState"].erase("Values");
  EXPECT_EQ(builder.build().at("queryState").size(), 2U);
  builder.clear_role("Category").clear_sorts();
  EXPECT_EQ(query.repr(), "Query({'Values': 1}, 0 sorts)");

  QueryBuilder own;
  own.add_field("Values", Field("T", "x"));
  EXPECT_EQ(own.query().repr(), "Query({'Values': 1}, 0 sorts)");
  // What build returns round-trips through a new query.
  EXPECT_EQ(Query(own.build()).to_dict(), own.build());
}

}  // namespace
