#include "ravok/core/term/table.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ravok/core/term/markup.hpp"

namespace ravok::core::term {

namespace {

constexpr int kPadding = 2;  // one blank each side of a cell

struct BoxRow {
  const char* left;
  const char* fill;
  const char* cross;
  const char* right;
};

// A heavy top and header, light body; without a header the whole box is light.
constexpr BoxRow kHeadTop{"┏", "━", "┳", "┓"};
constexpr BoxRow kHeadRow{"┃", " ", "┃", "┃"};
constexpr BoxRow kHeadSeparator{"┡", "━", "╇", "┩"};
constexpr BoxRow kPlainTop{"┌", "─", "┬", "┐"};
constexpr BoxRow kBodyRow{"│", " ", "│", "│"};
constexpr BoxRow kBottom{"└", "─", "┴", "┘"};

std::vector<int> ratio_reduce(int total, const std::vector<int>& ratios, const std::vector<int>& maximums,
                              const std::vector<int>& values) {
  int total_ratio = std::accumulate(ratios.begin(), ratios.end(), 0);
  int remaining = total;
  std::vector<int> result;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (ratios[i] && maximums[i] && total_ratio > 0) {
      int distributed = std::min(
          maximums[i], static_cast<int>(std::nearbyint(static_cast<double>(ratios[i]) * remaining / total_ratio)));
      result.push_back(values[i] - distributed);
      remaining -= distributed;
      total_ratio -= ratios[i];
    } else {
      result.push_back(values[i]);
    }
  }
  return result;
}

// Narrows the widest wrapping columns first, down toward the next widest,
// until the table fits or nothing wraps.
std::vector<int> collapse_widths(std::vector<int> widths, const std::vector<bool>& wrapable, int max_width) {
  int total = std::accumulate(widths.begin(), widths.end(), 0);
  int excess = total - max_width;
  bool any_wrap = std::any_of(wrapable.begin(), wrapable.end(), [](bool b) { return b; });
  if (!any_wrap) return widths;
  while (total > max_width && excess > 0) {
    int max_column = 0;
    for (std::size_t i = 0; i < widths.size(); ++i)
      if (wrapable[i]) max_column = std::max(max_column, widths[i]);
    int second = 0;
    for (std::size_t i = 0; i < widths.size(); ++i)
      if (wrapable[i] && widths[i] != max_column) second = std::max(second, widths[i]);
    int difference = max_column - second;
    std::vector<int> ratios;
    bool any_ratio = false;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      ratios.push_back(wrapable[i] && widths[i] == max_column ? 1 : 0);
      any_ratio = any_ratio || ratios.back();
    }
    if (!any_ratio || difference == 0) break;
    std::vector<int> max_reduce(widths.size(), std::min(excess, difference));
    widths = ratio_reduce(excess, ratios, max_reduce, widths);
    total = std::accumulate(widths.begin(), widths.end(), 0);
    excess = total - max_width;
  }
  return widths;
}

Line border_line(const BoxRow& box, const std::vector<int>& widths, const Style& style) {
  std::string s = box.left;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    for (int k = 0; k < widths[i]; ++k) s += box.fill;
    s += i + 1 < widths.size() ? box.cross : box.right;
  }
  return Line{Segment{std::move(s), style}};
}

}  // namespace

Cell::Cell(const char* markup) : text(render_markup(markup)) {}
Cell::Cell(std::string_view markup) : text(render_markup(markup)) {}
Cell::Cell(const std::string& markup) : text(render_markup(markup)) {}

Table::Table(TableOptions options) : options_(std::move(options)) {}

Table& Table::add_column(std::string_view header, std::string style, ColumnOptions options) {
  columns_.push_back(Column{render_markup(header), std::move(style), options});
  return *this;
}

Table& Table::add_row(std::vector<Cell> cells) {
  while (cells.size() > columns_.size()) add_column("");
  std::vector<Text> row;
  for (auto& c : cells) row.push_back(std::move(c.text));
  row.resize(columns_.size());
  for (auto& r : rows_) r.resize(columns_.size());
  rows_.push_back(std::move(row));
  return *this;
}

