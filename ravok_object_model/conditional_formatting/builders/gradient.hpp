#pragma once
// The property value of a measure-driven gradient fill ("FillRule" with two
// or three colour stops), as conditional-format entries store it.

#include <optional>
#include <string>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"

namespace ravok_object_model::conditional_formatting::builders::gradient {

struct GradientFillOptions {
  std::string min_color = "minColor";
  std::string max_color = "maxColor";
  /// With it the gradient has three stops.
  std::optional<std::string> mid_color;
  /// The mid stop's value (a number); written only with `mid_color`.
  std::optional<Json> mid_value;
  NullColoringStrategy null_strategy = NullColoringStrategy::AS_ZERO;
  /// Required by SPECIFIC_COLOR.
  std::optional<std::string> null_color;
};

/// {"solid": {"color": {"expr": {"FillRule": {"Input": <measure of source_ref>,
/// "FillRule": {"linearGradient2"|"linearGradient3": ...}}}}}}. ValueError
/// with the colour validator's message for an invalid colour (min, max, mid,
/// then the null colour), or "color is required when using
/// NullColoringStrategy.SPECIFIC_COLOR".
Json build_gradient_fill_property_value(const Json& source_ref, const std::string& measure_name,
                                        const GradientFillOptions& options = {});

}  // namespace ravok_object_model::conditional_formatting::builders::gradient
