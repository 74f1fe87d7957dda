// Tables, panels, trees and groups rendered on a string console of fixed width.
#include <gtest/gtest.h>

#include "ravok/core/term/markup.hpp"
#include "ravok/core/term/panel.hpp"
#include "ravok/core/term/table.hpp"
#include "ravok/core/term/tree.hpp"
#include "string_console.hpp"
#include "support/test_support.hpp"

namespace ravok::core::term {
namespace {

using ravok_test::StringConsole;

class Layout : public ::testing::Test {
 protected:
  void SetUp() override { env_.unset("NO_COLOR"); }
  ravok_test::ScopedEnv env_;
};

TEST_F(Layout, TableFitsItsContent) {
  StringConsole c(40);
  Table t(TableOptions{.title = "Reports", .header_style = "bold", .border_style = "dim"});
  t.add_column("Name");
  t.add_column("Pages", "", ColumnOptions{.justify = Justify::Right});
  t.add_row({"Sales", "3"});
  t.add_row({"日本", "12"});
  c.console.print(t);
  EXPECT_EQ(c.text(),
            "     Reports\n"
            "┏━━━━━━━┳━━━━━━━┓\n"
            "┃ Name  ┃ Pages ┃\n"
            "┡━━━━━━━╇━━━━━━━┩\n"
            "│ Sales │     3 │\n"
            "│ 日本  │    12 │\n"
            "└───────┴───────┘\n");
}

TEST_F(Layout, TableWrapsWordsAndFoldsLongOnesWhenNarrow) {
  StringConsole c(20);
  Table t;
  t.add_column("Path");
  t.add_column("Status");
  t.add_row({"Sales.Report/Overview.Page", "ok"});
  t.add_row({"one two three four", "x"});
  c.console.print(t);
  EXPECT_EQ(c.text(),
            "┏━━━━━━━━━┳━━━━━━━━┓\n"
            "┃ Path    ┃ Status ┃\n"
            "┡━━━━━━━━━╇━━━━━━━━┩\n"
            "│ Sales.R │ ok     │\n"
            "│ eport/O │        │\n"
            "│ verview │        │\n"
            "│ .Page   │        │\n"
            "│ one two │ x      │\n"
            "│ three   │        │\n"
            "│ four    │        │\n"
            "└─────────┴────────┘\n");
}

TEST_F(Layout, NoWrapColumnsEndWithAnEllipsis) {
  StringConsole c(15);
  Table t;
  t.add_column("A", "", ColumnOptions{.no_wrap = true});
  t.add_column("B");
  t.add_row({"abcdefghijklmnop", "x"});
  c.console.print(t);
  EXPECT_EQ(c.text(),
            "┏━━━━━━━━━┳━━━┓\n"
            "┃ A       ┃ B ┃\n"
            "┡━━━━━━━━━╇━━━┩\n"
            "│ abcdef… │ x │\n"
            "└─────────┴───┘\n");
}

TEST_F(Layout, TableCentresAndCombiningMarks) {
  StringConsole c(40);
  Table t;
  t.add_column("Café", "", ColumnOptions{.justify = Justify::Center});
  t.add_row({"e\u0301"});
  t.add_row({"日本語"});
  c.console.print(t);
  EXPECT_EQ(c.text(),
            "┏━━━━━━━━┓\n"
            "┃  Café  ┃\n"
            "┡━━━━━━━━┩\n"
            "│   e\u0301    │\n"
            "│ 日本語 │\n"
            "└────────┘\n");
}

TEST_F(Layout, TableWithoutHeaderUsesALightBox) {
  StringConsole c(40);
  Table t(TableOptions{.show_header = false});
  t.add_column("hidden");
  t.add_row({"a"});
  c.console.print(t);
  EXPECT_EQ(c.text(),
            "┌───┐\n"
            "│ a │\n"
            "└───┘\n");
}

TEST_F(Layout, TableWithHeaderOnlyAndWithoutColumns) {
  StringConsole c(40);
  Table t;
  t.add_column("Name");
  c.console.print(t);
  EXPECT_EQ(c.text(),
            "┏━━━━━━┓\n"
            "┃ Name ┃\n"
            "└──────┘\n");
  StringConsole empty(40);
  empty.console.print(Table{});
  EXPECT_EQ(empty.text(), "");
}

TEST_F(Layout, TableRowsLongerThanTheColumnsAddColumns) {
  StringConsole c(40);
  Table t;
  t.add_column("A");
  t.add_row({"1", "2"});
  t.add_row({"3"});
  c.console.print(t);
  EXPECT_EQ(c.text(),
            "┏━━━┳━━━┓\n"
            "┃ A ┃   ┃\n"
            "┡━━━╇━━━┩\n"
            "│ 1 │ 2 │\n"
            "│ 3 │   │\n"
            "└───┴───┘\n");
}

TEST_F(Layout, TableStylesOnATerminal) {
  StringConsole c(40, true, ColorSystem::TrueColor);
  Table t(TableOptions{.header_style = "bold", .border_style = "dim"});
  t.add_column("N", "cyan");
  t.add_row({"a"});
  t.add_row({"[red]b[/red]"});
  c.console.print(t);
  EXPECT_EQ(c.text(),
            "\x1b[2m┏━━━┓\x1b[0m\n"
            "\x1b[2m┃\x1b[0m \x1b[1mN\x1b[0m \x1b[2m┃\x1b[0m\n"
            "\x1b[2m┡━━━┩\x1b[0m\n"
            "\x1b[2m│\x1b[0m \x1b[36ma\x1b[0m \x1b[2m│\x1b[0m\n"
            "\x1b[2m│\x1b[0m \x1b[31mb\x1b[0m \x1b[2m│\x1b[0m\n"
            "\x1b[2m└───┘\x1b[0m\n");
}

TEST_F(Layout, PanelFillsTheWidth) {
  StringConsole c(20);
  c.console.print(Panel(Text("Hello"), PanelOptions{.title = "Info"}));
  EXPECT_EQ(c.text(),
            "╭────── Info ──────╮\n"
            "│ Hello            │\n"
            "╰──────────────────╯\n");
}

TEST_F(Layout, PanelAroundItsContentWrapsAndPads) {
  StringConsole c(20);
  c.console.print(Panel(Text("Hi"), PanelOptions{.expand = false, .padding_y = 1}));
  EXPECT_EQ(c.text(),
            "╭────╮\n"
            "│    │\n"
            "│ Hi │\n"
            "│    │\n"
            "╰────╯\n");
  StringConsole narrow(10);
  narrow.console.print(Panel(Text("one two three")));
  EXPECT_EQ(narrow.text(),
            "╭────────╮\n"
            "│ one    │\n"
            "│ two    │\n"
            "│ three  │\n"
            "╰────────╯\n");
}

TEST_F(Layout, PanelBorderStyleOnATerminal) {
  StringConsole c(8, true, ColorSystem::Standard);
  c.console.print(Panel(Text("ab"), PanelOptions{.border_style = "red"}));
  EXPECT_EQ(c.text(),
            "\x1b[31m╭──────╮\x1b[0m\n"
            "\x1b[31m│\x1b[0m ab   \x1b[31m│\x1b[0m\n"
            "\x1b[31m╰──────╯\x1b[0m\n");
}

TEST_F(Layout, TreeGuides) {
  StringConsole c(40);
  Tree root(Text("Sales"));
  Tree& overview = root.add(Text("Overview"));
  overview.add(Text("card"));
  overview.add(Text("chart"));
  root.add(Text("Details")).add(Text("日本"));
  c.console.print(root);
  EXPECT_EQ(c.text(),
            "Sales\n"
            "├── Overview\n"
            "│   ├── card\n"
            "│   └── chart\n"
            "└── Details\n"
            "    └── 日本\n");
}

TEST_F(Layout, TreeLabelsWrapUnderTheirGuide) {
  StringConsole c(12);
  Tree root(Text("root"), TreeOptions{.guide_style = "dim"});
  root.add(Text("alpha beta"));
  root.add(Text("gamma"));
  c.console.print(root);
  EXPECT_EQ(c.text(),
            "root\n"
            "├── alpha\n"
            "│   beta\n"
            "└── gamma\n");
}

TEST_F(Layout, GroupPrintsItsItemsInOrder) {
  StringConsole c(40);
  Group g;
  g.add(render_markup("[bold]first[/]"));
  g.add(Text("second"));
  c.console.print(g);
  EXPECT_EQ(c.text(), "first\nsecond\n");
}

}  // namespace
}  // namespace ravok::core::term
