#include "ravok/runtime_profile.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.hpp"

namespace {

using namespace ravok;

class RuntimeProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.unset("RAVOK_RUNTIME_PROFILE"); }
  ravok_test::ScopedEnv env_;
};

TEST_F(RuntimeProfileTest, NormalizesEveryInput) {
  struct Case {
    std::optional<std::string_view> input;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "developer"}, {"", "developer"},        {"   ", "developer"},  {" Standalone ", "installer"},
      {"installer", "installer"},  {"PKGINDEX", "pkgindex"}, {"developer", "developer"}, {" Beta\t", "beta"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_runtime_profile(c.input), c.expected) << (c.input ? *c.input : "<none>");
  }
}

TEST_F(RuntimeProfileTest, UnsetVariableIsTheDeveloperProfile) {
  EXPECT_EQ(get_runtime_profile(), "developer");
  EXPECT_FALSE(is_installer_profile());
  EXPECT_FALSE(is_pkgindex_profile());
  EXPECT_FALSE(is_standalone_profile());
}

TEST_F(RuntimeProfileTest, ReadsTheVariableOnEveryCall) {
  env_.set("RAVOK_RUNTIME_PROFILE", " Standalone ");
  EXPECT_EQ(get_runtime_profile(), "installer");
  EXPECT_TRUE(is_installer_profile());
  EXPECT_TRUE(is_standalone_profile());
  env_.set("RAVOK_RUNTIME_PROFILE", "PKGINDEX");
  EXPECT_TRUE(is_pkgindex_profile());
  EXPECT_FALSE(is_installer_profile());
  env_.set("RAVOK_RUNTIME_PROFILE", "beta");
  EXPECT_EQ(get_runtime_profile(), "beta");
  EXPECT_FALSE(is_installer_profile());
  EXPECT_FALSE(is_pkgindex_profile());
}

TEST_F(RuntimeProfileTest, ActivationStoresTheNormalizedValue) {
  activate_runtime_profile("Standalone");
  EXPECT_STREQ(std::getenv("RAVOK_RUNTIME_PROFILE"), "installer");
  activate_runtime_profile("");
  EXPECT_STREQ(std::getenv("RAVOK_RUNTIME_PROFILE"), "developer");
  activate_runtime_profile("beta");
  EXPECT_STREQ(std::getenv("RAVOK_RUNTIME_PROFILE"), "beta");
  activate_pkgindex_profile();
  EXPECT_STREQ(std::getenv("RAVOK_RUNTIME_PROFILE"), "pkgindex");
  activate_installer_profile();
  EXPECT_STREQ(std::getenv("RAVOK_RUNTIME_PROFILE"), "installer");
}

}  // namespace
