#include "ravok_object_model/conditional_formatting/dotpath/resolver.hpp"

#include <array>
#include <cmath>
#include <functional>

#include "ravok_object_model/_visual/conditional_formatting.hpp"
#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/conditional_formatting/detection.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::dotpath {

namespace {

std::string join_dots(const std::vector<std::string>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += ".";
    out += segments[i];
  }
  return out;
}

/// "<entity>.<property>"; null when the projection carries no measure (a
/// rules entry that compares a column), rather than a lone ".".
Json measure_reference(const CfProjection& projection) {
  if (!projection.measure_entity && !projection.measure_property) return nullptr;
  return projection.measure_entity.value_or("") + "." + projection.measure_property.value_or("");
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json member_or_null(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

std::string kind_message(std::string_view container, std::string_view prop, const CfProjection& projection,
                         std::string_view kind) {
  const std::string where = std::string(container) + "." + std::string(prop);
  return where + " has CF kind '" + projection.kind + "', not '" + std::string(kind) + "'. Use `ravok get \"..." +
         where + ".cf\"` to see the actual kind.";
}

Json read_gradient_leaf(const CfProjection& projection, const std::vector<std::string>& leaf) {
  if (leaf.size() == 1 && leaf[0] == "measure") return measure_reference(projection);
  if (leaf.size() == 2 && (leaf[0] == "min" || leaf[0] == "mid" || leaf[0] == "max") &&
      (leaf[1] == "color" || leaf[1] == "value")) {
    for (const Json& stop : projection.gradient_stops) {
      if (stop.value("position", "") == leaf[0]) return member_or_null(stop, leaf[1].c_str());
    }
    return nullptr;
  }
  if (leaf.size() == 2 && leaf[0] == "null" && leaf[1] == "strategy") return optional_text(projection.null_strategy);
  if (leaf.size() == 2 && leaf[0] == "null" && leaf[1] == "color") return optional_text(projection.null_color);
  throw core::ValueError("Unknown gradient leaf: " + join_dots(leaf));
}

Json read_rules_leaf(const CfProjection& projection, const CfPathSpec& cf_spec) {
  const auto& leaf = cf_spec.leaf;
  if (auto index = cf_spec.case_index()) {
    const auto count = static_cast<long long>(projection.cases.size());
    if (*index < 0 || *index >= count) {
      throw core::ValueError("Case index " + std::to_string(*index) + " out of range (0-" +
                             std::to_string(count - 1) + ")");
    }
    const Json& one = projection.cases[static_cast<std::size_t>(*index)];
    auto tail = _tail_after_case(leaf);
    if (tail.size() == 1 && (tail[0] == "color" || tail[0] == "value" || tail[0] == "op")) {
      return member_or_null(one, tail[0].c_str());
    }
    throw core::ValueError("Unknown rules case leaf: " + join_dots(tail));
  }
  if ((leaf.size() == 1 && leaf[0] == "else") || (leaf.size() == 2 && leaf[0] == "else" && leaf[1] == "color")) {
    return optional_text(projection.else_color);
  }
  if (leaf.size() == 1 && leaf[0] == "measure") return measure_reference(projection);
  throw core::ValueError("Unknown rules leaf: " + join_dots(leaf));
}

CfReadResult from_json(Json value) {
  if (value.is_null()) return std::monostate{};
  return value;
}

}  // namespace

bool _projection_matches_kind(const CfProjection& projection, std::string_view kind) {
  if (kind == "gradient") return projection.kind == "gradient-2" || projection.kind == "gradient-3";
  return projection.kind != "unknown" && projection.kind == kind;
}

std::string _kind_cli_flag(std::string_view kind) {
  if (kind == "dataBars") return "data-bars";
  return std::string(kind);
}

std::vector<std::string> _tail_after_case(const std::vector<std::string>& leaf) {
  for (std::size_t i = 0; i < leaf.size(); ++i) {
    if (leaf[i].starts_with("case[")) return {leaf.begin() + static_cast<std::ptrdiff_t>(i) + 1, leaf.end()};
  }
  return leaf;
}

Json _read_leaf(const CfProjection& projection, const CfPathSpec& cf_spec) {
  const std::string kind = cf_spec.kind.value_or("");
  if (kind == "gradient") return read_gradient_leaf(projection, cf_spec.leaf);
  if (kind == "rules") return read_rules_leaf(projection, cf_spec);
  if (kind == "measure") {
    if (cf_spec.leaf.empty()) return measure_reference(projection);
    throw core::ValueError("measure kind has no sub-leaves; got '" + join_dots(cf_spec.leaf) +
                           "'. Use `.cf.measure` directly.");
  }
  throw core::ValueError("Read not supported for kind '" + kind + "'");
}

CfReadResult resolve_cf_read(const Visual& visual, std::string_view container, std::string_view prop,
                             const std::optional<Json>& selector, const CfPathSpec& cf_spec) {
  auto projection = get_cf_projection(visual, container, prop, selector);
  if (!projection) return std::monostate{};
  if (cf_spec.is_terminal()) return *projection;
  const std::string& kind = *cf_spec.kind;
  if (cf_spec.is_kind_only()) {
    if (!_projection_matches_kind(*projection, kind)) {
      throw CfKindMismatchError(kind_message(container, prop, *projection, kind));
    }
    if (kind == "measure") return from_json(measure_reference(*projection));
    return *projection;
  }
  if (!_projection_matches_kind(*projection, kind)) {
    throw CfKindMismatchError(std::string(container) + "." + std::string(prop) + " has CF kind '" +
                              projection->kind + "', not '" + kind + "'. No leaf '" + join_dots(cf_spec.leaf) +
                              "' is readable on this kind.");
  }
  return from_json(_read_leaf(*projection, cf_spec));
}

bool remove_cf(Visual& visual, std::string_view container, std::string_view prop,
               const std::optional<Json>& selector, const CfPathSpec& cf_spec) {
  if (!cf_spec.is_terminal() && !cf_spec.is_kind_only()) {
    throw core::ValueError(
        "Leaf cannot be unset individually. Use `.cf --remove` to wipe the CF entry, or `ravok visuals cf "
        "--<kind>` to rebuild.");
  }
  const bool removed = visual.remove_cf_entries(container, std::string(prop), {.selector = selector});
  if (!removed) {
    throw CfNotFoundError("No conditional formatting on " + std::string(container) + "." + std::string(prop) +
                          " \u2014 nothing to remove.");
  }
  return true;
}

// ---- writes ----------------------------------------------------------------------------------

namespace {

std::string where_of(std::string_view container, std::string_view prop) {
  return std::string(container) + "." + std::string(prop);
}

std::string text_form(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

/// Refuses anything that is not a finite number before a write begins: an
/// infinite or undefined threshold cannot be stored as a literal.
double number_form(const Json& value) {
  double number = 0.0;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    number = core::parse_float_literal(value.get<std::string>());
  } else {
    throw core::ValueError("could not convert string to float: '" + value.dump() + "'");
  }
  if (!std::isfinite(number)) throw core::ValueError("Value must be a finite number, got '" + text_form(value) + "'");
  return number;
}

/// A literal whose value reads as a number ("100D", "0.5", 3).
bool is_number_literal(const Json* node) {
  const Json* literal = node == nullptr ? nullptr : core::find(*node, "Literal");
  const Json* raw = literal == nullptr ? nullptr : core::find(*literal, "Value");
  if (raw == nullptr) return false;
  if (raw->is_number()) return true;
  if (!raw->is_string()) return false;
  std::string text = raw->get<std::string>();
  if (!text.empty() && std::string_view("DdLl").find(text.back()) != std::string_view::npos) text.pop_back();
  return core::try_parse_float_literal(text).has_value();
}

/// Where a matching entry's expression lies in the visual's document.
struct ExpressionSite {
  core::JsonPointer at;
  std::string store;
};

/// The expressions of the matching entries that have one, in search order.
std::vector<ExpressionSite> expression_sites(const Visual& visual, std::string_view container, std::string_view prop,
                                             const std::optional<Json>& selector) {
  std::vector<ExpressionSite> sites;
  for (const auto& site : _matching_entries(visual, container, prop, selector)) {
    const Json* properties = core::find(*site.entry, "properties");
    const Json* value = properties == nullptr ? nullptr : core::find(*properties, prop);
    const Json* expr = value == nullptr ? nullptr : _utils::extract_cf_expr(*value);
    if (expr == nullptr) continue;
    core::JsonPointer at = core::JsonPointer() / "visual" / site.store / std::string(container) / site.index /
                           "properties" / std::string(prop);
    // extract_cf_expr answers the first of these three places that exists.
    for (const auto& path : {std::vector<std::string>{"solid", "color", "expr"}, {"value", "expr"}, {"expr"}}) {
      const Json* node = value;
      for (const auto& key : path) node = node == nullptr || !node->is_object() ? nullptr : core::find(*node, key);
      if (node != expr) continue;
      for (const auto& key : path) at = at / key;
      break;
    }
    sites.push_back({std::move(at), site.store});
  }
  return sites;
}

/// Runs `edit` as one undo step over the stores and marks `dirty_field`.
void record_write(Visual& visual, std::string_view dirty_field, const std::function<void()>& edit) {
  _visual::object_store::with_store_undo(visual, edit);
  visual.mark_dirty(std::string(dirty_field));
}

}  // namespace

core::FillRuleExpression _load_fill_rule(Visual& visual, std::string_view container, std::string_view prop,
                                         const std::optional<Json>& selector) {
  for (const auto& site : expression_sites(visual, container, prop, selector)) {
    if (auto fill_rule = core::FillRuleExpression::from_json(visual._data(), site.at)) return *fill_rule;
  }
  throw CfNotFoundError("No gradient CF on " + where_of(container, prop));
}

core::ConditionalExpression _load_conditional(Visual& visual, std::string_view container, std::string_view prop,
                                              const std::optional<Json>& selector) {
  for (const auto& site : expression_sites(visual, container, prop, selector)) {
    if (auto conditional = core::ConditionalExpression::from_json(visual._data(), site.at)) return *conditional;
  }
  throw CfNotFoundError("No rules CF on " + where_of(container, prop));
}

void apply_cf_scalar(Visual& visual, std::string_view container, std::string_view prop,
                     const std::optional<Json>& selector, const CfPathSpec& cf_spec, const Json& value) {
  const bool measure_terminal = cf_spec.kind == "measure" && cf_spec.is_kind_only();
  if (cf_spec.is_terminal() || (cf_spec.is_kind_only() && !measure_terminal)) {
    throw core::ValueError(
        "Writes require a leaf path; use `.cf.<kind>.<leaf>` for scalar edits or `--remove` to wipe the CF entry.");
  }
  const std::string& kind = *cf_spec.kind;
  const std::string flag = _kind_cli_flag(kind);
  auto projection = get_cf_projection(visual, container, prop, selector);
  if (!projection) {
    throw CfNotFoundError("No conditional formatting on " + where_of(container, prop) +
                          ". Create one with `ravok visuals cf --" + flag + " ...` first.");
  }
  if (!_projection_matches_kind(*projection, kind)) {
    throw CfKindMismatchError(where_of(container, prop) + " has CF kind '" + projection->kind + "', not '" + kind +
                              "'. Use `ravok set \"..." + where_of(container, prop) +
                              ".cf\" --remove` and then `ravok visuals cf --" + flag + " ...` to change kinds.");
  }
  if (kind == "gradient") return _write_gradient_leaf(visual, container, prop, selector, cf_spec, value);
  if (kind == "rules") return _write_rules_leaf(visual, container, prop, selector, cf_spec, value);
  if (kind == "measure") return _write_measure_leaf(visual, container, prop, selector, cf_spec, value);
  if (kind == "dataBars") {
    throw core::NotImplementedError(
        "dataBars scalar leaf writes are not supported in this iteration. Use `ravok visuals cf --data-bars ...` to "
        "rebuild.");
  }
  if (kind == "icons") {
    throw core::NotImplementedError(
        "icons scalar leaf writes are not supported. Use `ravok visuals cf --icons ...` to author.");
  }
  throw core::ValueError("Unhandled CF kind: " + kind);
}

void _write_gradient_leaf(Visual& visual, std::string_view container, std::string_view prop,
                          const std::optional<Json>& selector, const CfPathSpec& cf_spec, const Json& value) {
  const auto& leaf = cf_spec.leaf;
  const bool stop = leaf.size() == 2 && (leaf[0] == "min" || leaf[0] == "mid" || leaf[0] == "max");
  if (stop && leaf[1] == "color") {
    apply::UpdateColorsOptions options;
    const std::string color = text_form(value);
    if (leaf[0] == "min") options.min_color = color;
    if (leaf[0] == "mid") options.mid_color = color;
    if (leaf[0] == "max") options.max_color = color;
    options.selector = selector;
    apply::update_cf_colors(visual, container, prop, options);
    visual.mark_dirty("objects");
    return;
  }
  if (stop && leaf[1] == "value") {
    const double number = number_form(value);
    auto fill_rule = _load_fill_rule(visual, container, prop, selector);
    record_write(visual, "objects", [&] { fill_rule.set_value(leaf[0], number); });
    return;
  }
  if (leaf.size() == 2 && leaf[0] == "null") {
    auto fill_rule = _load_fill_rule(visual, container, prop, selector);
    const std::string text = text_form(value);
    if (leaf[1] == "color") {
      record_write(visual, "objects", [&] { fill_rule.set_null_strategy("specificColor", text); });
    } else if (leaf[1] == "strategy") {
      if (text == "specificColor") {
        throw core::ValueError(
            "Cannot set strategy=specificColor without also setting `.cf.gradient.null.color`. Set the color "
            "instead.");
      }
      record_write(visual, "objects", [&] { fill_rule.set_null_strategy(text); });
    } else {
      throw core::ValueError("Unknown null leaf: " + leaf[1]);
    }
    return;
  }
  if (leaf.size() == 1 && leaf[0] == "measure") {
    rebind_measure(visual, container, prop, selector, text_form(value));
    return;
  }
  throw core::ValueError("Unknown gradient leaf: " + join_dots(leaf));
}

void _write_rules_leaf(Visual& visual, std::string_view container, std::string_view prop,
                       const std::optional<Json>& selector, const CfPathSpec& cf_spec, const Json& value) {
  const auto& leaf = cf_spec.leaf;
  auto index = cf_spec.case_index();
  if (!index) {
    if ((leaf.size() == 1 && leaf[0] == "else") || (leaf.size() == 2 && leaf[0] == "else" && leaf[1] == "color")) {
      auto conditional = _load_conditional(visual, container, prop, selector);
      const std::string color = text_form(value);
      record_write(visual, "objects", [&] { conditional.set_else_color(color); });
      return;
    }
    if (leaf.size() == 1 && leaf[0] == "measure") {
      rebind_measure(visual, container, prop, selector, text_form(value));
      return;
    }
    throw core::ValueError("Unknown rules leaf: " + join_dots(leaf));
  }
  const auto tail = _tail_after_case(leaf);
  auto conditional = _load_conditional(visual, container, prop, selector);
  const long long idx = *index;
  if (tail.size() == 1 && tail[0] == "color") {
    const std::string color = text_form(value);
    conditional._check_case_index(idx);
    record_write(visual, "objects", [&] { conditional.set_case_color(idx, color); });
  } else if (tail.size() == 1 && tail[0] == "value") {
    const double number = number_form(value);
    conditional._check_case_index(idx);
    const std::string op = conditional.case_op(idx);
    record_write(visual, "objects", [&] { conditional.set_case_threshold(idx, op, number); });
  } else if (tail.size() == 1 && tail[0] == "op") {
    conditional._check_case_index(idx);
    const std::string op = text_form(value);
    Json& live_case = conditional.cases.get()->at(static_cast<std::size_t>(idx));
    const Json* comparison = core::find(live_case, "Condition");
    comparison = comparison == nullptr ? nullptr : core::find(*comparison, "Comparison");
    const Json* right = comparison == nullptr ? nullptr : core::find(*comparison, "Right");
    const bool number_literal = is_number_literal(right);
    if (number_literal || comparison == nullptr) {
      const double threshold = conditional.case_value(idx);
      record_write(visual, "objects", [&] { conditional.set_case_threshold(idx, op, threshold); });
    } else {
      // A right side that is no number literal (Desktop's RangePercent
      // thresholds of icon sets) is kept: only the operator changes. The
      // operator is checked and coded on a copy by the rules editor itself.
      auto scratch = core::ConditionalExpression::from_json(static_cast<const Json&>(*conditional.raw.get()));
      scratch->set_case_threshold(idx, op, 0.0);
      const Json kind_code = scratch->cases.get()->at(static_cast<std::size_t>(idx))["Condition"]["Comparison"]
                                 ["ComparisonKind"];
      record_write(visual, "objects", [&] {
        conditional.cases.get()->at(static_cast<std::size_t>(idx))["Condition"]["Comparison"]["ComparisonKind"] =
            kind_code;
      });
    }
  } else {
    throw core::ValueError("Unknown rules case leaf: " + join_dots(tail));
  }
}

void _write_measure_leaf(Visual& visual, std::string_view container, std::string_view prop,
                         const std::optional<Json>& selector, const CfPathSpec& cf_spec, const Json& value) {
  if (!cf_spec.leaf.empty()) {
    throw core::ValueError("measure kind has no sub-leaves; got '" + join_dots(cf_spec.leaf) +
                           "'. Use `.cf.measure --value \"Table.Measure\"` directly.");
  }
  rebind_measure(visual, container, prop, selector, text_form(value));
}

// ---- measure rebinding ----------------------------------------------------------------------

MeasureRef _parse_measure_ref(std::string_view ref) {
  MeasureRef parsed;
  if (ref.ends_with("+ext")) {
    ref.remove_suffix(4);
    parsed.is_extension = true;
  }
  const std::size_t dot = ref.rfind('.');
  // An empty table or measure name would write a reference no model resolves.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == ref.size()) {
    throw core::ValueError("Measure ref '" + std::string(ref) +
                           "' must be in 'Table.Measure' format (add '+ext' suffix for extension measures).");
  }
  parsed.entity = std::string(ref.substr(0, dot));
  parsed.property = std::string(ref.substr(dot + 1));
  return parsed;
}

