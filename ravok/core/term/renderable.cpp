#include "ravok/core/term/renderable.hpp"

#include <algorithm>

#include "ravok/core/term/cells.hpp"

namespace ravok::core::term {

int line_cell_len(const Line& line) {
  int total = 0;
  for (const auto& s : line) total += cell_len(s.text);
  return total;
}

void pad_line(Line& line, int cells) {
  if (cells <= 0) return;
  line.push_back(Segment{std::string(static_cast<std::size_t>(cells), ' '), Style{}});
}

std::string line_text(const Line& line) {
  std::string out;
  for (const auto& s : line) out += s.text;
  return out;
}

std::vector<Line> Group::render(int width) const {
  std::vector<Line> out;
  for (const auto& item : items_) {
    auto lines = item->render(width);
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }
  return out;
}

Measurement Group::measure(int max_width) const {
  Measurement m;
  for (const auto& item : items_) {
    auto im = item->measure(max_width);
    m.minimum = std::max(m.minimum, im.minimum);
    m.maximum = std::max(m.maximum, im.maximum);
  }
  return m;
}

}  // namespace ravok::core::term
