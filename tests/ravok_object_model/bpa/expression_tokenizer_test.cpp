#include "ravok_object_model/bpa/expression_tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bpa_test_helpers.hpp"

namespace bpa = ravok_object_model::bpa;
using bpa::TokenType;
using bpa_test::expect_throw_msg;

namespace {

// "TYPE value@pos" for each token, value in its literal form.
std::string describe(std::string_view expr) {
  std::string out;
  for (const auto& token : bpa::tokenize(expr)) {
    if (!out.empty()) out += " ";
    out += std::string(bpa::token_type_name(token.type)) + " " + bpa::literal_form(token.value) +
           "@" + std::to_string(token.pos);
  }
  return out;
}

struct TokenCase {
  std::string expr;
  std::string tokens;
};

class TokenizeTable : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTable, GivesTheTokens) {
  EXPECT_EQ(describe(GetParam().expr), GetParam().tokens) << GetParam().expr;
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenizeTable,
    testing::Values(
        TokenCase{"", "EOF None@0"},
        TokenCase{" \t\n ", "EOF None@4"},
        TokenCase{"width>300", "IDENTIFIER 'width'@0 GT '>'@5 NUMBER 300@6 EOF None@9"},
        TokenCase{"a <> b", "IDENTIFIER 'a'@0 LT '<'@2 GT '>'@3 IDENTIFIER 'b'@5 EOF None@6"},
        TokenCase{"a==b!=c<=d>=e", "IDENTIFIER 'a'@0 EQ '=='@1 IDENTIFIER 'b'@3 NEQ '!='@4 "
                                   "IDENTIFIER 'c'@6 LTE '<='@7 IDENTIFIER 'd'@9 GTE '>='@10 "
                                   "IDENTIFIER 'e'@12 EOF None@13"},
        TokenCase{"+-*/()[],.", "PLUS '+'@0 MINUS '-'@1 STAR '*'@2 SLASH '/'@3 LPAREN '('@4 "
                                "RPAREN ')'@5 LBRACKET '['@6 RBRACKET ']'@7 COMMA ','@8 DOT '.'@9 "
                                "EOF None@10"},
        TokenCase{"-3", "MINUS '-'@0 NUMBER 3@1 EOF None@2"},
        TokenCase{"007 7. 1.5", "NUMBER 7@0 NUMBER 7.0@4 NUMBER 1.5@7 EOF None@10"},
        TokenCase{"1e5", "NUMBER 1@0 IDENTIFIER 'e5'@1 EOF None@3"},
        TokenCase{".5", "DOT '.'@0 NUMBER 5@1 EOF None@2"},
        TokenCase{"12abc", "NUMBER 12@0 IDENTIFIER 'abc'@2 EOF None@5"},
        // Digits of other scripts count by their decimal value.
        TokenCase{"\u0663\u0664", "NUMBER 34@0 EOF None@2"},
        TokenCase{"9223372036854775807", "NUMBER 9223372036854775807@0 EOF None@19"},
        TokenCase{std::string(400, '9') + ".5", "NUMBER inf@0 EOF None@402"},
        TokenCase{"{max_visuals}", "PARAM 'max_visuals'@0 EOF None@13"},
        TokenCase{"{ a }", "PARAM ' a '@0 EOF None@5"},
        TokenCase{"{}", "PARAM ''@0 EOF None@2"},
        TokenCase{"{a{b}", "PARAM 'a{b'@0 EOF None@5"},
        TokenCase{"TRUE True true", "BOOLEAN True@0 BOOLEAN True@5 BOOLEAN True@10 EOF None@14"},
        TokenCase{"False NONE Null none", "BOOLEAN False@0 NULL None@6 NULL None@11 NULL None@16 "
                                          "EOF None@20"},
        TokenCase{"AND Or not IN Contains STARTSWITH endsWith MATCHES",
                  "AND 'and'@0 OR 'or'@4 NOT 'not'@7 IN 'in'@11 CONTAINS 'contains'@14 "
                  "STARTSWITH 'startswith'@23 ENDSWITH 'endswith'@34 MATCHES 'matches'@43 "
                  "EOF None@50"},
        TokenCase{"android order notes index nonempty truest not_hidden Visual_Type",
                  "IDENTIFIER 'android'@0 IDENTIFIER 'order'@8 IDENTIFIER 'notes'@14 "
                  "IDENTIFIER 'index'@20 IDENTIFIER 'nonempty'@26 IDENTIFIER 'truest'@35 "
                  "IDENTIFIER 'not_hidden'@42 IDENTIFIER 'Visual_Type'@53 EOF None@64"},
        TokenCase{"title.show", "IDENTIFIER 'title'@0 DOT '.'@5 IDENTIFIER 'show'@6 EOF None@10"},
        TokenCase{"_x \u00e9t\u00e9 x\u00b2", "IDENTIFIER '_x'@0 IDENTIFIER '\u00e9t\u00e9'@3 "
                                           "IDENTIFIER 'x\u00b2'@7 EOF None@9"},
        // Positions count characters, not bytes.
        TokenCase{"\u00e9 == 1", "IDENTIFIER '\u00e9'@0 EQ '=='@2 NUMBER 1@5 EOF None@6"},
        TokenCase{"a\u3000b", "IDENTIFIER 'a'@0 IDENTIFIER 'b'@2 EOF None@3"}));

