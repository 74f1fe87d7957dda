#pragma once
// Shell-style wildcard patterns over whole texts, matched code point by code
// point: "*" any run (path separators included), "?" any one character,
// "[...]" one character of a set and "[!...]" one outside it, ranges such as
// "a-z" allowed. A "[" without a closing "]" is an ordinary character and
// there is no escape character. Batch selectors, file-name globbing and the
// command layer's name patterns all use this one matcher.

#include <string_view>

namespace ravok_object_model::core {

struct WildcardOptions {
  /// Compare both texts lower-cased (full Unicode lower-casing).
  bool fold_case = false;
  /// Read "/" as "\" in both texts, so either separator matches the other.
  bool slash_as_backslash = false;
};

/// Whether `pattern` matches the whole of `text`.
bool wildcard_match(std::string_view pattern, std::string_view text, const WildcardOptions& options = {});

/// Whether `text` holds a wildcard character ("*", "?" or "[").
bool has_wildcard(std::string_view text) noexcept;

/// The options under which file names match on this platform: letter case
/// and the two separators are told apart except on Windows.
WildcardOptions platform_filename_options(bool windows);

}  // namespace ravok_object_model::core
