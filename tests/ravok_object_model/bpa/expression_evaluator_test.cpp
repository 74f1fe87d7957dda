#include "ravok_object_model/bpa/expression_evaluator.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "bpa_test_helpers.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace bpa = ravok_object_model::bpa;
namespace core = ravok_object_model::core;
using bpa::RuleList;
using bpa::RuleMap;
using bpa::RuleValue;
using bpa_test::ErrorCase;
using bpa_test::ValueCase;
using bpa_test::expect_throw_msg;

namespace {

// Facts shared by the value tables.
const RuleMap& facts() {
  static const RuleMap instance{
      {"name", "test page"},
      {"abc", "abc"},
      {"nothing", nullptr},
      {"title", RuleMap{{"show", false}, {"font", RuleMap{{"size", 12}}}}},
      {"text_title", "Title"},
      {"list_title", RuleList{1, 2}},
      {"tags", RuleList{"Sales", "Sales Amount"}},
      {"width", 300},
      {"real_width", 300.0},
      {"display_name", "My Page 1"},
      {"page", "Page 12"},
      {"page_a", "Page 12a"},
      {"big", std::numeric_limits<std::int64_t>::max()},
      {"small", std::numeric_limits<std::int64_t>::min()},
      {"ignored", bpa::RuleSet{"r2", "r1"}},
  };
  return instance;
}

const RuleMap& params() {
  static const RuleMap instance{{"max_visuals", 15}, {"nothing", nullptr}, {" a b ", "spaced"}};
  return instance;
}

class EvaluateTable : public testing::TestWithParam<ValueCase> {};

TEST_P(EvaluateTable, GivesTheValue) {
  bpa_test::check_value(GetParam(), facts(), &params());
}

INSTANTIATE_TEST_SUITE_P(
    Facts, EvaluateTable,
    testing::Values(
        ValueCase{"missing", "None"}, ValueCase{"missing == null", "True"},
        ValueCase{"missing > 0", "False"}, ValueCase{"missing < 0", "False"},
        ValueCase{"not missing", "True"}, ValueCase{"missing + 1", "None"},
        ValueCase{"missing contains 'a'", "False"}, ValueCase{"nothing", "None"},
        ValueCase{"{max_visuals}", "15"}, ValueCase{"{nothing}", "None"},
        ValueCase{"{ a b }", "'spaced'"},
        ValueCase{"title.show", "False"}, ValueCase{"title.font.size", "12"},
        ValueCase{"title.font.missing.size", "None"}, ValueCase{"missing.show", "None"},
        ValueCase{"nothing.show", "None"}, ValueCase{"text_title.show", "None"},
        ValueCase{"list_title.show", "None"}, ValueCase{"ignored", "{'r1', 'r2'}"}));

INSTANTIATE_TEST_SUITE_P(
    Logic, EvaluateTable,
    testing::Values(
        ValueCase{"false and {undefined}", "False"}, ValueCase{"true or {undefined}", "True"},
        ValueCase{"1 and 'x'", "True"}, ValueCase{"0 or ''", "False"},
        ValueCase{"true == 1", "True"}, ValueCase{"1 == 1.0", "True"},
        ValueCase{"false == 0.0", "True"}, ValueCase{"[1, 2] == [1, 2.0]", "True"},
        ValueCase{"'1' == 1", "False"}, ValueCase{"null == false", "False"},
        ValueCase{"null == null", "True"}, ValueCase{"'a' != 'A'", "True"},
        ValueCase{"title == title", "True"},
        // Integers and reals compare exactly, without rounding the integer.
        ValueCase{"9007199254740993 == 9007199254740992.0", "False"},
        ValueCase{"9007199254740993 > 9007199254740992.0", "True"},
        ValueCase{"'10' < '9'", "True"}, ValueCase{"'B' < 'a'", "True"},
        ValueCase{"10 < '9'", "False"}, ValueCase{"null <= null", "False"},
        ValueCase{"[null] < [1]", "False"}, ValueCase{"title < title", "False"},
        ValueCase{"[1, 2] < [1, 3]", "True"}, ValueCase{"[1] < [1, 0]", "True"},
        ValueCase{"[1, 2] <= [1, 2]", "True"}, ValueCase{"[1, 2] < [1, 2]", "False"},
        ValueCase{"true > 0.5", "True"}, ValueCase{"not 0", "True"}, ValueCase{"not 'x'", "False"}));

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, EvaluateTable,
    testing::Values(
        ValueCase{"-true", "-1"}, ValueCase{"-2.5", "-2.5"}, ValueCase{"true + true", "2"},
        ValueCase{"1 + 2.0", "3.0"}, ValueCase{"5 / 0", "None"}, ValueCase{"5 / 0.0", "None"},
        ValueCase{"5 / false", "None"}, ValueCase{"'abc' / 0", "None"},
        ValueCase{"6 / 3", "2.0"}, ValueCase{"7 / 2", "3.5"}, ValueCase{"'ab' + 'cd'", "'abcd'"},
        ValueCase{"'ab' * 3", "'ababab'"}, ValueCase{"3 * 'ab'", "'ababab'"},
        ValueCase{"'ab' * 0", "''"}, ValueCase{"'ab' * -2", "''"}, ValueCase{"'ab' * true", "'ab'"},
        ValueCase{"[1] * 2", "[1, 1]"}, ValueCase{"'' * 9223372036854775807", "''"},
        ValueCase{"[] * 9223372036854775807", "[]"}, ValueCase{"[1] + [2, 'a']", "[1, 2, 'a']"},
        ValueCase{"null * 3", "None"}, ValueCase{"2 * 3 - 10", "-4"},
        ValueCase{"e5 + 1", "None"}, ValueCase{"1.5 * 2", "3.0"},
        ValueCase{"big - 1", "9223372036854775806"}, ValueCase{"big + 0.0", "9.223372036854776e+18"}));

