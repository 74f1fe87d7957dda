#pragma once
// Shared pattern machinery of the TMDL readers: ICU regular expressions in
// multi-line mode where only LF ends a line, with the program's own white
// space in place of ICU's `\s` (which lacks U+000B, U+001C-U+001F and U+0085).
// Texts are held as UTF-16 and searched by region, so a piece cut out of a
// text starts a line without being copied.

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravok_object_model::model::detail {

/// The white-space set, for use inside a bracket expression.
inline constexpr std::string_view kWhiteSpaceSet =
    "\\t-\\r\\x1c-\\x20\\x85\\xa0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";

/// `pattern` with every "\\s" and "\\S" outside brackets replaced by the
/// program's white-space class and its complement, and "\\s" inside brackets
/// by the set itself (so "[^=\\s]" keeps its meaning).
std::string expand_white_space(std::string_view pattern);

/// One compiled pattern, shared read-only by every call; each search gets its
/// own matcher, since ICU matchers are not safe to share.
class LinePattern {
 public:
  explicit LinePattern(std::string_view pattern, bool ignore_case = false);
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const;

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

/// Restricts `m` to [start, end): "^" and "$" match at both bounds.
void set_region(icu::RegexMatcher& m, int32_t start, int32_t end);

/// The next match in the current region, or false.
bool next(icu::RegexMatcher& m);
/// The first match at or after `start` in the whole text; "^" matches at
/// `start` only when it follows an LF.
bool find_from(icu::RegexMatcher& m, int32_t start);

int32_t match_start(icu::RegexMatcher& m, int32_t group = 0);
int32_t match_end(icu::RegexMatcher& m, int32_t group = 0);

/// One match of a declaration pattern: where it starts and ends, and the
/// value read from it (a name or an id).
struct Found {
  int32_t start;
  int32_t end;
  std::string value;
};

/// Every match of `pattern` in [start, end), in order, each with `read` of it.
std::vector<Found> find_all(const LinePattern& pattern, const icu::UnicodeString& text, int32_t start,
                            int32_t end, const std::function<std::string(icu::RegexMatcher&)>& read);

/// `read` of the first match of `pattern` in [start, end), or nullopt.
std::optional<std::string> find_first(const LinePattern& pattern, const icu::UnicodeString& text,
                                      int32_t start, int32_t end,
                                      const std::function<std::string(icu::RegexMatcher&)>& read);

/// The text of `group` in UTF-8 (empty when it did not take part).
std::string group_text(icu::RegexMatcher& m, int32_t group);

/// The value of a name written in one of the three forms (single-quoted,
/// double-quoted, bare), held by groups first..first+2: the first non-empty
/// one, trimmed.
std::string name_from_groups(icu::RegexMatcher& m, int32_t first);

std::string to_utf8(const icu::UnicodeString& text, int32_t start, int32_t end);

/// UTF-8 text as UTF-16; bytes that are not UTF-8 become U+FFFD.
icu::UnicodeString from_utf8(std::string_view text);

/// The position `count` code points after `start`, at most the text's end.
int32_t advance_code_points(const icu::UnicodeString& text, int32_t start, int32_t count);

/// The name pattern: three capture groups, tried in the order single-quoted,
/// double-quoted, bare. The bare form is a run of characters outside
/// `excluded` (a bracket-expression body).
std::string name_pattern(std::string_view excluded = "\\s");

}  // namespace ravok_object_model::model::detail
