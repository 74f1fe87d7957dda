#include "ravok_object_model/conditional_formatting/builders/data_bars.hpp"

#include <utility>

#include "ravok_object_model/conditional_formatting/apply.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::builders::data_bars {

Json _build_color_value(const std::string& color) {
  return Json{{"solid", Json{{"color", Json{{"expr", color_literal(color)}}}}}};
}

Json _build_bool_value(bool value) { return Json{{"expr", literal(value ? "true" : "false")}}; }

DataBarBuilder::DataBarBuilder(std::shared_ptr<Visual> visual) : visual_(std::move(visual)) {}

DataBarBuilder::DataBarBuilder(std::shared_ptr<Visual> visual, std::string container)
    : _container(std::move(container)), visual_(std::move(visual)) {}

DataBarBuilder& DataBarBuilder::field(const FieldInput& field) {
  field_ = to_field(field);
  return *this;
}

DataBarBuilder& DataBarBuilder::on(const std::string& container) {
  _container = container;
  return *this;
}

DataBarBuilder& DataBarBuilder::positive_color(const std::string& color) {
  check_color(color);
  positive_color_ = color;
  return *this;
}

DataBarBuilder& DataBarBuilder::negative_color(const std::string& color) {
  check_color(color);
  negative_color_ = color;
  return *this;
}

DataBarBuilder& DataBarBuilder::axis_color(const std::string& color) {
  check_color(color);
  axis_color_ = color;
  return *this;
}

DataBarBuilder& DataBarBuilder::reverse_direction(bool value) {
  reverse_direction_ = value;
  return *this;
}

DataBarBuilder& DataBarBuilder::hide_text(bool value) {
  hide_text_ = value;
  return *this;
}

Json DataBarBuilder::_build_pbir() const {
  Json bars = Json{{"positiveColor", _build_color_value(positive_color_)},
                   {"negativeColor", _build_color_value(negative_color_)},
                   {"axisColor", _build_color_value(axis_color_)},
                   {"reverseDirection", _build_bool_value(reverse_direction_)},
                   {"hideText", _build_bool_value(hide_text_)}};
  return _cf_entry(Json{{"dataBars", std::move(bars)}},
                   Json{{"metadata", value_column_metadata(*visual_, *field_)}});
}

std::shared_ptr<Visual> DataBarBuilder::apply() {
  if (!field_) throw core::ValueError("Field is required. Use .field() first.");
  Json entry = _build_pbir();
  ::ravok_object_model::conditional_formatting::apply::apply_conditional_format(*visual_, _container, entry,
                                                                               {.validate = false});
  return visual_;
}

}  // namespace ravok_object_model::conditional_formatting::builders::data_bars
