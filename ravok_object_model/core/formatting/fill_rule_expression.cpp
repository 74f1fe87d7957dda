// FillRuleExpression: reading a measure-driven linear gradient and editing it
// in place inside its document.

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/expression_edit_support.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"

namespace ravok_object_model::core {

using namespace expression_detail;

namespace {

// What a reader would see after the one literal writer wrote `text`: the
// typed fields stay equal to a fresh read of the document.
std::string as_written(std::string_view text) { return pbir_decode(pbir_encode(text)); }

}  // namespace

std::optional<FillRuleExpression> FillRuleExpression::from_json(const JsonNodeRef& node) {
  const Json* data = node.get();
  if (!data) return std::nullopt;
  const Json* rule = find(*data, "FillRule");
  if (!rule) return std::nullopt;
  const Json& input = member_or_empty(*rule, "Input");
  const Json& inner = member_or_empty(*rule, "FillRule");

  std::optional<MeasureExpression> measure;
  if (find(input, "Measure")) {
    const Json& measure_node = member_or_empty(input, "Measure");
    const Json& source_ref = member_or_empty(member_or_empty(measure_node, "Expression"), "SourceRef");
    const Json* entity = find(source_ref, "Entity");
    const Json* property = find(measure_node, "Property");
    const Json* schema = find(source_ref, "Schema");
    bool extension = schema && schema->is_string() && schema->get_ref<const std::string&>() == "extension";
    if (entity && entity->is_string() && !entity->get_ref<const std::string&>().empty() && property &&
        property->is_string() && !property->get_ref<const std::string&>().empty()) {
      measure = MeasureExpression{entity->get<std::string>(), property->get<std::string>(), extension};
    }
  }
  if (!measure) return std::nullopt;

  std::string gradient_type;
  if (find(inner, "linearGradient2")) gradient_type = "linearGradient2";
  else if (find(inner, "linearGradient3")) gradient_type = "linearGradient3";
  else return std::nullopt;
  const Json& gradient = member_or_empty(inner, gradient_type);

  auto stop_color = [&](std::string_view stop) {
    return _extract_color_literal(member_or_empty(member_or_empty(gradient, stop), "color"));
  };
  auto stop_value = [&](std::string_view stop) {
    return _extract_numeric_literal(member_or_empty(member_or_empty(gradient, stop), "value"));
  };

  FillRuleExpression result;
  result.input_measure = std::move(*measure);
  result.gradient_type = gradient_type;
  result.min_color = stop_color("min");
  result.max_color = stop_color("max");
  result.min_value = stop_value("min");
  result.max_value = stop_value("max");
  if (gradient_type == "linearGradient3") {
    result.mid_color = stop_color("mid");
    result.mid_value = stop_value("mid");
  }
  const Json& strategy = member_or_empty(gradient, "nullColoringStrategy");
  if (const Json* s = find(strategy, "strategy")) result.null_strategy = _extract_literal_value(*s);
  if (const Json* c = find(strategy, "color")) result.null_color = _extract_color_literal(*c);
  result.raw = node;
  return result;
}

Json& FillRuleExpression::_get_gradient_dict() const {
  Json& data = require_raw_node(raw);
  Json& rule = require_object_member(data, "FillRule");
  Json& inner = require_object_member(rule, "FillRule");
  return require_object_member(inner, gradient_type);
}

std::string FillRuleExpression::get_color(std::string_view position) const {
  if (position == "min") return min_color;
  if (position == "max") return max_color;
  if (position == "mid") return mid_color.value_or("");
  if (position == "null") return null_color.value_or("");
  return "";
}

void FillRuleExpression::set_color(std::string_view position, std::string_view color) {
  Json& gradient = _get_gradient_dict();
  if (position == "null") {
    const Json& strategy = member_or_empty(gradient, "nullColoringStrategy");
    if (!find(strategy, "color")) {
      throw ValueError(
          "No null coloring strategy with a color to update. Strategy may be 'asZero' or 'asMinimum'.");
    }
    Json& literal = require_object_member(
        require_object_member(require_object_member(gradient, "nullColoringStrategy"), "color"), "Literal");
    literal["Value"] = pbir_encode(color);
    null_color = as_written(color);
    return;
  }
  if (position == "mid" && !find(gradient, "mid")) {
    throw ValueError("Cannot set mid_color on 2-color gradient. Use a 3-color gradient instead.");
  }
  if (!find(gradient, position)) {
    throw ValueError("Position '" + std::string(position) + "' not found in gradient");
  }
  Json& literal = require_object_member(require_object_member(require_object_member(gradient, position), "color"),
                                        "Literal");
  literal["Value"] = pbir_encode(color);
  if (position == "min") min_color = as_written(color);
  else if (position == "max") max_color = as_written(color);
  else if (position == "mid") mid_color = as_written(color);
}

void FillRuleExpression::set_value(std::string_view position, double value) {
  if (position == "mid" && !is_3color()) {
    throw ValueError("Cannot set mid_value on 2-color gradient. Use a 3-color gradient instead.");
  }
  if (position != "min" && position != "mid" && position != "max") {
    throw ValueError("Position '" + std::string(position) + "' is not valid for set_value");
  }
  Json& gradient = _get_gradient_dict();
  if (!find(gradient, position)) {
    throw ValueError("Position '" + std::string(position) + "' not found in gradient");
  }
  std::string text = number_literal(value);
  Json& stop = require_object_member(gradient, position);
  check_object_or_missing(stop, "value");
  if (const Json* existing = find(stop, "value")) check_object_or_missing(*existing, "Literal");
  Json& literal = object_member_or_create(object_member_or_create(stop, "value"), "Literal");
  literal["Value"] = std::move(text);
  if (position == "min") min_value = value;
  else if (position == "max") max_value = value;
  else mid_value = value;
}

void FillRuleExpression::set_null_strategy(std::string_view strategy, std::optional<std::string_view> color) {
  bool specific = strategy == "specificColor";
  if (specific && (!color || color->empty())) {
    throw ValueError("strategy 'specificColor' requires a color value");
  }
  Json& gradient = _get_gradient_dict();
  check_object_or_missing(gradient, "nullColoringStrategy");
  Json& node = object_member_or_create(gradient, "nullColoringStrategy");
  node["strategy"] = literal_node(pbir_encode(strategy));
  null_strategy = as_written(strategy);
  if (specific) {
    node["color"] = literal_node(pbir_encode(*color));
    null_color = as_written(*color);
  } else {
    node.erase("color");
    null_color.reset();
  }
}

void FillRuleExpression::set_input_measure(std::string_view entity, std::string_view property,
                                           bool is_extension) {
  Json& data = require_raw_node(raw);
  Json& rule = require_object_member(data, "FillRule");
  check_object_or_missing(rule, "Input");
  if (const Json* input = find(rule, "Input")) {
    check_object_or_missing(*input, "Measure");
    if (const Json* measure = find(*input, "Measure")) check_object_or_missing(*measure, "Expression");
  }
  Json& measure = object_member_or_create(object_member_or_create(rule, "Input"), "Measure");
  Json& expression = object_member_or_create(measure, "Expression");
  Json source_ref = Json{{"Entity", std::string(entity)}};
  if (is_extension) source_ref["Schema"] = "extension";
  expression["SourceRef"] = std::move(source_ref);
  measure["Property"] = std::string(property);
  input_measure = MeasureExpression{std::string(entity), std::string(property), is_extension};
}

bool operator==(const FillRuleExpression& a, const FillRuleExpression& b) {
  return a.input_measure == b.input_measure && a.gradient_type == b.gradient_type &&
         a.min_color == b.min_color && a.max_color == b.max_color && a.mid_color == b.mid_color &&
         a.min_value == b.min_value && a.max_value == b.max_value && a.mid_value == b.mid_value &&
         a.null_strategy == b.null_strategy && a.null_color == b.null_color && node_values_equal(a.raw, b.raw);
}

}  // namespace ravok_object_model::core
