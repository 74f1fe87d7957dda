#include "ravok_object_model/field_validation.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/errors.hpp"
#include "support/test_support.hpp"

using ravok_object_model::FieldValidationError;
using ravok_object_model::Json;
using ravok_object_model::ValidationCode;
using ravok_object_model::ValidationResult;
using ravok_object_model::model::FieldInfo;

TEST(ValidationCode, ValuesEqualNamesInDeclarationOrder) {
  const auto members = ravok_object_model::members<ValidationCode>();
  ASSERT_EQ(members.size(), 12U);
  EXPECT_EQ(ravok_object_model::value(members[0]), "VALID");
  EXPECT_EQ(ravok_object_model::value(members[11]), "INACTIVE_RELATIONSHIP");
  for (auto code : members) EXPECT_EQ(ravok_object_model::value(code), ravok_object_model::name(code));
}

TEST(ValidationResult, ErrorWithoutSuggestions) {
  auto result = ValidationResult::error(ValidationCode::FIELD_NOT_FOUND, "missing", {});
  EXPECT_FALSE(result);
  EXPECT_TRUE(result.suggestions.empty());
  EXPECT_FALSE(result.suggested_fix);
  EXPECT_EQ(result.to_dict().dump(), R"({"valid":false,"code":"FIELD_NOT_FOUND","message":"missing"})");
}

TEST(ValidationResult, ErrorWithSuggestionsPicksTheFirstAsFix) {
  Json candidate = {{"field_ref", "S.A"}, {"field_type", "Column"}, {"confidence", 0.6}, {"reasons", {"same_table"}}};
  auto result =
      ValidationResult::error(ValidationCode::TABLE_NOT_FOUND, "m", {"a", "b", "c"}, std::vector<Json>{candidate});
  EXPECT_EQ(result.suggested_fix, "a");
  EXPECT_EQ(result.to_dict().dump(),
            R"({"valid":false,"code":"TABLE_NOT_FOUND","message":"m","suggestions":["a","b","c"],)"
            R"("suggested_fix":"a","rename_candidates":[{"field_ref":"S.A","field_type":"Column",)"
            R"("confidence":0.6,"reasons":["same_table"]}]})");
}

TEST(ValidationResult, ModelAvailabilityFactories) {
  EXPECT_EQ(ValidationResult::model_not_loaded().message, "Semantic model not loaded");
  EXPECT_EQ(ValidationResult::model_not_loaded("").message, "Semantic model not loaded");
  auto with_reason = ValidationResult::model_not_loaded("why");
  EXPECT_EQ(with_reason.message, "Semantic model not loaded: why");
  EXPECT_EQ(with_reason.code, ValidationCode::MODEL_NOT_LOADED);
  EXPECT_FALSE(with_reason.valid);
  auto failed = ValidationResult::model_load_failed("");
  EXPECT_EQ(failed.message, "Failed to load semantic model: ");
  EXPECT_EQ(failed.code, ValidationCode::MODEL_LOAD_FAILED);
}

TEST(ValidationResult, SuccessAndDebugText) {
  auto bare = ValidationResult::success();
  EXPECT_TRUE(bare);
  EXPECT_EQ(bare.message, "Valid");
  EXPECT_FALSE(bare.to_dict().contains("field"));
  EXPECT_EQ(bare.to_string(), "ValidationResult(valid=True, field=?)");

  auto found = ValidationResult::success(FieldInfo{.name = "Revenue", .table = "Sales", .field_type = "Measure"});
  EXPECT_EQ(found.to_string(), "ValidationResult(valid=True, field=Sales.Revenue)");
  EXPECT_EQ(found.to_dict()["field"]["qualified_name"], "Sales.Revenue");

  auto failed = ValidationResult::error(ValidationCode::TABLE_NOT_FOUND, "Table 'x' not found in model");
  EXPECT_EQ(failed.to_string(),
            R"(ValidationResult(valid=False, code=TABLE_NOT_FOUND, message='Table \'x\' not found in model'))");
}

TEST(ValidationResult, RaiseForStatus) {
  EXPECT_NO_THROW(ValidationResult::success().raise_for_status());
  auto failed = ValidationResult::error(ValidationCode::FIELD_NOT_FOUND, "Field 'X' not found in table 'T'",
                                        {"T.A", "T.B", "T.C", "T.D", "T.E"});
  try {
    failed.raise_for_status();
    FAIL() << "expected FieldValidationError";
  } catch (const FieldValidationError& error) {
    EXPECT_STREQ(error.what(), "Field 'X' not found in table 'T'. Did you mean: T.A, T.B, T.C ... (+2 more)?");
    EXPECT_EQ(error.code, "FIELD_NOT_FOUND");
    EXPECT_EQ(error.suggestions.size(), 5U);
  }
}

TEST(ValidationResult, EmptyListsAreNotShared) {
  auto first = ValidationResult::error(ValidationCode::INVALID_FORMAT, "a");
  auto second = ValidationResult::error(ValidationCode::INVALID_FORMAT, "a");
  first.suggestions.push_back("x");
  EXPECT_TRUE(second.suggestions.empty());
}
