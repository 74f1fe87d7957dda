#include "ravok_object_model/core/base/data_dir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/test_support.hpp"

namespace core = ravok_object_model::core;

TEST(DataDir, EnvironmentOverrides) {
  ravok_test::ScopedEnv env;
  env.set("RAVOK_DATA_DIR", "/somewhere/data");
  EXPECT_EQ(core::data_dir(), std::filesystem::path("/somewhere/data"));
}

TEST(DataDir, BesideTheExecutableOtherwise) {
  ravok_test::ScopedEnv env;
  env.set("RAVOK_DATA_DIR", "");
  auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(core::data_dir(), exe.parent_path() / "data");
  env.unset("RAVOK_DATA_DIR");
  EXPECT_EQ(core::data_dir(), exe.parent_path() / "data");
}
