#include "ravok/core/json_io.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "support/test_support.hpp"

namespace ravok::core {
namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using ravok_test::read_file;
using ravok_test::TempDir;
using ravok_test::write_file;

const std::string kBom = "\xEF\xBB\xBF";

TEST(ReadJson, ByteOrderMarkIsSkippedOnce) {
  TempDir dir;
  write_file(dir / "with.json", kBom + "{}");
  write_file(dir / "without.json", "{}");
  EXPECT_EQ(read_json(dir / "with.json"), Json::object());
  EXPECT_EQ(read_json(dir / "without.json"), Json::object());

  write_file(dir / "two.json", kBom + kBom + "{}");
  EXPECT_THROW(read_json(dir / "two.json"), rom::JSONDecodeError);
}

TEST(ReadJson, NonFiniteWordsAreRefusedOutsideStrings) {
  TempDir dir;
  write_file(dir / "nan.json", "[1, NaN]");
  try {
    read_json(dir / "nan.json");
    FAIL() << "NaN accepted";
  } catch (const rom::JSONDecodeError& e) {
    EXPECT_EQ(e.msg(), "NaN is not valid JSON");
  }
  write_file(dir / "inf.json", "{\"a\": -Infinity}");
  EXPECT_THROW(read_json(dir / "inf.json"), rom::ValueError);

  write_file(dir / "text.json", "[\"NaN\", \"Infinity\"]");
  EXPECT_EQ(read_json(dir / "text.json"), Json::parse(R"(["NaN", "Infinity"])"));
}

TEST(ReadJson, ScalarsAndFailures) {
  TempDir dir;
  write_file(dir / "num.json", "42");
  write_file(dir / "str.json", "\"x\"");
  write_file(dir / "empty.json", "");
  write_file(dir / "bad.bin", "{\"a\": \"\xff\"}");
  EXPECT_EQ(read_json(dir / "num.json"), Json(42));
  EXPECT_EQ(read_json(dir / "str.json"), Json("x"));
  EXPECT_THROW(read_json(dir / "empty.json"), rom::JSONDecodeError);
  EXPECT_THROW(read_json(dir / "bad.bin"), rom::UnicodeDecodeError);
  EXPECT_THROW(read_json(dir / "missing.json"), rom::FileNotFoundError);
}

TEST(ReadJson, KeepsMemberOrder) {
  TempDir dir;
  write_file(dir / "o.json", R"({"z": 1, "a": 2, "m": 3})");
  Json value = read_json(dir / "o.json");
  std::vector<std::string> keys;
  for (const auto& item : value.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
}

TEST(WriteJson, HouseFormWithNonAsciiAndOrderKept) {
  TempDir dir;
  Json data = Json::object();
  data["zeta"] = "Café ☕";
  data["alpha"] = Json::array({1, 2});
  write_json(dir / "deep" / "er" / "out.json", data);
  EXPECT_EQ(read_file(dir / "deep" / "er" / "out.json"),
            "{\n  \"zeta\": \"Café ☕\",\n  \"alpha\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(read_json(dir / "deep" / "er" / "out.json"), data);
}

TEST(WriteJson, UnwritableValueLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  write_file(dir / "keep.json", "{\"old\": true}");
  Json bad = Json::object();
  bad["x"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_ANY_THROW(write_json(dir / "keep.json", bad));
  EXPECT_EQ(read_file(dir / "keep.json"), "{\"old\": true}");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteJson, RoundTrip) {
  TempDir dir;
  Json data = Json::parse(R"({"b": [1, 2.5, "x", null, true], "a": {"n": -3}})");
  write_json(dir / "r.json", data);
  EXPECT_EQ(read_json(dir / "r.json"), data);
}

}  // namespace
}  // namespace ravok::core
