#pragma once
// A console of fixed width that writes into a string.

#include <optional>
#include <sstream>
#include <string>

#include "ravok/core/term/console.hpp"

namespace ravok_test {

struct StringConsole {
  explicit StringConsole(int width = 40, bool terminal = false,
                         std::optional<ravok::core::term::ColorSystem> colors = std::nullopt)
      : console(ravok::core::term::ConsoleOptions{
            .file = &out, .width = width, .height = 25, .force_terminal = terminal, .color_system = colors}) {}
  std::string text() const { return out.str(); }
  std::ostringstream out;
  ravok::core::term::Console console;
};

}  // namespace ravok_test
