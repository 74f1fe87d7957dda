#pragma once
// UTF-8 and Unicode helpers shared by every module that counts, trims or
// folds text. Lengths are in code points, never bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ravok_object_model::core {

/// Decodes one code point starting at `pos`, advancing `pos`. Returns
/// 0xFFFFFFFF (and advances one byte) for an invalid sequence.
char32_t utf8_next(std::string_view text, std::size_t& pos) noexcept;
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

/// Appends the UTF-8 form of `cp`. Surrogates are written in their 3-byte form
/// so that JSON text holding a lone \uD800 escape survives a round trip.
void utf8_append(std::string& out, char32_t cp);
std::string utf8_encode(char32_t cp);

/// Length of the well-formed UTF-8 sequence starting at `pos` (1 for an ASCII
/// byte), or 0 when the bytes there are not one: a bad start or continuation
/// byte, a surrogate, an overlong form or a cut-off sequence.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) noexcept;

/// Strict validity check (no surrogates, no overlongs). On failure `bad_pos`
/// receives the byte offset of the first bad byte and `reason` a short text.
bool utf8_valid(std::string_view text, std::size_t* bad_pos = nullptr,
                const char** reason = nullptr) noexcept;

/// Raises UnicodeDecodeError ("'utf-8' codec can't decode byte 0x.. in
/// position N: <reason>") when `bytes` is not UTF-8.
void require_utf8(std::string_view bytes);

/// Text-mode line breaks: every CR LF and lone CR becomes LF.
std::string universal_newlines(std::string_view text);

std::vector<char32_t> utf8_decode(std::string_view text);
std::string utf8_from_code_points(const std::vector<char32_t>& cps);

/// Number of code points in `text` (an invalid byte counts as one).
std::size_t utf8_length(std::string_view text) noexcept;
/// Number of code points in the first `byte_offset` bytes.
std::size_t utf8_char_index(std::string_view text, std::size_t byte_offset) noexcept;

/// White space as the program defines it everywhere: U+0009-U+000D,
/// U+001C-U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
/// U+202F, U+205F, U+3000.
bool is_space(char32_t cp) noexcept;
bool is_blank(std::string_view text) noexcept;  // empty or only white space
std::string strip(std::string_view text);
std::string lstrip(std::string_view text);
std::string rstrip(std::string_view text);

/// Printable in the sense of the quoted form: not a control, format,
/// surrogate, private-use or unassigned character, nor a separator other than
/// the plain blank.
bool is_printable(char32_t cp) noexcept;

/// A letter (any L* category) or number (Nd, Nl, No) of any script: what
/// Python's `str.isalnum` accepts.
bool is_alnum(char32_t cp) noexcept;

/// Full Unicode lower-casing, upper-casing and case folding (ICU).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
std::string casefold(std::string_view text);

/// ASCII-only helpers for identifiers and keys.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix) noexcept;
bool ends_with(std::string_view text, std::string_view suffix) noexcept;
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::vector<std::string> split(std::string_view text, char sep);

/// Percent-encodes the UTF-8 bytes of `text` for an address: ASCII letters,
/// digits, "-", ".", "_", "~" and the characters of `safe` stay as they are,
/// every other byte becomes "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text, std::string_view safe = "");

}  // namespace ravok_object_model::core
