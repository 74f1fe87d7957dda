#include "ravok_object_model/field.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/model/catalog.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Field;
using ravok_object_model::InvalidFieldReferenceError;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;

TEST(Field, FromStringSplitsAtTheFirstDot) {
  struct Case {
    std::string text, entity, property;
  };
  for (const Case& c : std::vector<Case>{{"Sales.Revenue", "Sales", "Revenue"},
                                         {"Sales.Revenue.LY", "Sales", "Revenue.LY"},
                                         {".Revenue", "", "Revenue"},
                                         {"Sales.", "Sales", ""},
                                         {"'Sales Table'.[Amt]", "'Sales Table'", "[Amt]"}}) {
    Field field = Field::from_string(c.text);
    EXPECT_EQ(field.entity, c.entity) << c.text;
    EXPECT_EQ(field.property, c.property) << c.text;
    EXPECT_FALSE(field.hierarchy.has_value());
  }
  Field measure = Field::from_string("Sales.Total", "extension", Json(1));
  EXPECT_EQ(measure.schema, "extension");
  EXPECT_EQ(measure.kind, Json(1));
  expect_throw_msg<InvalidFieldReferenceError>(
      [] { Field::from_string("Sales"); }, "Invalid field reference: 'Sales'. Expected format: 'Entity.Property'");
}

TEST(Field, ToDictChoosesTheKeyFromKindAndSchema) {
  struct Case {
    std::optional<std::string> schema;
    ravok_object_model::FieldKind kind;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt,
       R"({"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}})"},
      {"extension", std::nullopt,
       R"({"Measure":{"Expression":{"SourceRef":{"Entity":"Sales","Schema":"extension"}},"Property":"Revenue"}})"},
      {"extension", Json(0),
       R"({"Column":{"Expression":{"SourceRef":{"Entity":"Sales","Schema":"extension"}},"Property":"Revenue"}})"},
      {"", std::nullopt, R"({"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}})"},
      {std::nullopt, Json(5), R"({"Column":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}})"},
      {std::nullopt, Json("1"), R"({"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Revenue"}})"},
      {std::nullopt, Json(2), R"({"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Hierarchy":"Revenue"}})"},
      {std::nullopt, Json("Hierarchy"),
       R"({"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Hierarchy":"Revenue"}})"},
      {std::nullopt, Json("2"), R"({"Hierarchy":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Hierarchy":"Revenue"}})"},
  };
  for (const Case& c : cases) {
    Field field("Sales", "Revenue", c.schema, c.kind);
    EXPECT_EQ(field.to_dict().dump(), c.expected) << c.expected;
  }
  // A kind that is neither "Hierarchy" nor an integer fails only when written.
  Field bad("Sales", "Revenue", std::nullopt, Json("Measure"));
  EXPECT_FALSE(bad._is_hierarchy_kind());
  expect_throw_msg<ravok_object_model::core::ValueError>(
      [&] { bad.to_dict(); }, "invalid literal for int() with base 10: 'Measure'");
  EXPECT_EQ(Field("Sales", "Revenue", "extension").to_source_ref().dump(),
            R"({"Entity":"Sales","Schema":"extension"})");
}

TEST(Field, HierarchyLevelsRoundTripWithTheirVariationSource) {
  const Json level = Json::parse(R"({"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{
      "PropertyVariationSource":{"Expression":{"SourceRef":{"Entity":"Date"}},"Name":"Variation","Property":"Date"}},
      "Hierarchy":"Date Hierarchy"}},"Level":"Year"}})");
  Field field = Field::from_dict(level);
  EXPECT_EQ(field.entity, "Date");
  EXPECT_EQ(field.property, "Year");
  EXPECT_EQ(field.kind, Json(2));
  EXPECT_EQ(field.hierarchy, "Date Hierarchy");
  EXPECT_EQ(field.variation, Json::parse(R"({"Name":"Variation","Property":"Date"})"));
  EXPECT_EQ(field.to_dict().dump(), level.dump());

  // A present but empty hierarchy still writes a level.
  Field empty_hierarchy("T", "L", std::nullopt, std::nullopt, std::string());
  EXPECT_EQ(empty_hierarchy.to_dict().dump(),
            R"({"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"T"}},"Hierarchy":""}},"Level":"L"}})");

  // Without a hierarchy name the level comes back as a whole hierarchy.
  Field nameless = Field::from_dict(Json::parse(
      R"({"HierarchyLevel":{"Expression":{"Hierarchy":{"Expression":{"SourceRef":{"Entity":"T","Schema":"s"}}}},"Level":"L"}})"));
  EXPECT_FALSE(nameless.hierarchy.has_value());
  EXPECT_EQ(nameless.to_dict().dump(),
            R"({"Hierarchy":{"Expression":{"SourceRef":{"Entity":"T","Schema":"s"}},"Hierarchy":"L"}})");

  // A column never writes a variation.
  Field column("Date", "Date", std::nullopt, Json(0), std::nullopt, Json{{"Name", "V"}, {"Property", "P"}});
  EXPECT_EQ(column.to_dict().dump(), R"({"Column":{"Expression":{"SourceRef":{"Entity":"Date"}},"Property":"Date"}})");
}

