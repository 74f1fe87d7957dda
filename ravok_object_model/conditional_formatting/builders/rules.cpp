#include "ravok_object_model/conditional_formatting/builders/rules.hpp"

#include <cmath>
#include <set>
#include <utility>

#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::builders::rules {

namespace {

std::string number_text_checked(const Json& value, const std::string& error) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) throw core::ValueError(error);
  return core::number_literal(value);
}

}  // namespace

std::string scalar_literal_text(const Json& value, const std::string& error) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return number_text_checked(value, error);
  if (value.is_string()) return core::pbir_encode(value.get<std::string>());
  return core::literal_text_form(value);
}

std::string _serialize_output(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return number_text_checked(value, "Rule output values must be finite numbers");
  if (value.is_string()) return core::pbir_encode(value.get<std::string>());
  return core::pbir_encode(core::literal_text_form(value));
}

Json RuleCondition::_build_right_value() const {
  return literal(scalar_literal_text(value, "Rule comparison values must be finite numbers"));
}

Json RuleCondition::to_pbir_comparison() const {
  Json left = measure_ref(field);
  return Json{{"Comparison", Json{{"ComparisonKind", static_cast<int>(comparison)},
                                  {"Left", std::move(left)},
                                  {"Right", _build_right_value()}}}};
}

// ---- one rule ------------------------------------------------------------------------------

RuleConditionBuilder::RuleConditionBuilder(RulesBuilder& parent, Field field)
    : parent_(parent), field_(std::move(field)) {}

void RuleConditionBuilder::_ensure_no_comparison() const {
  if (comparison_) throw core::ValueError("Comparison already set. Use a new .when() rule for additional conditions.");
}

void RuleConditionBuilder::ensure_comparison() const {
  if (!comparison_) {
    throw core::ValueError(
        "No comparison specified. Use .less_than(), .greater_than(), .equal_to(), .is_null(), etc. first.");
  }
}

RuleConditionBuilder& RuleConditionBuilder::compare(ComparisonKind kind, const Json& value) {
  _ensure_no_comparison();
  check_scalar(value, "Rule comparison value");
  comparison_ = kind;
  value_ = value;
  return *this;
}

RuleConditionBuilder& RuleConditionBuilder::less_than(const Json& v) { return compare(ComparisonKind::LESS_THAN, v); }
RuleConditionBuilder& RuleConditionBuilder::less_or_equal(const Json& v) {
  return compare(ComparisonKind::LESS_OR_EQUAL, v);
}
RuleConditionBuilder& RuleConditionBuilder::greater_than(const Json& v) {
  return compare(ComparisonKind::GREATER_THAN, v);
}
RuleConditionBuilder& RuleConditionBuilder::greater_or_equal(const Json& v) {
  return compare(ComparisonKind::GREATER_OR_EQUAL, v);
}
RuleConditionBuilder& RuleConditionBuilder::equal_to(const Json& v) { return compare(ComparisonKind::EQUAL, v); }
RuleConditionBuilder& RuleConditionBuilder::not_equal_to(const Json& v) {
  return compare(ComparisonKind::NOT_EQUAL, v);
}
RuleConditionBuilder& RuleConditionBuilder::is_null() { return compare(ComparisonKind::EQUAL, Json()); }
RuleConditionBuilder& RuleConditionBuilder::is_not_null() { return compare(ComparisonKind::NOT_EQUAL, Json()); }

RulesBuilder& RuleConditionBuilder::then_color(const std::string& color) {
  ensure_comparison();
  check_color(color);
  parent_.rules_.push_back(RuleCondition{field_, *comparison_, value_, color, std::nullopt});
  return parent_;
}

RulesBuilder& RuleConditionBuilder::then_value(const Json& value) {
  ensure_comparison();
  check_scalar(value, "Rule output value");
  std::optional<Json> output;
  if (!value.is_null()) output = value;
  parent_.rules_.push_back(RuleCondition{field_, *comparison_, value_, std::nullopt, std::move(output)});
  return parent_;
}

// ---- the chain -----------------------------------------------------------------------------

RulesBuilder::RulesBuilder(std::shared_ptr<Visual> visual) : visual_(std::move(visual)) {}

RulesBuilder::RulesBuilder(std::shared_ptr<Visual> visual, std::string container, std::string target)
    : _container(std::move(container)), _target(std::move(target)), visual_(std::move(visual)) {}

RulesBuilder& RulesBuilder::on(const std::string& container, const std::string& target) {
  check_on(*visual_, container, target);
  _container = container;
  _target = target;
  return *this;
}

RulesBuilder& RulesBuilder::target_field(const std::string& query_ref) {
  target_field_ = query_ref;
  return *this;
}

RuleConditionBuilder RulesBuilder::when(const std::optional<FieldInput>& field) {
  if (field) {
    current_field_ = to_field(*field);
  } else if (!current_field_) {
    throw core::ValueError("Field is required for the first rule. Use .when('Table.Field')");
  }
  return RuleConditionBuilder(*this, *current_field_);
}

Json RulesBuilder::_build_pbir() const {
  Json cases = Json::array();
  bool any_color = false;
  for (const RuleCondition& rule : rules_) {
    std::string output;
    if (rule.color) {
      output = core::pbir_encode(*rule.color);
      any_color = true;
    } else if (rule.output_value) {
      output = _serialize_output(*rule.output_value);
    } else {
      throw core::ValueError("Rule must have either color or output_value set");
    }
    Json condition = rule.to_pbir_comparison();
    cases.push_back(Json{{"Condition", std::move(condition)}, {"Value", literal(std::move(output))}});
  }
  Json expr = Json{{"Conditional", Json{{"Cases", std::move(cases)}}}};
  Json value = any_color ? Json{{"solid", Json{{"color", Json{{"expr", std::move(expr)}}}}}}
                         : Json{{"expr", std::move(expr)}};
  _utils::CfSelectorOptions options;
  if (!rules_.empty()) options.field = rules_.front().field;
  options.prop = _target;
  options.target_field = target_field_;
  return _cf_entry(Json{{_target, std::move(value)}}, _utils::build_cf_selector(*visual_, _container, options));
}

std::shared_ptr<Visual> RulesBuilder::apply() {
  if (rules_.empty()) throw core::ValueError("No rules defined. Use .when() to add rules.");
  std::set<std::pair<std::string, std::string>> fields;
  for (const RuleCondition& rule : rules_) fields.emplace(rule.field.entity, rule.field.property);
  if (fields.size() > 1 && !target_field_ && _utils::is_column_scoped(*visual_, _container)) {
    std::string listed;
    for (const auto& [table, property] : fields) listed += (listed.empty() ? "" : ", ") + table + "." + property;
    throw core::ValueError("Rules chain mixes driving fields (" + listed + ") on column-scoped container '" +
                           _container +
                           "': the selector can only scope to one column. Apply a separate rules chain per field.");
  }
  Json entry = _build_pbir();
  ::ravok_object_model::conditional_formatting::apply::apply_conditional_format(*visual_, _container, entry);
  return visual_;
}

}  // namespace ravok_object_model::conditional_formatting::builders::rules
