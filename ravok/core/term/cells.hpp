#pragma once
// Display width of text in terminal cells: East Asian wide and fullwidth
// characters take two cells, combining marks and other zero-width characters
// none.

#include <cstddef>
#include <string>
#include <string_view>

namespace ravok::core::term {

/// Cells taken by one code point (0, 1 or 2).
int char_width(char32_t cp) noexcept;

/// Cells taken by `text` (UTF-8).
int cell_len(std::string_view text) noexcept;

/// Byte offset at which the first `cells` cells of `text` end. A character
/// that would straddle the limit is left out; zero-width characters that
/// follow the last included one are kept with it.
std::size_t cell_offset(std::string_view text, int cells) noexcept;

}  // namespace ravok::core::term
