#pragma once
// Shared by the console and the live display: one lock for everything written
// to the consoles, and the region a live display currently occupies.

#include <mutex>
#include <string>

namespace ravok::core::term {
class Console;
}

namespace ravok::core::term::detail {

/// Guards every console write and the live region.
std::mutex& output_mutex();

/// The lines a live display has drawn and left the cursor after.
struct LiveRegion {
  const Console* console = nullptr;  // null: no live display is drawn
  std::string drawn{};               // encoded lines joined by "\n"
  int height = 0;
};

/// Guarded by `output_mutex()`.
LiveRegion& live_region();

/// Moves from the end of a drawn region of `height` lines to its first column,
/// clearing every line.
std::string erase_sequence(int height);

/// Writes and flushes.
void write_flush(std::ostream& out, std::string_view text);

}  // namespace ravok::core::term::detail
