#pragma once
// A rounded box around one renderable, with an optional title in its top edge.

#include <memory>
#include <optional>
#include <string>

#include "ravok/core/term/text.hpp"

namespace ravok::core::term {

struct PanelOptions {
  /// Markup shown centred in the top edge.
  std::optional<std::string> title{};
  std::string border_style{};
  /// Fill the console width; otherwise as wide as the content.
  bool expand = true;
  /// Blank lines above and below the content.
  int padding_y = 0;
  /// Blanks left and right of the content.
  int padding_x = 1;
};

class Panel : public Renderable {
 public:
  Panel(std::shared_ptr<const Renderable> content, PanelOptions options = {});
  /// A panel around text.
  Panel(Text content, PanelOptions options = {});

  std::vector<Line> render(int width) const override;
  Measurement measure(int max_width) const override;

 private:
  std::shared_ptr<const Renderable> content_;
  PanelOptions options_;
};

}  // namespace ravok::core::term
