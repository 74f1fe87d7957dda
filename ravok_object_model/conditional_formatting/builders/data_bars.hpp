#pragma once
// Data-bar conditional formatting: inline bars in the cells of one table or
// matrix column, sized by the cell's own value. The entry names no measure and
// no rules, and is scoped to the column by its query ref alone.

#include <memory>
#include <optional>
#include <string>

#include "ravok_object_model/conditional_formatting/builders/common.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::conditional_formatting::builders::data_bars {

/// {"solid": {"color": {"expr": colour literal}}}.
Json _build_color_value(const std::string& color);
/// {"expr": {"Literal": {"Value": "true"|"false"}}}.
Json _build_bool_value(bool value);

class DataBarBuilder {
public:
  explicit DataBarBuilder(std::shared_ptr<Visual> visual);
  DataBarBuilder(std::shared_ptr<Visual> visual, std::string container);
  DataBarBuilder(const DataBarBuilder&) = delete;
  DataBarBuilder& operator=(const DataBarBuilder&) = delete;

  DataBarBuilder& field(const FieldInput& field);
  /// Not validated: data bars are written with validation off.
  DataBarBuilder& on(const std::string& container);
  DataBarBuilder& positive_color(const std::string& color);
  DataBarBuilder& negative_color(const std::string& color);
  DataBarBuilder& axis_color(const std::string& color);
  DataBarBuilder& reverse_direction(bool value = true);
  DataBarBuilder& hide_text(bool value = true);

  std::shared_ptr<Visual> apply();
  Json _build_pbir() const;

  std::string _container = "columnFormatting";

private:
  std::shared_ptr<Visual> visual_;
  std::optional<Field> field_;
  std::string positive_color_ = "#118DFF";
  std::string negative_color_ = "#E66C37";
  std::string axis_color_ = "#FFFFFF";
  bool reverse_direction_ = false;
  bool hide_text_ = false;
};

}  // namespace ravok_object_model::conditional_formatting::builders::data_bars

namespace ravok_object_model::conditional_formatting::builders {
using data_bars::DataBarBuilder;
}  // namespace ravok_object_model::conditional_formatting::builders
