#include "ravok/features.hpp"

#include <gtest/gtest.h>

#include "ravok/build_config.hpp"
#include "support/test_support.hpp"

namespace {

TEST(FeaturesTest, ProfileFlagPicksTheValueOfTheActiveProfile) {
  ravok_test::ScopedEnv env;
  env.unset("RAVOK_RUNTIME_PROFILE");
  EXPECT_FALSE(ravok::_profile_flag(true, true, false));
  // The index of the value that must be chosen: installer, pkgindex, developer.
  const std::pair<const char*, int> cases[] = {
      {"installer", 0}, {"standalone", 0}, {"pkgindex", 1}, {"developer", 2}, {"", 2}, {"beta", 2},
  };
  for (const auto& [profile, which] : cases) {
    env.set("RAVOK_RUNTIME_PROFILE", profile);
    EXPECT_EQ(ravok::_profile_flag(which == 0, which == 1, which == 2), true) << profile;
    EXPECT_EQ(ravok::_profile_flag(which != 0, which != 1, which != 2), false) << profile;
  }
}

TEST(FeaturesTest, ScriptIsOffAndConnectIsOnInThisBuild) {
  EXPECT_FALSE(ravok::ENABLE_SCRIPT);
  EXPECT_TRUE(ravok::ENABLE_CONNECT);
}

}  // namespace
