#pragma once
// A labelled tree drawn with "├── " / "└── " guides.

#include <memory>
#include <string>
#include <vector>

#include "ravok/core/term/text.hpp"

namespace ravok::core::term {

struct TreeOptions {
  std::string guide_style{};
};

class Tree : public Renderable {
 public:
  explicit Tree(Text label, TreeOptions options = {});
  /// Adds a child and returns it, so that callers can add under it.
  Tree& add(Text label);

  const Text& label() const { return label_; }
  const std::vector<std::shared_ptr<Tree>>& children() const { return children_; }

  std::vector<Line> render(int width) const override;
  Measurement measure(int max_width) const override;

 private:
  void render_children(const Line& prefix, int width, std::vector<Line>& out) const;
  Text label_;
  TreeOptions options_;
  std::vector<std::shared_ptr<Tree>> children_;
};

}  // namespace ravok::core::term
