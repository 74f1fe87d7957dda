#include "ravok/core/term/markup.hpp"

#include <gtest/gtest.h>

namespace ravok::core::term {
namespace {

struct SpanView {
  std::size_t start, end;
  std::string style;
  bool operator==(const SpanView&) const = default;
};

std::vector<SpanView> spans(const Text& t) {
  std::vector<SpanView> out;
  for (const auto& s : t.spans()) out.push_back({s.start, s.end, s.style});
  return out;
}

void PrintTo(const SpanView& s, std::ostream* os) { *os << "{" << s.start << "," << s.end << "," << s.style << "}"; }

TEST(Markup, TagsBecomeSpans) {
  Text t = render_markup("[bold]a[/bold] b");
  EXPECT_EQ(t.plain(), "a b");
  EXPECT_EQ(spans(t), (std::vector<SpanView>{{0, 1, "bold"}}));
}

TEST(Markup, BareClosingTagClosesTheLastOpenOne) {
  Text t = render_markup("[red]x[/] y");
  EXPECT_EQ(t.plain(), "x y");
  EXPECT_EQ(spans(t), (std::vector<SpanView>{{0, 1, "red"}}));
}

TEST(Markup, OpenTagsRunToTheEnd) {
  Text t = render_markup("a[dim]bc");
  EXPECT_EQ(t.plain(), "abc");
  EXPECT_EQ(spans(t), (std::vector<SpanView>{{1, 3, "dim"}}));
}

TEST(Markup, NamedClosingTagClosesThatTagWhereverItIs) {
  Text t = render_markup("[bold]a[red]b[/bold]c[/red]");
  EXPECT_EQ(t.plain(), "abc");
  EXPECT_EQ(spans(t), (std::vector<SpanView>{{0, 2, "bold"}, {1, 3, "red"}}));
}

TEST(Markup, InnerTagsComeAfterOuterOnes) {
  Text t = render_markup("[bold][red]x[/red][/bold]");
  EXPECT_EQ(spans(t), (std::vector<SpanView>{{0, 1, "bold"}, {0, 1, "red"}}));
}

TEST(Markup, BracketsThatAreNoTagsPrintAsTheyAre) {
  for (const char* s : {"[1]", "[Sales]", "list[0]", "a [ b ] c", "[", "]", "[x"}) {
    Text t = render_markup(s);
    EXPECT_EQ(t.plain(), s);
    EXPECT_TRUE(t.spans().empty()) << s;
  }
}

TEST(Markup, ClosingTagsWithNothingToClosePrintAsTheyAre) {
  EXPECT_EQ(render_markup("[/]x").plain(), "[/]x");
  EXPECT_EQ(render_markup("[bold]a[/red]b").plain(), "a[/red]b");
}

TEST(Markup, BackslashEscapes) {
  EXPECT_EQ(render_markup("\\[bold]x").plain(), "[bold]x");
  Text t = render_markup("\\\\[bold]x");
  EXPECT_EQ(t.plain(), "\\x");
  EXPECT_EQ(spans(t), (std::vector<SpanView>{{1, 2, "bold"}}));
  EXPECT_EQ(render_markup("C:\\dir").plain(), "C:\\dir");
}

TEST(Markup, EscapeMakesTextPrintLiterally) {
  for (std::string s : {"a [bold] b", "[/]", "[red]x[/red]", "C:\\[dim]", "plain", "[Sales]", "x\\[bold]"}) {
    EXPECT_EQ(render_markup(escape(s)).plain(), s) << s;
    EXPECT_TRUE(render_markup(escape(s)).spans().empty()) << s;
  }
  EXPECT_EQ(escape("a [bold] b"), "a \\[bold] b");
  // A trailing backslash is doubled so that it cannot escape a closing tag
  // that follows the embedded text.
  Text t = render_markup("[dim]" + escape("x\\") + "[/dim]");
  EXPECT_EQ(t.plain(), "x\\");
  EXPECT_EQ(spans(t), (std::vector<SpanView>{{0, 2, "dim"}}));
}

}  // namespace
}  // namespace ravok::core::term