std::vector<int> Table::column_widths(int max_width) const {
  const std::size_t n = columns_.size();
  int borders = static_cast<int>(n) + 1;
  int room = std::max(max_width - borders, 0);
  std::vector<int> widths, minimums;
  std::vector<bool> wrapable;
  for (std::size_t i = 0; i < n; ++i) {
    const Column& col = columns_[i];
    Measurement m;
    auto take = [&](const Text& t) {
      Text cell = t;
      cell.no_wrap = col.options.no_wrap;
      auto cm = cell.measure(room);
      m.minimum = std::max(m.minimum, cm.minimum);
      m.maximum = std::max(m.maximum, cm.maximum);
    };
    if (options_.show_header) take(col.header);
    for (const auto& row : rows_) take(row[i]);
    if (col.options.width) m.minimum = m.maximum = *col.options.width;
    if (col.options.min_width) {
      m.minimum = std::max(m.minimum, *col.options.min_width);
      m.maximum = std::max(m.maximum, *col.options.min_width);
    }
    widths.push_back(m.maximum + kPadding);
    minimums.push_back(m.minimum + kPadding);
    wrapable.push_back(!col.options.width && !col.options.no_wrap);
  }
  int total = std::accumulate(widths.begin(), widths.end(), 0);
  if (total > room) {
    widths = collapse_widths(widths, wrapable, room);
    total = std::accumulate(widths.begin(), widths.end(), 0);
    if (total > room) widths = ratio_reduce(total - room, std::vector<int>(n, 1), widths, widths);
  }
  // Every column keeps one cell of content; the widest give way for it.
  for (auto& w : widths) w = std::max(w, kPadding + 1);
  total = std::accumulate(widths.begin(), widths.end(), 0);
  while (total > room) {
    auto widest = std::max_element(widths.begin(), widths.end());
    if (*widest <= kPadding + 1) break;
    --*widest;
    --total;
  }
  return widths;
}

std::vector<Line> Table::render(int width) const {
  std::vector<Line> out;
  if (columns_.empty()) return out;
  width = std::max(width, 1);
  std::vector<int> widths = column_widths(width);
  int table_width = std::accumulate(widths.begin(), widths.end(), 0) + static_cast<int>(widths.size()) + 1;
  Style border = Style::parse(options_.border_style);

  if (options_.title) {
    Text title = render_markup(*options_.title, "italic");
    title.justify = Justify::Center;
    for (const Text& line : title.wrap(table_width)) {
      Line l = line.to_line(table_width, Justify::Center);
      // The blanks that centre the title on the right would only trail.
      if (!l.empty() && line_text(Line{l.back()}).find_first_not_of(' ') == std::string::npos) l.pop_back();
      out.push_back(std::move(l));
    }
  }

  auto row_lines = [&](const std::vector<Text>& cells, bool header, const BoxRow& box) {
    std::vector<std::vector<Line>> cell_lines;
    std::size_t height = 1;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const Column& col = columns_[i];
      Text cell(std::string{}, header ? options_.header_style : col.style);
      cell.append(cells[i]);
      cell.no_wrap = col.options.no_wrap;
      cell.overflow = col.options.no_wrap ? Overflow::Ellipsis : Overflow::Fold;
      int content = widths[i] - kPadding;
      std::vector<Line> lines;
      for (const Text& l : cell.wrap(content)) {
        Line line = l.to_line(content, col.options.justify == Justify::Default ? Justify::Left : col.options.justify);
        lines.push_back(std::move(line));
      }
      height = std::max(height, lines.size());
      cell_lines.push_back(std::move(lines));
    }
    for (std::size_t r = 0; r < height; ++r) {
      Line line{Segment{box.left, border}};
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        line.push_back(Segment{" ", Style{}});
        if (r < cell_lines[i].size()) {
          for (auto& seg : cell_lines[i][r]) line.push_back(seg);
        } else {
          pad_line(line, widths[i] - kPadding);
        }
        line.push_back(Segment{" ", Style{}});
        line.push_back(Segment{i + 1 < columns_.size() ? box.cross : box.right, border});
      }
      out.push_back(std::move(line));
    }
  };

  if (options_.show_header) {
    out.push_back(border_line(kHeadTop, widths, border));
    std::vector<Text> headers;
    for (const auto& c : columns_) headers.push_back(c.header);
    row_lines(headers, true, kHeadRow);
    if (!rows_.empty()) out.push_back(border_line(kHeadSeparator, widths, border));
  } else {
    out.push_back(border_line(kPlainTop, widths, border));
  }
  for (const auto& row : rows_) row_lines(row, false, kBodyRow);
  out.push_back(border_line(kBottom, widths, border));
  return out;
}

Measurement Table::measure(int max_width) const {
  if (columns_.empty()) return {};
  auto widths = column_widths(max_width);
  int total = std::accumulate(widths.begin(), widths.end(), 0) + static_cast<int>(widths.size()) + 1;
  total = std::min(total, max_width);
  return Measurement{total, total};
}

}  // namespace ravok::core::term
