#include "ravok_object_model/core/json/json_io.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>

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

TEST(JsonIo, NonFiniteTokensReadAsDoublesWhenAllowed) {
  const core::ParseJsonOptions lenient{.allow_non_finite = true};
  Json value = core::parse_json("[NaN, Infinity, -Infinity, {\"n\": NaN}]", lenient);
  EXPECT_TRUE(std::isnan(value[0].get<double>()));
  EXPECT_EQ(value[1].get<double>(), INFINITY);
  EXPECT_EQ(value[2].get<double>(), -INFINITY);
  EXPECT_TRUE(std::isnan(value[3]["n"].get<double>()));
  EXPECT_EQ(decode_error_of([&] { core::parse_json("[NaNa]", lenient); }).msg(), "Expecting ',' delimiter");
  EXPECT_EQ(decode_error_of([&] { core::parse_json("[NaN]"); }).msg(), "NaN is not valid JSON");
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

TEST(JsonIo, NumbersBeyondTheDoubleRangeAreJudgedByValue) {
  const std::string zeros(400, '0');
  // Refused: the value is too large for a double, whatever the exponent's sign.
  for (const std::string& text : {"1" + zeros + "e-5", std::string("1e400"), std::string("-1e400"),
                                  std::string("1e99999999999999999999"), "[0." + zeros + "1e800]"}) {
    auto e = decode_error_of([&] { core::parse_json(text); });
    EXPECT_EQ(e.msg(), "Number out of range") << text.substr(0, 20);
    EXPECT_EQ(e.pos(), text[0] == '[' ? 1u : 0u) << text.substr(0, 20);
  }
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"0." + zeros + "1e405", 1e4},
      {"1" + zeros + "e-395", 1e5},
      {"0." + zeros + "1e5", 0.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e-99999999999999999999", 0.0},
      {"0e99999", 0.0},
      {"5e-324", 5e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    Json v = core::parse_json(c.text);
    ASSERT_TRUE(v.is_number_float()) << c.text.substr(0, 20);
    EXPECT_EQ(v.get<double>(), c.value) << c.text.substr(0, 20);
    EXPECT_EQ(std::signbit(v.get<double>()), std::signbit(c.value)) << c.text.substr(0, 20);
  }
}

namespace {

// Runs `fn` on a thread whose stack is far smaller than the nesting limit
// would need if the reader recursed once per level.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  std::exception_ptr error;
  struct Job {
    const std::function<void()>* fn;
    std::exception_ptr* error;
  } job{&fn, &error};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  try {
                    (*j->fn)();
                  } catch (...) {
                    *j->error = std::current_exception();
                  }
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (error) std::rethrow_exception(error);
}

std::size_t depth_of(const Json& v) {
  std::size_t depth = 0;
  for (const Json* p = &v; p->is_array() || p->is_object(); p = p->is_array() ? &p->front() : &p->begin().value()) {
    ++depth;
    if (p->empty()) break;
  }
  return depth;
}

}  // namespace

TEST(JsonIo, NestingIsBoundedWithoutRecursion) {
  on_small_stack([] {
    std::string deepest = std::string(5000, '[') + std::string(5000, ']');
    EXPECT_EQ(depth_of(core::parse_json(deepest)), 5000u);
    std::string objects;
    for (int i = 0; i < 5000; ++i) objects += "{\"a\": ";
    objects += "1" + std::string(5000, '}');
    EXPECT_EQ(depth_of(core::parse_json(objects)), 5000u);

    for (std::size_t levels : {5001u, 100000u}) {
      std::string text = std::string(levels, '[') + std::string(levels, ']');
      auto e = decode_error_of([&] { core::parse_json(text); });
      EXPECT_EQ(e.msg(), "Maximum nesting depth exceeded");
      EXPECT_EQ(e.pos(), 5000u);
    }
  });
}

