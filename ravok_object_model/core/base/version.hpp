#pragma once
// Version numbers in the PEP 440 form: "2.9.0", "2.155", "1!2.0rc1.post3.dev4+local.7".
// Release numbers compare numerically component by component, a missing
// trailing component counting as zero, so 1.0 == 1.0.0 and 2.10.0 > 2.9.0.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::core {

/// A text that is not a version. Message: "Invalid version: '<text>'".
RAVOK_DECLARE_EXCEPTION(InvalidVersion, ValueError);

class Version {
public:
  /// Parses `text`. Surrounding white space, a leading "v", letter case and
  /// the usual alternative spellings ("alpha", "-1" as a post-release, "." or
  /// "_" separators) are accepted. Raises InvalidVersion for anything else.
  explicit Version(std::string_view text);

  /// nullopt instead of InvalidVersion.
  static std::optional<Version> try_parse(std::string_view text);
  /// Whether `text` parses.
  static bool is_valid(std::string_view text);

  /// The first release number. Numbers beyond 64 bits give UINT64_MAX.
  std::uint64_t major() const noexcept;
  std::uint64_t epoch() const noexcept;
  /// Release numbers as decimal digits without leading zeros ("0" for zero).
  const std::vector<std::string>& release() const noexcept { return release_; }
  bool is_prerelease() const noexcept { return pre_.has_value() || dev_.has_value(); }
  bool is_postrelease() const noexcept { return post_.has_value(); }
  bool is_devrelease() const noexcept { return dev_.has_value(); }
  /// The local label after "+", normalised ("ubuntu.1"), or nullopt.
  std::optional<std::string> local() const;

  /// The normalised form: "1!2.0rc1.post3.dev4+local.7".
  std::string str() const;

  friend bool operator==(const Version& a, const Version& b) noexcept;
  friend std::strong_ordering operator<=>(const Version& a, const Version& b) noexcept;

private:
  struct Pre {
    std::string letter;  // "a", "b" or "rc"
    std::string number;
  };
  using LocalPart = std::variant<std::string, std::string>;  // index 0: number, 1: word

  std::string epoch_ = "0";
  std::vector<std::string> release_;
  std::optional<Pre> pre_;
  std::optional<std::string> post_;
  std::optional<std::string> dev_;
  std::vector<LocalPart> local_;
};

}  // namespace ravok_object_model::core
