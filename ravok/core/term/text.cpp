#include "ravok/core/term/text.hpp"

#include <algorithm>
#include <map>

#include "ravok/core/term/cells.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok::core::term {

namespace rom = ravok_object_model::core;

namespace {

bool is_blank_byte(char c) { return c == ' ' || c == '\t'; }

// Byte offset just after the code point starting at `pos`, and after any
// zero-width characters that ride on it.
std::size_t next_cluster(std::string_view s, std::size_t pos) {
  rom::utf8_next(s, pos);
  while (pos < s.size()) {
    std::size_t next = pos;
    if (char_width(rom::utf8_next(s, next)) != 0) break;
    pos = next;
  }
  return pos;
}

}  // namespace

Text::Text(std::string plain, std::string style) : plain_(std::move(plain)), style_(std::move(style)) {}

Text& Text::append(std::string_view text, std::string_view style) {
  std::size_t start = plain_.size();
  plain_.append(text);
  if (!style.empty() && !text.empty()) spans_.push_back(Span{start, plain_.size(), std::string(style)});
  return *this;
}

Text& Text::append(const Text& other) {
  std::size_t offset = plain_.size();
  plain_ += other.plain_;
  if (!other.style_.empty() && !other.plain_.empty()) spans_.push_back(Span{offset, plain_.size(), other.style_});
  for (const auto& s : other.spans_) spans_.push_back(Span{s.start + offset, s.end + offset, s.style});
  return *this;
}

Text& Text::stylize(std::string style, std::size_t start, std::size_t end) {
  end = std::min(end, plain_.size());
  if (!style.empty() && start < end) spans_.push_back(Span{start, end, std::move(style)});
  return *this;
}

int Text::cell_len() const { return term::cell_len(plain_); }

Text Text::slice(std::size_t start, std::size_t end) const {
  end = std::min(end, plain_.size());
  start = std::min(start, end);
  Text out(plain_.substr(start, end - start), style_);
  out.justify = justify;
  out.overflow = overflow;
  out.no_wrap = no_wrap;
  for (const auto& s : spans_) {
    std::size_t a = std::max(s.start, start), b = std::min(s.end, end);
    if (a < b) out.spans_.push_back(Span{a - start, b - start, s.style});
  }
  return out;
}

std::vector<Text> Text::split_lines() const {
  std::vector<Text> out;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = plain_.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(slice(start, plain_.size()));
      break;
    }
    out.push_back(slice(start, nl));
    start = nl + 1;
  }
  return out;
}

std::vector<Text> Text::wrap(int width) const {
  width = std::max(width, 1);
  std::vector<Text> out;
  for (Text& line : split_lines()) {
    if (no_wrap) {
      line.truncate(width, overflow == Overflow::Fold ? Overflow::Crop : overflow);
      out.push_back(std::move(line));
      continue;
    }
    const std::string& s = line.plain_;
    std::vector<std::size_t> breaks;
    int position = 0;
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t start = i;
      while (i < s.size() && is_blank_byte(s[i])) ++i;
      while (i < s.size() && !is_blank_byte(s[i])) ++i;
      std::size_t word_end = i;
      while (i < s.size() && is_blank_byte(s[i])) ++i;
      std::string_view word(s.data() + start, i - start);
      int word_length = term::cell_len(std::string_view(s.data() + start, word_end - start));
      if (position + word_length > width) {
        if (word_length > width) {
          if (start != 0) breaks.push_back(start);
          std::size_t chunk = start;
          while (true) {
            std::string_view rest(s.data() + chunk, i - chunk);
            if (term::cell_len(rest) <= width) {
              position = term::cell_len(rest);
              break;
            }
            std::size_t end = chunk + cell_offset(rest, width);
            if (end == chunk) end = next_cluster(s, chunk);
            if (end >= i) {
              position = term::cell_len(rest);
              break;
            }
            breaks.push_back(end);
            chunk = end;
          }
        } else if (position != 0 && start != 0) {
          breaks.push_back(start);
          position = term::cell_len(word);
        }
      } else {
        position += term::cell_len(word);
      }
    }
    std::size_t from = 0;
    breaks.push_back(s.size());
    for (std::size_t k = 0; k < breaks.size(); ++k) {
      Text piece = line.slice(from, breaks[k]);
      // Blanks before a wrap point go; at the end of the text they stay as far
      // as they fit.
      bool wrapped = k + 1 < breaks.size();
      std::size_t end = piece.plain_.size();
      while (end > 0 && is_blank_byte(piece.plain_[end - 1]) &&
             (wrapped || term::cell_len(std::string_view(piece.plain_.data(), end)) > width))
        --end;
      out.push_back(end == piece.plain_.size() ? std::move(piece) : piece.slice(0, end));
      from = breaks[k];
    }
  }
  return out;
}

