#include "ravok/core/term/text.hpp"

#include <gtest/gtest.h>

#include "ravok/core/term/cells.hpp"
#include "ravok/core/term/markup.hpp"

namespace ravok::core::term {
namespace {

std::vector<std::string> plains(const std::vector<Text>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.plain());
  return out;
}

using Lines = std::vector<std::string>;

TEST(Cells, DisplayWidth) {
  EXPECT_EQ(cell_len("abc"), 3);
  EXPECT_EQ(cell_len("日本語"), 6);
  EXPECT_EQ(cell_len("ｆｕｌｌ"), 8);            // fullwidth forms
  EXPECT_EQ(cell_len("e\u0301"), 1);             // combining acute
  EXPECT_EQ(cell_len("\u0915\u094d\u0937"), 2);  // virama is a combining mark
  EXPECT_EQ(cell_len("a\u200db"), 2);            // zero-width joiner
  EXPECT_EQ(cell_len("\x1b[31m"), 4);            // the escape itself takes no cell
  EXPECT_EQ(cell_len("✓ ⚠ ✗"), 5);
  EXPECT_EQ(cell_offset("日本語", 3), 3u);    // the second character would straddle
  EXPECT_EQ(cell_offset("e\u0301x", 1), 3u);  // the mark stays with its letter
}

TEST(TextWrap, WordsMoveToTheNextLine) {
  EXPECT_EQ(plains(Text("hello world foo").wrap(11)), (Lines{"hello world", "foo"}));
  EXPECT_EQ(plains(Text("one two three four").wrap(7)), (Lines{"one two", "three", "four"}));
  EXPECT_EQ(plains(Text("short").wrap(20)), (Lines{"short"}));
  EXPECT_EQ(plains(Text("a\nb c").wrap(20)), (Lines{"a", "b c"}));
  EXPECT_EQ(plains(Text("").wrap(5)), (Lines{""}));
}

TEST(TextWrap, TrailingBlanksStayAtTheEndOnly) {
  EXPECT_EQ(plains(Text("Listing ").wrap(20)), (Lines{"Listing "}));
  EXPECT_EQ(plains(Text("ab cd").wrap(3)), (Lines{"ab", "cd"}));
}

TEST(TextWrap, LongWordsFold) {
  EXPECT_EQ(plains(Text("abcdefghij").wrap(4)), (Lines{"abcd", "efgh", "ij"}));
  EXPECT_EQ(plains(Text("ab abcdefghij").wrap(4)), (Lines{"ab", "abcd", "efgh", "ij"}));
}

TEST(TextWrap, WideAndCombiningCharacters) {
  EXPECT_EQ(plains(Text("日本語テキスト").wrap(5)), (Lines{"日本", "語テ", "キス", "ト"}));
  EXPECT_EQ(plains(Text("e\u0301e\u0301e\u0301").wrap(2)), (Lines{"e\u0301e\u0301", "e\u0301"}));
  // A wide character in one cell of room still makes progress.
  EXPECT_EQ(plains(Text("日本").wrap(1)), (Lines{"日", "本"}));
}

TEST(TextWrap, StylesFollowTheirCharacters) {
  Text t = render_markup("[bold]hello[/bold] [red]world[/red]");
  auto lines = t.wrap(6);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[1].spans().size(), 1u);
  EXPECT_EQ(lines[1].spans()[0].start, 0u);
  EXPECT_EQ(lines[1].spans()[0].end, 5u);
  EXPECT_EQ(lines[1].spans()[0].style, "red");
}

TEST(TextWrap, NoWrapCutsAsOverflowSays) {
  Text t("abcdefgh");
  t.no_wrap = true;
  t.overflow = Overflow::Ellipsis;
  EXPECT_EQ(plains(t.wrap(5)), (Lines{"abcd…"}));
  t.overflow = Overflow::Crop;
  EXPECT_EQ(plains(t.wrap(5)), (Lines{"abcde"}));
}

TEST(Text, JustifiedLines) {
  EXPECT_EQ(line_text(Text("ab").to_line(6, Justify::Right)), "    ab");
  EXPECT_EQ(line_text(Text("ab").to_line(7, Justify::Center)), "  ab   ");
  EXPECT_EQ(line_text(Text("ab").to_line(4, Justify::Left)), "ab  ");
  EXPECT_EQ(line_text(Text("ab ").to_line(4, Justify::Right)), "  ab");
  EXPECT_EQ(line_text(Text("ab").to_line(4, Justify::Default)), "ab");
  EXPECT_EQ(line_text(Text("日本").to_line(5, Justify::Left)), "日本 ");
}

TEST(Text, AppendKeepsStylesAsSpans) {
  Text t;
  t.append("a", "cyan").append("/", "dim");
  Text inner("x", "red");
  t.append(inner);
  EXPECT_EQ(t.plain(), "a/x");
  ASSERT_EQ(t.spans().size(), 3u);
  EXPECT_EQ(t.spans()[2].style, "red");
  auto line = t.to_line();
  ASSERT_EQ(line.size(), 3u);
  EXPECT_EQ(line[1].style, Style::parse("dim"));
}

TEST(Text, LaterSpansDrawOverEarlierOnes) {
  Text t("abc", "red");
  t.stylize("bold", 1, 2).stylize("green", 1, 3);
  auto line = t.to_line();
  ASSERT_EQ(line.size(), 3u);
  EXPECT_EQ(line[0].style, Style::parse("red"));
  EXPECT_EQ(line[1].style, Style::parse("bold green"));
  EXPECT_EQ(line[2].style, Style::parse("green"));
}

TEST(Text, TruncateWithEllipsisKeepsTheStyle) {
  Text t;
  t.append("abcdef", "cyan");
  t.truncate(4, Overflow::Ellipsis);
  EXPECT_EQ(t.plain(), "abc…");
  auto line = t.to_line();
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].style, Style::parse("cyan"));
}

TEST(Text, Measure) {
  auto m = Text("hello wonderful").measure(80);
  EXPECT_EQ(m.minimum, 9);
  EXPECT_EQ(m.maximum, 15);
  m = Text("hello wonderful").measure(5);
  EXPECT_EQ(m.minimum, 5);
  EXPECT_EQ(m.maximum, 5);
}

}  // namespace
}  // namespace ravok::core::term
