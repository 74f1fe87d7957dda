#pragma once
// Guarded regular expressions for the `matches` operator. Patterns come from
// rule files, page annotations and the network, so features that can make one
// match run for long are refused before compilation, and compiled patterns
// are kept in one process-wide memo.
//
// The engine is RE2: linear-time, case-sensitive, unanchored search; `^` and
// `$` match only at the ends of the text. Its `\d`, `\w`, `\s` and `\b` are
// ASCII-only: `\d` does not match the digits of other scripts and `\w` does
// not match accented letters (write `\pL`, `\pN` for those).

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace re2 {
class RE2;
}

namespace ravok_object_model::bpa {

/// The four lookaround openings, refused wherever they occur in a pattern.
inline constexpr std::array<std::string_view, 4> kUnsafeRegexPrefixes{"(?=", "(?!", "(?<=",
                                                                      "(?<!"};

/// Upper bound of the pattern memo; the least recently used entry goes first.
inline constexpr std::size_t kRegexMemoCapacity = 256;

/// The compiled pattern, from the memo or newly validated and compiled.
/// Raises ValueError "Unsafe regex: ..." for a refused pattern and
/// "Invalid regex: <RE2's description>" for one the engine refuses (RE2's
/// error text is the cause). Failures are not remembered.
std::shared_ptr<const re2::RE2> _compile_safe_regex(std::string_view pattern);

/// Raises ValueError with one of "Unsafe regex: lookarounds are not
/// supported", "Unsafe regex: backreferences are not supported" and "Unsafe
/// regex: nested quantifiers are not supported", checked in that order.
void _validate_regex_pattern(std::string_view pattern);

/// True when a group followed by a quantifier has a body that repeats or
/// alternates. A plain scan of the text, not a parse: it never fails.
bool _has_nested_quantifier(std::string_view pattern);

/// True when `text` holds a match of `pattern` anywhere.
bool regex_search(const re2::RE2& pattern, std::string_view text);

namespace detail {
std::size_t regex_memo_size();
bool regex_memo_holds(std::string_view pattern);
/// Empties the memo; for tests only.
void reset_regex_memo();
}  // namespace detail

}  // namespace ravok_object_model::bpa
