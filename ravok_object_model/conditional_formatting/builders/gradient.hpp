#pragma once
// The gradient (colour scale) conditional format: the property value of a
// measure-driven gradient fill ("FillRule" with two or three colour stops),
// and the fluent builder that writes one into a visual.

#include <memory>
#include <optional>
#include <string>

#include "ravok_object_model/conditional_formatting/builders/common.hpp"

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"

namespace ravok_object_model {
class Visual;
}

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

/// The colour in single quotes, inside a literal.
Json _build_color_literal(const std::string& color);
/// {"strategy": literal[, "color": literal]}; the colour is checked and
/// written for SPECIFIC_COLOR only, where it is required.
Json _build_null_strategy(NullColoringStrategy strategy, const std::optional<std::string>& color = std::nullopt);

/// Collects a gradient for one visual; each configuring call checks, stores
/// and returns the builder, and a refused call stores nothing.
class GradientBuilder {
public:
  explicit GradientBuilder(std::shared_ptr<Visual> visual);
  /// Container and property preset without the check of `on` (conversion).
  GradientBuilder(std::shared_ptr<Visual> visual, std::string container, std::string target);
  GradientBuilder(const GradientBuilder&) = delete;
  GradientBuilder& operator=(const GradientBuilder&) = delete;

  GradientBuilder& field(const FieldInput& field);
  GradientBuilder& min_color(const std::string& color);
  GradientBuilder& max_color(const std::string& color);
  /// Without a value the midpoint is automatic. The value is a JSON scalar so
  /// that 0 (written 0D) stays apart from 0.0 (written 0.0D).
  GradientBuilder& mid_color(const std::string& color, const std::optional<Json>& value = std::nullopt);
  GradientBuilder& null_as(NullColoringStrategy strategy, const std::optional<std::string>& color = std::nullopt);
  GradientBuilder& on(const std::string& container, const std::string& target = "fill");
  GradientBuilder& target_field(const std::string& query_ref);

  /// Writes the entry through the core and returns the visual; ValueError
  /// "Field is required. Use .field() first." without a field.
  std::shared_ptr<Visual> apply();
  Json _build_pbir() const;

  // Preset by the proxy's conversion without the check of `on`.
  std::string _container = "dataPoint";
  std::string _target = "fill";

  const std::optional<Field>& _field() const { return field_; }

private:
  std::shared_ptr<Visual> visual_;
  std::optional<Field> field_;
  GradientFillOptions options_;
  std::optional<std::string> target_field_;
};

}  // namespace ravok_object_model::conditional_formatting::builders::gradient

namespace ravok_object_model::conditional_formatting::builders {
using gradient::build_gradient_fill_property_value;
using gradient::GradientBuilder;
}  // namespace ravok_object_model::conditional_formatting::builders
