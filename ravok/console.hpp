#pragma once
// The console of the command layer: the terminal renderer's console with the
// size taken from COLUMNS and LINES before anything the terminal reports, so
// that a runner with a dumb terminal still gets the width it asks for.

#include "ravok/core/term/console.hpp"

namespace ravok {

class Console : public core::term::Console {
 public:
  explicit Console(core::term::ConsoleOptions options = {});

  /// Width: the explicit width, else `COLUMNS` when it holds only decimal
  /// digits, else the base console's detection for both dimensions. Height,
  /// once a width is known: the explicit height, else `LINES` when it holds
  /// only digits, else 25. One column less on a legacy Windows console. The
  /// environment is read on every call.
  core::term::Size size() const override;
};

}  // namespace ravok
