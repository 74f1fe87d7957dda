#include "ravok_object_model/bpa/expression.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bpa_test_helpers.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"

namespace bpa = ravok_object_model::bpa;
namespace core = ravok_object_model::core;
using bpa::RuleList;
using bpa::RuleMap;
using bpa_test::expect_throw_msg;

namespace {

TEST(CompiledExpressionTest, KeepsTheSourceAndTheTree) {
  auto compiled = bpa::compile_expression("is_hidden == true");
  EXPECT_EQ(compiled.source, "is_hidden == true");
  EXPECT_EQ(compiled.repr(),
            "CompiledExpression(source='is_hidden == true', ast=BinaryOpNode(op='==', "
            "left=IdentifierNode(name='is_hidden'), right=LiteralNode(value=True)))");
  auto spaced = bpa::compile_expression("  is_hidden == true ");
  EXPECT_EQ(spaced.source, "  is_hidden == true ");
  EXPECT_TRUE(bpa::nodes_equal(*spaced.ast, *compiled.ast));
  EXPECT_FALSE(spaced == compiled);
  // Two compilations of one text are equal but separate.
  auto again = bpa::compile_expression("is_hidden == true");
  EXPECT_TRUE(again == compiled);
  EXPECT_NE(again.ast.get(), compiled.ast.get());
  // 1 and 1.0 are equal values but different literals.
  EXPECT_FALSE(bpa::compile_expression("x == 1") == bpa::compile_expression("x == 1.0"));
}

TEST(CompiledExpressionTest, EmptyTextIsASyntaxErrorAtItsEnd) {
  expect_throw_msg<bpa::SyntaxError>([] { bpa::compile_expression(""); },
                                     "Unexpected token EOF ('None') at position 0");
  expect_throw_msg<bpa::SyntaxError>([] { bpa::compile_expression("  "); },
                                     "Unexpected token EOF ('None') at position 2");
}

TEST(CompiledExpressionTest, ReducesTheValueToTrueOrFalse) {
  RuleMap three{{"filters", RuleList{1, 2, 3}}};
  EXPECT_TRUE(bpa::evaluate_expression("len(filters)", three));
  EXPECT_FALSE(bpa::evaluate_expression("len(filters) > 5", three));
  EXPECT_TRUE(bpa::evaluate_expression("visual_type", RuleMap{{"visual_type", "card"}}));
  EXPECT_FALSE(bpa::evaluate_expression("visual_type", RuleMap{{"visual_type", ""}}));
  EXPECT_FALSE(bpa::evaluate_expression("missing", RuleMap{}));
  EXPECT_FALSE(bpa::evaluate_expression("missing > 1", RuleMap{}));
  EXPECT_TRUE(bpa::evaluate_expression("theme", RuleMap{{"theme", bpa::ThemeHandle{&three}}}));
}

TEST(CompiledExpressionTest, ParametersAndManyContexts) {
  auto compiled = bpa::compile_expression("len(visuals) > {max_visuals}");
  expect_throw_msg<core::ValueError>(
      [&] { compiled.evaluate(RuleMap{{"visuals", RuleList{}}}); },
      "Unknown parameter '{max_visuals}'");
  RuleMap params{{"max_visuals", 15}};
  RuleMap sixteen{{"visuals", RuleList(16, 1)}};
  RuleMap fifteen{{"visuals", RuleList(15, 1)}};
  std::string before = bpa::node_repr(*compiled.ast);
  EXPECT_TRUE(compiled.evaluate(sixteen, &params));
  EXPECT_FALSE(compiled.evaluate(fifteen, &params));
  EXPECT_EQ(bpa::node_repr(*compiled.ast), before);
}

TEST(CompiledExpressionTest, SyntaxErrorsComeBeforeAnyFactIsRead) {
  expect_throw_msg<bpa::SyntaxError>(
      [] { bpa::evaluate_expression("x >", RuleMap{{"x", 1}}); },
      "Unexpected token EOF ('None') at position 3");
}

TEST(CompiledExpressionTest, DocumentedExamples) {
  RuleMap visual{
      {"is_hidden", true},
      {"visual_type", "card"},
      {"width", 320},
      {"has_title", false},
      {"name", "test visual"},
      {"folder_name", "Page1"},
      {"display_name", "Page 3"},
      {"title", RuleMap{{"show", false}, {"font_size", 24}}},
      {"visuals", RuleList(16, RuleMap{{"is_hidden", false}, {"has_title", true}})},
      {"filters", RuleList{RuleMap{{"is_hidden", true}}}},
  };
  RuleMap params{{"max_visuals", 15}};
  for (const char* expr :
       {"is_hidden == true", "width > 300", "visual_type != 'shape'",
        "is_hidden == true and visual_type != 'shape'", "len(visuals) > 15 or len(filters) > 5",
        "not has_title", "visual_type in ['card', 'kpi', 'slicer']",
        "any(filters, is_hidden == true)", "all(visuals, has_title)", "name contains 'test'",
        "folder_name startswith 'Page'", "display_name matches '^Page \\d+$'",
        "title.show == false", "title.font_size > 20", "len(visuals) > {max_visuals}"}) {
    EXPECT_TRUE(bpa::evaluate_expression(expr, visual, &params)) << expr;
  }
  EXPECT_FALSE(bpa::evaluate_expression("any(visuals, is_hidden)", visual, &params));
}

}  // namespace
