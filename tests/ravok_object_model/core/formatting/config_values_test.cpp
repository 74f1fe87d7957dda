#include "ravok_object_model/core/formatting/config_values.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace {

namespace core = ravok_object_model::core;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;

TEST(ConfigValues, IntegersFromEveryAcceptedForm) {
  const std::pair<Json, std::int64_t> cases[] = {
      {Json(1920), 1920},       {Json(true), 1},           {Json(false), 0},       {Json(1280.9), 1280},
      {Json(-2.7), -2},         {Json("1920"), 1920},      {Json(" -42 \n"), -42}, {Json("+7"), 7},
      {Json("1_000"), 1000},    {Json("0"), 0},            {Json("-9223372036854775808"), INT64_MIN},
      {Json("9223372036854775807"), INT64_MAX},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(core::config_integer(value), expected);
  }
}

TEST(ConfigValues, IntegersRefuseWithTheReason) {
  for (const char* text : {"12.5", "wide", "", " ", "1__0", "_1", "1_", "+", "1 2", "0x10", "--1"}) {
    SCOPED_TRACE(text);
    expect_throw_msg<core::ValueError>([&] { core::config_integer(Json(text)); },
                                       "invalid literal for int() with base 10: '" + std::string(text) + "'");
  }
  expect_throw_msg<core::ValueError>([] { core::config_integer(Json("9223372036854775808")); },
                                     "integer literal out of range: '9223372036854775808'");
  expect_throw_msg<core::ValueError>([] { core::config_integer(Json(1e300)); }, "integer out of range: 1e+300");
  expect_throw_msg<core::TypeError>(
      [] { core::config_integer(Json(nullptr)); },
      "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
  expect_throw_msg<core::TypeError>(
      [] { core::config_integer(Json::array()); },
      "int() argument must be a string, a bytes-like object or a real number, not 'list'");
}

TEST(ConfigValues, TruthAndText) {
  for (const Json& falsy : {Json(false), Json(nullptr), Json(0), Json(0.0), Json(""), Json::array(), Json::object()}) {
    EXPECT_FALSE(core::config_truth(falsy)) << falsy.dump();
  }
  for (const Json& truthy : {Json("false"), Json("0"), Json(1), Json::array({0})}) {
    EXPECT_TRUE(core::config_truth(truthy)) << truthy.dump();
  }
  EXPECT_EQ(core::config_text(Json("a b")), "a b");
  EXPECT_EQ(core::config_text(Json(5)), "5");
  EXPECT_EQ(core::config_text(Json(true)), "True");
}

}  // namespace
