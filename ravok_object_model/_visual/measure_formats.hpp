#pragma once
// Measure-driven conditional formats: a measure drives one formatting
// property of a visual, stored as a conditional-format entry under the
// selector that binds it to the visual's data. Every check runs before the
// first change; stores and arrays are looked up again by name after each
// insertion, never held across one.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/field.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::conditional_formatting {

/// ValueError for a container or property the type's schema lacks (ten
/// names listed, then "..."), or a semantic field slot.
void _validate_target(const Visual& visual, std::string_view container, std::string_view prop);

/// {"expr": {"Measure": ...}}, inside {"solid": {"color": ...}} when `is_color`.
Json build_measure_conditional_property_value(const Field& field, bool is_color);

struct SelectorOptions {
  std::optional<std::string> metadata;
  std::optional<std::string> state;
  std::optional<std::string> prop;
};
/// nullopt for a container-level object; otherwise the selector the rules
/// give (possibly empty).
std::optional<Json> default_measure_conditional_selector(const Visual& visual, std::string_view container,
                                                         const SelectorOptions& options = {});

/// The raw writer: replaces the value in the entry with this selector that
/// holds the property, else appends a new entry.
void add_conditional_format(Visual& visual, std::string_view object_name, std::string_view property_name,
                            std::string_view measure_entity, std::string_view measure_property,
                            const std::optional<Json>& selector = std::nullopt, std::string_view schema = "extension",
                            bool is_color = true);

/// The field writer: colour wrapping from the catalog, selector from the
/// rules (with the metadata of `target_field`, or inferred), merged into the
/// entry with the same selector.
void set_conditional_format(Visual& visual, const Field& field, std::string_view target = "fill",
                            std::string_view container = "dataPoint", const std::optional<Json>& selector = std::nullopt,
                            const std::optional<std::string>& target_field = std::nullopt);

/// The metadata and selector resolution of `set_conditional_format`, with its
/// failures, changing nothing.
void validate_conditional_format_target(const Visual& visual, std::string_view container,
                                        const std::optional<std::string>& target_field, std::string_view property_name);

/// Writes `prop_value` as `target` of the container's entry for `selector`:
/// without one through the plain write, with an empty one into the first
/// selector-less entry, otherwise into the entry found by selector.
void set_measure_conditional_format_entry(Visual& visual, std::string_view container, std::string_view target,
                                          const Json& prop_value, const std::optional<Json>& selector);

// ---- gradient and rules formats (they append, never replace) ----------------------------

/// One colour rule: the measure `field` compared by `op` ("=", "==", ">", ">=",
/// "<", "<=", "!=", "<>", "is_null") with `value` (null, a number or a value
/// written as text) gives `color`.
struct ColorRule {
  Field field;
  std::string op;
  Json value;
  std::string color;
};

struct GradientOptions {
  std::string target = "fill";
  std::string container = "dataPoint";
  std::string min_color = "minColor";
  std::string max_color = "maxColor";
  std::optional<std::string> mid_color;
  std::optional<Json> mid_value;
  std::string null_strategy = "asZero";
  std::optional<Json> selector;
};

void set_gradient_format(Visual& visual, const Field& input_field, const GradientOptions& options = {});
void set_rules_format(Visual& visual, const std::vector<ColorRule>& rules, std::string_view target = "fill",
                      std::string_view container = "dataPoint", const std::optional<Json>& selector = std::nullopt);
/// Appends {target: property_value} under `selector` to the container's
/// array, after a leading selector-less entry when the array is new and the
/// selector non-empty. ValueError for a container or property the schema lacks.
void apply_conditional_entry(Visual& visual, std::string_view container, std::string_view target,
                             const Json& property_value, const std::optional<Json>& selector);

Json _gradient(std::string_view min_color, std::string_view max_color, const std::optional<std::string>& mid_color,
               const std::optional<Json>& mid_value, std::string_view null_strategy);
Json _rule_case(const ColorRule& rule);
/// (comparison literal, comparison kind).
std::pair<Json, int> _rule_comparison(std::string_view op, const Json& value);
Json _rules_selector(const Visual& visual, const std::vector<ColorRule>& rules, std::string_view container,
                     std::string_view target);
void _validate_apply_target(const Visual& visual, std::string_view container, std::string_view target);

}  // namespace ravok_object_model::_visual::conditional_formatting
