#include "ravok_object_model/core/formatting/visual_expressions.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using core::Color;
using core::DynamicText;
using core::LiteralExpression;
using core::MeasureExpression;
using core::RawExpression;
using core::ThemeColorExpression;
using ravok_object_model::Json;

namespace {

using ravok_test::expect_throw_msg;

Json literal_wrapper(Json value) { return Json{{"expr", {{"Literal", {{"Value", std::move(value)}}}}}}; }

Json literal_node(Json value) { return Json{{"Literal", {{"Value", std::move(value)}}}}; }

}  // namespace

// ---- LiteralExpression --------------------------------------------------------

TEST(LiteralExpression, WritesEachKindOfValue) {
  struct Case {
    Json value;
    std::string written;
  } cases[] = {
      {true, "true"},
      {false, "false"},
      {18, "18D"},
      {-3, "-3D"},
      {18.0, "18.0D"},
      {-2.5, "-2.5D"},
      {0.5, "0.5D"},
      {0.0001, "0.0001D"},
      {1e15, "1000000000000000.0D"},
      {0.00001, "1e-05D"},
      {1.5e16, "1.5e+16D"},
      {"Segoe UI", "'Segoe UI'"},
      {"'Segoe UI'", "'Segoe UI'"},
      {"", "''"},
      {"O'Brien", "'O''Brien'"},
      {"'", "''''"},
      {nullptr, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LiteralExpression{c.value}.to_json(), literal_wrapper(c.written)) << c.value.dump();
  }
}

TEST(LiteralExpression, RefusesNonFiniteNumbers) {
  expect_throw_msg<core::ValueError>(
      [] { LiteralExpression{std::numeric_limits<double>::infinity()}.to_json(); },
      "Cannot write a non-finite number as a literal: inf");
}

TEST(LiteralExpression, ReadsEachKindOfValue) {
  struct Case {
    std::string text;
    Json value;
  } cases[] = {
      {"true", true},          {"false", false},        {"True", "True"},    {"FALSE", "FALSE"},
      {"5L", 5},               {"0D", 0},               {"0.5D", 0.5},       {"2.50D", 2.5},
      {"-7D", -7},             {"'Sales'", "'Sales'"},  {"1.5M", "1.5M"},    {"5d", "5d"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto read = LiteralExpression::from_json(literal_wrapper(c.text));
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->value, c.value) << c.text;
    EXPECT_EQ(read->value.type(), c.value.type()) << c.text;
  }
}

TEST(LiteralExpression, RoundTripsThroughJson) {
  for (const Json& value : {Json(true), Json(18), Json(18.5), Json("'Segoe UI'"), Json("'O''Brien'"), Json(-4)}) {
    LiteralExpression literal{value};
    auto read = LiteralExpression::from_json(literal.to_json());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, literal) << value.dump();
    EXPECT_EQ(read->to_json(), literal.to_json());
  }
}

TEST(LiteralExpression, SuffixIsNotRemembered) {
  auto read = LiteralExpression::from_json(literal_wrapper("5L"));
  EXPECT_EQ(read->to_json(), literal_wrapper("5D"));
}

TEST(LiteralExpression, AbsentForOtherShapes) {
  for (const Json& data : {Json::object(), Json{{"expr", {{"Measure", Json::object()}}}}, literal_wrapper(5),
                           Json{{"expr", {{"Literal", Json::object()}}}}, Json{{"expr", "x"}}, Json("text")}) {
    EXPECT_FALSE(LiteralExpression::from_json(data)) << data.dump();
  }
}

TEST(LiteralExpression, NumberThatDoesNotParseRaises) {
  expect_throw_msg<core::ValueError>([] { LiteralExpression::from_json(literal_wrapper("1e-05D")); },
                                     "invalid literal for int() with base 10: '1e-05'");
  expect_throw_msg<core::ValueError>([] { LiteralExpression::from_json(literal_wrapper("a.bD")); },
                                     "could not convert string to float: 'a.b'");
}

// ---- MeasureExpression --------------------------------------------------------

TEST(MeasureExpression, WritesMembersInOrder) {
  EXPECT_EQ(MeasureExpression({"Sales", "Total"}).to_json().dump(),
            R"({"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},"Property":"Total"}}})");
  EXPECT_EQ(MeasureExpression({"Sales", "Margin", true}).to_json().dump(),
            R"({"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales","Schema":"extension"}},"Property":"Margin"}}})");
}

