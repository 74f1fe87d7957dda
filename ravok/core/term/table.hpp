#pragma once
// Tables: a heavy-headed box, one blank of padding on each side of a cell,
// columns as wide as their content and narrowed by wrapping when the console
// is too narrow.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok/core/term/text.hpp"

namespace ravok::core::term {

struct ColumnOptions {
  Justify justify = Justify::Left;
  /// Keeps each cell line whole; a line too wide is cut with "…".
  bool no_wrap = false;
  std::optional<int> width{};
  std::optional<int> min_width{};
};

struct Column {
  Text header{};
  std::string style{};  // over body cells
  ColumnOptions options{};
};

/// One cell: markup text (as printed by the console) or styled text.
struct Cell {
  Cell(const char* markup);
  Cell(std::string_view markup);
  Cell(const std::string& markup);
  Cell(Text text) : text(std::move(text)) {}
  Text text{};
};

struct TableOptions {
  /// Markup, shown centred in italics above the table.
  std::optional<std::string> title{};
  bool show_header = true;
  std::string header_style{};
  std::string border_style{};
};

class Table : public Renderable {
 public:
  explicit Table(TableOptions options = {});
  /// Adds a column; `header` is markup.
  Table& add_column(std::string_view header, std::string style = {}, ColumnOptions options = {});
  /// Adds a row. Missing cells are blank; extra cells add unnamed columns.
  Table& add_row(std::vector<Cell> cells);

  const std::vector<Column>& columns() const { return columns_; }
  std::size_t row_count() const { return rows_.size(); }
  const TableOptions& options() const { return options_; }

  std::vector<Line> render(int width) const override;
  Measurement measure(int max_width) const override;

 private:
  std::vector<int> column_widths(int max_width) const;
  TableOptions options_;
  std::vector<Column> columns_;
  std::vector<std::vector<Text>> rows_;
};

}  // namespace ravok::core::term
