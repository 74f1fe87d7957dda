#pragma once
// The `pattern` and `patternProperties` dialect: ECMA-262 regular
// expressions (lookahead included), run on code points through ICU.

#include <memory>
#include <string>
#include <string_view>

namespace ravok_object_model::schemas::json_schema {

/// A compiled ECMA-262 pattern. Shared and safe to use from several threads.
class Regex {
public:
  /// The compiled form of `pattern`, from a process-wide cache: each distinct
  /// pattern is compiled once. Throws `SchemaError` when it is not a valid
  /// regular expression.
  static std::shared_ptr<const Regex> compile(std::string_view pattern);

  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  /// True when the pattern matches anywhere in `text` (UTF-8), as a search
  /// without anchors, which is what the keywords ask.
  bool search(std::string_view text) const;

  /// The pattern as the schema wrote it.
  const std::string& pattern() const noexcept;

  struct State;

private:
  explicit Regex(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// The ICU spelling of an ECMA-262 pattern: `\d`, `\w`, `\s` and `.` keep
/// their ECMA-262 sets, `$` anchors at the very end only, and the characters
/// ICU reads differently inside a class (`[`, `&`, `{`) become literals.
std::string ecma_to_icu(std::string_view pattern);

}  // namespace ravok_object_model::schemas::json_schema