INSTANTIATE_TEST_SUITE_P(
    Membership, EvaluateTable,
    testing::Values(
        ValueCase{"2.0 in [1, 2, 3]", "True"}, ValueCase{"null in [null]", "True"},
        ValueCase{"'x' in []", "False"}, ValueCase{"'x' not in ['y']", "True"},
        ValueCase{"title in [[]]", "False"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, EvaluateTable,
    testing::Values(
        ValueCase{"name contains ''", "True"}, ValueCase{"name contains 'Test'", "False"},
        ValueCase{"name contains null", "False"}, ValueCase{"'None here' contains null", "True"},
        ValueCase{"tags contains 'Sales Amount'", "True"}, ValueCase{"tags contains ', '", "True"},
        ValueCase{"width contains '3'", "True"}, ValueCase{"real_width contains '3'", "True"},
        ValueCase{"real_width endswith '.0'", "True"}, ValueCase{"name startswith 'test'", "True"},
        ValueCase{"name endswith 'Page'", "False"}, ValueCase{"ignored contains \"'r1'\"", "True"},
        ValueCase{"display_name matches 'Page'", "True"},
        ValueCase{"page matches '^Page \\d+$'", "True"},
        ValueCase{"page_a matches '^Page \\d+$'", "False"}, ValueCase{"page matches ''", "True"},
        ValueCase{"missing matches '('", "False"}, ValueCase{"missing matches '(a+)+'", "False"}));

class ValueErrors : public testing::TestWithParam<ErrorCase> {};
class TypeErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ValueErrors, RaiseValueError) {
  bpa_test::check_error<core::ValueError>(GetParam(), facts(), &params());
}

TEST_P(TypeErrors, RaiseTypeError) {
  bpa_test::check_error<core::TypeError>(GetParam(), facts(), &params());
}

INSTANTIATE_TEST_SUITE_P(
    Evaluator, ValueErrors,
    testing::Values(
        ErrorCase{"len(visuals) > {max_visual}", "Unknown parameter '{max_visual}'"},
        ErrorCase{"{ max_visuals }", "Unknown parameter '{ max_visuals }'"},
        ErrorCase{"'x' matches '('", "Invalid regex: missing ): ("},
        ErrorCase{"'x' matches '(?=a)'", "Unsafe regex: lookarounds are not supported"},
        ErrorCase{"1 in [1, {undefined}]", "Unknown parameter '{undefined}'"},
        // Bounds of this implementation: never a wrap-around, never a huge result.
        ErrorCase{"big + 1", "Integer overflow in +"},
        ErrorCase{"small - 1", "Integer overflow in -"},
        ErrorCase{"big * 2", "Integer overflow in *"},
        ErrorCase{"-small", "Integer overflow in negation"},
        ErrorCase{"'ab' * 500001", "Repeated string would exceed 1000000 characters"},
        ErrorCase{"[1, 2] * 500001", "Repeated list would exceed 1000000 elements"},
        ErrorCase{"['abc'] * 300000", "Repeated list would exceed 1000000 elements"},
        ErrorCase{"[[]] * 9223372036854775807", "Repeated list would exceed 1000000 elements"}));

INSTANTIATE_TEST_SUITE_P(
    Evaluator, TypeErrors,
    testing::Values(
        ErrorCase{"-abc", "Cannot negate non-numeric value: 'abc'"},
        ErrorCase{"-missing", "Cannot negate non-numeric value: None"},
        ErrorCase{"-title", "Cannot negate non-numeric value: {'show': False, 'font': {'size': 12}}"},
        ErrorCase{"'a' / 2", "unsupported operand type(s) for /: 'str' and 'int'"},
        ErrorCase{"'ab' * 1.5", "unsupported operand type(s) for *: 'str' and 'float'"},
        ErrorCase{"'ab' * 'b'", "unsupported operand type(s) for *: 'str' and 'str'"},
        ErrorCase{"'ab' - 'b'", "unsupported operand type(s) for -: 'str' and 'str'"},
        ErrorCase{"'a' + 1", "unsupported operand type(s) for +: 'str' and 'int'"},
        ErrorCase{"title + title", "unsupported operand type(s) for +: 'dict' and 'dict'"}));

TEST(EvaluatorTest, RepetitionUpToTheBoundWorks) {
  EXPECT_EQ(bpa_test::eval("'ab' * 500000").as_string().size(), 1'000'000u);
  EXPECT_EQ(bpa_test::eval("[1, 2] * 500000").as_list().size(), 1'000'000u);
}

TEST(EvaluatorTest, AContextFactWinsOverTheCurrentItem) {
  RuleMap context{{"name", nullptr}};
  RuleValue item = RuleMap{{"name", "item"}, {"other", 1}};
  bpa::Evaluator evaluator(context, nullptr, &item);
  auto compiled = bpa::compile_expression("[name, other, missing]");
  EXPECT_EQ(bpa::literal_form(evaluator.evaluate(*compiled.ast)), "[None, 1, None]");
}

TEST(EvaluatorTest, OperatorsOutsideTheLanguageAreRefused) {
  auto leaf = [] { return bpa::make_node(bpa::LiteralNode{1}); };
  RuleMap none;
  bpa::Evaluator evaluator(none);
  expect_throw_msg<core::ValueError>(
      [&] { evaluator.evaluate(bpa::AstNode(bpa::BinaryOpNode{"xor", leaf(), leaf()})); },
      "Unknown binary operator: xor");
  expect_throw_msg<core::ValueError>(
      [&] { evaluator.evaluate(bpa::AstNode(bpa::UnaryOpNode{"~", leaf()})); },
      "Unknown unary operator: ~");
  expect_throw_msg<core::ValueError>(
      [&] { evaluator.evaluate(bpa::AstNode(bpa::ArithmeticNode{"%", leaf(), leaf()})); },
      "Unknown arithmetic operator: %");
  expect_throw_msg<core::ValueError>(
      [&] { evaluator.evaluate(bpa::AstNode(bpa::StringOpNode{"like", leaf(), leaf()})); },
      "Unknown string operation: like");
  // A null operand decides arithmetic before the operator is looked at.
  EXPECT_TRUE(evaluator
                  .evaluate(bpa::AstNode(bpa::ArithmeticNode{
                      "%", bpa::make_node(bpa::LiteralNode{nullptr}), leaf()}))
                  .is_null());
}

TEST(EvaluatorTest, SafeCompareNeverRaises) {
  EXPECT_FALSE(bpa::_safe_compare(1, 2, "=="));
  EXPECT_TRUE(bpa::_safe_compare(1, 2, "<"));
  EXPECT_FALSE(bpa::_safe_compare(RuleMap{}, RuleMap{}, "<="));
  EXPECT_FALSE(bpa::_safe_compare(std::numeric_limits<double>::quiet_NaN(), 1, "<"));
  EXPECT_FALSE(bpa::_safe_compare(bpa::RuleSet{"a"}, bpa::RuleSet{"a", "b"}, "<"));
}

}  // namespace
