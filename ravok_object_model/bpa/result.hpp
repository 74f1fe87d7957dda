#pragma once
// What one best-practice analysis found: a violation per object that failed a
// rule, and the run's counters and error texts.

#include <cstdint>
#include <string>
#include <vector>

#include "ravok_object_model/bpa/rule.hpp"
#include "ravok_object_model/bpa/rule_value.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::bpa {

/// One report object that failed one rule. Severity, category and the fix
/// flag are always read from the rule, which the violation shares.
struct BpaViolation {
  BpaRulePtr rule;
  /// Path of the object as the analyzer forms it ("Page1.Page/card_01.Visual").
  std::string location;
  /// The rule's description filled in for this object.
  std::string message;
  std::string object_name;
  /// "Report", "Theme", "Page", "Visual", "Filter", "Bookmark", "Measure" or
  /// "VisualCalculation".
  std::string object_type;
  /// The facts the rule was evaluated on, kept for fix expressions.
  RuleMap context{};
  /// The parameter values the rule was evaluated with.
  RuleMap params{};

  std::int64_t severity() const { return rule->severity; }
  std::string severity_label() const { return rule->severity_label(); }
  const std::string& rule_id() const { return rule->id; }
  const std::string& category() const { return rule->category; }
  bool has_fix() const { return rule->has_fix(); }

  /// The ten keys rule_id to has_fix; context and params are never written.
  Json to_dict() const;
  /// BpaViolation(rule_id='...', location='...', message='...',
  /// object_name='...', object_type='...').
  std::string repr() const;

  /// Equal rules (by value) and equal fields.
  bool operator==(const BpaViolation& other) const;
};

/// The outcome of one analysis run. Every count is computed from the lists
/// on each call.
struct BpaResult {
  std::vector<BpaViolation> violations{};
  std::int64_t rules_evaluated = 0;
  /// Selected rules whose expressions did not compile.
  std::int64_t rules_skipped = 0;
  std::int64_t objects_checked = 0;
  std::vector<std::string> errors{};

  /// Violations of severity 3 or higher.
  std::int64_t error_count() const;
  std::int64_t warning_count() const;
  std::int64_t info_count() const;
  std::int64_t total_count() const { return static_cast<std::int64_t>(violations.size()); }
  std::int64_t analysis_error_count() const { return static_cast<std::int64_t>(errors.size()); }
  /// No error violation and no analysis error.
  bool is_valid() const { return error_count() == 0 && errors.empty(); }
  explicit operator bool() const { return is_valid(); }

  /// The filters hand out the result's own records, in order; they stay
  /// valid while `violations` is not changed.
  std::vector<const BpaViolation*> by_severity(std::int64_t level) const;
  /// Case-insensitive (Unicode lower case of both sides).
  std::vector<const BpaViolation*> by_category(const std::string& category) const;
  std::vector<const BpaViolation*> by_rule(const std::string& rule_id) const;
  std::vector<const BpaViolation*> by_scope(const std::string& object_type) const;

  /// "Passed (12 rules, 40 objects)", "Failed (1 error, 2 warnings)", ...
  std::string summary() const;
  /// The eleven keys "valid" to "errors"; rules_skipped is not written.
  Json to_dict() const;

  bool operator==(const BpaResult& other) const = default;
};

}  // namespace ravok_object_model::bpa
