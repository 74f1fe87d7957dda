#pragma once
// The selector shape of a conditional-format entry, by visual type, container
// and (for a few properties) property. A wrong shape passes every schema check
// and is then ignored when Power BI renders the report, so every writer of
// conditional-format entries takes its shape from here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/source_location.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::conditional_formatting::selectors {

/// Values of "matchingOption" in a data-view wildcard.
inline constexpr int MATCH_INSTANCES_AND_TOTALS = 0;
inline constexpr int MATCH_INSTANCES_ONLY = 1;
inline constexpr int MATCH_TOTALS_ONLY = 2;
inline constexpr int MATCH_POINT = MATCH_INSTANCES_ONLY;
inline constexpr int MATCH_SERIES = MATCH_INSTANCES_AND_TOTALS;

/// How an entry binds to data, and which optional selector keys it writes.
/// `kind` is one of "wildcard", "role", "metadata", "none"; `resolve` refuses
/// any other word. Immutable once built; compares by value.
struct SelectorRule {
  const std::string kind = "wildcard";
  const int matching_option = MATCH_POINT;
  const std::vector<std::string> roles{};
  /// Power BI always names a query ref in entries of this container.
  const bool prefers_metadata = false;
  const bool hierarchy_matching = false;
  const bool highlight_matching = false;
  /// The state id written when the caller gives neither a state nor a query ref.
  const std::optional<std::string> default_state{};

  friend bool operator==(const SelectorRule&, const SelectorRule&) = default;
};

/// The rule of targets no table names. Whether a rule came from a table is told
/// by identity with this object: tables hold an equal but distinct per-point rule.
extern const SelectorRule DEFAULT_RULE;

/// The shared rule instance that applies; `DEFAULT_RULE` itself when no table
/// names the target.
const SelectorRule& rule_for(std::string_view visual_type, std::string_view container,
                             std::optional<std::string_view> prop = std::nullopt);

/// Whether some table names the target (false where `rule_for` falls back).
bool has_rule_for(std::string_view visual_type, std::string_view container,
                  std::optional<std::string_view> prop = std::nullopt);

/// Whether (visual type, container) was confirmed against a rendered report.
bool is_observed(std::string_view visual_type, std::string_view container);

struct ResolveOptions {
  /// The query ref of the field the entry applies to; empty counts as absent.
  std::optional<std::string> metadata;
  /// An interaction state id; empty counts as absent.
  std::optional<std::string> state;
  std::optional<std::string> prop;
};

/// A new selector in the key order data, hierarchyMatching, highlightMatching,
/// id, metadata. Warns (attributed to `where`) when the rule prefers a query
/// ref and none is given. ValueError for a rule kind outside the four words.
Json resolve(std::string_view visual_type, std::string_view container, const ResolveOptions& options = {},
             core::source_location where = core::source_location::current());

/// The selector of `rule` for a query ref and state already settled (the body
/// of `resolve` after the warning and the default state).
Json selector_for_rule(const SelectorRule& rule, const std::optional<std::string>& metadata,
                       const std::optional<std::string>& state);

/// Row counts of the five tables, in the order typed-property, property,
/// observed, inferred, family (for tests of the tables' contents).
struct RuleTableSizes {
  std::size_t typed_property, property, observed, inferred, family;
};
RuleTableSizes _rule_table_sizes();

}  // namespace ravok_object_model::conditional_formatting::selectors
