#include "ravok_object_model/integrations/usage/errors.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ravok_object_model::integrations::usage::UsageAuthError;
using ravok_object_model::integrations::usage::UsageError;

TEST(UsageErrorTest, AuthErrorIsCaughtAsUsageErrorWithItsFieldsIntact) {
  try {
    throw UsageAuthError("Not authorized to GET groups (HTTP 403).", "Run az login.");
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.what(), "Not authorized to GET groups (HTTP 403).");
    EXPECT_EQ(error.message(), "Not authorized to GET groups (HTTP 403).");
    EXPECT_EQ(error.hint(), "Run az login.");
    EXPECT_STREQ(error.type_name(), "UsageAuthError");
    EXPECT_NE(dynamic_cast<const UsageAuthError*>(&error), nullptr);
  }
}

TEST(UsageErrorTest, HintIsAbsentUnlessGivenAndTheTextIsTheMessageAlone) {
  UsageError plain("Could not reach Power BI (timeout).");
  EXPECT_EQ(plain.hint(), std::nullopt);
  UsageError hinted("Message.", "Hint.");
  EXPECT_STREQ(hinted.what(), "Message.");
  // A runtime-error kind of the library, outside the RavokError family.
  const ravok_object_model::core::RuntimeError& base = hinted;
  EXPECT_STREQ(base.type_name(), "UsageError");
}

}  // namespace