TEST(MeasureExpression, RoundTripsThroughJson) {
  for (const MeasureExpression& m : {MeasureExpression{"Sales", "Total"}, MeasureExpression{"S", "M", true}}) {
    auto read = MeasureExpression::from_json(m.to_json());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, m);
  }
}

TEST(MeasureExpression, ReadingRules) {
  auto measure = [](Json source_ref, Json property) {
    Json node = {{"Expression", {{"SourceRef", std::move(source_ref)}}}};
    if (!property.is_null()) node["Property"] = std::move(property);
    return Json{{"expr", {{"Measure", std::move(node)}}}};
  };
  auto cap = MeasureExpression::from_json(measure({{"Entity", "T"}, {"Schema", "Extension"}}, "M"));
  ASSERT_TRUE(cap);
  EXPECT_FALSE(cap->is_extension);
  EXPECT_FALSE(MeasureExpression::from_json(measure({{"Entity", ""}}, "M")));
  EXPECT_FALSE(MeasureExpression::from_json(measure({{"Entity", "T"}}, "")));
  EXPECT_FALSE(MeasureExpression::from_json(measure({{"Entity", "T"}}, nullptr)));
  EXPECT_FALSE(MeasureExpression::from_json(Json{{"expr", {{"Measure", {{"Property", "M"}}}}}}));
  EXPECT_FALSE(MeasureExpression::from_json(measure({{"Entity", 5}}, "M")));
}

// ---- ThemeColorExpression -----------------------------------------------------

TEST(ThemeColorExpression, WritesPercentOnlyWhenNotZero) {
  EXPECT_EQ(ThemeColorExpression({3, 0.0}).to_json().dump(), R"({"ThemeDataColor":{"ColorId":3}})");
  EXPECT_EQ(ThemeColorExpression({3, -0.25}).to_json().dump(), R"({"ThemeDataColor":{"ColorId":3,"Percent":-0.25}})");
  EXPECT_EQ(ThemeColorExpression({3, 0}).to_json().dump(), R"({"ThemeDataColor":{"ColorId":3}})");
}

TEST(ThemeColorExpression, RoundTripsThroughJson) {
  for (const ThemeColorExpression& t :
       {ThemeColorExpression{0, 0.0}, ThemeColorExpression{7, 0.4}, ThemeColorExpression{2, -0.25}}) {
    auto read = ThemeColorExpression::from_json(t.to_json());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, t);
  }
}

TEST(ThemeColorExpression, ReadingRules) {
  EXPECT_FALSE(ThemeColorExpression::from_json(Json{{"ThemeDataColor", {{"Percent", 0.1}}}}));
  EXPECT_FALSE(ThemeColorExpression::from_json(Json{{"ThemeDataColor", {{"ColorId", nullptr}}}}));
  EXPECT_FALSE(ThemeColorExpression::from_json(Json::object()));
  auto read = ThemeColorExpression::from_json(Json{{"ThemeDataColor", {{"ColorId", 0}}}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->color_id, 0);
  EXPECT_EQ(read->percent, 0.0);
}

// ---- RawExpression ------------------------------------------------------------

TEST(RawExpression, FirstUnmodelledKeyNamesTheKind) {
  Json data = {{"Literal", {{"Value", 5}}}, {"Aggregation", {{"Function", 0}}}};
  auto raw = RawExpression::from_json(data);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->expr_type, "Aggregation");
  EXPECT_EQ(raw->raw, data);
  EXPECT_FALSE(RawExpression::from_json(Json::object()));
  EXPECT_FALSE(RawExpression::from_json(nullptr));
  EXPECT_FALSE(RawExpression::from_json(Json{{"Literal", 1}, {"Conditional", 2}}));
}

// ---- DynamicText --------------------------------------------------------------

TEST(DynamicText, ValuesForDisplay) {
  EXPECT_EQ(DynamicText::from_string("Sales").value(), "Sales");
  EXPECT_EQ(DynamicText{LiteralExpression{"'Sales'"}}.value(), "Sales");
  EXPECT_EQ(DynamicText{LiteralExpression{"'O''Brien'"}}.value(), "O'Brien");
  EXPECT_EQ(DynamicText{LiteralExpression{12}}.value(), "12");
  EXPECT_EQ(DynamicText::from_measure("Sales", "Total Sales").value(), "[Sales.Total Sales]");
  EXPECT_EQ(DynamicText::from_measure("Sales", "Margin", true).value(), "[extension:Sales.Margin]");
}

TEST(DynamicText, WritesTheExpressionWithoutATextLevel) {
  EXPECT_EQ(DynamicText::from_string("Sales").to_json(), literal_wrapper("'Sales'"));
}