TEST(JsonIo, RawTextMustBeUtf8) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      // Encoded surrogates are no UTF-8, even as a pair.
      {"\"\xED\xA0\x80\xED\xB0\x80\"", "'utf-8' codec can't decode byte 0xed in position 1: invalid continuation byte"},
      {"[\"ok\", \"\xFF\"]", "'utf-8' codec can't decode byte 0xff in position 8: invalid start byte"},
      {"{\"k\xC0\x80\": 1}", "'utf-8' codec can't decode byte 0xc0 in position 3: invalid start byte"},
      {"\"\xE2\x82\"", "'utf-8' codec can't decode byte 0xe2 in position 1: invalid continuation byte"},
      // The decoding failure wins over a syntax error met before it.
      {"[1,, \"\xFF\"]", "'utf-8' codec can't decode byte 0xff in position 6: invalid start byte"},
      {"[NaN, \"\xFF\"]", "'utf-8' codec can't decode byte 0xff in position 7: invalid start byte"},
  };
  for (const auto& c : cases) {
    try {
      core::parse_json(c.text);
      ADD_FAILURE() << c.text;
    } catch (const core::UnicodeDecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The escaped forms stay: a lone surrogate escape and a pair.
  EXPECT_EQ(core::parse_json("\"\\ud800\\udc00\""), Json("\xF0\x90\x80\x80"));
  EXPECT_EQ(core::dumps_json(core::parse_json("[\"\\ud800\", \"\xE2\x82\xAC\"]"), {.indent = std::nullopt}),
            "[\"\\ud800\", \"\xE2\x82\xAC\"]");
}

TEST(JsonIo, LargeObjectsKeepFirstPlaceAndLastValue) {
  std::string text = "{";
  for (int i = 0; i < 2000; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  text += "\"k7\": \"last\", \"k1999\": null, \"new\": true}";
  Json v = core::parse_json(text);
  ASSERT_EQ(v.size(), 2001u);
  auto it = v.begin();
  std::advance(it, 7);
  EXPECT_EQ(it.key(), "k7");
  EXPECT_EQ(*it, "last");
  EXPECT_TRUE(v.at("k1999").is_null());
  EXPECT_EQ((--v.end()).key(), "new");
}

TEST(JsonIo, FilesWithLineFeedsOrCarriageReturnsReadAlike) {
  TempDir dir;
  write_file(dir / "crlf.json", "\xEF\xBB\xBF{\r\n  \"a\": [1,\r 2],\r\n  \"b\": \"x\"\r\n}\r\n");
  write_file(dir / "lf.json", "{\n  \"a\": [1,\n 2],\n  \"b\": \"x\"\n}\n");
  EXPECT_EQ(core::read_json_file(dir / "crlf.json"), core::read_json_file(dir / "lf.json"));
  // A carriage return inside a string is a control character at its folded place.
  write_file(dir / "bad.json", "{\r\n\"a\": \"x\r\ny\"}");
  auto e = decode_error_of([&] { core::read_json_file(dir / "bad.json"); });
  EXPECT_EQ(e.msg(), (dir / "bad.json").string() + ": Invalid control character at");
  EXPECT_EQ(e.pos(), 9u);
  EXPECT_EQ(e.doc(), "{\n\"a\": \"x\ny\"}");
}

TEST(JsonIo, StringsAndWhiteSpaceReadAlikeAtEveryLength) {
  // Long runs are scanned in blocks; whatever ends a run must be seen at any
  // offset, including the last bytes of the text.
  for (std::size_t k = 0; k < 40; ++k) {
    const std::string run(k, 'a');
    const std::string pad(k, ' ');
    EXPECT_EQ(core::parse_json("\"" + run + "\\n" + run + "\""), Json(run + "\n" + run)) << k;
    EXPECT_EQ(core::parse_json("\"" + run + "\xC3\xA9" + run + "\""), Json(run + "\xC3\xA9" + run)) << k;
    EXPECT_EQ(core::parse_json("[\n" + pad + "1,\n" + pad + "\"" + run + "\"" + pad + "\n]"), Json::array({1, run})) << k;
    auto e = decode_error_of([&] { core::parse_json("\"" + run + "\x01" + run + "\""); });
    EXPECT_EQ(e.msg(), "Invalid control character at") << k;
    EXPECT_EQ(e.pos(), k + 1) << k;
    e = decode_error_of([&] { core::parse_json("\"" + run); });
    EXPECT_EQ(e.msg(), "Unterminated string starting at") << k;
    e = decode_error_of([&] { core::parse_json("[" + pad); });
    EXPECT_EQ(e.msg(), "Expecting value") << k;
    EXPECT_EQ(e.pos(), k + 1) << k;
    try {
      core::parse_json("\"" + run + "\x80\"");
      ADD_FAILURE() << k;
    } catch (const core::UnicodeDecodeError& u) {
      EXPECT_EQ(std::string(u.what()),
                "'utf-8' codec can't decode byte 0x80 in position " + std::to_string(k + 1) + ": invalid start byte");
    }
  }
}
