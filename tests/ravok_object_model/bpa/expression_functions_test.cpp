// The twelve built-in functions and the aggregates any and all.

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

namespace {

const RuleMap& facts() {
  static const RuleMap instance{
      {"visual_type", "card"},
      {"filters", RuleList{RuleMap{{"type", "card"}, {"is_hidden", true}}}},
      {"visuals", RuleList{RuleMap{{"name", "a"}, {"is_hidden", false}, {"has_title", true}},
                           RuleMap{{"name", "b"}, {"is_hidden", true}, {"has_title", true}}}},
      {"field_names", RuleList{"Region", "Sales Amount"}},
      {"with_it", RuleList{RuleMap{{"it", "inner"}}}},
      {"empty_map", RuleMap{}},
      {"big", std::numeric_limits<std::int64_t>::max()},
      {"pages", RuleList{RuleMap{{"visuals", RuleList{RuleMap{{"kind", "kpi"}}}}}}},
      {"ignored", bpa::RuleSet{"b", "a"}},
  };
  return instance;
}

const RuleMap& params() {
  static const RuleMap instance{{"wanted", "kpi"}};
  return instance;
}

class FunctionTable : public testing::TestWithParam<ValueCase> {};

TEST_P(FunctionTable, GivesTheValue) {
  bpa_test::check_value(GetParam(), facts(), &params());
}

INSTANTIATE_TEST_SUITE_P(
    Single, FunctionTable,
    testing::Values(
        ValueCase{"len(null)", "0"}, ValueCase{"len('abc')", "3"}, ValueCase{"len('\u00e9')", "1"},
        ValueCase{"len([])", "0"}, ValueCase{"len(filters)", "1"}, ValueCase{"LEN(visuals)", "2"},
        ValueCase{"Count(empty_map)", "0"}, ValueCase{"len(ignored)", "2"},
        ValueCase{"sum([1, 2, 3])", "6"}, ValueCase{"sum([1, 2.5])", "3.5"},
        ValueCase{"sum([true, true])", "2"}, ValueCase{"sum([])", "0"}, ValueCase{"sum(null)", "0"},
        ValueCase{"sum('')", "0"}, ValueCase{"abs(-3)", "3"}, ValueCase{"abs(-2.5)", "2.5"},
        ValueCase{"abs(true)", "1"}, ValueCase{"min([3, 1, 2])", "1"}, ValueCase{"min([])", "None"},
        ValueCase{"min(3, 1)", "1"}, ValueCase{"min(5)", "5"}, ValueCase{"min('b', 'a')", "'a'"},
        ValueCase{"min([null])", "None"}, ValueCase{"min(null)", "None"},
        ValueCase{"max([[1, 2], [1, 3]])", "[1, 3]"}, ValueCase{"min(1, 1.0)", "1"},
        ValueCase{"max(2.0, 2)", "2.0"}, ValueCase{"max(1, true, 0.5)", "1"},
        ValueCase{"isnull(missing)", "True"}, ValueCase{"isnull(0)", "False"},
        ValueCase{"isnull('')", "False"}, ValueCase{"isnull(false)", "False"},
        ValueCase{"isempty('  ')", "True"}, ValueCase{"isempty('\u3000\n')", "True"},
        ValueCase{"isempty([])", "True"}, ValueCase{"isempty(empty_map)", "True"},
        ValueCase{"isempty(0)", "False"}, ValueCase{"isempty(false)", "False"},
        ValueCase{"isempty([null])", "False"}, ValueCase{"isempty(missing)", "True"},
        ValueCase{"lower(null)", "None"}, ValueCase{"lower('ABC')", "'abc'"},
        ValueCase{"lower(true)", "'true'"}, ValueCase{"upper(1.5)", "'1.5'"},
        ValueCase{"upper(['a'])", "\"['A']\""}, ValueCase{"upper('stra\u00dfe')", "'STRASSE'"},
        ValueCase{"lower('\u0130')", "'i\u0307'"}));

INSTANTIATE_TEST_SUITE_P(
    Aggregates, FunctionTable,
    testing::Values(
        ValueCase{"any(null)", "False"}, ValueCase{"any([])", "False"},
        ValueCase{"all(null)", "True"}, ValueCase{"all([])", "True"},
        ValueCase{"any([0, '', null])", "False"}, ValueCase{"all([1, 'x'])", "True"},
        ValueCase{"any('ab')", "True"}, ValueCase{"any(0)", "False"}, ValueCase{"all(0)", "True"},
        ValueCase{"any(visuals, is_hidden)", "True"}, ValueCase{"all(visuals, is_hidden)", "False"},
        ValueCase{"all(visuals, has_title)", "True"},
        ValueCase{"any(filters, is_hidden == true)", "True"},
        // Inside the predicate only the item's facts are visible.
        ValueCase{"any(filters, type == visual_type)", "False"},
        ValueCase{"any(filters, type == 'card')", "True"},
        ValueCase{"any(field_names, it contains 'Sales')", "True"},
        ValueCase{"all(field_names, it contains 'Sales')", "False"},
        ValueCase{"any(with_it, it == 'inner')", "True"},
        ValueCase{"any(visuals, it.name == 'b')", "True"},
        // Parameters stay visible, and aggregates nest.
        ValueCase{"any(pages, any(visuals, kind == {wanted}))", "True"},
        ValueCase{"any(ignored, it == 'a')", "True"},
        ValueCase{"all(empty_map, {undefined})", "True"},
        ValueCase{"any(visuals, not is_hidden or {undefined})", "True"}));

class FunctionValueErrors : public testing::TestWithParam<ErrorCase> {};
class FunctionTypeErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(FunctionValueErrors, RaiseValueError) {
  bpa_test::check_error<core::ValueError>(GetParam(), facts(), &params());
}

TEST_P(FunctionTypeErrors, RaiseTypeError) {
  bpa_test::check_error<core::TypeError>(GetParam(), facts(), &params());
}

const char* kAvailable =
    "Available: abs, all, any, count, isempty, isnull, len, lower, max, min, sum, upper";

INSTANTIATE_TEST_SUITE_P(
    Functions, FunctionValueErrors,
    testing::Values(
        // Nothing is evaluated before the name and the count are checked.
        ErrorCase{"Foo({undefined})", std::string("Unknown function 'foo'. ") + kAvailable},
        ErrorCase{"len({undefined}, b)", "len() takes exactly 1 argument"},
        ErrorCase{"len()", "len() takes exactly 1 argument"},
        ErrorCase{"count()", "count() takes exactly 1 argument"},
        ErrorCase{"sum(1, 2)", "sum() takes exactly 1 argument"},
        ErrorCase{"abs()", "abs() takes exactly 1 argument"},
        ErrorCase{"isnull()", "isnull() takes exactly 1 argument"},
        ErrorCase{"isempty(1, 2)", "isempty() takes exactly 1 argument"},
        ErrorCase{"LOWER()", "lower() takes exactly 1 argument"},
        ErrorCase{"upper(1, 2)", "upper() takes exactly 1 argument"},
        ErrorCase{"min()", "min() requires at least 1 argument"},
        ErrorCase{"max()", "max() requires at least 1 argument"},
        ErrorCase{"any(x, y, z)", "any() takes at most 2 arguments"},
        ErrorCase{"ALL()", "all() requires at least 1 argument"},
        ErrorCase{"any(visuals, {undefined})", "Unknown parameter '{undefined}'"},
        ErrorCase{"abs(-9223372036854775807 - 1)", "Integer overflow in abs()"},
        ErrorCase{"sum([big, 1])", "Integer overflow in sum()"}));

INSTANTIATE_TEST_SUITE_P(
    Functions, FunctionTypeErrors,
    testing::Values(
        ErrorCase{"len(5)", "object of type 'int' has no len()"},
        ErrorCase{"count(true)", "object of type 'bool' has no len()"},
        ErrorCase{"sum(['a'])", "unsupported operand type(s) for +: 'int' and 'str'"},
        ErrorCase{"sum('ab')", "unsupported operand type(s) for +: 'int' and 'str'"},
        ErrorCase{"sum(3)", "'int' object is not iterable"},
        ErrorCase{"abs(null)", "bad operand type for abs(): 'NoneType'"},
        ErrorCase{"abs('1')", "bad operand type for abs(): 'str'"},
        ErrorCase{"min([1, 'a'])", "'<' not supported between instances of 'str' and 'int'"},
        ErrorCase{"min(null, 1)", "'<' not supported between instances of 'int' and 'NoneType'"},
        ErrorCase{"max(empty_map, empty_map)",
                  "'>' not supported between instances of 'dict' and 'dict'"},
        ErrorCase{"any(5)", "'int' object is not iterable"},
        ErrorCase{"all(true, it)", "'bool' object is not iterable"}));

}  // namespace
