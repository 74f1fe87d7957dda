// Inspecting and recolouring stored conditional-format entries.

#include <algorithm>

#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/conditional_formatting/apply_support.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/color/color_expression.hpp"
#include "ravok_object_model/core/formatting/expression_edit_support.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::apply {

namespace support {

detection::DetectionOptions detection_for(const Visual& visual, std::string_view container, bool universal) {
  return {.allow_unscoped_measure = universal,
          .visual_type = visual.visual_type(),
          .container = std::string(container)};
}

std::string quoted_target(std::string_view container, std::string_view prop) {
  return "'" + std::string(container) + "." + std::string(prop) + "'";
}

EntryPair find_cf_entry(Visual& visual, std::string_view container, std::string_view prop, const Json* selector) {
  for (const auto& pair : _entries_in_both_stores(visual, container)) {
    if (!detection::is_conditional_format_entry(*pair.entry, prop, detection_for(visual, container, pair.is_universal))) {
      continue;
    }
    if (selector != nullptr && !_utils::cf_selector_matches(core::find(*pair.entry, "selector"), selector)) continue;
    return pair;
  }
  throw core::ValueError("No conditional formatting found for " + quoted_target(container, prop));
}

}  // namespace support

namespace {

/// The property value's expression object inside the entry, or nullptr.
Json* expression_of(Json& entry, std::string_view prop) {
  Json* props = core::find(entry, "properties");
  Json* value = props != nullptr && props->is_object() ? core::find(*props, prop) : nullptr;
  if (value == nullptr) return nullptr;
  return const_cast<Json*>(_utils::extract_cf_expr(*value));
}

/// A live gradient view of the expression. A gradient fed by something other
/// than a measure (an aggregated column) is still a gradient; its input
/// measure is then empty.
std::optional<core::FillRuleExpression> gradient_of(Json& expr) {
  if (auto fill_rule = core::FillRuleExpression::from_json(expr)) return fill_rule;
  const Json* rule = core::find(expr, "FillRule");
  if (rule == nullptr || !rule->is_object()) return std::nullopt;
  const Json& inner = core::expression_detail::member_or_empty(*rule, "FillRule");
  core::FillRuleExpression gradient;
  if (core::find(inner, "linearGradient2") != nullptr) {
    gradient.gradient_type = "linearGradient2";
  } else if (core::find(inner, "linearGradient3") != nullptr) {
    gradient.gradient_type = "linearGradient3";
  } else {
    return std::nullopt;
  }
  const Json& stops = core::expression_detail::member_or_empty(inner, gradient.gradient_type);
  auto color = [&](std::string_view stop) {
    return core::_extract_color_literal(core::expression_detail::member_or_empty(core::expression_detail::member_or_empty(stops, stop), "color"));
  };
  auto value = [&](std::string_view stop) {
    return core::_extract_numeric_literal(core::expression_detail::member_or_empty(core::expression_detail::member_or_empty(stops, stop), "value"));
  };
  gradient.min_color = color("min");
  gradient.max_color = color("max");
  gradient.min_value = value("min");
  gradient.max_value = value("max");
  if (gradient.is_3color()) {
    gradient.mid_color = color("mid");
    gradient.mid_value = value("mid");
  }
  const Json& strategy = core::expression_detail::member_or_empty(stops, "nullColoringStrategy");
  if (const Json* c = core::find(strategy, "color")) gradient.null_color = core::_extract_color_literal(*c);
  gradient.raw = core::JsonNodeRef(expr);
  return gradient;
}

bool has_input_measure(const core::FillRuleExpression& gradient) { return !gradient.input_measure.entity.empty(); }

/// The measure an expression holding "Measure" names, or nullopt.
std::optional<core::MeasureExpression> measure_of(const Json& expr) {
  if (core::find(expr, "Measure") == nullptr) return std::nullopt;
  return core::MeasureExpression::from_json(Json{{"expr", expr}});
}

void check_color(const std::string& label, const std::optional<std::string>& color) {
  if (!color) return;
  auto [valid, message] = validators::validate_color(*color);
  if (!valid) throw core::ValueError(label + ": " + message.value_or(""));
}

/// The entry's expression, or ValueError "Cannot find expression in ...".
Json& require_expression(Json& entry, std::string_view container, std::string_view prop) {
  Json* expr = expression_of(entry, prop);
  if (expr == nullptr) throw core::ValueError("Cannot find expression in " + support::quoted_target(container, prop));
  return *expr;
}

[[noreturn]] void unknown_kind(std::string_view container, std::string_view prop) {
  throw core::ValueError("Unknown CF expression type in " + support::quoted_target(container, prop));
}

void write_case_color(core::ConditionalExpression& conditional, std::int64_t index, std::string_view color) {
  Json* cases = conditional.cases.get();
  Json& item = (*cases)[static_cast<std::size_t>(index)];
  Json& literal = core::expression_detail::require_object_member(core::expression_detail::require_object_member(item, "Value"), "Literal");
  literal["Value"] = core::pbir_encode(color);
}

bool starts_with_hash(const std::optional<std::string>& text) { return text && !text->empty() && (*text)[0] == '#'; }

}  // namespace

