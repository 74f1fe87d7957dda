#include "ravok_object_model/core/formatting/text_literal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

using ravok_test::expect_throw_msg;

}  // namespace

TEST(TextLiteral, EncodeAndDecode) {
  struct Case {
    std::string raw;
    std::string encoded;
  } cases[] = {
      {"Candara", "'Candara'"},
      {"O'Brien", "'O''Brien'"},
      {"", "''"},
      {"'", "''''"},
      {"it''s", "'it''''s'"},
      {"'Courier New'", "'Courier New'"},  // already encoded
  };
  for (const auto& c : cases) EXPECT_EQ(core::pbir_encode(c.raw), c.encoded) << c.raw;
  // Decoding what the writer wrote gives the text back, except for a text
  // that was already encoded.
  for (std::string raw : {"Candara", "O'Brien", "", "'", "it''s", "a'b'c", "Café ü"}) {
    EXPECT_EQ(core::pbir_decode(core::pbir_encode(raw)), raw) << raw;
  }
}

TEST(TextLiteral, DecodeStripsExactlyOnePair) {
  struct Case {
    std::string value;
    std::string decoded;
  } cases[] = {
      {"'O''Brien'", "O'Brien"},      {"'''Courier New'''", "'Courier New'"}, {"''", ""},
      {"'", "'"},                     {"'open", "'open"},                     {"true", "true"},
      {"12D", "12D"},                 {"''#FF0000''", "'#FF0000'"},          {"''''", "'"},
      {"'a'''", "a'"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::pbir_decode(c.value), c.decoded) << c.value;
}

TEST(TextLiteral, NumberTexts) {
  struct Case {
    Json number;
    std::string text;
    std::string literal;
  } cases[] = {
      {12, "12", "12D"},          {-3, "-3", "-3D"},          {12.0, "12.0", "12.0D"},
      {10.5, "10.5", "10.5D"},    {1e-05, "1e-05", "1e-05D"}, {1e16, "1e+16", "1e+16D"},
      {0.0001, "0.0001", "0.0001D"}, {Json(18446744073709551615ull), "18446744073709551615", "18446744073709551615D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::number_text(c.number), c.text);
    EXPECT_EQ(core::number_literal(c.number), c.literal);
  }
  expect_throw_msg<core::ValueError>([] { core::number_literal(-std::numeric_limits<double>::infinity()); },
                                     "Cannot write a non-finite number as a literal: -inf");
}

TEST(TextLiteral, LiteralTextForm) {
  EXPECT_EQ(core::literal_text_form("x"), "x");
  EXPECT_EQ(core::literal_text_form(true), "true");
  EXPECT_EQ(core::literal_text_form(nullptr), "null");
  EXPECT_EQ(core::literal_text_form(Json{{"a", 1}}), R"({"a":1})");
  EXPECT_EQ(core::literal_text_form(14.0), "14.0");
}

TEST(TextLiteral, ParseInt) {
  EXPECT_EQ(core::parse_int_literal("5"), 5);
  EXPECT_EQ(core::parse_int_literal(" -12 "), -12);
  EXPECT_EQ(core::parse_int_literal("+1_000"), 1000);
  EXPECT_EQ(core::parse_int_literal("007"), 7);
  EXPECT_EQ(core::parse_int_literal("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  for (const char* bad : {"", "1e-05", "1.0", "1__0", "_1", "1_", "abc", "- 1"}) {
    expect_throw_msg<core::ValueError>([&] { core::parse_int_literal(bad); },
                                       std::string("invalid literal for int() with base 10: '") + bad + "'");
  }
  expect_throw_msg<core::ValueError>([] { core::parse_int_literal("9223372036854775808"); },
                                     "integer literal out of range: '9223372036854775808'");
}

TEST(TextLiteral, ParseFloat) {
  EXPECT_EQ(core::parse_float_literal("0.5"), 0.5);
  EXPECT_EQ(core::parse_float_literal(" 2.5 "), 2.5);
  EXPECT_EQ(core::parse_float_literal("1e-05"), 1e-05);
  EXPECT_EQ(core::parse_float_literal(".5"), 0.5);
  EXPECT_EQ(core::parse_float_literal("5."), 5.0);
  EXPECT_EQ(core::parse_float_literal("1_0.2_5"), 10.25);
  EXPECT_EQ(core::parse_float_literal("-Infinity"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(core::parse_float_literal("nan")));
  EXPECT_EQ(core::parse_float_literal("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(core::parse_float_literal("1e-999"), 0.0);
  for (const char* bad : {"", ".", "e5", "1e", "abc", "1.2.3", "0x10", "1 2"}) {
    expect_throw_msg<core::ValueError>([&] { core::parse_float_literal(bad); },
                                       std::string("could not convert string to float: '") + bad + "'");
  }
}
