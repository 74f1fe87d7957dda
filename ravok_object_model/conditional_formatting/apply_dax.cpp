// Conversion of a gradient or rules entry into a report measure whose DAX
// gives the same colours, with the entry pointing at that measure.

#include <cctype>

#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/conditional_formatting/apply_support.hpp"
#include "ravok_object_model/conditional_formatting/selectors.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::apply {

namespace {

constexpr std::string_view INDENT = "    ";

/// `text` between `open` and `close`, with every `close` inside doubled as
/// DAX requires ("]" in a measure name, '"' in a string).
std::string enclosed(std::string_view text, char open, char close) {
  std::string out(1, open);
  for (char c : text) {
    out += c;
    if (c == close) out += close;
  }
  return out + close;
}

std::string bracketed(std::string_view name) { return enclosed(name, '[', ']'); }

std::string dax_string(std::string_view text) { return enclosed(text, '"', '"'); }

std::string number(double value) { return core::number_text(Json(value)); }

const Json& member_or_empty(const Json& obj, std::string_view key) {
  static const Json empty = Json::object();
  const Json* value = core::find(obj, key);
  return value == nullptr ? empty : *value;
}

std::string symbol_of(const Json& kind) {
  static constexpr std::string_view symbols[] = {"=", ">", ">=", "<", "<=", "<>"};
  if (kind.is_number_integer()) {
    const auto k = kind.get<std::int64_t>();
    if (k >= 0 && k <= 5) return std::string(symbols[k]);
  } else if (kind.is_number_float()) {
    const double k = kind.get<double>();
    if (k >= 0 && k <= 5 && k == static_cast<double>(static_cast<int>(k))) {
      return std::string(symbols[static_cast<int>(k)]);
    }
  }
  return "=";
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string _title_case(std::string_view text) {
  std::string out;
  bool in_word = false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) != 0) {
      out += static_cast<char>(in_word ? std::tolower(byte) : std::toupper(byte));
      in_word = true;
    } else {
      out += c;
      in_word = false;
    }
  }
  return out;
}

std::string _measure_ref_to_dax(const Json& measure_node) {
  auto measure = core::MeasureExpression::from_json(Json{{"expr", measure_node}});
  return measure ? bracketed(measure->property) : "[Unknown]";
}

std::string _condition_to_dax(const Json& condition) {
  if (const Json* comparison = core::find(condition, "Comparison")) {
    const Json* kind = core::find(*comparison, "ComparisonKind");
    const std::string symbol = kind == nullptr ? "=" : symbol_of(*kind);
    const Json& left = member_or_empty(*comparison, "Left");
    const std::string left_text = core::find(left, "Measure") != nullptr ? _measure_ref_to_dax(left) : "[Value]";
    const Json& right = member_or_empty(*comparison, "Right");
    std::string right_text = "0";
    if (const Json* literal = core::find(right, "Literal")) {
      const Json* raw = core::find(*literal, "Value");
      const std::string raw_text = raw != nullptr && raw->is_string() ? raw->get<std::string>() : "";
      if (!raw_text.empty() && (raw_text.back() == 'D' || raw_text.back() == 'd')) {
        right_text = number(core::_extract_numeric_literal(right));
      } else {
        right_text = core::_extract_color_literal(right);
      }
    }
    return left_text + " " + symbol + " " + right_text;
  }
  if (const Json* is_null = core::find(condition, "IsNull")) {
    const Json& expression = member_or_empty(*is_null, "Expression");
    const std::string ref = core::find(expression, "Measure") != nullptr ? _measure_ref_to_dax(expression) : "[Value]";
    return "ISBLANK(" + ref + ")";
  }
  return "TRUE()";
}

std::string _dax_from_gradient(const core::FillRuleExpression& fill_rule) {
  if (fill_rule.input_measure.property.empty()) {
    throw core::ValueError("Cannot generate DAX from a gradient whose input is not a measure");
  }
  const std::string ref = bracketed(fill_rule.input_measure.property);
  std::vector<std::string> lines{"SWITCH(", std::string(INDENT) + "TRUE(),"};
  if (fill_rule.is_3color()) {
    const std::string threshold = number(fill_rule.mid_value.value_or(0.5));
    lines.push_back(std::string(INDENT) + ref + " < " + threshold + ", " + dax_string(fill_rule.min_color) + ",");
    lines.push_back(std::string(INDENT) + ref + " = " + threshold + ", " +
                    dax_string(fill_rule.mid_color.value_or("")) + ",");
  } else {
    const std::string threshold = number((fill_rule.min_value + fill_rule.max_value) / 2);
    lines.push_back(std::string(INDENT) + ref + " < " + threshold + ", " + dax_string(fill_rule.min_color) + ",");
  }
  lines.push_back(std::string(INDENT) + dax_string(fill_rule.max_color));
  lines.emplace_back(")");
  return join_lines(lines);
}

