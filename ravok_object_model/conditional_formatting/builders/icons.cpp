#include "ravok_object_model/conditional_formatting/builders/icons.hpp"

#include <algorithm>
#include <utility>

#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/conditional_formatting/builders/rules.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::builders::icons {

const std::vector<std::pair<std::string, std::string>> ICON_SYMBOLS{
    {"circle_green", "CircleHigh"},      {"circle_yellow", "CircleMedium"},   {"circle_red", "CircleLow"},
    {"traffic_green", "TrafficHigh"},    {"traffic_yellow", "TrafficMedium"}, {"traffic_red", "TrafficLow"},
    {"arrow_up", "ColoredArrowUp"},      {"arrow_right", "ColoredArrowRight"}, {"arrow_down", "ColoredArrowDown"},
    {"symbol_high", "SymbolHigh"},       {"symbol_medium", "SymbolMedium"},   {"symbol_low", "SymbolLow"},
    {"check", "SymbolHigh"},             {"exclamation", "SymbolMedium"},     {"x", "SymbolLow"},
    {"flag_green", "FlagHigh"},          {"flag_yellow", "FlagMedium"},       {"flag_red", "FlagLow"},
    {"triangle_up", "TriangleHigh"},     {"triangle_dash", "TriangleMedium"}, {"triangle_down", "TriangleLow"},
    {"star_full", "StarHigh"},           {"star_half", "StarMedium"},         {"star_empty", "StarLow"},
    {"bar_full", "SignalBarFull"},       {"bar_three_quarter", "SignalBarMedium2"},
    {"bar_half", "SignalBarMedium"},     {"bar_quarter", "SignalBarLow"},     {"bar_empty", "SignalBarEmpty"}};

const std::set<std::string, std::less<>> VALID_PBIR_ICONS{
    "Circle25", "Circle75", "CircleEmpty", "CircleFilled", "CircleHalf", "CircleHigh", "CircleLow", "CircleMedium",
    "CircleSymbolHigh", "CircleSymbolLow", "CircleSymbolMedium", "ColoredArrowDown", "ColoredArrowDownRight",
    "ColoredArrowRight", "ColoredArrowUp", "ColoredArrowUpRight", "FlagBlack", "FlagHigh", "FlagLow", "FlagMedium",
    "GreyArrowDown", "GreyArrowDownRight", "GreyArrowRight", "GreyArrowUp", "GreyArrowUpRight", "Quadrant25",
    "Quadrant25Colored", "Quadrant50", "Quadrant50Colored", "Quadrant75", "Quadrant75Colored", "QuadrantEmpty",
    "QuadrantFull", "QuadrantFullColored", "SignLow", "SignMedium", "SignalBarEmpty", "SignalBarFull",
    "SignalBarFullColored", "SignalBarLow", "SignalBarLowColored", "SignalBarMedium", "SignalBarMedium2",
    "SignalBarMedium2Colored", "SignalBarMediumColored", "StarHigh", "StarHighLight", "StarLow", "StarMedium",
    "StarMediumLight", "SymbolHigh", "SymbolLow", "SymbolMedium", "TrafficBlackRimmed", "TrafficBlackRimmedLight",
    "TrafficHigh", "TrafficHighLight", "TrafficLow", "TrafficLowLight", "TrafficMedium", "TrafficMediumLight",
    "TriangleHigh", "TriangleLow", "TriangleMedium"};

const std::vector<std::pair<std::string, std::string>> ICON_LAYOUTS{
    {"icon_only", "IconOnly"}, {"icon_left", "Before"}, {"icon_right", "After"}, {"before", "Before"},
    {"after", "After"}};

