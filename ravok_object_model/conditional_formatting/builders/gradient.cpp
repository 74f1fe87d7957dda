#include "ravok_object_model/conditional_formatting/builders/gradient.hpp"

#include <utility>

#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::builders::gradient {

namespace {

Json color_stop(const std::string& color) { return Json{{"color", color_literal(color)}}; }

}  // namespace

Json _build_color_literal(const std::string& color) { return color_literal(color); }

Json _build_null_strategy(NullColoringStrategy strategy, const std::optional<std::string>& color) {
  Json entry = Json{{"strategy", literal(core::pbir_encode(value(strategy)))}};
  if (strategy == NullColoringStrategy::SPECIFIC_COLOR) {
    if (!color) throw core::ValueError("color is required when using NullColoringStrategy.SPECIFIC_COLOR");
    check_color(*color);
    entry["color"] = color_literal(*color);
  }
  return entry;
}

Json build_gradient_fill_property_value(const Json& source_ref, const std::string& measure_name,
                                        const GradientFillOptions& options) {
  check_color(options.min_color);
  check_color(options.max_color);
  if (options.mid_color) check_color(*options.mid_color);

  Json rule = Json::object();
  if (options.mid_color) {
    Json mid = color_stop(*options.mid_color);
    if (options.mid_value) mid["value"] = literal(core::number_literal(*options.mid_value));
    rule["linearGradient3"] = Json{{"min", color_stop(options.min_color)},
                                   {"mid", std::move(mid)},
                                   {"max", color_stop(options.max_color)}};
  } else {
    rule["linearGradient2"] = Json{{"min", color_stop(options.min_color)}, {"max", color_stop(options.max_color)}};
  }
  rule.begin().value()["nullColoringStrategy"] = _build_null_strategy(options.null_strategy, options.null_color);
  Json input = measure_ref(source_ref, measure_name);
  return Json{{"solid", Json{{"color", Json{{"expr", Json{{"FillRule", Json{{"Input", std::move(input)},
                                                                              {"FillRule", std::move(rule)}}}}}}}}}};
}

// ---- the builder ---------------------------------------------------------------------------

GradientBuilder::GradientBuilder(std::shared_ptr<Visual> visual) : visual_(std::move(visual)) {}

GradientBuilder::GradientBuilder(std::shared_ptr<Visual> visual, std::string container, std::string target)
    : _container(std::move(container)), _target(std::move(target)), visual_(std::move(visual)) {}

GradientBuilder& GradientBuilder::field(const FieldInput& field) {
  field_ = to_field(field);
  return *this;
}

GradientBuilder& GradientBuilder::min_color(const std::string& color) {
  check_color(color);
  options_.min_color = color;
  return *this;
}

GradientBuilder& GradientBuilder::max_color(const std::string& color) {
  check_color(color);
  options_.max_color = color;
  return *this;
}

GradientBuilder& GradientBuilder::mid_color(const std::string& color, const std::optional<Json>& value) {
  check_color(color);
  if (value) check_scalar(*value, "mid value");
  options_.mid_color = color;
  options_.mid_value = value;
  return *this;
}

GradientBuilder& GradientBuilder::null_as(NullColoringStrategy strategy, const std::optional<std::string>& color) {
  if (strategy == NullColoringStrategy::SPECIFIC_COLOR && !color) {
    throw core::ValueError("color is required when using NullColoringStrategy.SPECIFIC_COLOR");
  }
  if (color) check_color(*color);
  options_.null_strategy = strategy;
  options_.null_color = color;
  return *this;
}

GradientBuilder& GradientBuilder::on(const std::string& container, const std::string& target) {
  check_on(*visual_, container, target);
  _container = container;
  _target = target;
  return *this;
}

GradientBuilder& GradientBuilder::target_field(const std::string& query_ref) {
  target_field_ = query_ref;
  return *this;
}

Json GradientBuilder::_build_pbir() const {
  Json value = build_gradient_fill_property_value(field_->to_source_ref(), field_->property, options_);
  Json properties = Json{{_target, std::move(value)}};
  _utils::CfSelectorOptions selector_options;
  selector_options.field = field_;
  selector_options.prop = _target;
  selector_options.target_field = target_field_;
  return _cf_entry(std::move(properties), _utils::build_cf_selector(*visual_, _container, selector_options));
}

std::shared_ptr<Visual> GradientBuilder::apply() {
  if (!field_) throw core::ValueError("Field is required. Use .field() first.");
  Json entry = _build_pbir();
  ::ravok_object_model::conditional_formatting::apply::apply_conditional_format(*visual_, _container, entry);
  return visual_;
}

}  // namespace ravok_object_model::conditional_formatting::builders::gradient