std::optional<Json> get_cf_info(Visual& visual, std::string_view container, std::string_view prop) {
  for (const auto& pair : _entries_in_both_stores(visual, container)) {
    if (!detection::is_conditional_format_entry(*pair.entry, prop,
                                                support::detection_for(visual, container, pair.is_universal))) {
      continue;
    }
    Json* expr = expression_of(*pair.entry, prop);
    if (expr == nullptr) continue;
    Json info = Json::object();
    info["container"] = container;
    info["prop"] = prop;
    if (auto gradient = gradient_of(*expr)) {
      info["type"] = gradient->is_3color() ? "gradient-3" : "gradient-2";
      // A gradient fed by a column names no measure: the field keys are left out.
      if (has_input_measure(*gradient)) {
        info["field_entity"] = gradient->input_measure.entity;
        info["field_property"] = gradient->input_measure.property;
      }
      return info;
    }
    if (auto rules = core::ConditionalExpression::from_json(*expr)) {
      info["type"] = "rules";
      info["case_count"] = rules->case_count();
      return info;
    }
    if (auto measure = measure_of(*expr)) {
      info["type"] = "measure";
      info["field_entity"] = measure->entity;
      info["field_property"] = measure->property;
      return info;
    }
    info["type"] = "unknown";
    return info;
  }
  return std::nullopt;
}

void _update_rule_colors(core::ConditionalExpression& conditional, const CaseColors& case_colors) {
  const auto count = static_cast<std::int64_t>(conditional.case_count());
  for (const auto& [index, color] : case_colors) {
    if (index < 0 || index >= count) {
      throw core::ValueError("Case index " + std::to_string(index) + " out of range (0-" + std::to_string(count - 1) +
                             ")");
    }
    write_case_color(conditional, index, color);
  }
}

