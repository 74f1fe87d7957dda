#pragma once
// Styled text: plain UTF-8 with style ranges, wrapped and justified by
// display width.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ravok/core/term/renderable.hpp"

namespace ravok::core::term {

/// `Default` leaves lines as they are; the others pad them to the width.
enum class Justify { Default, Left, Center, Right };

/// What happens to a line wider than its room when it may not wrap.
enum class Overflow { Fold, Crop, Ellipsis };

/// A style over the bytes [start, end) of a text.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string style{};
};

class Text : public Renderable {
 public:
  Text() = default;
  /// Plain text (not markup) with one style over all of it.
  explicit Text(std::string plain, std::string style = {});

  /// Appends plain text, styled with `style` when it is not empty.
  Text& append(std::string_view text, std::string_view style = {});
  /// Appends another text with its own styles (its base style becomes a span).
  Text& append(const Text& other);
  /// Adds a style over the bytes [start, end).
  Text& stylize(std::string style, std::size_t start, std::size_t end);

  const std::string& plain() const { return plain_; }
  const std::string& style() const { return style_; }
  const std::vector<Span>& spans() const { return spans_; }
  bool empty() const { return plain_.empty(); }
  int cell_len() const;

  Justify justify = Justify::Default;
  Overflow overflow = Overflow::Fold;
  bool no_wrap = false;

  /// The bytes [start, end) with the styles that cover them.
  Text slice(std::size_t start, std::size_t end) const;
  /// The lines between line breaks.
  std::vector<Text> split_lines() const;
  /// Lines of at most `width` cells: words move to the next line, a word
  /// wider than the line is folded. With `no_wrap` the lines are cut to the
  /// width as `overflow` says. Lines are not padded.
  std::vector<Text> wrap(int width) const;
  /// Cuts to at most `width` cells, ending with "…" for `Overflow::Ellipsis`.
  void truncate(int width, Overflow how);

  /// The styled segments of this text, which must hold no line break.
  Line to_line() const;
  /// The same, brought to `width` cells as `how` says: cut when wider, and
  /// padded with unstyled blanks unless `how` is `Default`. Centring and right
  /// alignment drop trailing blanks first.
  Line to_line(int width, Justify how) const;

  std::vector<Line> render(int width) const override;
  Measurement measure(int max_width) const override;

 private:
  std::string plain_;
  std::string style_;
  std::vector<Span> spans_;
};

}  // namespace ravok::core::term
