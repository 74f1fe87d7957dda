#pragma once
// Plain builders of conditional-format JSON for callers that write entries by
// hand: five colour fill values (measure, literal, theme colour, gradient,
// rules) and three selectors (wildcard, field comparison, metadata). Each
// returns a new value the caller owns; none reads or changes a visual.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"

namespace ravok_object_model::conditional_formatting_helpers {

/// The measure's colour, {"solid": {"color": {"expr": {"Measure": ...}}}},
/// with "Schema" before "Entity" in its source reference.
Json create_measure_based_fill(const std::string& measure_name, const std::string& entity = "_Formatting",
                               const std::string& schema = "extension");
/// A literal colour; a text is quoted by the one text-literal writer, a
/// number or other value by its text form.
Json create_literal_fill(const Json& color);
Json create_theme_color_fill(std::int64_t color_id, const Json& percent = 0);

struct GradientFillArgs {
  std::string min_color = "minColor";
  std::string max_color = "maxColor";
  std::optional<std::string> mid_color;
  std::optional<Json> mid_value;
  /// Added to the source reference after "Entity" when not empty.
  std::optional<std::string> schema;
  /// A member, or a text read loosely (as_zero, AS-ZERO, " As Zero ").
  std::variant<NullColoringStrategy, std::string> null_strategy = std::string("asZero");
};
/// ValueError "Invalid null_strategy '<text>'. Valid: ..." for an unknown
/// strategy text, and the gradient builder's errors.
Json create_gradient_fill(const std::string& measure_name, const std::string& entity,
                          const GradientFillArgs& args = {});

Json create_dataview_wildcard_selector(const Json& matching_option = 1);
/// {"data": [{"scopeId": {"Comparison": ...}}]}: a text value quoted, any
/// other value by its text form.
Json create_field_comparison_selector(const std::string& entity, const std::string& property, const Json& value,
                                      const Json& comparison_kind = 0);
Json create_metadata_selector(const std::string& field_ref);
/// `cases` are objects with "condition" (the body of a Comparison) and
/// "color"; KeyError naming a missing one. "Else" only with a non-empty
/// default colour.
Json create_conditional_rules_fill(const std::vector<Json>& cases,
                                   const std::optional<Json>& default_color = std::nullopt);

}  // namespace ravok_object_model::conditional_formatting_helpers
