#pragma once
// The `.cf` tail of a visual property path: `<path>.cf[.<kind>[.<leaf>...]]`.
// The segment "cf" is reserved for it; only a whole segment counts.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::conditional_formatting::dotpath {

/// The kinds a tail may name, sorted by character code.
inline constexpr std::array<std::string_view, 5> CF_KINDS{"dataBars", "gradient", "icons", "measure", "rules"};

/// A parsed tail.
struct CfPathSpec {
  std::optional<std::string> kind;  ///< nullopt for a bare ".cf"
  std::vector<std::string> leaf;    ///< segments after the kind
  std::string raw_tail;             ///< the tail as written, from ".cf"

  /// The tail addresses the whole entry (no kind).
  bool is_terminal() const noexcept { return !kind.has_value(); }
  /// A kind and no leaf.
  bool is_kind_only() const noexcept { return kind.has_value() && leaf.empty(); }
  /// The index of the first leaf segment of the form case[N]; never raises.
  std::optional<long long> case_index() const;
  /// {"kind", "leaf", "raw_tail"}.
  Json to_json() const;

  friend bool operator==(const CfPathSpec&, const CfPathSpec&) = default;
};

/// Splits `property_path` at its first whole ".cf" segment into the prefix
/// and the parsed tail; without one the path comes back whole with nullopt.
/// ValueError for a kind outside CF_KINDS.
std::pair<std::string, std::optional<CfPathSpec>> parse_cf_tail(std::string_view property_path);

}  // namespace ravok_object_model::conditional_formatting::dotpath
