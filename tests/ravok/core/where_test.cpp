#include "ravok/core/where.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok::core {
namespace {

namespace rom = ravok_object_model::core;

TEST(InferTypeTest, TypesTextAsTheUserMeantIt) {
  struct Case {
    const char* text;
    Json expected;
  };
  const Case cases[] = {
      {"TRUE", Json(true)},      {"False", Json(false)},        {"Null", Json(nullptr)},
      {"NONE", Json(nullptr)},   {"500", Json(500)},            {" 500", Json(500)},
      {"-7", Json(-7)},          {"+3", Json(3)},               {"2.5", Json(2.5)},
      {"2.5e2", Json(250.0)},    {"-.5", Json(-0.5)},           {"2e2", Json("2e2")},
      {"0x1F", Json("0x1F")},    {"'5'", Json("5")},            {"\"true\"", Json("true")},
      {"'abc\"", Json("'abc\"")}, {"'", Json("'")},             {"''", Json("")},
      {" true", Json(" true")},  {"1.2.3", Json("1.2.3")},      {".", Json(".")},
      {"a=b", Json("a=b")},      {"", Json("")},
  };
  for (const auto& c : cases) {
    const Json got = _infer_type(c.text);
    EXPECT_EQ(got, c.expected) << c.text;
    EXPECT_EQ(got.type(), c.expected.type()) << c.text;
  }
}

TEST(InferTypeTest, IntegerBeyondSixtyFourBitsIsAFloat) {
  const Json got = _infer_type("123456789012345678901234567890");
  ASSERT_TRUE(got.is_number_float());
  EXPECT_DOUBLE_EQ(got.get<double>(), 1.2345678901234568e29);
}

TEST(ParseWhereTest, SplitsClausesLookupsAndValues) {
  const auto predicates = parse_where(" visual_type=card,, width__gt=500 ,title__text__icontains=a=b,x__in=a| 2 ||,in=x,y__GT=1,");
  ASSERT_EQ(predicates.size(), 6u);
  EXPECT_EQ(predicates[0], (WherePredicate{"visual_type", "exact", "card"}));
  EXPECT_EQ(predicates[1], (WherePredicate{"width", "gt", 500}));
  EXPECT_EQ(predicates[2], (WherePredicate{"title__text", "icontains", "a=b"}));
  EXPECT_EQ(predicates[3], (WherePredicate{"x", "in", Json::array({"a", 2, "", ""})}));
  EXPECT_EQ(predicates[4], (WherePredicate{"in", "exact", "x"}));
  EXPECT_EQ(predicates[5], (WherePredicate{"y__GT", "exact", 1}));
  EXPECT_TRUE(parse_where("  ").empty());
  EXPECT_EQ(parse_where("x__in=")[0].expected, Json::array({""}));
  EXPECT_EQ(parse_where("a =1")[0].field_path, "a ");
}

TEST(ParseWhereTest, ClauseWithoutEqualsIsRefused) {
  try {
    parse_where("a=1,title__text='x, y'");
    FAIL() << "no error";
  } catch (const rom::ValueError& error) {
    EXPECT_EQ(error.message(), "Invalid --where clause: 'y'' (expected field=value)");
  }
}

TEST(MatchesWhereTest, WhereCases) {
  const Json visual = {{"visual_type", "card"}, {"width", 500.0},   {"is_hidden", true}, {"flag", false},
                       {"title", {{"text", "Revenue 365"}, {"fontSize", 14}, {"none", nullptr}}},
                       {"empty", nullptr}};
  const rom::LookupValue obj(visual);
  struct Case {
    const char* where;
    bool expected;
  };
  const Case cases[] = {
      {"", true},
      {"visual_type=card", true},
      {"visual_type__in=table|card", true},
      {"visual_type__in=table | chart", false},
      {"width__gt=500", false},
      {"width__gte=500", true},
      {"width=500", true},
      {"width__lt=hello", false},
      {"title__fontSize__gte=14", true},
      {"is_hidden=true", true},
      {"is_hidden=1", true},
      {"flag=0", true},
      {"title__text__contains=365", false},
      {"title__text__contains='365'", true},
      {"title__text__icontains=revenue", true},
      {"title__text__startswith=Rev", true},
      {"width__startswith=5", false},
      {"width__GT=1", false},
      {"missing=1", false},
      {"empty=null", true},
      {"empty=none", true},
      {"empty__x=1", false},
      {"title__none__x=1", false},
      {"visual_type =card", false},
      {"visual_type= card", false},
      {"visual_type=card,width__gt=600", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_where(obj, parse_where(c.where)), c.expected) << c.where;
  }
}

TEST(MatchesWhereTest, UnknownLookupNeverHolds) {
  EXPECT_FALSE(matches_where(rom::LookupValue(Json{{"a", 1}}), {WherePredicate{"a", "like", 1}}));
}

}  // namespace
}  // namespace ravok::core
