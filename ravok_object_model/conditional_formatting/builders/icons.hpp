#pragma once
// Icon-set conditional formatting: an ordered chain of comparisons of one
// driving field, each naming the icon shown when it holds, and where the icon
// sits beside the value.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/conditional_formatting/builders/common.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/field.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::builders::icons {

/// Friendly icon name and its icon symbol, in table order.
extern const std::vector<std::pair<std::string, std::string>> ICON_SYMBOLS;
/// Every symbol an icon rule may write; Power BI draws others as broken images.
extern const std::set<std::string, std::less<>> VALID_PBIR_ICONS;
/// Layout alias and its layout value.
extern const std::vector<std::pair<std::string, std::string>> ICON_LAYOUTS;

struct IconRule {
  ComparisonKind comparison;
  /// Null when absent.
  Json value;
  /// The symbol, never a friendly name.
  std::string icon;
  bool is_null_check = false;
};

class IconBuilder;

/// One icon rule while its comparison and icon are being given. Points at
/// its parent, so it lives only for the length of the chain.
class IconRuleBuilder {
public:
  explicit IconRuleBuilder(IconBuilder& parent);
  IconRuleBuilder(const IconRuleBuilder&) = delete;
  IconRuleBuilder& operator=(const IconRuleBuilder&) = delete;

  IconRuleBuilder& less_than(const Json& value);
  IconRuleBuilder& less_or_equal(const Json& value);
  IconRuleBuilder& greater_than(const Json& value);
  IconRuleBuilder& greater_or_equal(const Json& value);
  IconRuleBuilder& equal_to(const Json& value = Json());
  IconRuleBuilder& is_null();

  /// A friendly name or a symbol; ValueError "Unknown icon '...'" otherwise.
  IconBuilder& then_icon(const std::string& icon);

private:
  IconRuleBuilder& compare(ComparisonKind kind, const Json& value, bool null_check);

  IconBuilder& parent_;
  std::optional<ComparisonKind> comparison_;
  Json value_;
  bool is_null_check_ = false;
};

class IconBuilder {
public:
  explicit IconBuilder(std::shared_ptr<Visual> visual);
  IconBuilder(std::shared_ptr<Visual> visual, std::string container);
  IconBuilder(const IconBuilder&) = delete;
  IconBuilder& operator=(const IconBuilder&) = delete;

  IconBuilder& field(const FieldInput& field);
  /// Not validated: icon entries are written with validation off.
  IconBuilder& on(const std::string& container);
  IconBuilder& layout(const std::string& layout);
  IconRuleBuilder when();

  std::shared_ptr<Visual> apply();
  Json _build_pbir() const;
  Json _build_comparison(const IconRule& rule) const;
  /// ValueError "Rule comparison values must be finite numbers" for NaN or infinity.
  static Json _build_right_value(const Json& value);

  const std::vector<IconRule>& _rules() const { return rules_; }
  const std::string& _layout() const { return layout_; }

  std::string _container = "values";

private:
  friend class IconRuleBuilder;

  std::shared_ptr<Visual> visual_;
  std::optional<Field> field_;
  std::vector<IconRule> rules_;
  std::string layout_ = "Before";
  std::string vertical_alignment_ = "Middle";
};

}  // namespace ravok_object_model::conditional_formatting::builders::icons

namespace ravok_object_model::conditional_formatting::builders {
using icons::IconBuilder;
using icons::IconRuleBuilder;
}  // namespace ravok_object_model::conditional_formatting::builders
