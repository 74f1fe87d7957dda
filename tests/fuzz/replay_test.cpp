// Inputs that once broke a fuzz target, replayed on every test run.
#include <gtest/gtest.h>

#include "../../fuzz/properties.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& target) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(ravok_test::source_dir() / "tests" / "fixtures" / "fuzz" / target))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReplay, JsonReader) {
  for (const fs::path& input : inputs_of("json_reader"))
    EXPECT_TRUE(ravok_fuzz::json_round_trip_holds(ravok_test::read_file(input))) << input;
}

TEST(FuzzReplay, ConnectionStrings) {
  for (const fs::path& input : inputs_of("connection_string"))
    EXPECT_TRUE(ravok_fuzz::connection_round_trip_holds(ravok_test::read_file(input))) << input;
}

}  // namespace
