#include "ravok/console.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace ravok {

namespace {

// No terminal reports more columns than fit its window-size record; a larger
// number would only make layouts allocate without bound.
constexpr long long kLargestSize = 65535;

std::optional<int> digits_only(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  long long n = 0;
  for (std::string_view v(value); char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = std::min(n * 10 + (c - '0'), kLargestSize);
  }
  return static_cast<int>(n);
}

}  // namespace

Console::Console(core::term::ConsoleOptions options) : core::term::Console(std::move(options)) {}

core::term::Size Console::size() const {
  std::optional<int> width = options().width;
  if (!width) width = digits_only("COLUMNS");
  if (!width) return core::term::Console::size();
  std::optional<int> height = options().height;
  if (!height) height = digits_only("LINES");
  return core::term::Size{*width - (options().legacy_windows ? 1 : 0), height.value_or(25)};
}

}  // namespace ravok
