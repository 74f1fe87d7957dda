// ConditionalExpression: reading a rules-based colour and editing its cases in
// place inside its document.

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/expression_edit_support.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"

namespace ravok_object_model::core {

using namespace expression_detail;

namespace {

constexpr std::string_view kCodeNames[] = {"eq", "gt", "gte", "lt", "lte", "ne"};

int comparison_code(std::string_view op) {
  std::string form = to_lower(strip(op));
  for (const auto& [name, code] : comparison_kind_map()) {
    if (name == form) return code;
  }
  std::vector<std::string> quoted;
  for (const auto& entry : comparison_kind_map()) quoted.push_back(py_repr(entry.first));
  throw ValueError("Unknown comparison op '" + std::string(op) + "'. Expected one of: [" + join(quoted, ", ") +
                   "]");
}

const Json& case_at(const JsonNodeRef& cases, long long idx) {
  return (*cases.get())[static_cast<std::size_t>(idx)];
}

const Json& comparison_of(const Json& the_case) {
  return member_or_empty(member_or_empty(the_case, "Condition"), "Comparison");
}

// The "Cases" array of the content object, for writing.
Json& raw_cases(Json& raw) {
  Json& conditional = require_object_member(raw, "Conditional");
  Json* cases = find(conditional, "Cases");
  if (!cases || !cases->is_array()) throw KeyError(py_repr("Cases"));
  return *cases;
}

}  // namespace

const std::vector<std::pair<std::string, int>>& comparison_kind_map() {
  static const std::vector<std::pair<std::string, int>> map{
      {"!=", 5}, {"<", 3},   {"<=", 4},  {"<>", 5}, {"=", 0},   {"==", 0}, {">", 1},
      {">=", 2}, {"eq", 0}, {"gt", 1}, {"gte", 2}, {"lt", 3}, {"lte", 4}, {"ne", 5},
  };
  return map;
}

std::optional<ConditionalExpression> ConditionalExpression::from_json(const JsonNodeRef& node) {
  const Json* data = node.get();
  if (!data) return std::nullopt;
  const Json* conditional = find(*data, "Conditional");
  if (!conditional) return std::nullopt;
  const Json* cases = find(*conditional, "Cases");
  if (!cases || !cases->is_array() || cases->empty()) return std::nullopt;
  ConditionalExpression result;
  JsonNodeRef conditional_ref = node.child("Conditional");
  result.cases = conditional_ref.child("Cases");
  if (find(*conditional, "Else")) result.else_value = conditional_ref.child("Else");
  result.raw = node;
  return result;
}

std::size_t ConditionalExpression::case_count() const {
  const Json* list = cases.get();
  return list && list->is_array() ? list->size() : 0;
}

void ConditionalExpression::_check_case_index(long long idx) const {
  auto count = static_cast<long long>(case_count());
  if (idx < 0 || idx >= count) {
    throw ValueError("Case index " + std::to_string(idx) + " out of range (0-" + std::to_string(count - 1) + ")");
  }
}

Json& ConditionalExpression::_require_raw() const { return require_raw_node(raw); }

void ConditionalExpression::_replace_case(long long idx, Json new_case) const {
  Json& target = raw_cases(_require_raw());
  auto index = static_cast<std::size_t>(idx);
  Json* own = cases.get();
  bool separate = own != &target;
  // Check both lists before writing either, so a refusal leaves both whole.
  if (idx < 0 || index >= target.size() || (separate && (!own || !own->is_array() || index >= own->size()))) {
    throw IndexError("list assignment index out of range");
  }
  if (separate) (*own)[index] = new_case;
  target[index] = std::move(new_case);
}

std::string ConditionalExpression::case_op(long long idx) const {
  _check_case_index(idx);
  const Json* kind = find(comparison_of(case_at(cases, idx)), "ComparisonKind");
  if (!kind) return "eq";
  if (kind->is_number()) {
    double code = as_double(*kind);
    for (int i = 0; i < 6; ++i) {
      if (code == i) return std::string(kCodeNames[i]);
    }
  }
  return "eq";
}

double ConditionalExpression::case_value(long long idx) const {
  _check_case_index(idx);
  const Json& right = member_or_empty(comparison_of(case_at(cases, idx)), "Right");
  const Json* literal = find(right, "Literal");
  if (!literal || !literal->is_object()) return 0.0;
  const Json* value = find(*literal, "Value");
  if (!value) return 0.0;
  if (!value->is_string()) return 0.0;
  std::string_view text = value->get_ref<const std::string&>();
  while (!text.empty() && (text.back() == 'D' || text.back() == 'd' || text.back() == 'L' || text.back() == 'l')) {
    text.remove_suffix(1);
  }
  return try_parse_float_literal(text).value_or(0.0);
}

std::string ConditionalExpression::case_color(long long idx) const {
  _check_case_index(idx);
  const Json& value = member_or_empty(case_at(cases, idx), "Value");
  const Json* literal = find(value, "Literal");
  if (!literal || !literal->is_object()) return "";
  const Json* text = find(*literal, "Value");
  if (!text || !text->is_string()) return "";
  return pbir_decode(text->get_ref<const std::string&>());
}

void ConditionalExpression::set_case_color(long long idx, std::string_view color) {
  _check_case_index(idx);
  _require_raw();
  Json copy = case_at(cases, idx);
  if (!copy.is_object()) throw TypeError("Case " + std::to_string(idx) + " is not a JSON object");
  check_object_or_missing(copy, "Value");
  if (const Json* value = find(copy, "Value")) check_object_or_missing(*value, "Literal");
  object_member_or_create(object_member_or_create(copy, "Value"), "Literal")["Value"] = pbir_encode(color);
  _replace_case(idx, std::move(copy));
}

void ConditionalExpression::set_case_threshold(long long idx, std::string_view op, double value) {
  _check_case_index(idx);
  int code = comparison_code(op);
  Json copy = case_at(cases, idx);
  if (!copy.is_object()) throw TypeError("Case " + std::to_string(idx) + " is not a JSON object");
  check_object_or_missing(copy, "Condition");
  Json& condition = object_member_or_create(copy, "Condition");
  if (!find(condition, "Comparison")) {
    throw ValueError("Case " + std::to_string(idx) +
                     " has no Comparison condition; cannot set threshold on non-comparison case");
  }
  check_object_or_missing(condition, "Comparison");
  std::string number = number_literal(value);
  _require_raw();
  Json& comparison = *find(condition, "Comparison");
  comparison["ComparisonKind"] = code;
  comparison["Right"] = literal_node(std::move(number));
  _replace_case(idx, std::move(copy));
}

void ConditionalExpression::set_else_color(std::string_view color) {
  Json& conditional = require_object_member(_require_raw(), "Conditional");
  conditional["Else"] = literal_node(pbir_encode(color));
  else_value = raw.child("Conditional").child("Else");
}

void ConditionalExpression::add_case(std::string_view op, double value, std::string_view color,
                                     const std::optional<MeasureExpression>& field) {
  int code = comparison_code(op);
  std::optional<Json> left;
  if (case_count() > 0) {
    const Json& comparison = comparison_of(case_at(cases, 0));
    if (const Json* template_left = find(comparison, "Left")) left = *template_left;
  }
  if (!left) {
    if (!field) throw ValueError("Cannot add case: no existing case template and no field supplied");
    left = measure_reference(field->entity, field->property, field->is_extension);
  }
  Json new_case = Json{
      {"Condition",
       Json{{"Comparison",
             Json{{"ComparisonKind", code}, {"Left", std::move(*left)}, {"Right", literal_node(number_literal(value))}}}}},
      {"Value", literal_node(pbir_encode(color))}};
  Json& target = raw_cases(_require_raw());
  Json* own = cases.get();
  bool separate = own != &target;
  if (separate && (!own || !own->is_array())) throw TypeError("cases is not a JSON array");
  if (separate) own->push_back(new_case);
  target.push_back(std::move(new_case));
}

void ConditionalExpression::remove_case(long long idx) {
  _check_case_index(idx);
  if (case_count() == 1) {
    throw ValueError(
        "Cannot remove the only case; a Conditional must retain at least one case. Remove the entire CF entry "
        "instead.");
  }
  Json& target = raw_cases(_require_raw());
  auto index = static_cast<std::size_t>(idx);
  Json* own = cases.get();
  bool separate = own != &target;
  if (index >= target.size()) throw IndexError("list assignment index out of range");
  if (separate) own->erase(index);
  target.erase(index);
}

bool operator==(const ConditionalExpression& a, const ConditionalExpression& b) {
  return node_values_equal(a.cases, b.cases) && node_values_equal(a.else_value, b.else_value) &&
         node_values_equal(a.raw, b.raw);
}

}  // namespace ravok_object_model::core
