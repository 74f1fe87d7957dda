#include "ravok_object_model/schemas/json_schema/regex.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/schemas/json_schema/errors.hpp"

namespace js = ravok_object_model::schemas::json_schema;

namespace {

TEST(Regex, Ecma262Semantics) {
  struct Case {
    const char* pattern;
    const char* text;
    bool found;
  } cases[] = {
      {"^(?!\\*$).+$", "*", false},
      {"^(?!\\*$).+$", "a*", true},
      {"^(?!\\*$).+$", "**", true},
      {"^abc$", "abc", true},
      {"^abc$", "abc\n", false},          // "$" is the very end only
      {"b", "abc", true},                 // a search, not a full match
      {"^\\d+$", "123", true},
      {"^\\d+$", "\xd9\xa3", false},      // ARABIC-INDIC DIGIT THREE is no \d
      {"^\\w+$", "abc_1", true},
      {"^\\w+$", "\xc3\xa9", false},      // \w is ASCII
      {"^\\s$", "\xef\xbb\xbf", true},    // U+FEFF is white space
      {"^\\s$", "\x0b", true},
      {"^\\S$", "x", true},
      {"^.$", "\xf0\x9f\x98\x80", true},  // one code point, not two units
      {"^.$", "\n", false},
      {"^.$", "\xc2\x85", true},          // NEL is no line terminator
      {"[[]", "[", true},                 // "[" is literal inside a class
      {"^[a&&b]$", "&", true},            // no class intersection
      {"a{", "a{", true},                 // not a quantifier: literal
      {"^a{2}$", "aa", true},
      {"^\\a$", "a", true},               // identity escape
      {"[]", "anything", false},
      {"^[^]$", "\n", true},
      {"^[\\d-]+$", "1-2", true},
      {"^#[0-9a-fA-F]{8}$|^#(?:[0-9a-fA-F]{3}){1,2}$", "#FFF", true},
      {"^#[0-9a-fA-F]{8}$|^#(?:[0-9a-fA-F]{3}){1,2}$", "#FFFF", false},
      {"^[0-9]+\\.[0-9]+\\.[0-9]+$", "2.9.0", true},
      {"(?<=a)b", "ab", true},
      {"^\\p{L}+$", "\xc3\xa9t\xc3\xa9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(js::Regex::compile(c.pattern)->search(c.text), c.found) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, CompiledOnceAndShared) {
  auto first = js::Regex::compile("^x+$");
  auto second = js::Regex::compile("^x+$");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->pattern(), "^x+$");
}

TEST(Regex, InvalidPatternIsASchemaError) {
  try {
    js::Regex::compile("a(");
    FAIL() << "no error";
  } catch (const js::SchemaError& e) {
    EXPECT_STREQ(e.what(), "'a(' is not a valid regular expression (U_REGEX_MISMATCHED_PAREN)");
  }
}

TEST(Regex, Translation) {
  EXPECT_EQ(js::ecma_to_icu("^a.b$"), "^a[^\\n\\r\\u2028\\u2029]b\\z");
  EXPECT_EQ(js::ecma_to_icu("[\\d.]"), "[[0-9].]");
  EXPECT_EQ(js::ecma_to_icu("\\/x"), "\\/x");
}

}  // namespace