void Text::truncate(int width, Overflow how) {
  width = std::max(width, 0);
  if (cell_len() <= width) return;
  if (how == Overflow::Ellipsis && width >= 1) {
    std::size_t cut = cell_offset(plain_, width - 1);
    *this = slice(0, cut);
    plain_ += "…";
    // The ellipsis carries the styles of the text it ends.
    for (auto& s : spans_) {
      if (s.end == cut) s.end = plain_.size();
    }
    return;
  }
  *this = slice(0, cell_offset(plain_, width));
}

Line Text::to_line(int width, Justify how) const {
  if (how == Justify::Default) return to_line();
  Text line = *this;
  if (how != Justify::Left) {
    std::size_t end = line.plain_.size();
    while (end > 0 && is_blank_byte(line.plain_[end - 1])) --end;
    line = line.slice(0, end);
  }
  line.truncate(width, overflow == Overflow::Fold ? Overflow::Crop : overflow);
  Line out = line.to_line();
  int room = width - line_cell_len(out);
  if (room <= 0) return out;
  int left = how == Justify::Center ? room / 2 : how == Justify::Right ? room : 0;
  if (left > 0) out.insert(out.begin(), Segment{std::string(static_cast<std::size_t>(left), ' '), Style{}});
  pad_line(out, room - left);
  return out;
}

Line Text::to_line() const {
  Line line;
  if (plain_.empty()) return line;
  std::vector<std::size_t> cuts{0, plain_.size()};
  for (const auto& s : spans_) {
    cuts.push_back(std::min(s.start, plain_.size()));
    cuts.push_back(std::min(s.end, plain_.size()));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::map<std::string, Style, std::less<>> parsed;
  auto style_of = [&](const std::string& definition) -> const Style& {
    auto it = parsed.find(definition);
    if (it == parsed.end()) it = parsed.emplace(definition, Style::parse(definition)).first;
    return it->second;
  };
  Style base = style_.empty() ? Style{} : style_of(style_);
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    std::size_t a = cuts[k], b = cuts[k + 1];
    Style style = base;
    for (const auto& s : spans_) {
      if (s.start <= a && s.end >= b) style = style + style_of(s.style);
    }
    std::string piece = plain_.substr(a, b - a);
    if (!line.empty() && line.back().style == style)
      line.back().text += piece;
    else
      line.push_back(Segment{std::move(piece), style});
  }
  return line;
}

std::vector<Line> Text::render(int width) const {
  std::vector<Line> out;
  for (const Text& line : wrap(width)) out.push_back(line.to_line(width, justify));
  return out;
}

Measurement Text::measure(int max_width) const {
  Measurement m;
  for (const Text& line : split_lines()) {
    m.maximum = std::max(m.maximum, line.cell_len());
    const std::string& s = line.plain_;
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && is_blank_byte(s[i])) ++i;
      std::size_t start = i;
      while (i < s.size() && !is_blank_byte(s[i])) ++i;
      m.minimum = std::max(m.minimum, term::cell_len(std::string_view(s.data() + start, i - start)));
    }
  }
  if (no_wrap) m.minimum = m.maximum;
  m.minimum = std::min(m.minimum, max_width);
  m.maximum = std::min(m.maximum, max_width);
  return m;
}

}  // namespace ravok::core::term