TEST(Field, FromDictReadsTheFirstKnownShape) {
  Field alias = Field::from_dict(Json::parse(R"({"Column":{"Expression":{"SourceRef":{"Source":"s"}},"Property":"P"}})"));
  EXPECT_EQ(alias.entity, "");
  EXPECT_EQ(alias.kind, Json(0));
  Field both = Field::from_dict(Json::parse(
      R"({"Measure":{"Expression":{"SourceRef":{"Entity":"M"}},"Property":"m"},"Column":{"Expression":{"SourceRef":{"Entity":"C"}},"Property":"c"}})"));
  EXPECT_EQ(both.full_name(), "C.c");
  Field ext = Field::from_dict(
      Json::parse(R"({"Measure":{"Expression":{"SourceRef":{"Entity":"S","Schema":"extension"}},"Property":"m"}})"));
  EXPECT_EQ(ext.kind, Json(1));
  EXPECT_EQ(ext.repr(), "Field('S.m', schema='extension')");
  EXPECT_EQ(Field("S", "m").repr(), "Field('S.m')");

  expect_throw_msg<InvalidFieldReferenceError>(
      [] { Field::from_dict(Json::parse(R"({"Aggregation":{"Function":0}})")); },
      "Invalid field reference: '{'Aggregation': {'Function': 0}}'. Expected format: 'Column, Measure, Hierarchy, "
      "or HierarchyLevel'");
  expect_throw_msg<ravok_object_model::core::KeyError>(
      [] { Field::from_dict(Json::parse(R"({"Column":{"Property":"P"}})")); }, "'Expression'");
}

TEST(Field, FromFieldInfoGivesAWholeFieldReference) {
  ravok_object_model::model::FieldInfo info;
  info.table = "Sales";
  info.name = "Total";
  info.field_type = "Measure";
  info.is_extension = true;
  info.level = "Year";
  Field measure = Field::from_field_info(info);
  EXPECT_EQ(measure.repr(), "Field('Sales.Total', schema='extension')");
  EXPECT_EQ(measure.kind, Json(1));
  info.field_type = "Hierarchy";
  info.is_extension = false;
  Field hierarchy = Field::from_field_info(info);
  EXPECT_EQ(hierarchy.schema, std::nullopt);
  EXPECT_FALSE(hierarchy.hierarchy.has_value());
  EXPECT_EQ(hierarchy.to_dict().begin().key(), "Hierarchy");
  info.field_type = "Level";
  expect_throw_msg<ravok_object_model::core::KeyError>([&] { Field::from_field_info(info); }, "'Level'");
}

TEST(Field, EqualityAndHashUseEntityPropertyAndSchema) {
  Field year("Date", "Year", std::nullopt, Json(2), std::string("H1"));
  Field other_hierarchy("Date", "Year", std::nullopt, Json(2), std::string("H2"));
  EXPECT_EQ(year, other_hierarchy);
  EXPECT_EQ(std::hash<Field>{}(year), std::hash<Field>{}(other_hierarchy));
  EXPECT_EQ(Field("S", "x", std::nullopt, Json(0)), Field("S", "x", std::nullopt, Json(1)));
  EXPECT_NE(Field("S", "x"), Field("S", "x", std::string()));
  EXPECT_NE(Field("S", "x"), Field("S", "X"));
  EXPECT_NE(Field("S", "x", "extension"), Field("S", "x"));
  std::unordered_set<Field> set{Field("S", "x"), Field("S", "x", std::nullopt, Json(1)), Field("S", "x", "extension")};
  EXPECT_EQ(set.size(), 2U);
}

}  // namespace
