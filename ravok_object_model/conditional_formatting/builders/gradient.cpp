#include "ravok_object_model/conditional_formatting/builders/gradient.hpp"

#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"

namespace ravok_object_model::conditional_formatting::builders::gradient {

namespace {

void check_color(const std::string& color) {
  auto [valid, message] = validators::validate_color(color);
  if (!valid) throw core::ValueError(message.value_or(""));
}

Json literal(std::string text) { return Json{{"Literal", Json{{"Value", std::move(text)}}}}; }

Json color_stop(const std::string& color) { return Json{{"color", literal(core::pbir_encode(color))}}; }

}  // namespace

Json build_gradient_fill_property_value(const Json& source_ref, const std::string& measure_name,
                                        const GradientFillOptions& options) {
  check_color(options.min_color);
  check_color(options.max_color);
  if (options.mid_color) check_color(*options.mid_color);

  Json strategy = Json{{"strategy", literal(core::pbir_encode(value(options.null_strategy)))}};
  if (options.null_strategy == NullColoringStrategy::SPECIFIC_COLOR) {
    if (!options.null_color) {
      throw core::ValueError("color is required when using NullColoringStrategy.SPECIFIC_COLOR");
    }
    check_color(*options.null_color);
    strategy["color"] = literal(core::pbir_encode(*options.null_color));
  }

  Json rule = Json::object();
  if (options.mid_color) {
    Json mid = color_stop(*options.mid_color);
    if (options.mid_value) mid["value"] = literal(core::number_literal(*options.mid_value));
    rule["linearGradient3"] = Json{{"min", color_stop(options.min_color)},
                                   {"mid", std::move(mid)},
                                   {"max", color_stop(options.max_color)},
                                   {"nullColoringStrategy", std::move(strategy)}};
  } else {
    rule["linearGradient2"] = Json{{"min", color_stop(options.min_color)},
                                   {"max", color_stop(options.max_color)},
                                   {"nullColoringStrategy", std::move(strategy)}};
  }
  Json input = Json{{"Measure", Json{{"Expression", Json{{"SourceRef", source_ref}}}, {"Property", measure_name}}}};
  return Json{{"solid", Json{{"color", Json{{"expr", Json{{"FillRule", Json{{"Input", std::move(input)},
                                                                              {"FillRule", std::move(rule)}}}}}}}}}};
}

}  // namespace ravok_object_model::conditional_formatting::builders::gradient
