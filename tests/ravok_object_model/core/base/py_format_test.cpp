#include "ravok_object_model/core/base/py_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ravok_object_model/core/base/text.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

TEST(PyRepr, QuotingAndEscapes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"it's \"x\"", "'it\\'s \"x\"'"},
      {"a\\b", "'a\\\\b'"},
      {"tab\there", "'tab\\there'"},
      {"line\nfeed\r", "'line\\nfeed\\r'"},
      {"\x1f", "'\\x1f'"},
      {"\x7f", "'\\x7f'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
      {"nb\xc2\xa0sp", "'nb\\xa0sp'"},
      {"\xe2\x80\x8b", "'\\u200b'"},
      {"\xf3\xb0\x80\x80", "'\\U000f0000'"},
      {"\xff", "'\\xff'"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::py_repr(c.in), c.out) << c.in;
}

TEST(PyFloatRepr, ShortestRoundTripForms) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {1.0, "1.0"},       {-1.0, "-1.0"},       {0.5, "0.5"},         {1e16, "1e+16"},
      {1e15, "1000000000000000.0"}, {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-0.0, "-0.0"},
      {0.1, "0.1"},       {123.456, "123.456"}, {1.5e-7, "1.5e-07"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {1920.0, "1920.0"}, {12345678901234567.0, "1.2345678901234568e+16"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::py_float_repr(c.in), c.out);
  EXPECT_EQ(core::py_float_repr(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(core::py_float_repr(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(core::py_float_repr(std::nan("")), "nan");
}

TEST(PyLiteral, ValuesOfEveryKind) {
  Json v = Json::parse(R"({"a": [1, 2.0, true, null, "x"], "b": {}})");
  EXPECT_EQ(core::py_literal(v), "{'a': [1, 2.0, True, None, 'x'], 'b': {}}");
  EXPECT_EQ(core::py_str(Json("plain")), "plain");
  EXPECT_EQ(core::py_type_name(Json(true)), "bool");
  EXPECT_EQ(core::py_type_name(Json(3)), "int");
  EXPECT_EQ(core::py_type_name(Json::array()), "list");
  EXPECT_EQ(core::py_type_name(Json::object()), "dict");
}

TEST(Text, WhiteSpaceAndCase) {
  EXPECT_EQ(core::strip("\t\xc2\xa0 a b \xe3\x80\x80"), "a b");
  EXPECT_TRUE(core::is_blank("\x1c\x1d \n"));
  EXPECT_FALSE(core::is_blank("\xe2\x80\x8b"));  // zero-width space is no white space
  EXPECT_EQ(core::casefold("Stra\xc3\x9f" "e"), "strasse");
  EXPECT_EQ(core::to_upper("stra\xc3\x9f" "e"), "STRASSE");
  EXPECT_EQ(core::utf8_length("h\xc3\xa9llo"), 5u);
}
