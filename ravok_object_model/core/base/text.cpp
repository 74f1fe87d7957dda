#include "ravok_object_model/core/base/text.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"

#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ravok_object_model::core {

char32_t utf8_next(std::string_view s, std::size_t& pos) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  unsigned char c = p[pos];
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int len;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++pos;
    return kInvalidCodePoint;
  }
  if (pos + len > n) {
    ++pos;
    return kInvalidCodePoint;
  }
  for (int i = 1; i < len; ++i) {
    unsigned char cc = p[pos + i];
    if ((cc & 0xC0) != 0x80) {
      ++pos;
      return kInvalidCodePoint;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    ++pos;
    return kInvalidCodePoint;
  }
  pos += len;
  return cp;
}

void utf8_append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_encode(char32_t cp) {
  std::string out;
  utf8_append(out, cp);
  return out;
}

std::size_t utf8_sequence_length(std::string_view s, std::size_t pos) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const std::size_t available = s.size() - pos;
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t len;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) len = 3;
  else if (c >= 0xF0 && c <= 0xF4) len = 4;
  else return 0;
  if (available < len) return 0;
  unsigned char c1 = p[1];
  bool ok = (c1 & 0xC0) == 0x80;
  if (c == 0xE0) ok = c1 >= 0xA0 && c1 <= 0xBF;
  else if (c == 0xED) ok = c1 >= 0x80 && c1 <= 0x9F;
  else if (c == 0xF0) ok = c1 >= 0x90 && c1 <= 0xBF;
  else if (c == 0xF4) ok = c1 >= 0x80 && c1 <= 0x8F;
  if (!ok) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
  }
  return len;
}

bool utf8_valid(std::string_view s, std::size_t* bad_pos, const char** reason) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  std::size_t i = 0;
  auto fail = [&](const char* why) {
    if (bad_pos) *bad_pos = i;
    if (reason) *reason = why;
    return false;
  };
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    if (std::size_t len = utf8_sequence_length(s, i)) {
      i += len;
      continue;
    }
    unsigned char c = p[i];
    if (c < 0xC2 || c > 0xF4) return fail("invalid start byte");
    std::size_t len = c <= 0xDF ? 2 : c <= 0xEF ? 3 : 4;
    if (i + len > n) return fail("unexpected end of data");
    return fail("invalid continuation byte");
  }
  return true;
}

void require_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  const char* reason = nullptr;
  if (utf8_valid(bytes, &bad, &reason)) return;
  char msg[160];
  std::snprintf(msg, sizeof msg, "'utf-8' codec can't decode byte 0x%02x in position %zu: %s",
                static_cast<unsigned char>(bytes[bad]), bad, reason);
  throw UnicodeDecodeError(msg);
}

std::string universal_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<char32_t> utf8_decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = utf8_next(text, pos);
    out.push_back(cp == kInvalidCodePoint ? U'\uFFFD' : cp);
  }
  return out;
}

std::string utf8_from_code_points(const std::vector<char32_t>& cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) utf8_append(out, cp);
  return out;
}

std::size_t utf8_length(std::string_view text) noexcept {
  std::size_t count = 0, pos = 0;
  while (pos < text.size()) {
    utf8_next(text, pos);
    ++count;
  }
  return count;
}

std::size_t utf8_char_index(std::string_view text, std::size_t byte_offset) noexcept {
  if (byte_offset > text.size()) byte_offset = text.size();
  return utf8_length(text.substr(0, byte_offset));
}

bool is_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_blank(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_space(utf8_next(text, pos))) return false;
  }
  return true;
}

namespace {

std::size_t first_non_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    if (!is_space(utf8_next(text, pos))) return start;
  }
  return text.size();
}

std::size_t end_non_space(std::string_view text) {
  std::size_t pos = 0, end = 0;
  while (pos < text.size()) {
    char32_t cp = utf8_next(text, pos);
    if (!is_space(cp)) end = pos;
  }
  return end;
}

}  // namespace

std::string lstrip(std::string_view text) { return std::string(text.substr(first_non_space(text))); }

std::string rstrip(std::string_view text) { return std::string(text.substr(0, end_non_space(text))); }

std::string strip(std::string_view text) {
  std::size_t b = first_non_space(text);
  if (b == text.size()) return {};
  std::size_t e = end_non_space(text);
  return std::string(text.substr(b, e - b));
}

bool is_printable(char32_t cp) noexcept {
  if (cp == U' ') return true;
  if (cp > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

bool is_alnum(char32_t cp) noexcept {
  if (cp > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

namespace {

enum class CaseOp { Lower, Upper, Fold };

std::string case_map(std::string_view text, CaseOp op) {
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return op == CaseOp::Upper ? ascii_upper(text) : ascii_lower(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  switch (op) {
    case CaseOp::Lower: u.toLower(icu::Locale::getRoot()); break;
    case CaseOp::Upper: u.toUpper(icu::Locale::getRoot()); break;
    case CaseOp::Fold: u.foldCase(U_FOLD_CASE_DEFAULT); break;
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) { return case_map(text, CaseOp::Lower); }
std::string to_upper(std::string_view text) { return case_map(text, CaseOp::Upper); }
std::string casefold(std::string_view text) { return case_map(text, CaseOp::Fold); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) noexcept {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t p = text.find(sep, start);
    if (p == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, p - start));
    start = p + 1;
  }
}

std::string percent_encode(std::string_view text, std::string_view safe) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-' || c == '~';
    if (unreserved || (c < 0x80 && safe.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    }
  }
  return out;
}

}  // namespace ravok_object_model::core
