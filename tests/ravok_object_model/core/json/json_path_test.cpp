#include "ravok_object_model/core/json/json_path.hpp"

#include <gtest/gtest.h>

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

TEST(JsonPath, PyEqualTreatsBooleansAsNumbers) {
  struct Case {
    Json a, b;
    bool equal;
  };
  const Case cases[] = {
      {1, 1.0, true},
      {true, 1, true},
      {false, 0.0, true},
      {true, 2, false},
      {"1", 1, false},
      {nullptr, nullptr, true},
      {nullptr, false, false},
      {Json::parse("18446744073709551615"), -1, false},
      {Json::parse("9007199254740993"), 9007199254740992.0, false},
      {Json::array({1, true}), Json::array({1.0, 1}), true},
      {Json::array({1}), Json::array({1, 1}), false},
      {Json::parse(R"({"a": 1, "b": [true]})"), Json::parse(R"({"b": [1], "a": 1.0})"), true},
      {Json::parse(R"({"a": 1})"), Json::parse(R"({"b": 1})"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::py_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    EXPECT_EQ(core::py_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
  }
}

TEST(JsonPath, JsonEqualKeepsBooleansApartAndNumbersExact) {
  struct Case {
    Json a, b;
    bool equal;
  };
  const Case cases[] = {
      {1, 1.0, true},
      {true, 1, false},
      {Json::parse("9007199254740993"), 9007199254740992.0, false},
      {Json::parse("9007199254740992"), 9007199254740992.0, true},
      {Json::parse("18446744073709551615"), 18446744073709551616.0, false},
      {-1, Json::parse("18446744073709551615"), false},
      {1.5, 1, false},
      {Json::parse(R"({"a": [1, 2.0]})"), Json::parse(R"({"a": [1.0, 2]})"), true},
      {Json::parse(R"({"a": 1, "b": 2})"), Json::parse(R"({"b": 2, "a": 1})"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::json_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    EXPECT_EQ(core::json_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
  }
}
