#include "ravok/core/term/cells.hpp"

#include <unicode/uchar.h>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok::core::term {

namespace rom = ravok_object_model::core;

int char_width(char32_t cp) noexcept {
  if (cp == '\t') return 1;  // shown as one blank
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  if (cp < 0x300) return 1;
  if (cp == rom::kInvalidCodePoint) return 1;
  auto c = static_cast<UChar32>(cp);
  int category = u_charType(c);
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) return 0;
  // Zero-width joiners and spaces, and the medial and final Hangul jamo that
  // combine with the syllable before them.
  if (cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x2060 || cp == 0xFEFF) return 0;
  if (cp >= 0x1160 && cp <= 0x11FF) return 0;
  int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 2;
  return 1;
}

int cell_len(std::string_view text) noexcept {
  int total = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      total += ((c >= 0x20 && c != 0x7F) || c == '\t') ? 1 : 0;
      ++pos;
      continue;
    }
    total += char_width(rom::utf8_next(text, pos));
  }
  return total;
}

std::size_t cell_offset(std::string_view text, int cells) noexcept {
  int used = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    int w = char_width(rom::utf8_next(text, next));
    if (used + w > cells) break;
    used += w;
    pos = next;
  }
  return pos;
}

}  // namespace ravok::core::term
