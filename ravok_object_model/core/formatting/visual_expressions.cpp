#include "ravok_object_model/core/formatting/visual_expressions.hpp"

#include <array>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"

namespace ravok_object_model::core {

namespace {

constexpr std::array<std::string_view, 5> kModelledKinds{"Literal", "Measure", "ThemeDataColor",
                                                         "FillRule", "Conditional"};

// "Equal to 0" in the dynamic-language sense: 0, 0.0, -0.0 and false.
bool equals_zero(const Json& value) {
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return as_double(value) == 0.0;
  return false;
}

// The "Literal" object of a literal node, when the node is one.
const Json* literal_of(const Json& node) {
  const Json* literal = find(node, "Literal");
  return literal && literal->is_object() ? literal : nullptr;
}

}  // namespace

// ---- LiteralExpression ----------------------------------------------------

Json LiteralExpression::to_json() const {
  std::string text;
  if (value.is_boolean()) {
    text = value.get<bool>() ? "true" : "false";
  } else if (value.is_number()) {
    text = number_literal(value);
  } else if (value.is_string()) {
    text = pbir_encode(value.get_ref<const std::string&>());
  } else {
    text = literal_text_form(value);
  }
  return Json{{"expr", Json{{"Literal", Json{{"Value", std::move(text)}}}}}};
}

std::optional<LiteralExpression> LiteralExpression::from_json(const Json& data) {
  const Json* literal = find_path(data, {"expr", "Literal"});
  if (!literal) return std::nullopt;
  const Json* value = find(*literal, "Value");
  if (!value || !value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  if (text == "true") return LiteralExpression{true};
  if (text == "false") return LiteralExpression{false};
  if (!text.empty() && (text.back() == 'D' || text.back() == 'L')) {
    std::string_view number = std::string_view(text).substr(0, text.size() - 1);
    if (number.find('.') != std::string_view::npos) return LiteralExpression{parse_float_literal(number)};
    return LiteralExpression{parse_int_literal(number)};
  }
  return LiteralExpression{text};
}

bool operator==(const LiteralExpression& a, const LiteralExpression& b) {
  return json_equal(a.value, b.value);
}

// ---- MeasureExpression ------------------------------------------------------

Json MeasureExpression::to_json() const {
  Json source_ref = Json{{"Entity", entity}};
  if (is_extension) source_ref["Schema"] = "extension";
  return Json{{"expr", Json{{"Measure", Json{{"Expression", Json{{"SourceRef", std::move(source_ref)}}},
                                             {"Property", property}}}}}};
}

std::optional<MeasureExpression> MeasureExpression::from_json(const Json& data) {
  const Json* measure = find_path(data, {"expr", "Measure"});
  if (!measure) return std::nullopt;
  const Json* entity = nullptr;
  bool extension = false;
  if (const Json* source_ref = find_path(*measure, {"Expression", "SourceRef"})) {
    entity = find(*source_ref, "Entity");
    const Json* schema = find(*source_ref, "Schema");
    extension = schema && schema->is_string() && schema->get_ref<const std::string&>() == "extension";
  }
  const Json* property = find(*measure, "Property");
  // Only text names make a reference; anything else is not a shape we model.
  if (!entity || !entity->is_string() || entity->get_ref<const std::string&>().empty()) return std::nullopt;
  if (!property || !property->is_string() || property->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return MeasureExpression{entity->get<std::string>(), property->get<std::string>(), extension};
}

// ---- ThemeColorExpression ---------------------------------------------------

Json ThemeColorExpression::to_json() const {
  Json inner = Json{{"ColorId", color_id}};
  if (!equals_zero(percent)) inner["Percent"] = percent;
  return Json{{"ThemeDataColor", std::move(inner)}};
}

std::optional<ThemeColorExpression> ThemeColorExpression::from_json(const Json& data) {
  const Json* theme = find(data, "ThemeDataColor");
  if (!theme) return std::nullopt;
  const Json* color_id = find(*theme, "ColorId");
  if (!color_id || color_id->is_null()) return std::nullopt;
  const Json* percent = find(*theme, "Percent");
  return ThemeColorExpression{*color_id, percent ? *percent : Json(0.0)};
}

bool operator==(const ThemeColorExpression& a, const ThemeColorExpression& b) {
  return json_equal(a.color_id, b.color_id) && json_equal(a.percent, b.percent);
}

// ---- RawExpression ----------------------------------------------------------

std::optional<RawExpression> RawExpression::from_json(const Json* data) {
  if (!data || !data->is_object() || data->empty()) return std::nullopt;
  for (auto it = data->begin(); it != data->end(); ++it) {
    bool modelled = false;
    for (auto kind : kModelledKinds) modelled = modelled || it.key() == kind;
    if (!modelled) return RawExpression{it.key(), *data};
  }
  return std::nullopt;
}

bool operator==(const RawExpression& a, const RawExpression& b) {
  return a.expr_type == b.expr_type && json_equal(a.raw, b.raw);
}

// ---- DynamicText ------------------------------------------------------------

DynamicText DynamicText::from_string(std::string text) { return DynamicText{LiteralExpression{std::move(text)}}; }

DynamicText DynamicText::from_measure(std::string entity, std::string property, bool is_extension) {
  return DynamicText{MeasureExpression{std::move(entity), std::move(property), is_extension}};
}

std::string DynamicText::value() const {
  if (const auto* literal = std::get_if<LiteralExpression>(&expression)) {
    if (literal->value.is_string()) return pbir_decode(literal->value.get_ref<const std::string&>());
    return literal_text_form(literal->value);
  }
  const auto& measure = std::get<MeasureExpression>(expression);
  std::string text = "[";
  if (measure.is_extension) text += "extension:";
  text.append(measure.entity).append(".").append(measure.property).append("]");
  return text;
}

Json DynamicText::to_json() const {
  return std::visit([](const auto& expr) { return expr.to_json(); }, expression);
}

std::optional<DynamicText> DynamicText::from_json(const Json& data) {
  const Json* source = find(data, "text");
  if (!source) {
    if (!find(data, "expr")) return std::nullopt;
    source = &data;
  }
  if (auto literal = LiteralExpression::from_json(*source)) return DynamicText{std::move(*literal)};
  if (auto measure = MeasureExpression::from_json(*source)) return DynamicText{std::move(*measure)};
  return std::nullopt;
}

// ---- literal readers --------------------------------------------------------

std::string _extract_color_literal(const Json& color_data) {
  const Json* literal = literal_of(color_data);
  if (!literal) return "";
  const Json* value = find(*literal, "Value");
  if (!value) return "";
  if (value->is_string()) return pbir_decode(value->get_ref<const std::string&>());
  return literal_text_form(*value);
}

std::string _extract_literal_value(const Json& data) { return _extract_color_literal(data); }

double _extract_numeric_literal(const Json& data) {
  const Json* literal = literal_of(data);
  if (!literal) return 0.0;
  const Json* value = find(*literal, "Value");
  if (!value) return 0.0;  // a missing Value reads as the text "0"
  if (!value->is_string()) return 0.0;
  std::string_view text = value->get_ref<const std::string&>();
  while (!text.empty() && (text.back() == 'D' || text.back() == 'd' || text.back() == 'L' || text.back() == 'l')) {
    text.remove_suffix(1);
  }
  return parse_float_literal(text);
}

// ---- Color --------------------------------------------------------------------

Color Color::from_hex(std::string_view hex_code) {
  bool valid = hex_code.size() == 7 && hex_code[0] == '#';
  for (std::size_t i = 1; valid && i < hex_code.size(); ++i) {
    char c = hex_code[i];
    valid = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  if (!valid) {
    throw ValueError("Invalid hex color: " + std::string(hex_code) + ". Must be #RRGGBB format");
  }
  return Color{LiteralExpression{std::string(hex_code)}};
}

Color Color::from_measure(std::string entity, std::string property, bool is_extension) {
  return Color{MeasureExpression{std::move(entity), std::move(property), is_extension}};
}

Color Color::from_theme(Json color_id, Json percent) {
  return Color{ThemeColorExpression{std::move(color_id), std::move(percent)}};
}

Json Color::to_json() const {
  auto solid = [](Json color) { return Json{{"solid", Json{{"color", std::move(color)}}}}; };
  auto live_raw = [&](const JsonNodeRef& raw) -> Json {
    const Json* node = raw.get();
    if (!node || (node->is_object() && node->empty())) return Json::object();
    return solid(Json{{"expr", *node}});
  };
  if (const auto* e = std::get_if<RawExpression>(&expression)) return solid(Json{{"expr", e->raw}});
  if (const auto* e = std::get_if<FillRuleExpression>(&expression)) return live_raw(e->raw);
  if (const auto* e = std::get_if<ConditionalExpression>(&expression)) return live_raw(e->raw);
  if (const auto* e = std::get_if<LiteralExpression>(&expression)) return solid(e->to_json());
  if (const auto* e = std::get_if<MeasureExpression>(&expression)) return solid(e->to_json());
  return solid(std::get<ThemeColorExpression>(expression).to_json());
}

std::optional<Color> Color::from_json(const JsonNodeRef& ref) {
  const Json* data = ref.get();
  if (!data) return std::nullopt;
  const Json* node = find_path(*data, {"solid", "color"});
  if (!node) return std::nullopt;
  if (auto e = LiteralExpression::from_json(*node)) return Color{std::move(*e)};
  if (auto e = MeasureExpression::from_json(*node)) return Color{std::move(*e)};
  if (auto e = ThemeColorExpression::from_json(*node)) return Color{std::move(*e)};
  const Json* expr = find(*node, "expr");
  if (!expr) return std::nullopt;
  if (auto e = ThemeColorExpression::from_json(*expr)) return Color{std::move(*e)};
  JsonNodeRef expr_ref = ref.child("solid").child("color").child("expr");
  if (auto e = FillRuleExpression::from_json(expr_ref)) return Color{std::move(*e)};
  if (auto e = ConditionalExpression::from_json(expr_ref)) return Color{std::move(*e)};
  if (auto e = RawExpression::from_json(expr_ref.get())) return Color{std::move(*e)};
  return std::nullopt;
}

}  // namespace ravok_object_model::core
