#include "ravok_object_model/model/tmdl_regex.hpp"

#include <unicode/utypes.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::model::detail {

std::string expand_white_space(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      char n = pattern[i + 1];
      ++i;
      if (n == 's') {
        out += in_class ? std::string(kWhiteSpaceSet) : "[" + std::string(kWhiteSpaceSet) + "]";
      } else if (n == 'S' && !in_class) {
        out += "[^" + std::string(kWhiteSpaceSet) + "]";
      } else {
        out += '\\';
        out += n;
      }
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out += c;
  }
  return out;
}

LinePattern::LinePattern(std::string_view pattern, bool ignore_case) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  uint32_t flags = UREGEX_MULTILINE | UREGEX_UNIX_LINES;
  if (ignore_case) flags |= UREGEX_CASE_INSENSITIVE;
  std::string expanded = expand_white_space(pattern);
  pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(expanded), flags, where, status));
  if (U_FAILURE(status)) {
    // The patterns are fixed in the source; this is a programming error.
    throw core::RuntimeError("Invalid TMDL pattern " + expanded + ": " + u_errorName(status));
  }
}

std::unique_ptr<icu::RegexMatcher> LinePattern::matcher(const icu::UnicodeString& text) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
  if (U_FAILURE(status)) throw core::RuntimeError(std::string("ICU matcher: ") + u_errorName(status));
  return m;
}

void set_region(icu::RegexMatcher& m, int32_t start, int32_t end) {
  UErrorCode status = U_ZERO_ERROR;
  m.region(start, end, status);
}

bool next(icu::RegexMatcher& m) {
  UErrorCode status = U_ZERO_ERROR;
  bool found = m.find(status);
  return found && U_SUCCESS(status);
}

bool find_from(icu::RegexMatcher& m, int32_t start) {
  UErrorCode status = U_ZERO_ERROR;
  bool found = m.find(start, status);
  return found && U_SUCCESS(status);
}

int32_t match_start(icu::RegexMatcher& m, int32_t group) {
  UErrorCode status = U_ZERO_ERROR;
  return m.start(group, status);
}

int32_t match_end(icu::RegexMatcher& m, int32_t group) {
  UErrorCode status = U_ZERO_ERROR;
  return m.end(group, status);
}

std::vector<Found> find_all(const LinePattern& pattern, const icu::UnicodeString& text, int32_t start,
                            int32_t end, const std::function<std::string(icu::RegexMatcher&)>& read) {
  std::vector<Found> found;
  auto m = pattern.matcher(text);
  set_region(*m, start, end);
  while (next(*m)) found.push_back({match_start(*m), match_end(*m), read(*m)});
  return found;
}

std::optional<std::string> find_first(const LinePattern& pattern, const icu::UnicodeString& text,
                                      int32_t start, int32_t end,
                                      const std::function<std::string(icu::RegexMatcher&)>& read) {
  auto m = pattern.matcher(text);
  set_region(*m, start, end);
  if (!next(*m)) return std::nullopt;
  return read(*m);
}

std::string group_text(icu::RegexMatcher& m, int32_t group) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString value = m.group(group, status);
  std::string out;
  if (U_SUCCESS(status)) value.toUTF8String(out);
  return out;
}

std::string name_from_groups(icu::RegexMatcher& m, int32_t first) {
  for (int32_t g = first; g < first + 3; ++g) {
    std::string value = group_text(m, g);
    if (!value.empty()) return core::strip(value);
  }
  return {};
}

std::string to_utf8(const icu::UnicodeString& text, int32_t start, int32_t end) {
  std::string out;
  text.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

int32_t advance_code_points(const icu::UnicodeString& text, int32_t start, int32_t count) {
  return text.moveIndex32(start, count);
}

std::string name_pattern(std::string_view excluded) {
  return "(?:'([^']+)'|\"([^\"]+)\"|([^" + std::string(excluded) + "]+))";
}

}  // namespace ravok_object_model::model::detail
