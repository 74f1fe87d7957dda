#include "ravok_object_model/core/data_dir.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

using ravok_object_model::core::packaged_data_dir;

TEST(PackagedDataDir, EnvironmentOverrideWins) {
  ravok_test::ScopedEnv env;
  env.set("RAVOK_DATA_DIR", "/some/where/data");
  EXPECT_EQ(packaged_data_dir(), std::filesystem::path("/some/where/data"));
}

TEST(PackagedDataDir, BesideTheExecutableWithoutOverride) {
  ravok_test::ScopedEnv env;
  env.set("RAVOK_DATA_DIR", "  ");
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(packaged_data_dir(), exe.parent_path() / "data");
  env.unset("RAVOK_DATA_DIR");
  EXPECT_EQ(packaged_data_dir(), exe.parent_path() / "data");
}

}  // namespace