void rebind_measure(Visual& visual, std::string_view container, std::string_view prop,
                    const std::optional<Json>& selector, std::string_view measure_ref) {
  const MeasureRef ref = _parse_measure_ref(measure_ref);
  const core::MeasureExpression measure{ref.entity, ref.property, ref.is_extension};
  auto projection = get_cf_projection(visual, container, prop, selector);
  const std::string not_found = "No conditional formatting on " + where_of(container, prop) + ".";
  if (!projection) throw CfNotFoundError(not_found);
  auto sites = expression_sites(visual, container, prop, selector);
  if (sites.empty()) throw CfNotFoundError(not_found);
  const ExpressionSite& site = sites.front();
  if (auto fill_rule = core::FillRuleExpression::from_json(visual._data(), site.at)) {
    record_write(visual, site.store,
                 [&] { fill_rule->set_input_measure(ref.entity, ref.property, ref.is_extension); });
    return;
  }
  Json* expr = core::resolve_pointer(visual._data(), site.at);
  if (expr != nullptr && expr->is_object() && expr->contains("Measure")) {
    const Json content = measure.to_json().at("expr");
    record_write(visual, site.store, [&] { *core::resolve_pointer(visual._data(), site.at) = content; });
    return;
  }
  throw CfKindMismatchError(where_of(container, prop) + " has CF kind '" + projection->kind +
                            "'; rebinding the measure on this kind is not supported.");
}

}  // namespace ravok_object_model::conditional_formatting::dotpath
