#include "ravok_object_model/model/relationship_graph.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using Path = std::vector<std::string>;

namespace {

model::Relationship rel(const std::string& from, const std::string& to, bool active = true) {
  return model::Relationship{"id-" + from + "-" + to, from, "k", to, "k", active};
}

model::RelationshipGraph graph(std::initializer_list<model::Relationship> relationships) {
  model::RelationshipGraph g;
  for (const auto& r : relationships) g.add_relationship(r);
  return g;
}

}  // namespace

TEST(Relationship, RecordTextAndEquality) {
  Json record = {
      {"id", "g"},          {"from_table", "Sales"}, {"from_column", "DateKey"}, {"to_table", "Date"},
      {"to_column", "Key"}, {"is_active", false},    {"to_cardinality", "many"}};
  model::Relationship r = model::Relationship::from_record(record);
  EXPECT_EQ(r, (model::Relationship{"g", "Sales", "DateKey", "Date", "Key", false, "many"}));
  EXPECT_TRUE(r.is_many_to_many());
  EXPECT_EQ(r.to_string(), "Relationship(Sales -> Date (inactive))");
  r.is_active = true;
  r.to_cardinality = "Many";
  EXPECT_FALSE(r.is_many_to_many());
  EXPECT_EQ(r.to_string(), "Relationship(Sales -> Date)");

  model::Relationship defaults = model::Relationship::from_record(
      {{"id", ""}, {"from_table", "A"}, {"from_column", ""}, {"to_table", "B"}, {"to_column", ""}});
  EXPECT_TRUE(defaults.is_active);
  EXPECT_EQ(defaults.to_cardinality, "one");
}

TEST(Relationship, RecordsOfTheWrongShape) {
  struct Case {
    Json record;
    const char* message;
  };
  Json base = {{"id", "g"}, {"from_table", "A"}, {"from_column", "a"}, {"to_table", "B"}, {"to_column", "b"}};
  Json missing = base;
  missing.erase("to_table");
  Json extra = base;
  extra["cross_filter"] = "both";
  Json wrong = base;
  wrong["is_active"] = "false";
  const Case cases[] = {
      {missing, "Relationship record is missing the field 'to_table'"},
      {extra, "Relationship has no field 'cross_filter'"},
      {wrong, "Relationship field 'is_active' must be a bool, not str"},
      {Json::array(), "Relationship record must be an object, not list"},
  };
  for (const Case& c : cases) {
    ravok_test::expect_throw_msg<core::TypeError>([&] { model::Relationship::from_record(c.record); },
                                                  c.message);
  }
}

TEST(RelationshipGraph, ActivePaths) {
  auto g = graph({rel("A", "B"), rel("B", "C")});
  EXPECT_EQ(g.find_path("A", "C"), (Path{"A", "B", "C"}));
  EXPECT_EQ(g.find_path("C", "A"), (Path{"C", "B", "A"}));
  EXPECT_TRUE(g.has_path("A", "C"));
  EXPECT_TRUE(g.has_path("C", "A"));
  EXPECT_EQ(g.tables(), (Path{"A", "B", "C"}));

  auto shortcut = graph({rel("A", "B"), rel("B", "C"), rel("C", "D"), rel("A", "D")});
  EXPECT_EQ(shortcut.find_path("A", "D"), (Path{"A", "D"})) << "fewest relationships";
}

TEST(RelationshipGraph, InactiveRelationships) {
  auto g = graph({rel("A", "B"), rel("B", "C", false), rel("X", "Y", false)});
  EXPECT_FALSE(g.has_path("A", "C"));
  EXPECT_TRUE(g.has_inactive_path("A", "C"));
  EXPECT_EQ(g.check_path_status("A", "C"), std::make_pair(false, true));
  EXPECT_EQ(g.check_path_status("X", "Y"), std::make_pair(false, true));
  EXPECT_EQ(g.check_path_status("A", "X"), std::make_pair(false, false));
  EXPECT_EQ(g.find_path("A", "C"), std::nullopt);
  EXPECT_EQ(g.tables(), (Path{"A", "B"}));

  auto both = graph({rel("A", "B"), rel("B", "C"), rel("A", "C", false)});
  EXPECT_EQ(both.find_path("A", "C"), (Path{"A", "B", "C"}));
  EXPECT_EQ(both.check_path_status("A", "C"), std::make_pair(true, false));
}

TEST(RelationshipGraph, UnknownAndEqualNames) {
  model::RelationshipGraph empty;
  EXPECT_TRUE(empty.has_path("Ghost", "Ghost"));
  EXPECT_EQ(empty.find_path("Ghost", "Ghost"), (Path{"Ghost"}));
  EXPECT_EQ(empty.check_path_status("Ghost", "Ghost"), std::make_pair(true, false));
  EXPECT_FALSE(empty.has_inactive_path("A", "B"));
  EXPECT_EQ(empty.to_string(), "RelationshipGraph(tables=0, relationships=0, active=0)");

  auto g = graph({rel("Sales", "Date")});
  EXPECT_FALSE(g.has_path("sales", "Date")) << "names compare exactly";
  EXPECT_EQ(g.check_path_status("Sales", "Nowhere"), std::make_pair(false, false));
}

TEST(RelationshipGraph, SelfLoopsRepeatsAndCounts) {
  model::RelationshipGraph g;
  g.add_relationship(rel("A", "A"));
  EXPECT_EQ(g.tables(), (Path{"A"}));
  EXPECT_FALSE(g.has_path("A", "B"));
  auto twice = rel("A", "B");
  g.add_relationship(twice);
  g.add_relationship(twice);
  g.add_relationship(rel("B", "C", false));
  EXPECT_EQ(g.relationships().size(), 4u);
  EXPECT_EQ(g.active_relationships(), (std::vector<model::Relationship>{rel("A", "A"), twice, twice}));
  EXPECT_EQ(g.inactive_relationships(), (std::vector<model::Relationship>{rel("B", "C", false)}));
  EXPECT_EQ(g.find_path("A", "B"), (Path{"A", "B"}));
  EXPECT_EQ(g.to_string(), "RelationshipGraph(tables=2, relationships=4, active=3)");
}

TEST(RelationshipGraph, UnrelatedTables) {
  auto g = graph({rel("A", "B")});
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(g.get_unrelated_tables({"A", "B", "C"}), (Pairs{{"A", "C"}, {"B", "C"}}));
  EXPECT_EQ(g.get_unrelated_tables({"C", "B", "A"}), (Pairs{{"C", "B"}, {"C", "A"}}));
  EXPECT_EQ(g.get_unrelated_tables({}), Pairs{});
  EXPECT_EQ(g.get_unrelated_tables({"Z"}), Pairs{});
}
