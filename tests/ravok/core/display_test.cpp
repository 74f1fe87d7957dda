#include "ravok/core/display.hpp"

#include <gtest/gtest.h>

#include "output_fixture.hpp"

namespace ravok::core {
namespace {

using ravok_test::describe;
using ravok_test::OutputTest;

class Display : public OutputTest {};

TEST_F(Display, ColorMapFollowsThePalette) {
  for (const char* key : {"report", "page", "visual", "filter", "bookmark", "theme", "model", "workspace", "info",
                          "column", "measure", "ext_measure", "vis_calc", "annotation", "image"}) {
    EXPECT_EQ(COLORS.get(key), "cyan") << key;
  }
  EXPECT_EQ(COLORS.get("success"), "green");
  EXPECT_EQ(COLORS.get("error"), "red");
  EXPECT_EQ(COLORS.get("warning"), "yellow");
  EXPECT_EQ(COLORS.get("brand"), "#ffc000");
  EXPECT_EQ(COLORS.get("muted"), "dim");
  EXPECT_EQ(COLORS.get("accent"), "bold");
  EXPECT_EQ(COLORS.get("heading"), std::nullopt);
}

TEST_F(Display, FormatPath) {
  EXPECT_EQ(format_path().plain(), "");
  EXPECT_TRUE(format_path().spans().empty());
  EXPECT_EQ(describe(format_path({.page = "Overview"})), "/{2}Overview.Page{36}");
  EXPECT_EQ(format_path({.report = "Sales", .page = "Overview", .visual = "a1b2", .include_suffix = false}).plain(),
            "Sales/Overview/a1b2");
  EXPECT_EQ(describe(format_path({.report = "Sales", .page = "Overview", .visual = "a1b2"})),
            "Sales.Report{36}/{2}Overview.Page{36}/{2}a1b2.Visual{36}");
  EXPECT_EQ(format_path({.report = "", .page = "P"}).plain(), "/P.Page");
  EXPECT_EQ(format_path({.report = "R", .visual = "V"}).plain(), "R.Report/V.Visual");
}

TEST_F(Display, FormatCount) {
  EXPECT_EQ(format_count(1, "page"), "[dim](1 page)[/dim]");
  EXPECT_EQ(format_count(0, "page"), "[dim](0 pages)[/dim]");
  EXPECT_EQ(format_count(-1, "page"), "[dim](-1 pages)[/dim]");
  EXPECT_EQ(format_count(2, "query", "queries"), "[dim](2 queries)[/dim]");
  EXPECT_EQ(format_count(1, "query", "queries"), "[dim](1 query)[/dim]");
}

TEST_F(Display, FieldColoursIgnoreCase) {
  EXPECT_EQ(get_field_color("Column"), "cyan");
  EXPECT_EQ(get_field_color("hierarchy"), "cyan");
  EXPECT_EQ(get_field_color("MEASURE"), "cyan");
  EXPECT_EQ(get_field_color("Visual Calculation"), "cyan");
  EXPECT_EQ(get_field_color("extension measure"), "cyan");
  EXPECT_EQ(get_field_color("Calculated Table"), "default");
}

TEST_F(Display, FieldLabelsMatchExactly) {
  EXPECT_EQ(get_field_type_label("Column"), "Column");
  EXPECT_EQ(get_field_type_label("Measure"), "Measure");
  EXPECT_EQ(get_field_type_label("Aggregation"), "Measure");
  EXPECT_EQ(get_field_type_label("Extension Measure"), "Ext Measure");
  EXPECT_EQ(get_field_type_label("Visual Calculation"), "Vis Calc");
  EXPECT_EQ(get_field_type_label("Hierarchy"), "Hierarchy");
  EXPECT_EQ(get_field_type_label("measure"), "measure");
  EXPECT_EQ(get_field_type_label("Calculated Table"), "Calculated Table");
}

TEST_F(Display, FormatField) {
  EXPECT_EQ(describe(format_field("Total Sales", "Sales", "Extension Measure")),
            "Sales.Total Sales{36} (Ext Measure){2}");
  EXPECT_EQ(describe(format_field("Amount")), "Amount{36} (Column){2}");
  EXPECT_EQ(format_field("Amount", "").plain(), "Amount (Column)");
  EXPECT_EQ(describe(format_field("X", "T", "Calculated Table")), "T.X{39} (Calculated Table){2}");
}

TEST_F(Display, CreateTableDefaults) {
  term::Table t = create_table();
  EXPECT_FALSE(t.options().title);
  EXPECT_TRUE(t.options().show_header);
  EXPECT_EQ(t.options().header_style, "bold");
  EXPECT_EQ(t.options().border_style, "dim");
  EXPECT_TRUE(t.columns().empty());
  term::Table one = create_table({.columns = {{"Name"}}});
  ASSERT_EQ(one.columns().size(), 1u);
  EXPECT_EQ(one.columns()[0].header.plain(), "Name");
  EXPECT_EQ(one.columns()[0].style, "");
  EXPECT_EQ(one.columns()[0].options.justify, term::Justify::Left);
  EXPECT_FALSE(one.columns()[0].options.no_wrap);
}

TEST_F(Display, TableInTheHouseStyle) {
  OutputCapture capture(
      OutputCaptureOptions{.terminal = true, .width = 40, .color_system = term::ColorSystem::Standard});
  term::Table t =
      create_table({.title = "[bold]Access[/]",
                    .columns = {{"User", "cyan"}, {"Role", std::nullopt, {.justify = term::Justify::Right}}}});
  t.add_row({"ana", "Admin"});
  console().print(t);
  EXPECT_EQ(capture.out(),
            "     \x1b[1;3mAccess\x1b[0m\n"
            "\x1b[2m┏━━━━━━┳━━━━━━━┓\x1b[0m\n"
            "\x1b[2m┃\x1b[0m \x1b[1mUser\x1b[0m \x1b[2m┃\x1b[0m  \x1b[1mRole\x1b[0m \x1b[2m┃\x1b[0m\n"
            "\x1b[2m┡━━━━━━╇━━━━━━━┩\x1b[0m\n"
            "\x1b[2m│\x1b[0m \x1b[36mana\x1b[0m  \x1b[2m│\x1b[0m Admin \x1b[2m│\x1b[0m\n"
            "\x1b[2m└──────┴───────┘\x1b[0m\n");
}

}  // namespace
}  // namespace ravok::core
