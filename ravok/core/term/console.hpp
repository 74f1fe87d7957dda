#pragma once
// The console: where markup, styled text, tables and live displays are
// written. It knows its width, whether it writes to a terminal and which
// colours it may use.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ravok/core/term/renderable.hpp"
#include "ravok/core/term/style.hpp"

namespace ravok::core::term {

/// Width in cells, then height in lines.
struct Size {
  int width = 80;
  int height = 25;
  bool operator==(const Size&) const = default;
};

struct ConsoleOptions {
  /// Write to standard error instead of standard output.
  bool to_stderr = false;
  /// Write here instead of a standard stream (tests, captures). Such a console
  /// is not a terminal unless `force_terminal` says so.
  std::ostream* file = nullptr;
  std::optional<int> width{};
  std::optional<int> height{};
  std::optional<bool> force_terminal{};
  /// Colour capability; detected from the terminal when unset.
  std::optional<ColorSystem> color_system{};
  /// A Windows console without virtual-terminal support.
  bool legacy_windows = false;
};

class Console {
 public:
  explicit Console(ConsoleOptions options = {});
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// The layout size: the explicit width and height when set, otherwise what
  /// the terminal reports, otherwise 80 by 25.
  virtual Size size() const;
  /// Stores an explicit width and height.
  void set_size(Size size);
  int width() const { return size().width; }
  int height() const { return size().height; }

  /// Whether output goes to an interactive terminal.
  bool is_terminal() const;
  /// The colours escape sequences may use; `None` when not a terminal.
  ColorSystem color_system() const;
  /// `NO_COLOR` is set: attributes are drawn, colours are not.
  bool no_color() const;

  /// Prints markup followed by a line break, wrapped to the width.
  void print(std::string_view markup);
  /// Prints a renderable laid out at the width.
  void print(const Renderable& renderable);
  /// Writes `text` as it is: no markup, no wrapping, no styles.
  void write_plain(std::string_view text);

  /// The renderable laid out at the current width.
  std::vector<Line> render(const Renderable& renderable) const;
  /// Lines as written: escape sequences when colours are on, each line ended
  /// by a line break.
  std::string encode(const std::vector<Line>& lines) const;

  const ConsoleOptions& options() const { return options_; }
  /// Replaces every option (tests and captures redirect the shared consoles).
  void reconfigure(ConsoleOptions options);
  std::ostream& stream() const;
  /// A real terminal device (not a forced one).
  bool is_tty_device() const;

 private:
  ConsoleOptions options_;
};

}  // namespace ravok::core::term