namespace {

const std::string* lookup(const std::vector<std::pair<std::string, std::string>>& table, const std::string& key) {
  for (const auto& [name, value] : table) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::string sorted_friendly_names() {
  std::vector<std::string> names;
  for (const auto& [name, symbol] : ICON_SYMBOLS) names.push_back(name);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

Json expr_literal(const std::string& text) { return Json{{"expr", literal(core::pbir_encode(text))}}; }

}  // namespace

// ---- one rule ------------------------------------------------------------------------------

IconRuleBuilder::IconRuleBuilder(IconBuilder& parent) : parent_(parent) {}

IconRuleBuilder& IconRuleBuilder::compare(ComparisonKind kind, const Json& value, bool null_check) {
  if (comparison_) throw core::ValueError("Comparison already set. Use a new .when() for additional conditions.");
  check_scalar(value, "Icon rule comparison value");
  comparison_ = kind;
  value_ = value;
  is_null_check_ = null_check;
  return *this;
}

IconRuleBuilder& IconRuleBuilder::less_than(const Json& v) { return compare(ComparisonKind::LESS_THAN, v, false); }
IconRuleBuilder& IconRuleBuilder::less_or_equal(const Json& v) {
  return compare(ComparisonKind::LESS_OR_EQUAL, v, false);
}
IconRuleBuilder& IconRuleBuilder::greater_than(const Json& v) {
  return compare(ComparisonKind::GREATER_THAN, v, false);
}
IconRuleBuilder& IconRuleBuilder::greater_or_equal(const Json& v) {
  return compare(ComparisonKind::GREATER_OR_EQUAL, v, false);
}
IconRuleBuilder& IconRuleBuilder::equal_to(const Json& v) { return compare(ComparisonKind::EQUAL, v, false); }
IconRuleBuilder& IconRuleBuilder::is_null() { return compare(ComparisonKind::EQUAL, Json(), true); }

IconBuilder& IconRuleBuilder::then_icon(const std::string& icon) {
  if (!comparison_) throw core::ValueError("No comparison specified. Use .less_than(), .greater_than(), etc.");
  const std::string* symbol = lookup(ICON_SYMBOLS, icon);
  const std::string resolved = symbol ? *symbol : icon;
  if (!VALID_PBIR_ICONS.contains(resolved)) {
    throw core::ValueError("Unknown icon '" + icon +
                           "'. Power BI renders unknown icon names as broken images. Use a friendly name (" +
                           sorted_friendly_names() +
                           ") or a valid PBIR symbol name (e.g. TriangleHigh, CircleLow, SignalBarFull).");
  }
  parent_.rules_.push_back(IconRule{*comparison_, value_, resolved, is_null_check_});
  return parent_;
}

// ---- the chain -----------------------------------------------------------------------------

IconBuilder::IconBuilder(std::shared_ptr<Visual> visual) : visual_(std::move(visual)) {}

IconBuilder::IconBuilder(std::shared_ptr<Visual> visual, std::string container)
    : _container(std::move(container)), visual_(std::move(visual)) {}

IconBuilder& IconBuilder::field(const FieldInput& field) {
  field_ = to_field(field);
  return *this;
}

IconBuilder& IconBuilder::on(const std::string& container) {
  _container = container;
  return *this;
}

IconBuilder& IconBuilder::layout(const std::string& layout) {
  const std::string* alias = lookup(ICON_LAYOUTS, layout);
  const std::string resolved = alias ? *alias : layout;
  if (resolved != "Before" && resolved != "After" && resolved != "IconOnly") {
    throw core::ValueError("Unknown icon layout '" + layout + "'. Use icon_left/before, icon_right/after, or icon_only.");
  }
  layout_ = resolved;
  return *this;
}

IconRuleBuilder IconBuilder::when() { return IconRuleBuilder(*this); }

Json IconBuilder::_build_right_value(const Json& value) {
  return literal(rules::scalar_literal_text(value, "Rule comparison values must be finite numbers"));
}

Json IconBuilder::_build_comparison(const IconRule& rule) const {
  Json left = measure_ref(*field_);
  if (rule.is_null_check) return Json{{"IsNull", Json{{"Expression", std::move(left)}}}};
  return Json{{"Comparison", Json{{"ComparisonKind", static_cast<int>(rule.comparison)},
                                  {"Left", std::move(left)},
                                  {"Right", _build_right_value(rule.value)}}}};
}

Json IconBuilder::_build_pbir() const {
  Json cases = Json::array();
  for (const IconRule& rule : rules_) {
    cases.push_back(Json{{"Condition", _build_comparison(rule)}, {"Value", literal(core::pbir_encode(rule.icon))}});
  }
  Json icon = Json{{"kind", "Icon"},
                   {"layout", expr_literal(layout_)},
                   {"verticalAlignment", expr_literal(vertical_alignment_)},
                   {"value", Json{{"expr", Json{{"Conditional", Json{{"Cases", std::move(cases)}}}}}}}};
  Json selector = Json{{"data", Json::array({Json{{"dataViewWildcard", Json{{"matchingOption", 0}}}}})},
                       {"metadata", value_column_metadata(*visual_, *field_)}};
  return _cf_entry(Json{{"icon", std::move(icon)}}, selector);
}

std::shared_ptr<Visual> IconBuilder::apply() {
  if (!field_) throw core::ValueError("Field is required. Use .field() first.");
  if (rules_.empty()) throw core::ValueError("No icon rules defined. Use .when() to add rules.");
  Json entry = _build_pbir();
  ::ravok_object_model::conditional_formatting::apply::apply_conditional_format(*visual_, _container, entry,
                                                                               {.validate = false});
  return visual_;
}

}  // namespace ravok_object_model::conditional_formatting::builders::icons
