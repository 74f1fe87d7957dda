#pragma once
// What the console prints: anything that lays itself out as styled lines for
// a given width.

#include <memory>
#include <string>
#include <vector>

#include "ravok/core/term/style.hpp"

namespace ravok::core::term {

/// A piece of text with one style. The text holds no line break.
struct Segment {
  std::string text{};
  Style style{};
};

/// One output row.
using Line = std::vector<Segment>;

/// Cells taken by a line.
int line_cell_len(const Line& line);
/// Appends `cells` unstyled blanks.
void pad_line(Line& line, int cells);
/// The concatenated text of a line, without styles.
std::string line_text(const Line& line);

/// The narrowest and widest a renderable can be laid out within a limit.
struct Measurement {
  int minimum = 0;
  int maximum = 0;
};

class Renderable {
 public:
  virtual ~Renderable() = default;
  /// Lays the renderable out in at most `width` cells per line.
  virtual std::vector<Line> render(int width) const = 0;
  virtual Measurement measure(int max_width) const = 0;
};

/// Renderables printed one after the other.
class Group : public Renderable {
 public:
  Group() = default;
  explicit Group(std::vector<std::shared_ptr<const Renderable>> items) : items_(std::move(items)) {}
  /// Adds a copy of `item`.
  template <class T>
  Group& add(T item) {
    items_.push_back(std::make_shared<T>(std::move(item)));
    return *this;
  }
  Group& add(std::shared_ptr<const Renderable> item) {
    items_.push_back(std::move(item));
    return *this;
  }
  const std::vector<std::shared_ptr<const Renderable>>& items() const { return items_; }
  std::vector<Line> render(int width) const override;
  Measurement measure(int max_width) const override;

 private:
  std::vector<std::shared_ptr<const Renderable>> items_;
};

}  // namespace ravok::core::term
