#pragma once
// Rules-based conditional formatting: an ordered chain of comparisons of a
// driving field against a threshold, each naming the output (a colour or
// another literal) used when it holds; the first case that holds wins.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/conditional_formatting/builders/common.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/field.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::builders::rules {

/// One finished rule.
struct RuleCondition {
  Field field;
  ComparisonKind comparison;
  /// Null, boolean, number or text; null for the blank tests.
  Json value;
  std::optional<std::string> color;
  std::optional<Json> output_value;

  /// {"Comparison": {"ComparisonKind", "Left": measure of the field, "Right"}}.
  Json to_pbir_comparison() const;
  /// {"Literal": {"Value": ...}}; ValueError "Rule comparison values must be
  /// finite numbers" for NaN or infinity.
  Json _build_right_value() const;
};

/// The threshold literal text: null, true/false, a number literal, or the
/// quoted text with embedded quotes doubled. `error` is the message for a
/// non-finite number.
std::string scalar_literal_text(const Json& value, const std::string& error);

/// The output literal text of a non-colour output; ValueError "Rule output
/// values must be finite numbers" for NaN or infinity.
std::string _serialize_output(const Json& value);

class RulesBuilder;

/// One rule while its comparison and output are being given. Points at its
/// parent, so it lives only for the length of the chain.
class RuleConditionBuilder {
public:
  RuleConditionBuilder(RulesBuilder& parent, Field field);
  RuleConditionBuilder(const RuleConditionBuilder&) = delete;
  RuleConditionBuilder& operator=(const RuleConditionBuilder&) = delete;

  RuleConditionBuilder& less_than(const Json& value);
  RuleConditionBuilder& less_or_equal(const Json& value);
  RuleConditionBuilder& greater_than(const Json& value);
  RuleConditionBuilder& greater_or_equal(const Json& value);
  RuleConditionBuilder& equal_to(const Json& value);
  RuleConditionBuilder& not_equal_to(const Json& value);
  RuleConditionBuilder& is_null();
  RuleConditionBuilder& is_not_null();

  RulesBuilder& then_color(const std::string& color);
  RulesBuilder& then_value(const Json& value);

private:
  RuleConditionBuilder& compare(ComparisonKind kind, const Json& value);
  void _ensure_no_comparison() const;
  void ensure_comparison() const;

  RulesBuilder& parent_;
  Field field_;
  std::optional<ComparisonKind> comparison_;
  Json value_;
};

class RulesBuilder {
public:
  explicit RulesBuilder(std::shared_ptr<Visual> visual);
  /// Container and property preset without the check of `on` (conversion).
  RulesBuilder(std::shared_ptr<Visual> visual, std::string container, std::string target);
  RulesBuilder(const RulesBuilder&) = delete;
  RulesBuilder& operator=(const RulesBuilder&) = delete;

  RulesBuilder& on(const std::string& container, const std::string& target = "fill");
  RulesBuilder& target_field(const std::string& query_ref);
  /// ValueError "Field is required for the first rule. Use .when('Table.Field')"
  /// without a field now or before.
  RuleConditionBuilder when(const std::optional<FieldInput>& field = std::nullopt);

  std::shared_ptr<Visual> apply();
  Json _build_pbir() const;

  const std::vector<RuleCondition>& _rules() const { return rules_; }

  // Preset by the proxy's conversion without the check of `on`.
  std::string _container = "dataPoint";
  std::string _target = "fill";

private:
  friend class RuleConditionBuilder;

  std::shared_ptr<Visual> visual_;
  std::vector<RuleCondition> rules_;
  std::optional<Field> current_field_;
  std::optional<std::string> target_field_;
};

}  // namespace ravok_object_model::conditional_formatting::builders::rules

namespace ravok_object_model::conditional_formatting::builders {
using rules::RuleCondition;
using rules::RuleConditionBuilder;
using rules::RulesBuilder;
}  // namespace ravok_object_model::conditional_formatting::builders
