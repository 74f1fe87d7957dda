#include "ravok_object_model/validation_mode.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace {

using namespace ravok_object_model;
using namespace ravok_object_model::core;

TEST(ValidationModeTest, MembersAndValues) {
  EXPECT_EQ(validation_mode_value(ValidationMode::STRICT), "strict");
  EXPECT_EQ(validation_mode_value(ValidationMode::LENIENT), "lenient");
  EXPECT_EQ(validation_mode_value(ValidationMode::DISABLED), "disabled");
  EXPECT_EQ(validation_mode_from_value("lenient"), ValidationMode::LENIENT);
  try {
    validation_mode_from_value("Lenient");
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "'Lenient' is not a valid ValidationMode");
  }
  EXPECT_TRUE(ValidationWarning.is_a(UserWarning));
}

TEST(ValidationModeTest, Resolution) {
  ScopedWarningCapture capture;
  EXPECT_EQ(resolve_validation_mode(std::nullopt, std::nullopt), ValidationMode::STRICT);
  EXPECT_EQ(resolve_validation_mode(std::string("disabled"), std::nullopt), ValidationMode::DISABLED);
  EXPECT_EQ(resolve_validation_mode(ValidationMode::LENIENT, std::nullopt), ValidationMode::LENIENT);
  EXPECT_TRUE(capture.records().empty());
  EXPECT_EQ(resolve_validation_mode(std::string("bogus"), false), ValidationMode::DISABLED)
      << "validate wins and the text is not examined";
  EXPECT_EQ(resolve_validation_mode(ValidationMode::DISABLED, true), ValidationMode::STRICT);
  EXPECT_EQ(capture.records().size(), 2u);
  try {
    resolve_validation_mode(std::string("it's"), std::nullopt);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Invalid validation_mode: \"it's\". Must be one of: strict, lenient, disabled");
  }
}

}  // namespace
