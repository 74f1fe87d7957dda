#include "ravok_object_model/integrations/access/models.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/integrations/access/errors.hpp"
#include "ravok_object_model/integrations/usage/errors.hpp"

namespace {

using namespace ravok_object_model::integrations::access;
using ravok_object_model::Json;

TEST(AccessModelsTest, AReportOfTwoIdsWritesAllNineKeysWithConfirmedOffFlags) {
  AccessReport report{"r-1", "w-1"};
  EXPECT_EQ(report.to_dict().dump(),
            R"({"report_id":"r-1","report_name":null,"workspace_id":"w-1","workspace_name":null,"mode":"admin",)"
            R"("org_wide":{"enabled":false,"known":true,"detail":null},)"
            R"("publish_to_web":{"enabled":false,"known":true,"detail":null},"grants":[],"notes":[]})");
}

TEST(AccessModelsTest, GrantsAndNotesKeepTheirOrderAndTiersAreWrittenAsLabels) {
  AccessReport report{"r-1", "w-1", "Sales", "Finance", "limited"};
  report.grants.push_back({{"Zoe", "User", "zoe@contoso.com", "g-1"}, AccessTier::WRITE, "Direct share", "ReadWrite"});
  report.grants.push_back({{"Nobody", "User"}, AccessTier::NONE, "Workspace None"});
  report.org_wide = Flag{false, false, "Needs a Fabric admin to confirm"};
  report.notes = {"first", "second"};
  EXPECT_EQ(report.to_dict().dump(),
            R"({"report_id":"r-1","report_name":"Sales","workspace_id":"w-1","workspace_name":"Finance",)"
            R"("mode":"limited","org_wide":{"enabled":false,"known":false,"detail":"Needs a Fabric admin to confirm"},)"
            R"("publish_to_web":{"enabled":false,"known":true,"detail":null},"grants":[)"
            R"({"principal":{"name":"Zoe","kind":"User","upn":"zoe@contoso.com","identifier":"g-1"},)"
            R"("tier":"Write","source":"Direct share","raw_right":"ReadWrite"},)"
            R"({"principal":{"name":"Nobody","kind":"User","upn":null,"identifier":null},)"
            R"("tier":"None","source":"Workspace None","raw_right":null}],"notes":["first","second"]})");
}

TEST(AccessModelsTest, EachReportOwnsItsListsAndFlags) {
  AccessReport first{"r-1", "w-1"};
  AccessReport second{"r-2", "w-1"};
  first.notes.push_back("note");
  first.org_wide.enabled = true;
  EXPECT_TRUE(second.notes.empty());
  EXPECT_FALSE(second.org_wide.enabled);
}

TEST(AccessErrorsTest, MessageAndHintStayApartAndTheAuthErrorIsAnAccessError) {
  try {
    throw AccessAuthError("Sign-in failed.", "Run az login.");
  } catch (const AccessError& error) {
    EXPECT_STREQ(error.what(), "Sign-in failed.");
    EXPECT_EQ(error.hint(), "Run az login.");
    EXPECT_STREQ(error.type_name(), "AccessAuthError");
  }
  AccessError plain("No data.");
  EXPECT_EQ(plain.hint(), std::nullopt);
  EXPECT_EQ(plain.message(), "No data.");
  // Not a usage error: the command layer tells the two families apart.
  EXPECT_EQ(dynamic_cast<const ravok_object_model::integrations::usage::UsageError*>(
                static_cast<const std::exception*>(&plain)),
            nullptr);
}

}  // namespace
