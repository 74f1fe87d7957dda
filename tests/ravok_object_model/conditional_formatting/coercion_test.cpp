#include "ravok_object_model/conditional_formatting/coercion.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/errors.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Field;
using ravok_object_model::InvalidFieldReferenceError;
using ravok_object_model::Json;
using ravok_object_model::conditional_formatting::coerce_field;  // the package-level name
using ravok_object_model::model::FieldInfo;

void expect_field(const Field& field, const std::string& entity, const std::string& property,
                  const std::optional<std::string>& schema = std::nullopt) {
  EXPECT_EQ(field.entity, entity);
  EXPECT_EQ(field.property, property);
  EXPECT_EQ(field.schema, schema);
  EXPECT_EQ(field.kind, std::nullopt);
}

TEST(CoerceField, Texts) {
  expect_field(coerce_field("Sales.Revenue"), "Sales", "Revenue");
  expect_field(coerce_field(std::string("Sales.Revenue.Net")), "Sales", "Revenue.Net");
  expect_field(coerce_field(std::string_view(".Revenue")), "", "Revenue");
  expect_field(coerce_field("Sales."), "Sales", "");
  expect_field(coerce_field(Json("A.B")), "A", "B");
  ravok_test::expect_throw_msg<InvalidFieldReferenceError>(
      [] { coerce_field("Revenue"); }, "Invalid field reference: 'Revenue'. Expected format: 'Entity.Property'");
}

TEST(CoerceField, FieldRecordsAndFields) {
  const FieldInfo extension{.name = "Margin %", .table = "Sales", .field_type = "Measure", .is_extension = true};
  expect_field(coerce_field(extension), "Sales", "Margin %", "extension");
  const FieldInfo measure{.name = "Total", .table = "Sales", .field_type = "Measure"};
  expect_field(coerce_field(measure), "Sales", "Total");
  const FieldInfo hierarchy{.name = "Calendar", .table = "Date", .field_type = "Hierarchy"};
  expect_field(coerce_field(hierarchy), "Date", "Calendar");

  const Field field("Sales", "Revenue", "extension", Json(1));
  EXPECT_EQ(&coerce_field(field), &field);
}

TEST(CoerceField, OtherValuesAreRefused) {
  using ravok_object_model::core::TypeError;
  ravok_test::expect_throw_msg<TypeError>([] { coerce_field(Json(5)); },
                                          "Cannot coerce int to Field. Expected str, Field, or FieldInfo.");
  ravok_test::expect_throw_msg<TypeError>([] { coerce_field(Json::object()); },
                                          "Cannot coerce dict to Field. Expected str, Field, or FieldInfo.");
  ravok_test::expect_throw_msg<TypeError>([] { coerce_field(Json()); },
                                          "Cannot coerce NoneType to Field. Expected str, Field, or FieldInfo.");
}

}  // namespace