bool update_cf_colors(Visual& visual, std::string_view container, std::string_view prop,
                      const UpdateColorsOptions& options) {
  check_color("min_color", options.min_color);
  check_color("mid_color", options.mid_color);
  check_color("max_color", options.max_color);
  check_color("null_color", options.null_color);
  if (options.case_colors) {
    for (const auto& [index, color] : *options.case_colors) {
      check_color("case_colors[" + std::to_string(index) + "]", color);
    }
  }
  const Json* selector = options.selector ? &*options.selector : nullptr;
  EntryPair found = support::find_cf_entry(visual, container, prop, selector);
  require_expression(*found.entry, container, prop);

  _visual::object_store::with_store_undo(visual, [&] {
    // Resolved again inside: nothing between the search and here grows a store.
    Json& expr = require_expression(*found.entry, container, prop);
    if (auto gradient = gradient_of(expr)) {
      const std::pair<const char*, const std::optional<std::string>*> positions[] = {
          {"min", &options.min_color}, {"max", &options.max_color},
          {"mid", &options.mid_color}, {"null", &options.null_color}};
      for (const auto& [position, color] : positions) {
        if (*color) gradient->set_color(position, **color);
      }
    } else if (auto rules = core::ConditionalExpression::from_json(expr)) {
      if (options.case_colors && !options.case_colors->empty()) {
        _update_rule_colors(*rules, *options.case_colors);
      } else {
        const auto count = static_cast<std::int64_t>(rules->case_count());
        CaseColors updates;
        auto usable = [](const std::optional<std::string>& c) { return c && !c->empty(); };
        if (usable(options.min_color) && count >= 1) updates.emplace_back(0, *options.min_color);
        if (usable(options.max_color) && count >= 2) updates.emplace_back(count - 1, *options.max_color);
        if (usable(options.mid_color) && count >= 3) updates.emplace_back(1, *options.mid_color);
        if (updates.empty()) {
          throw core::ValueError(
              "For rules CF, provide case_colors={index: color} or use min_color/max_color for first/last case");
        }
        _update_rule_colors(*rules, updates);
      }
    } else if (core::find(expr, "Measure") != nullptr) {
      throw core::ValueError(
          "Cannot update colors on measure-driven CF. Colors come from the DAX measure expression.");
    } else {
      unknown_kind(container, prop);
    }
  });
  visual.mark_dirty(found.is_universal ? "visualContainerObjects" : "objects");
  return true;
}

Json convert_to_theme_colors(Visual& visual, std::string_view container, std::string_view prop,
                             const ThemeColorsOptions& options) {
  EntryPair found = support::find_cf_entry(visual, container, prop);
  require_expression(*found.entry, container, prop);
  Json changes = Json::object();
  _visual::object_store::with_store_undo(visual, [&] {
    Json& expr = require_expression(*found.entry, container, prop);
    if (auto gradient = gradient_of(expr)) {
      if (starts_with_hash(gradient->min_color)) {
        gradient->set_color("min", options.min_color);
        changes["min"] = options.min_color;
      }
      if (starts_with_hash(gradient->max_color)) {
        gradient->set_color("max", options.max_color);
        changes["max"] = options.max_color;
      }
      if (starts_with_hash(gradient->mid_color)) {
        gradient->set_color("mid", options.mid_color);
        changes["mid"] = options.mid_color;
      }
      if (starts_with_hash(gradient->null_color) && options.null_color && !options.null_color->empty()) {
        gradient->set_color("null", *options.null_color);
        changes["null"] = *options.null_color;
      }
    } else if (auto rules = core::ConditionalExpression::from_json(expr)) {
      const auto count = static_cast<std::int64_t>(rules->case_count());
      for (std::int64_t i = 0; i < count; ++i) {
        const Json& item = (*rules->cases.get())[static_cast<std::size_t>(i)];
        const Json& value = core::expression_detail::member_or_empty(item, "Value");
        auto parsed = core::ColorExpression::parse(value);
        if (!parsed || parsed->type != core::ColorType::HEX_LITERAL) continue;
        std::string token;
        if (i == 0) {
          token = options.min_color;
        } else if (i == count - 1) {
          token = options.max_color;
        } else if (!options.mid_color.empty()) {
          token = options.mid_color;
        } else {
          continue;
        }
        write_case_color(*rules, i, token);
        changes["case" + std::to_string(i)] = token;
      }
    } else if (core::find(expr, "Measure") != nullptr) {
      throw core::ValueError(
          "Cannot convert measure-driven CF to theme colors. Edit the DAX measure directly to use theme tokens.");
    } else {
      unknown_kind(container, prop);
    }
  });
  if (!changes.empty()) visual.mark_dirty(found.is_universal ? "visualContainerObjects" : "objects");
  return changes;
}

}  // namespace ravok_object_model::conditional_formatting::apply
