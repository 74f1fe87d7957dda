#include "ravok_object_model/bpa/rule_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "bpa_test_helpers.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace bpa = ravok_object_model::bpa;
namespace core = ravok_object_model::core;
using bpa::RuleList;
using bpa::RuleMap;
using bpa::RuleValue;
using ravok_object_model::Json;

namespace {

TEST(RuleValueTest, TextAndLiteralForms) {
  struct Case {
    RuleValue value;
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {RuleValue(), "None", "None"},
      {true, "True", "True"},
      {-12, "-12", "-12"},
      {300.0, "300.0", "300.0"},
      {1e16, "1e+16", "1e+16"},
      {1.5e-05, "1.5e-05", "1.5e-05"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
      {std::nan(""), "nan", "nan"},
      {"it's", "it's", "\"it's\""},
      {"a\tb\x01\u00e9", "a\tb\x01\u00e9", "'a\\tb\\x01\u00e9'"},
      {RuleList{}, "[]", "[]"},
      {RuleList{1, "a", nullptr, RuleList{2.0}}, "[1, 'a', None, [2.0]]", "[1, 'a', None, [2.0]]"},
      {RuleMap{}, "{}", "{}"},
      {RuleMap{{"k", "v"}, {"n", false}}, "{'k': 'v', 'n': False}", "{'k': 'v', 'n': False}"},
      {bpa::RuleSet{}, "set()", "set()"},
      {bpa::RuleSet{"b", "a"}, "{'a', 'b'}", "{'a', 'b'}"},
      {bpa::ThemeHandle{&cases}, "<Theme>", "<Theme>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bpa::text_form(c.value), c.text);
    EXPECT_EQ(bpa::literal_form(c.value), c.literal);
  }
}

TEST(RuleValueTest, TruthValues) {
  for (const RuleValue& v : {RuleValue(), RuleValue(false), RuleValue(0), RuleValue(0.0),
                             RuleValue(""), RuleValue(RuleList{}), RuleValue(RuleMap{}),
                             RuleValue(bpa::RuleSet{})}) {
    EXPECT_FALSE(bpa::is_truthy(v)) << bpa::literal_form(v);
  }
  for (const RuleValue& v : {RuleValue(true), RuleValue(-1), RuleValue(0.1), RuleValue(" "),
                             RuleValue(RuleList{nullptr}), RuleValue(RuleMap{{"a", nullptr}}),
                             RuleValue(bpa::RuleSet{""}), RuleValue(bpa::ThemeHandle{})}) {
    EXPECT_TRUE(bpa::is_truthy(v)) << bpa::literal_form(v);
  }
}

TEST(RuleValueTest, EqualityAcrossKinds) {
  int a = 0, b = 0;
  EXPECT_TRUE(bpa::values_equal(RuleMap{{"a", 1}, {"b", 2}}, RuleMap{{"b", 2.0}, {"a", true}}));
  EXPECT_FALSE(bpa::values_equal(RuleMap{{"a", 1}}, RuleMap{{"a", 1}, {"b", 2}}));
  EXPECT_TRUE(bpa::values_equal(bpa::ThemeHandle{&a}, bpa::ThemeHandle{&a}));
  EXPECT_FALSE(bpa::values_equal(bpa::ThemeHandle{&a}, bpa::ThemeHandle{&b}));
  EXPECT_FALSE(bpa::values_equal(bpa::ThemeHandle{&a}, true));
  EXPECT_TRUE(bpa::values_equal(bpa::RuleSet{"x"}, bpa::RuleSet{"x"}));
  EXPECT_FALSE(bpa::values_equal(bpa::RuleSet{"x"}, RuleList{"x"}));
  EXPECT_FALSE(bpa::values_equal(std::nan(""), std::nan("")));
  EXPECT_TRUE(bpa::values_equal(std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(bpa::values_equal(std::numeric_limits<std::int64_t>::max(), 9223372036854775808.0));
  EXPECT_TRUE(bpa::values_equal(std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0));
}

TEST(RuleValueTest, FromJsonKeepsKindsAndOrder) {
  auto value = bpa::rule_value_from_json(
      Json::parse(R"({"z": 1, "a": [true, 2.5, null, "x"], "big": 9223372036854775807})"));
  EXPECT_EQ(bpa::literal_form(value), "{'z': 1, 'a': [True, 2.5, None, 'x'], 'big': 9223372036854775807}");
  bpa_test::expect_throw_msg<core::ValueError>(
      [] { bpa::rule_value_from_json(Json::parse("[18446744073709551615]")); },
      "Integer out of range: 18446744073709551615");
}

TEST(RuleValueTest, MapKeepsTheFirstPlaceOfAReplacedKey) {
  RuleMap map{{"a", 1}, {"b", 2}};
  map.set("a", 3);
  map.set("c", 4);
  EXPECT_EQ(bpa::literal_form(RuleValue(map)), "{'a': 3, 'b': 2, 'c': 4}");
  EXPECT_EQ(map.find("x"), nullptr);
}

}  // namespace
