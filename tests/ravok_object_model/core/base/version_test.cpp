#include "ravok_object_model/core/base/version.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using ravok_object_model::core::InvalidVersion;
using ravok_object_model::core::Version;

TEST(Version, OrdersTableOfPairs) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  const Case cases[] = {
      {"2.9.0", "2.10.0"},      {"2.99", "2.100"},         {"2.1", "2.1.1"},
      {"1.0.0rc1", "1.0.0"},    {"1.0.0a1", "1.0.0b1"},    {"1.0.0b2", "1.0.0rc1"},
      {"1.0.dev1", "1.0a1"},    {"1.0a1.dev1", "1.0a1"},   {"1.0", "1.0.post1"},
      {"1.0.post1.dev1", "1.0.post1"}, {"1.0", "1.0+local"}, {"1.0+abc", "1.0+1"},
      {"1.0+1", "1.0+1.1"},     {"9.9", "1!0.1"},          {"2.0.0", "3.0.0-rc1"},
      {"1.0rc1", "1.0.post0"},  {"2.152", "2.155"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    EXPECT_LT(Version(c.lower), Version(c.higher));
    EXPECT_GT(Version(c.higher), Version(c.lower));
    EXPECT_NE(Version(c.lower), Version(c.higher));
  }
}

TEST(Version, EqualFormsCompareEqual) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.0", "1.0.0"},          {"1.0.0", "1"},           {"v2.9.0", "2.9.0"},
      {" 2.9.0\n", "2.9.0"},     {"1.0alpha1", "1.0a1"},   {"1.0-beta.2", "1.0b2"},
      {"1.0c1", "1.0rc1"},       {"1.0preview", "1.0rc0"}, {"1.0-1", "1.0.post1"},
      {"1.0rev", "1.0.post0"},   {"1.0.DEV", "1.0.dev0"},  {"01.002", "1.2"},
      {"1.0+Ubuntu-1", "1.0+ubuntu.1"}, {"0!1.0", "1.0"},
  };
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(std::string(a) + " == " + b);
    EXPECT_EQ(Version(a), Version(b));
  }
}

TEST(Version, RefusesTextsThatAreNoVersions) {
  for (const char* text : {"", "latest", "2.x", "1..0", ".1", "1.0-", "1.0+", "v", "1.0 beta", "a1",
                           "1.0.0-beta-extra"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Version::is_valid(text));
  }
  try {
    Version v("latest");
    FAIL() << "no error";
  } catch (const InvalidVersion& e) {
    EXPECT_STREQ(e.what(), "Invalid version: 'latest'");
  }
}

TEST(Version, AcceptsPublishedAndPreReleaseForms) {
  for (const char* text : {"2.155", "1.0.0", "1.0.0rc1", "1.0.0-beta", "3.0.0-rc1", "2.10.0.1.5"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Version::is_valid(text));
  }
}

TEST(Version, ExposesItsParts) {
  Version v("1!2.10.0rc3.post4.dev5+Local.07");
  EXPECT_EQ(v.epoch(), 1u);
  EXPECT_EQ(v.major(), 2u);
  EXPECT_EQ(v.release(), (std::vector<std::string>{"2", "10", "0"}));
  EXPECT_TRUE(v.is_prerelease());
  EXPECT_TRUE(v.is_postrelease());
  EXPECT_EQ(v.local(), "local.7");
  EXPECT_EQ(v.str(), "1!2.10.0rc3.post4.dev5+local.7");
  EXPECT_EQ(Version("99999999999999999999999.1").major(), UINT64_MAX);
  EXPECT_EQ(Version("99999999999999999999999") <=> Version("99999999999999999999998"),
            std::strong_ordering::greater);
}

TEST(Version, SortsNumerically) {
  std::vector<Version> versions{Version("2.10.0"), Version("1.0.0"), Version("2.9.0"), Version("2.9.0rc1")};
  std::sort(versions.begin(), versions.end());
  std::vector<std::string> got;
  for (const auto& v : versions) got.push_back(v.str());
  EXPECT_EQ(got, (std::vector<std::string>{"1.0.0", "2.9.0rc1", "2.9.0", "2.10.0"}));
}

}  // namespace
