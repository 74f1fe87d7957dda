#include "ravok/core/term/tree.hpp"

#include <algorithm>

namespace ravok::core::term {

namespace {

constexpr int kGuideWidth = 4;

}  // namespace

Tree::Tree(Text label, TreeOptions options) : label_(std::move(label)), options_(std::move(options)) {}

Tree& Tree::add(Text label) {
  children_.push_back(std::make_shared<Tree>(std::move(label), options_));
  return *children_.back();
}

std::vector<Line> Tree::render(int width) const {
  width = std::max(width, 1);
  std::vector<Line> out = label_.render(width);
  render_children({}, width, out);
  return out;
}

void Tree::render_children(const Line& prefix, int width, std::vector<Line>& out) const {
  Style guide = Style::parse(options_.guide_style);
  int room = std::max(width - line_cell_len(prefix) - kGuideWidth, 1);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    bool last = i + 1 == children_.size();
    Line first = prefix, rest = prefix;
    first.push_back(Segment{last ? "└── " : "├── ", guide});
    rest.push_back(Segment{last ? "    " : "│   ", guide});
    auto lines = children_[i]->label_.render(room);
    if (lines.empty()) lines.emplace_back();
    for (std::size_t k = 0; k < lines.size(); ++k) {
      Line line = k == 0 ? first : rest;
      for (auto& seg : lines[k]) line.push_back(std::move(seg));
      out.push_back(std::move(line));
    }
    children_[i]->render_children(rest, width, out);
  }
}

Measurement Tree::measure(int max_width) const {
  Measurement m = label_.measure(max_width);
  for (const auto& child : children_) {
    auto cm = child->measure(max_width);
    m.minimum = std::max(m.minimum, std::min(cm.minimum + kGuideWidth, max_width));
    m.maximum = std::max(m.maximum, std::min(cm.maximum + kGuideWidth, max_width));
  }
  return m;
}

}  // namespace ravok::core::term
