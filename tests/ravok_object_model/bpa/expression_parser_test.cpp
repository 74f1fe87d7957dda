#include "ravok_object_model/bpa/expression_parser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bpa_test_helpers.hpp"
#include "ravok_object_model/bpa/expression_tokenizer.hpp"

namespace bpa = ravok_object_model::bpa;

namespace {

std::string tree(std::string_view expr) {
  auto tokens = bpa::tokenize(expr);
  bpa::Parser parser(tokens);
  auto root = parser.parse();
  EXPECT_EQ(parser.pos, tokens.size() - 1) << "the parser stops on EOF";
  return bpa::node_repr(*root);
}

// Compact spellings for the expected trees.
std::string id(const std::string& name) { return "IdentifierNode(name='" + name + "')"; }
std::string lit(const std::string& literal) { return "LiteralNode(value=" + literal + ")"; }
std::string bin(const std::string& cls, const std::string& op, const std::string& l,
                const std::string& r) {
  return cls + "(op='" + op + "', left=" + l + ", right=" + r + ")";
}
std::string binop(const std::string& op, const std::string& l, const std::string& r) {
  return bin("BinaryOpNode", op, l, r);
}
std::string arith(const std::string& op, const std::string& l, const std::string& r) {
  return bin("ArithmeticNode", op, l, r);
}
std::string unary(const std::string& op, const std::string& operand) {
  return "UnaryOpNode(op='" + op + "', operand=" + operand + ")";
}

struct TreeCase {
  std::string expr;
  std::string tree;
};

class ParseTable : public testing::TestWithParam<TreeCase> {};

TEST_P(ParseTable, BuildsTheTree) { EXPECT_EQ(tree(GetParam().expr), GetParam().tree) << GetParam().expr; }

INSTANTIATE_TEST_SUITE_P(
    Trees, ParseTable,
    testing::Values(
        TreeCase{"is_hidden == true", binop("==", id("is_hidden"), lit("True"))},
        TreeCase{"len(visuals) > {max_visuals}",
                 binop(">", "FunctionCallNode(name='len', args=[" + id("visuals") + "])",
                       "ParamNode(name='max_visuals')")},
        TreeCase{"is_hidden == true and visual_type != 'shape'",
                 binop("and", binop("==", id("is_hidden"), lit("True")),
                       binop("!=", id("visual_type"), lit("'shape'")))},
        TreeCase{"title.font_size > 20",
                 binop(">", "DotAccessNode(object=" + id("title") + ", attribute='font_size')",
                       lit("20"))},
        TreeCase{"a.b.c", "DotAccessNode(object=DotAccessNode(object=" + id("a") +
                              ", attribute='b'), attribute='c')"},
        TreeCase{"visual_type not in ['card', 'kpi']",
                 unary("not", "InNode(value=" + id("visual_type") + ", collection=[" +
                                  lit("'card'") + ", " + lit("'kpi'") + "])")},
        TreeCase{"not x in [1, 2]",
                 unary("not", "InNode(value=" + id("x") + ", collection=[" + lit("1") + ", " +
                                  lit("2") + "])")},
        TreeCase{"x in []", "InNode(value=" + id("x") + ", collection=[])"},
        TreeCase{"-2 * 3 + 1", arith("+", arith("*", unary("-", lit("2")), lit("3")), lit("1"))},
        TreeCase{"-3", unary("-", lit("3"))},
        TreeCase{"--3", unary("-", unary("-", lit("3")))},
        TreeCase{"2 - -3", arith("-", lit("2"), unary("-", lit("3")))},
        TreeCase{"-title.font_size",
                 unary("-", "DotAccessNode(object=" + id("title") + ", attribute='font_size')")},
        TreeCase{"10 - 4 - 3", arith("-", arith("-", lit("10"), lit("4")), lit("3"))},
        TreeCase{"8 / 4 / 2", arith("/", arith("/", lit("8"), lit("4")), lit("2"))},
        TreeCase{"1 + 2 * 3", arith("+", lit("1"), arith("*", lit("2"), lit("3")))},
        TreeCase{"a or b and c", binop("or", id("a"), binop("and", id("b"), id("c")))},
        TreeCase{"a and b or c", binop("or", binop("and", id("a"), id("b")), id("c"))},
        TreeCase{"not a and b", binop("and", unary("not", id("a")), id("b"))},
        TreeCase{"not a == 1", unary("not", binop("==", id("a"), lit("1")))},
        TreeCase{"not not a", unary("not", unary("not", id("a")))},
        TreeCase{"a == (not b)", binop("==", id("a"), unary("not", id("b")))},
        TreeCase{"(a < b) == true", binop("==", binop("<", id("a"), id("b")), lit("True"))},
        TreeCase{"x CONTAINS 'a'", "StringOpNode(op='contains', left=" + id("x") + ", right=" +
                                       lit("'a'") + ")"},
        TreeCase{"a AND b", binop("and", id("a"), id("b"))},
        TreeCase{"Is_Hidden", id("Is_Hidden")},
        TreeCase{"LEN(visuals)", "FunctionCallNode(name='LEN', args=[" + id("visuals") + "])"},
        TreeCase{"len()", "FunctionCallNode(name='len', args=[])"},
        TreeCase{"[]", "ListNode(elements=[])"},
        TreeCase{"x == [1, 2]", binop("==", id("x"), "ListNode(elements=[" + lit("1") + ", " +
                                                      lit("2") + "])")},
        TreeCase{"[1 + 1, {p}, 'a']",
                 "ListNode(elements=[" + arith("+", lit("1"), lit("1")) +
                     ", ParamNode(name='p'), " + lit("'a'") + "])"},
        TreeCase{"{ max visuals }", "ParamNode(name=' max visuals ')"},
        TreeCase{"1.", lit("1.0")},
        TreeCase{"NONE == null", binop("==", lit("None"), lit("None"))}));

struct ErrorCase {
  std::string expr;
  std::string message;
};

class ParseErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, RaiseSyntaxError) {
  bpa_test::expect_throw_msg<bpa::SyntaxError>([&] { bpa::compile_expression(GetParam().expr); },
                                               GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ParseErrors,
    testing::Values(
        ErrorCase{"x in items", "Expected LBRACKET, got IDENTIFIER at position 5"},
        ErrorCase{"x in (1, 2)", "Expected LBRACKET, got LPAREN at position 5"},
        ErrorCase{"x in {allowed}", "Expected LBRACKET, got PARAM at position 5"},
        ErrorCase{"a < b < c", "Unexpected token LT ('<') at position 6"},
        ErrorCase{"a == b == c", "Unexpected token EQ ('==') at position 7"},
        ErrorCase{"(a", "Expected RPAREN, got EOF at position 2"},
        ErrorCase{"f(a,)", "Unexpected token RPAREN (')') at position 4"},
        ErrorCase{"[1, 2,]", "Unexpected token RBRACKET (']') at position 6"},
        ErrorCase{"", "Unexpected token EOF ('None') at position 0"},
        ErrorCase{"   ", "Unexpected token EOF ('None') at position 3"},
        ErrorCase{"a ==", "Unexpected token EOF ('None') at position 4"},
        ErrorCase{"x >", "Unexpected token EOF ('None') at position 3"},
        ErrorCase{"x true", "Unexpected token BOOLEAN ('True') at position 2"},
        ErrorCase{"title.in", "Expected IDENTIFIER, got IN at position 6"},
        ErrorCase{"title.matches", "Expected IDENTIFIER, got MATCHES at position 6"},
        ErrorCase{"title.1", "Expected IDENTIFIER, got NUMBER at position 6"},
        ErrorCase{"len(visuals).x", "Unexpected token DOT ('.') at position 12"},
        ErrorCase{"(a).b", "Unexpected token DOT ('.') at position 3"},
        ErrorCase{"a.b(1)", "Unexpected token LPAREN ('(') at position 3"},
        ErrorCase{"name not contains 'x'", "Unexpected token NOT ('not') at position 5"},
        ErrorCase{"a <> b", "Unexpected token GT ('>') at position 3"},
        ErrorCase{"a == not b", "Unexpected token NOT ('not') at position 5"},
        ErrorCase{"x == 007 007", "Unexpected token NUMBER ('7') at position 9"},
        ErrorCase{"x 0.25", "Unexpected token NUMBER ('0.25') at position 2"},
        ErrorCase{"x {p}", "Unexpected token PARAM ('p') at position 2"},
        ErrorCase{"x 'it'", "Unexpected token STRING ('it') at position 2"},
        ErrorCase{"x )", "Unexpected token RPAREN (')') at position 2"}));

// Deep nesting is refused before it can exhaust the stack, at the token that
// opens the level past the limit.
TEST(ParserBoundsTest, NestingBeyondTheLimitIsASyntaxError) {
  struct Case {
    std::string open;
    std::string close;
  };
  for (const Case& c : {Case{"(", ")"}, Case{"[", "]"}, Case{"f(", ")"}, Case{"not ", ""},
                        Case{"-", ""}, Case{"x in [", "]"}}) {
    std::string ok, too_deep;
    for (int i = 0; i < bpa::kMaxExpressionNesting; ++i) ok += c.open;
    ok += "1";
    for (int i = 0; i < bpa::kMaxExpressionNesting; ++i) ok += c.close;
    EXPECT_NO_THROW(bpa::compile_expression(ok)) << c.open;
    for (int i = 0; i <= bpa::kMaxExpressionNesting; ++i) too_deep += c.open;
    too_deep += "1";
    for (int i = 0; i <= bpa::kMaxExpressionNesting; ++i) too_deep += c.close;
    std::size_t position = c.open.size() * bpa::kMaxExpressionNesting;
    if (c.open == "f(") position += 1;   // the "(" of the call
    if (c.open == "x in [") position += 2;  // the "in"
    bpa_test::expect_throw_msg<bpa::SyntaxError>(
        [&] { bpa::compile_expression(too_deep); },
        "Expression nested too deeply at position " + std::to_string(position));
  }
}

TEST(ParserBoundsTest, VeryLongChainsAreASyntaxErrorNotACrash) {
  std::string chain = "a";
  for (int i = 0; i < 100000; ++i) chain += " or a";
  // The 1000th "or" would make the tree 1001 levels tall.
  bpa_test::expect_throw_msg<bpa::SyntaxError>(
      [&] { bpa::compile_expression(chain); },
      "Expression nested too deeply at position " + std::to_string(2 + 5 * 999));
  std::string dots = "a";
  for (int i = 0; i < 5000; ++i) dots += ".b";
  EXPECT_THROW(bpa::compile_expression(dots), bpa::SyntaxError);
  std::string sum = "1";
  for (int i = 1; i < bpa::kMaxExpressionHeight; ++i) sum += "+1";
  EXPECT_EQ(bpa_test::eval_literal(sum), std::to_string(bpa::kMaxExpressionHeight));
}

}  // namespace
