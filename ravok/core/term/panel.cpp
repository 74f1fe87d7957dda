#include "ravok/core/term/panel.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ravok/core/term/cells.hpp"
#include "ravok/core/term/markup.hpp"

namespace ravok::core::term {

namespace {

std::string repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

Panel::Panel(std::shared_ptr<const Renderable> content, PanelOptions options)
    : content_(std::move(content)), options_(std::move(options)) {}

Panel::Panel(Text content, PanelOptions options)
    : Panel(std::make_shared<Text>(std::move(content)), std::move(options)) {}

Measurement Panel::measure(int max_width) const {
  int frame = 2 + 2 * options_.padding_x;
  auto m = content_->measure(std::max(max_width - frame, 1));
  int width = std::min(m.maximum + frame, max_width);
  return Measurement{std::min(m.minimum + frame, max_width), width};
}

std::vector<Line> Panel::render(int width) const {
  int frame = 2 + 2 * std::max(options_.padding_x, 0);
  width = std::max(width, frame + 1);
  int panel_width = options_.expand ? width : std::max(measure(width).maximum, frame + 1);
  int inner = panel_width - 2;
  int content_width = panel_width - frame;
  Style border = Style::parse(options_.border_style);
  std::vector<Line> out;

  Line top{Segment{"╭", border}};
  if (options_.title) {
    Text title = render_markup(fmt::format(" {} ", *options_.title));
    title.truncate(inner, Overflow::Ellipsis);
    int rest = inner - title.cell_len();
    int left = rest / 2;
    top.push_back(Segment{repeat("─", left), border});
    for (auto& seg : title.to_line()) top.push_back(seg);
    top.push_back(Segment{repeat("─", rest - left), border});
  } else {
    top.push_back(Segment{repeat("─", inner), border});
  }
  top.push_back(Segment{"╮", border});
  out.push_back(std::move(top));

  auto framed = [&](Line content) {
    Line line{Segment{"│", border}};
    pad_line(line, options_.padding_x);
    pad_line(content, content_width - line_cell_len(content));
    for (auto& seg : content) line.push_back(std::move(seg));
    pad_line(line, options_.padding_x);
    line.push_back(Segment{"│", border});
    return line;
  };
  for (int i = 0; i < options_.padding_y; ++i) out.push_back(framed({}));
  for (auto& l : content_->render(content_width)) out.push_back(framed(std::move(l)));
  for (int i = 0; i < options_.padding_y; ++i) out.push_back(framed({}));
  out.push_back(Line{Segment{fmt::format("╰{}╯", repeat("─", inner)), border}});
  return out;
}

}  // namespace ravok::core::term
