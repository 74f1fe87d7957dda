#include "ravok_object_model/conditional_formatting/selectors.hpp"

#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "ravok_object_model/conditional_formatting/target_key.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/warnings.hpp"

namespace ravok_object_model::conditional_formatting::selectors {

const SelectorRule DEFAULT_RULE{};

namespace {

const SelectorRule PER_POINT{};
const SelectorRule BY_CATEGORY_ROLE{.kind = "role", .roles = {"Category"}};
const SelectorRule PER_COLUMN{.prefers_metadata = true};
const SelectorRule PER_STATE{.hierarchy_matching = true, .default_state = "default"};
const SelectorRule CONTAINER_LEVEL{.kind = "none"};
const SelectorRule PER_MEASURE{.kind = "metadata", .prefers_metadata = true};
const SelectorRule PER_LINE{.kind = "none", .default_state = "1"};
const SelectorRule PER_HIGHLIGHTED_POINT{.highlight_matching = true};
const SelectorRule PER_HIGHLIGHTED_FIELD{.prefers_metadata = true, .highlight_matching = true};
// One card rule per table row: the rows were confirmed one by one.
const SelectorRule CARD_VALUE{.kind = "metadata", .default_state = "default"};
const SelectorRule CARD_FILL_CUSTOM{.kind = "metadata", .default_state = "default"};
const SelectorRule CARD_IMAGE{.kind = "metadata", .default_state = "default"};
const SelectorRule CARD_LABEL_TEXT{.kind = "metadata", .prefers_metadata = true};

using detail::target_key;

using RuleTable = std::unordered_map<std::string, const SelectorRule*>;

// Adds one row per (visual type, container) pair of the two lists.
void add_pairs(RuleTable& table, std::initializer_list<std::string_view> containers,
               std::initializer_list<std::string_view> visual_types, const SelectorRule& rule) {
  for (std::string_view container : containers) {
    for (std::string_view visual_type : visual_types) table.emplace(target_key(visual_type, container), &rule);
  }
}

const RuleTable& typed_property_rules() {
  static const RuleTable table = {
      {target_key("lineChart", "labels", "dynamicLabelTitle"), &PER_HIGHLIGHTED_FIELD},
      {target_key("barChart", "labels", "dynamicLabelDetail"), &PER_HIGHLIGHTED_POINT},
      {target_key("barChart", "labels", "dynamicLabelValue"), &PER_HIGHLIGHTED_POINT},
  };
  return table;
}

const RuleTable& property_rules() {
  static const RuleTable table = {
      {target_key("markers", "transparency"), &PER_POINT},
      {target_key("labels", "dynamicLabelTitle"), &PER_POINT},
      {target_key("labels", "dynamicLabelDetail"), &PER_POINT},
      {target_key("labels", "dynamicLabelValue"), &PER_POINT},
      {target_key("label", "text"), &CARD_LABEL_TEXT},
  };
  return table;
}

const RuleTable& observed_rules() {
  static const RuleTable table = [] {
    RuleTable t;
    add_pairs(t, {"lineStyles", "markers"}, {"lineChart", "areaChart"}, BY_CATEGORY_ROLE);
    add_pairs(t, {"dataPoint"}, {"lineChart", "areaChart", "stackedAreaChart"}, BY_CATEGORY_ROLE);
    add_pairs(t, {"valueAxis"}, {"clusteredBarChart"}, CONTAINER_LEVEL);
    add_pairs(t, {"dataPoint"},
              {"barChart", "columnChart", "scatterChart", "clusteredBarChart", "clusteredColumnChart",
               "hundredPercentStackedAreaChart", "hundredPercentStackedBarChart",
               "hundredPercentStackedColumnChart", "lineStackedColumnComboChart", "lineClusteredColumnComboChart",
               "pieChart", "donutChart", "treemap", "funnel", "ribbonChart", "map", "azureMap"},
              PER_POINT);
    add_pairs(t, {"values"}, {"tableEx", "pivotTable"}, PER_COLUMN);
    t.emplace(target_key("cardVisual", "value"), &CARD_VALUE);
    t.emplace(target_key("cardVisual", "fillCustom"), &CARD_FILL_CUSTOM);
    t.emplace(target_key("cardVisual", "image"), &CARD_IMAGE);
    add_pairs(t, {"value", "label", "accentBar", "fillCustom"}, {"advancedSlicerVisual"}, PER_STATE);
    add_pairs(t, {"value", "accentBar", "fillCustom"}, {"listSlicer"}, PER_STATE);
    return t;
  }();
  return table;
}

const RuleTable& inferred_rules() {
  static const RuleTable table = [] {
    RuleTable t;
    add_pairs(t, {"lineStyles", "markers"}, {"stackedAreaChart"}, BY_CATEGORY_ROLE);
    add_pairs(t, {"valueAxis"}, {"barChart", "columnChart", "clusteredColumnChart", "lineChart", "areaChart"},
              CONTAINER_LEVEL);
    return t;
  }();
  return table;
}

const RuleTable& family_rules() {
  static const RuleTable table = [] {
    RuleTable t;
    for (std::string_view container :
         {"title", "subTitle", "divider", "background", "border", "dropShadow", "visualHeader",
          "visualHeaderTooltip", "visualTooltip", "visualLink", "spacing", "padding", "general", "valueAxis",
          "categoryAxis", "categoryLabels", "card", "indicator", "status", "goals", "lastDate", "target",
          "calloutValue", "fill", "outline", "text", "icon", "shadow", "glow"}) {
      t.emplace(std::string(container), &CONTAINER_LEVEL);
    }
    for (std::string_view container : {"referenceLine", "xAxisReferenceLine", "y1AxisReferenceLine",
                                       "y2AxisReferenceLine"}) {
      t.emplace(std::string(container), &PER_LINE);
    }
    t.emplace("error", &PER_MEASURE);
    return t;
  }();
  return table;
}

const SelectorRule* lookup(const RuleTable& table, const std::string& k) {
  auto it = table.find(k);
  return it == table.end() ? nullptr : it->second;
}

const SelectorRule* table_rule(std::string_view visual_type, std::string_view container,
                               std::optional<std::string_view> prop) {
  if (prop) {
    if (auto* rule = lookup(typed_property_rules(), target_key(visual_type, container, *prop))) return rule;
    if (auto* rule = lookup(property_rules(), target_key(container, *prop))) return rule;
  }
  const std::string pair = target_key(visual_type, container);
  if (auto* rule = lookup(observed_rules(), pair)) return rule;
  if (auto* rule = lookup(inferred_rules(), pair)) return rule;
  return lookup(family_rules(), std::string(container));
}

bool given(const std::optional<std::string>& text) { return text.has_value() && !text->empty(); }

}  // namespace

const SelectorRule& rule_for(std::string_view visual_type, std::string_view container,
                             std::optional<std::string_view> prop) {
  const SelectorRule* rule = table_rule(visual_type, container, prop);
  return rule ? *rule : DEFAULT_RULE;
}

bool has_rule_for(std::string_view visual_type, std::string_view container, std::optional<std::string_view> prop) {
  return table_rule(visual_type, container, prop) != nullptr;
}

bool is_observed(std::string_view visual_type, std::string_view container) {
  return lookup(observed_rules(), target_key(visual_type, container)) != nullptr;
}

Json selector_for_rule(const SelectorRule& rule, const std::optional<std::string>& metadata,
                       const std::optional<std::string>& state) {
  Json selector = Json::object();
  if (rule.kind == "role") {
    Json roles = Json::array();
    for (const auto& role : rule.roles) roles.push_back(role);
    selector["data"] = Json::array({Json{{"roles", std::move(roles)}}});
  } else if (rule.kind == "wildcard") {
    selector["data"] = Json::array({Json{{"dataViewWildcard", Json{{"matchingOption", rule.matching_option}}}}});
  } else if (rule.kind != "metadata" && rule.kind != "none") {
    throw core::ValueError("Unknown selector kind '" + rule.kind + "'");
  }
  if (rule.hierarchy_matching) selector["hierarchyMatching"] = 1;
  if (rule.highlight_matching) selector["highlightMatching"] = 1;
  if (given(state)) selector["id"] = *state;
  if (given(metadata)) selector["metadata"] = *metadata;
  return selector;
}

Json resolve(std::string_view visual_type, std::string_view container, const ResolveOptions& options,
             core::source_location where) {
  std::optional<std::string_view> prop;
  if (options.prop) prop = *options.prop;
  const SelectorRule& rule = rule_for(visual_type, container, prop);
  const bool has_metadata = given(options.metadata);
  if (rule.prefers_metadata && !has_metadata) {
    std::string message = "'";
    message.append(visual_type).append(".").append(container);
    message.append("' conditional formatting is normally written against one field; without a query ref "
                   "(Table.Field) the entry may apply to nothing");
    core::warn(std::move(message), where);
  }
  std::optional<std::string> state = options.state;
  if (rule.default_state && !rule.default_state->empty() && !given(state) && !has_metadata) {
    state = rule.default_state;
  }
  return selector_for_rule(rule, options.metadata, state);
}

RuleTableSizes _rule_table_sizes() {
  return {typed_property_rules().size(), property_rules().size(), observed_rules().size(),
          inferred_rules().size(), family_rules().size()};
}

}  // namespace ravok_object_model::conditional_formatting::selectors
