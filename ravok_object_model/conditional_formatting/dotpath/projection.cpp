#include "ravok_object_model/conditional_formatting/dotpath/projection.hpp"

#include <array>

#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/detection.hpp"
#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::dotpath {

namespace {

bool present(const std::optional<std::string>& text) { return text.has_value() && !text->empty(); }

const Json& member_or_empty(const Json& object, std::string_view key) {
  static const Json empty = Json::object();
  if (!object.is_object()) return empty;
  auto it = object.find(std::string(key));
  return it == object.end() ? empty : *it;
}

void set_measure(CfProjection& projection, const core::MeasureExpression& measure) {
  projection.measure_entity = measure.entity;
  projection.measure_property = measure.property;
  projection.measure_is_extension = measure.is_extension;
}

Json stop(std::string_view position, std::string color, double value) {
  return Json{{"position", std::string(position)}, {"color", std::move(color)}, {"value", value}};
}

}  // namespace

Json CfProjection::to_json() const {
  Json out = Json{{"kind", kind}, {"container", container}, {"prop", prop}, {"source", source}};
  if (present(gradient_type)) out["gradient_type"] = *gradient_type;
  if (!gradient_stops.empty()) out["stops"] = Json(gradient_stops);
  if (present(null_strategy)) out["null_strategy"] = *null_strategy;
  if (present(null_color)) out["null_color"] = *null_color;
  if (!cases.empty()) out["cases"] = Json(cases);
  if (present(else_color)) out["else_color"] = *else_color;
  if (present(measure_entity)) {
    out["measure"] = Json{{"entity", *measure_entity},
                          {"property", measure_property ? Json(*measure_property) : Json(nullptr)},
                          {"is_extension", measure_is_extension}};
  }
  if (data_bars) out["data_bars"] = *data_bars;
  return out;
}

std::optional<CfProjection> _build_projection(const Json& entry, std::string_view container, std::string_view prop,
                                              std::string_view source) {
  const Json& value = member_or_empty(member_or_empty(entry, "properties"), prop);
  const Json* expr = _utils::extract_cf_expr(value);
  CfProjection projection{.kind = "", .container = std::string(container), .prop = std::string(prop),
                          .source = std::string(source)};

  if (prop == "dataBars" || (value.is_object() && value.contains("dataBars"))) {
    projection.kind = "dataBars";
    if (value.is_object()) projection.data_bars = value.contains("dataBars") ? value.at("dataBars") : value;
    return projection;
  }
  if (expr == nullptr) return std::nullopt;
  projection.raw_expression = *expr;

  if (auto fill_rule = core::FillRuleExpression::from_json(*expr)) {
    const bool three = fill_rule->is_3color();
    projection.gradient_stops.push_back(stop("min", fill_rule->min_color, fill_rule->min_value));
    if (three) {
      projection.gradient_stops.push_back(
          stop("mid", fill_rule->mid_color.value_or(""), fill_rule->mid_value.value_or(0.0)));
    }
    projection.gradient_stops.push_back(stop("max", fill_rule->max_color, fill_rule->max_value));
    projection.kind = three ? "gradient-3" : "gradient-2";
    projection.gradient_type = fill_rule->gradient_type;
    projection.null_strategy = fill_rule->null_strategy;
    projection.null_color = fill_rule->null_color;
    set_measure(projection, fill_rule->input_measure);
    return projection;
  }

  if (auto conditional = core::ConditionalExpression::from_json(*expr)) {
    const auto count = static_cast<long long>(conditional->case_count());
    for (long long i = 0; i < count; ++i) {
      projection.cases.push_back(Json{{"op", conditional->case_op(i)},
                                      {"value", conditional->case_value(i)},
                                      {"color", conditional->case_color(i)}});
    }
    if (const Json* else_ptr = conditional->else_value.get()) {
      const Json& else_node = *else_ptr;
      const bool empty = else_node.is_null() || ((else_node.is_object() || else_node.is_array() ||
                                                  else_node.is_string()) && else_node.empty());
      if (!empty) projection.else_color = core::_extract_color_literal(else_node);
    }
    if (count > 0) {
      const Json& first = conditional->cases.get()->at(0);
      const Json& left =
          member_or_empty(member_or_empty(member_or_empty(first, "Condition"), "Comparison"), "Left");
      if (left.is_object() && left.contains("Measure")) {
        if (auto measure = core::MeasureExpression::from_json(Json{{"expr", left}})) set_measure(projection, *measure);
      }
    }
    projection.kind = "rules";
    return projection;
  }

  if (expr->is_object() && expr->contains("Measure")) {
    if (auto measure = core::MeasureExpression::from_json(Json{{"expr", *expr}})) {
      projection.kind = "measure";
      set_measure(projection, *measure);
      return projection;
    }
  }
  projection.kind = "unknown";
  return projection;
}

std::vector<CfEntrySite> _matching_entries(const Visual& visual, std::string_view container, std::string_view prop,
                                           const std::optional<Json>& selector) {
  std::vector<CfEntrySite> sites;
  const Json& body = member_or_empty(visual._data(), "visual");
  static constexpr std::array<std::string_view, 2> kStores{"visualContainerObjects", "objects"};
  for (std::string_view store : kStores) {
    const Json& entries = member_or_empty(member_or_empty(body, store), container);
    if (!entries.is_array()) continue;
    detection::DetectionOptions options{.allow_unscoped_measure = store == "visualContainerObjects",
                                        .visual_type = visual.visual_type(),
                                        .container = std::string(container)};
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Json& entry = entries.at(i);
      if (!detection::is_conditional_format_entry(entry, prop, options)) continue;
      if (selector) {
        const Json* stored = entry.is_object() && entry.contains("selector") ? &entry.at("selector") : nullptr;
        if (!_utils::cf_selector_matches(stored, &*selector)) continue;
      }
      sites.push_back({std::string(store), i, &entry});
    }
  }
  return sites;
}

std::optional<CfProjection> get_cf_projection(const Visual& visual, std::string_view container, std::string_view prop,
                                              const std::optional<Json>& selector) {
  for (const auto& site : _matching_entries(visual, container, prop, selector)) {
    if (auto projection = _build_projection(*site.entry, container, prop, "visual")) return projection;
  }
  return std::nullopt;
}

}  // namespace ravok_object_model::conditional_formatting::dotpath