TEST(DynamicText, RoundTripsThroughJson) {
  for (const DynamicText& t : {DynamicText{LiteralExpression{"'Sales'"}}, DynamicText::from_measure("T", "M", true),
                               DynamicText::from_measure("T", "M")}) {
    auto read = DynamicText::from_json(t.to_json());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, t);
    auto wrapped = DynamicText::from_json(Json{{"text", t.to_json()}});
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(*wrapped, t);
  }
}

TEST(DynamicText, ReadingRules) {
  Json both = {{"text", literal_wrapper("'A'")}, {"expr", {{"Literal", {{"Value", "'B'"}}}}}};
  EXPECT_EQ(DynamicText::from_json(both)->value(), "A");
  EXPECT_FALSE(DynamicText::from_json(Json{{"expr", {{"ThemeDataColor", {{"ColorId", 1}}}}}}));
  EXPECT_FALSE(DynamicText::from_json(Json{{"other", 1}}));
}

// ---- literal readers ------------------------------------------------------------

TEST(LiteralReaders, ColorLiteral) {
  struct Case {
    Json node;
    std::string text;
  } cases[] = {
      {Json::object(), ""},
      {Json{{"Literal", Json::object()}}, ""},
      {literal_node("'#FF0000'"), "#FF0000"},
      {literal_node("''#FF0000''"), "'#FF0000'"},
      {literal_node("'O''Brien'"), "O'Brien"},
      {literal_node("'"), "'"},
      {literal_node("#FF0000"), "#FF0000"},
      {literal_node(5), "5"},
      {literal_node(0.5), "0.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::_extract_color_literal(c.node), c.text) << c.node.dump();
    EXPECT_EQ(core::_extract_literal_value(c.node), c.text) << c.node.dump();
  }
}

TEST(LiteralReaders, NumericLiteral) {
  struct Case {
    Json node;
    double number;
  } cases[] = {
      {Json::object(), 0.0},          {Json{{"Literal", Json::object()}}, 0.0}, {literal_node(0.5), 0.0},
      {literal_node("0.5D"), 0.5},    {literal_node("100L"), 100.0},            {literal_node("7dL"), 7.0},
      {literal_node("1e-05D"), 1e-05}, {literal_node(" 3 "), 3.0},
  };
  for (const auto& c : cases) EXPECT_EQ(core::_extract_numeric_literal(c.node), c.number) << c.node.dump();
  expect_throw_msg<core::ValueError>([] { core::_extract_numeric_literal(literal_node("abcD")); },
                                     "could not convert string to float: 'abc'");
}

// ---- Color ----------------------------------------------------------------------

TEST(Color, FromHexKeepsCaseAndWritesOnceQuoted) {
  Color c = Color::from_hex("#1a2B3c");
  EXPECT_EQ(c.to_json(), (Json{{"solid", {{"color", literal_wrapper("'#1a2B3c'")}}}}));
}

TEST(Color, FromHexRefusesOtherForms) {
  for (const char* bad : {"#FFF", "FF0000", "#FF0000FF", "#GG0000", "", "#FF0000\n"}) {
    expect_throw_msg<core::ValueError>([&] { Color::from_hex(bad); },
                                       std::string("Invalid hex color: ") + bad + ". Must be #RRGGBB format");
  }
}

TEST(Color, WritesEachExpressionKind) {
  EXPECT_EQ(Color::from_theme(3).to_json().dump(), R"({"solid":{"color":{"ThemeDataColor":{"ColorId":3}}}})");
  EXPECT_EQ(Color::from_theme(3, 0.4).to_json().dump(),
            R"({"solid":{"color":{"ThemeDataColor":{"ColorId":3,"Percent":0.4}}}})");
  EXPECT_EQ(Color::from_measure("T", "M").to_json(),
            (Json{{"solid", {{"color", MeasureExpression{"T", "M"}.to_json()}}}}));
  Color raw{RawExpression{"Aggregation", Json{{"Aggregation", {{"Function", 1}}}}}};
  EXPECT_EQ(raw.to_json(), (Json{{"solid", {{"color", {{"expr", {{"Aggregation", {{"Function", 1}}}}}}}}}}));
  EXPECT_EQ(Color{core::FillRuleExpression{}}.to_json(), Json::object());
  EXPECT_EQ(Color{core::ConditionalExpression{}}.to_json(), Json::object());
  core::FillRuleExpression empty_raw;
  empty_raw.raw = core::JsonNodeRef::own(Json::object());
  EXPECT_EQ(Color{empty_raw}.to_json(), Json::object());
}

TEST(Color, RoundTripsThroughJson) {
  Json gradient = {{"FillRule",
                    {{"Input", MeasureExpression{"T", "M"}.to_json()["expr"]},
                     {"FillRule",
                      {{"linearGradient2",
                        {{"min", {{"color", literal_node("'#000000'")}, {"value", literal_node("0D")}}},
                         {"max", {{"color", literal_node("'#FFFFFF'")}, {"value", literal_node("1D")}}}}}}}}}};
  Json rules = {{"Conditional", {{"Cases", {{{"Condition", Json::object()}, {"Value", literal_node("'#FF0000'")}}}}}}};
  const Json values[] = {
      Json{{"solid", {{"color", literal_wrapper("'#FF0000'")}}}},
      Json{{"solid", {{"color", MeasureExpression{"T", "M", true}.to_json()}}}},
      Json{{"solid", {{"color", {{"ThemeDataColor", {{"ColorId", 2}, {"Percent", -0.25}}}}}}}},
      Json{{"solid", {{"color", {{"expr", gradient}}}}}},
      Json{{"solid", {{"color", {{"expr", rules}}}}}},
      Json{{"solid", {{"color", {{"expr", {{"Aggregation", {{"Function", 1}}}}}}}}}},
  };
  for (const Json& value : values) {
    auto read = Color::from_json(value);
    ASSERT_TRUE(read) << value.dump();
    EXPECT_EQ(read->to_json(), value);
    auto again = Color::from_json(read->to_json());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
  }
}

TEST(Color, ThemeColorUnderExprIsWrittenInDirectForm) {
  Json value = {{"solid", {{"color", {{"expr", {{"ThemeDataColor", {{"ColorId", 2}, {"Percent", -0.25}}}}}}}}}};
  auto read = Color::from_json(value);
  ASSERT_TRUE(read);
  ASSERT_TRUE(std::holds_alternative<ThemeColorExpression>(read->expression));
  EXPECT_EQ(read->to_json().dump(), R"({"solid":{"color":{"ThemeDataColor":{"ColorId":2,"Percent":-0.25}}}})");
}

TEST(Color, KindsAreTriedInOrder) {
  Json value = {{"solid", {{"color", {{"expr", {{"Aggregation", 1}}}}}}}};
  EXPECT_TRUE(std::holds_alternative<RawExpression>(Color::from_json(value)->expression));
  Json literal = {{"solid", {{"color", literal_wrapper("'red'")}}}};
  EXPECT_TRUE(std::holds_alternative<LiteralExpression>(Color::from_json(literal)->expression));
}

TEST(Color, AbsentForUnrecognisedShapes) {
  for (const Json& value : {Json::object(), Json{{"solid", Json::object()}},
                            Json{{"solid", {{"color", literal_wrapper(5)}}}},
                            Json{{"solid", {{"color", {{"expr", {{"Measure", {{"Property", "M"}}}}}}}}}},
                            Json{{"solid", {{"color", "red"}}}}}) {
    EXPECT_FALSE(Color::from_json(value)) << value.dump();
  }
}

TEST(Color, GradientReadFromADocumentIsALiveView) {
  Json doc = Json::parse(R"({"a": [{"fill": {"solid": {"color": {"expr": {"FillRule": {
      "Input": {"Measure": {"Expression": {"SourceRef": {"Entity": "T"}}, "Property": "M"}},
      "FillRule": {"linearGradient2": {
        "min": {"color": {"Literal": {"Value": "'#000000'"}}},
        "max": {"color": {"Literal": {"Value": "'#FFFFFF'"}}}}}}}}}}}]})");
  auto color = Color::from_json(doc, core::JsonPointer("/a/0/fill"));
  ASSERT_TRUE(color);
  auto& rule = std::get<core::FillRuleExpression>(color->expression);
  // The arrays and objects around the node grow (and reallocate) before the
  // edit; the view must still write into the document.
  for (int i = 0; i < 100; ++i) {
    doc["a"].push_back(Json{{"n", i}});
    doc[std::string("b").append(std::to_string(i))] = i;
  }
  rule.set_color("max", "#123456");
  EXPECT_EQ(doc.at(core::JsonPointer("/a/0/fill/solid/color/expr/FillRule/FillRule/linearGradient2/max/color/"
                                     "Literal/Value")),
            "'#123456'");
  EXPECT_EQ(rule.max_color, "#123456");
}
