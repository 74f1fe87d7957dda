#include "ravok_object_model/core/json/json_io.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/json/serialization.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_test::TempDir;
using ravok_test::write_file;

namespace {

core::JSONDecodeError decode_error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::JSONDecodeError& e) {
    return e;
  }
  ADD_FAILURE() << "no JSONDecodeError";
  return core::JSONDecodeError("", "", 0);
}

}  // namespace

TEST(JsonIo, ByteOrderMarkIsDroppedOnce) {
  TempDir dir;
  write_file(dir / "a.json", "\xEF\xBB\xBF{\"a\": 1}");
  write_file(dir / "b.json", "{\"a\": 1}");
  EXPECT_EQ(core::read_json_file(dir / "a.json"), core::read_json_file(dir / "b.json"));

  write_file(dir / "two.json", "\xEF\xBB\xBF\xEF\xBB\xBF{}");
  auto e = decode_error_of([&] { core::read_json_file(dir / "two.json"); });
  EXPECT_EQ(e.pos(), 0u);
  EXPECT_EQ(e.msg(), (dir / "two.json").string() + ": Unexpected UTF-8 BOM (decode using utf-8-sig)");
}

TEST(JsonIo, EmptyFilesFailAtTheStart) {
  TempDir dir;
  for (const char* content : {"", "\xEF\xBB\xBF"}) {
    write_file(dir / "e.json", content);
    auto e = decode_error_of([&] { core::read_json_file(dir / "e.json"); });
    EXPECT_EQ(std::string(e.what()), (dir / "e.json").string() + ": Expecting value: line 1 column 1 (char 0)");
    EXPECT_EQ(e.lineno(), 1u);
    EXPECT_EQ(e.colno(), 1u);
  }
}

TEST(JsonIo, NonFiniteTokensAreRefusedWithoutPosition) {
  TempDir dir;
  std::string body = "{\n";
  for (int i = 0; i < 38; ++i) body += "  \"k" + std::to_string(i) + "\": 1,\n";
  body += "  \"v\": NaN\n}";
  write_file(dir / "nan.json", body);
  auto e = decode_error_of([&] { core::read_json_file(dir / "nan.json"); });
  EXPECT_EQ(e.msg(), (dir / "nan.json").string() + ": NaN is not valid JSON");
  EXPECT_EQ(e.doc(), "NaN");
  EXPECT_EQ(std::string(e.what()), e.msg() + ": line 1 column 1 (char 0)");

  write_file(dir / "inf.json", "[1, -Infinity]");
  e = decode_error_of([&] { core::read_json_file(dir / "inf.json"); });
  EXPECT_EQ(e.msg(), (dir / "inf.json").string() + ": -Infinity is not valid JSON");

  EXPECT_EQ(core::parse_json("[\"NaN\", \"Infinity\"]"), Json::parse("[\"NaN\", \"Infinity\"]"));
  for (const char* bad : {"nan", "inf", "+Infinity"}) {
    auto err = decode_error_of([&] { core::parse_json(bad); });
    EXPECT_EQ(err.msg(), "Expecting value") << bad;
  }
}

TEST(JsonIo, ErrorPositionsCountCharactersAndLines) {
  TempDir dir;
  // CR LF counts as one character; é is one character.
  write_file(dir / "p.json", "{\r\n  \"\xC3\xA9\": 1,\r\n  \"b\" 2\r\n}");
  auto e = decode_error_of([&] { core::read_json_file(dir / "p.json"); });
  EXPECT_EQ(e.lineno(), 3u);
  EXPECT_EQ(e.colno(), 7u);
  EXPECT_EQ(e.pos(), 18u);
  EXPECT_EQ(e.msg(), (dir / "p.json").string() + ": Expecting ':' delimiter");
}

TEST(JsonIo, ParserMessages) {
  struct Case {
    const char* text;
    const char* msg;
    std::size_t pos;
  } cases[] = {
      {"[1,]", "Expecting value", 3},
      {"{\"a\" 1}", "Expecting ':' delimiter", 5},
      {"{\"a\": 1 \"b\": 2}", "Expecting ',' delimiter", 8},
      {"{'a': 1}", "Expecting property name enclosed in double quotes", 1},
      {"{\"a\": 1,}", "Expecting property name enclosed in double quotes", 8},
      {"\"abc", "Unterminated string starting at", 0},
      {"\"a\tb\"", "Invalid control character at", 2},
      {"\"\\x\"", "Invalid \\escape", 1},
      {"\"\\u12G4\"", "Invalid \\uXXXX escape", 2},
      {"1 2", "Extra data", 2},
      {"01", "Extra data", 1},
      {"-", "Expecting value", 0},
      {"99999999999999999999999", "Integer out of range", 0},
      {"1e400", "Number out of range", 0},
  };
  for (const auto& c : cases) {
    auto e = decode_error_of([&] { core::parse_json(c.text); });
    EXPECT_EQ(e.msg(), c.msg) << c.text;
    EXPECT_EQ(e.pos(), c.pos) << c.text;
  }
}

TEST(JsonIo, ValuesKeepTheirKindsAndOrder) {
  Json v = core::parse_json(R"({"b": 1, "a": 1.0, "c": -0.0, "d": 18446744073709551615, "b": 2})");
  ASSERT_TRUE(v.is_object());
  auto it = v.begin();
  EXPECT_EQ(it.key(), "b");
  EXPECT_EQ(*it, 2);
  EXPECT_TRUE(v.at("a").is_number_float());
  EXPECT_TRUE(v.at("d").is_number_unsigned());
  EXPECT_EQ(core::dumps_json(v, {.indent = std::nullopt}),
            R"({"b": 2, "a": 1.0, "c": -0.0, "d": 18446744073709551615})");
  EXPECT_EQ(core::parse_json("\"\\ud83d\\ude00\""), Json("\xF0\x9F\x98\x80"));
  // A lone surrogate survives a read and a write.
  EXPECT_EQ(core::dumps_json(core::parse_json("\"\\ud800x\"")), "\"\\ud800x\"");
}

TEST(JsonIo, FileSystemAndDecodingFailuresPassThrough) {
  TempDir dir;
  EXPECT_THROW(core::read_json_file(dir / "missing.json"), core::FileNotFoundError);
  EXPECT_THROW(core::read_json_file(dir.path()), core::IsADirectoryError);
  write_file(dir / "utf16.json", std::string("\xFF\xFE{\0}\0", 6));
  try {
    core::read_json_file(dir / "utf16.json");
    FAIL();
  } catch (const core::UnicodeDecodeError& e) {
    EXPECT_EQ(std::string(e.what()), "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte");
  }
  try {
    core::read_json_file(dir / "missing.json");
  } catch (const core::FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()),
              "[Errno 2] No such file or directory: '" + (dir / "missing.json").string() + "'");
  }
}