std::string _dax_from_rules(const core::ConditionalExpression& conditional) {
  const Json* cases = conditional.cases.get();
  if (cases == nullptr || !cases->is_array() || cases->empty()) {
    throw core::ValueError("No cases in Conditional expression");
  }
  std::vector<std::string> lines{"SWITCH(", std::string(INDENT) + "TRUE(),"};
  for (const auto& item : *cases) {
    const std::string color = core::_extract_color_literal(member_or_empty(item, "Value"));
    lines.push_back(std::string(INDENT) + _condition_to_dax(member_or_empty(item, "Condition")) + ", " +
                    dax_string(color) + ",");
  }
  const Json* else_value = conditional.else_value.get();
  if (else_value != nullptr && core::py_truthy(*else_value)) {
    lines.push_back(std::string(INDENT) + dax_string(core::_extract_color_literal(*else_value)));
  } else {
    lines.push_back(std::string(INDENT) + "BLANK()");
  }
  lines.emplace_back(")");
  return join_lines(lines);
}

std::string _generate_dax_from_cf(const Json& expr) {
  if (auto gradient = core::FillRuleExpression::from_json(expr)) return _dax_from_gradient(*gradient);
  if (core::find(expr, "FillRule") != nullptr) {
    throw core::ValueError("Cannot generate DAX from a gradient whose input is not a measure");
  }
  if (auto rules = core::ConditionalExpression::from_json(expr)) return _dax_from_rules(*rules);
  throw core::ValueError("Cannot generate DAX from this expression type");
}

Json convert_to_measure_driven(Visual& visual, std::string_view container, std::string_view prop,
                               ExtensionMeasureSink& report, const MeasureDrivenOptions& options) {
  EntryPair found = support::find_cf_entry(visual, container, prop);
  const std::string target = support::quoted_target(container, prop);
  const Json* props = core::find(*found.entry, "properties");
  const Json* value = props != nullptr && props->is_object() ? core::find(*props, prop) : nullptr;
  const Json* expr = value == nullptr ? nullptr : _utils::extract_cf_expr(*value);
  if (expr == nullptr) throw core::ValueError("Cannot find expression in " + target);
  if (core::find(*expr, "Measure") != nullptr) {
    throw core::ValueError(target + " is already measure-driven. No conversion needed.");
  }
  const std::string measure_name =
      options.measure_name.value_or("CF " + _title_case(container) + " " + _title_case(prop));
  const std::string dax = _generate_dax_from_cf(*expr);

  report.add_extension_measure({.table = options.measure_table,
                                .name = measure_name,
                                .expression = dax,
                                .data_type = "Text",
                                .hidden = true,
                                .description = "Auto-generated from " + std::string(container) + "." +
                                               std::string(prop) + " CF conversion"});

  _visual::object_store::with_store_undo(visual, [&] {
    Json& entry = *found.entry;
    Json reference = core::MeasureExpression{options.measure_table, measure_name, true}.to_json();
    Json new_value = _visual::object_store::is_color_property_for_object(visual, container, prop)
                         ? Json{{"solid", Json{{"color", std::move(reference)}}}}
                         : std::move(reference);
    core::ensure_object(entry, "properties")[std::string(prop)] = std::move(new_value);
    const auto& rule = selectors::rule_for(visual.visual_type(), container, prop);
    if (rule.kind != "none") {
      Json& selector = core::ensure_object(entry, "selector");
      Json* data = core::find(selector, "data");
      if (data == nullptr || !data->is_array()) {
        selector["data"] = Json::array();
        data = core::find(selector, "data");
      }
      bool scoped = false;
      for (const auto& item : *data) {
        if (item.is_object() && (core::find(item, "dataViewWildcard") != nullptr || core::find(item, "roles") != nullptr)) {
          scoped = true;
        }
      }
      if (!scoped) data->push_back(Json{{"dataViewWildcard", Json{{"matchingOption", 1}}}});
    }
  });
  visual.mark_dirty(found.is_universal ? "visualContainerObjects" : "objects");

  Json result = Json::object();
  result["table"] = options.measure_table;
  result["measure"] = measure_name;
  result["dax"] = dax;
  return result;
}

}  // namespace ravok_object_model::conditional_formatting::apply