struct StringCase {
  std::string expr;
  std::string value;
};

class StringTable : public testing::TestWithParam<StringCase> {};

TEST_P(StringTable, AppliesTheEscapes) {
  auto tokens = bpa::tokenize(GetParam().expr);
  ASSERT_EQ(tokens.size(), 2u);
  ASSERT_EQ(tokens[0].type, TokenType::STRING);
  EXPECT_EQ(tokens[0].value.as_string(), GetParam().value) << GetParam().expr;
}

INSTANTIATE_TEST_SUITE_P(
    Strings, StringTable,
    testing::Values(StringCase{R"('it\'s')", "it's"},
                    StringCase{R"("it\'s")", R"(it\'s)"},
                    StringCase{R"("say \"hi\"")", R"(say "hi")"},
                    StringCase{R"('say \"hi\"')", R"(say \"hi\")"},
                    StringCase{R"('a\nb\tc')", "a\nb\tc"},
                    StringCase{R"('\\n')", "\\\n"},
                    StringCase{R"('^Page \d+$')", R"(^Page \d+$)"},
                    StringCase{R"('a\\b')", R"(a\\b)"},
                    StringCase{"''", ""}));

struct ErrorCase {
  std::string expr;
  std::string message;
  std::size_t position;
};

class TokenizeErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(TokenizeErrors, RaiseSyntaxError) {
  try {
    bpa::tokenize(GetParam().expr);
    ADD_FAILURE() << "no failure for " << GetParam().expr;
  } catch (const bpa::SyntaxError& error) {
    EXPECT_EQ(error.what(), GetParam().message);
    EXPECT_EQ(error.position, GetParam().position);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, TokenizeErrors,
    testing::Values(
        ErrorCase{"a = 1", "Unexpected character '=' at position 2", 2},
        ErrorCase{"a=>b", "Unexpected character '=' at position 1", 1},
        ErrorCase{"a} ", "Unexpected character '}' at position 1", 1},
        ErrorCase{"\u00e9 & x", "Unexpected character '&' at position 2", 2},
        ErrorCase{"x!", "Unexpected character '!' at position 1", 1},
        ErrorCase{"{a", "Unclosed parameter reference at position 0", 0},
        ErrorCase{"x > {a", "Unclosed parameter reference at position 4", 4},
        ErrorCase{"1.2.3", "Invalid numeric literal '1.2.3' at position 0", 0},
        ErrorCase{"x + 1..2", "Invalid numeric literal '1..2' at position 4", 4},
        ErrorCase{"\u00b2", "Invalid numeric literal '\u00b2' at position 0", 0},
        ErrorCase{"9223372036854775808",
                  "Invalid numeric literal '9223372036854775808' at position 0", 0},
        ErrorCase{"'abc", "Unterminated string at position 0", 0},
        ErrorCase{"x == \"abc'", "Unterminated string at position 5", 5},
        ErrorCase{R"('abc\')", "Unterminated string at position 0", 0}));

TEST(SyntaxErrorTest, IsItsOwnBranchAndLocatesLineAndColumn) {
  static_assert(!std::is_base_of_v<ravok_object_model::core::ValueError, bpa::SyntaxError>);
  try {
    bpa::compile_expression("a == 1 and\n  b $ 2");
    FAIL() << "no failure";
  } catch (const bpa::SyntaxError& error) {
    EXPECT_STREQ(error.what(), "Unexpected character '$' at position 15");
    EXPECT_EQ(error.offending, "$");
    EXPECT_EQ(error.line, 2u);
    EXPECT_EQ(error.column, 5u);
  }
}

TEST(TokenizeTest, InvalidUtf8ReadsAsReplacementCharacter) {
  expect_throw_msg<bpa::SyntaxError>([] { bpa::tokenize("a \xff"); },
                                     "Unexpected character '\xEF\xBF\xBD' at position 2");
  auto tokens = bpa::tokenize("'\xff'");
  EXPECT_EQ(tokens[0].value.as_string(), "\xEF\xBF\xBD");
}

}  // namespace
