#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/conditional_formatting.hpp"
#include "ravok_object_model/_visual/conditional_format_entries.hpp"
#include "ravok_object_model/_visual/measure_formats.hpp"

namespace ravok_object_model {

std::optional<std::string> Visual::_resolve_cf_metadata(std::string_view container,
                                                        const std::optional<std::string>& target_field,
                                                        const std::optional<std::string>& prop) const {
  return _visual::conditional_formatting::resolve_cf_metadata(*this, container, target_field, prop);
}

void Visual::_warn_if_not_cf_capable(std::string_view container, std::string_view prop) const {
  _visual::conditional_formatting::warn_if_not_cf_capable(*this, container, prop);
}

bool Visual::remove_cf_entries(std::string_view container, const std::optional<std::string>& prop,
                               const _visual::conditional_formatting::RemoveCfOptions& options) {
  return _visual::conditional_formatting::remove_cf_entries(*this, container, prop, options);
}

int Visual::remove_all_cf(bool record_change) {
  return _visual::conditional_formatting::remove_all_cf(*this, record_change);
}

std::vector<_visual::conditional_formatting::ConditionalFormatEntry> Visual::iter_conditional_formats() const {
  return _visual::conditional_formatting::iter_conditional_formats(*this);
}

void Visual::add_conditional_format(std::string_view object_name, std::string_view property_name,
                                    std::string_view measure_entity, std::string_view measure_property,
                                    const std::optional<Json>& selector, std::string_view schema, bool is_color) {
  _visual::conditional_formatting::add_conditional_format(*this, object_name, property_name, measure_entity,
                                                          measure_property, selector, schema, is_color);
}

void Visual::set_conditional_format(const Field& field, std::string_view target, std::string_view container,
                                    const std::optional<Json>& selector,
                                    const std::optional<std::string>& target_field) {
  _visual::conditional_formatting::set_conditional_format(*this, field, target, container, selector, target_field);
}

void Visual::validate_conditional_format_target(std::string_view container,
                                                const std::optional<std::string>& target_field,
                                                std::string_view property_name) const {
  _visual::conditional_formatting::validate_conditional_format_target(*this, container, target_field,
                                                                      property_name);
}

void Visual::set_gradient_format(const Field& input_field,
                                 const _visual::conditional_formatting::GradientOptions& options) {
  _visual::conditional_formatting::set_gradient_format(*this, input_field, options);
}

void Visual::set_rules_format(const std::vector<_visual::conditional_formatting::ColorRule>& rules,
                              std::string_view target, std::string_view container,
                              const std::optional<Json>& selector) {
  _visual::conditional_formatting::set_rules_format(*this, rules, target, container, selector);
}

}  // namespace ravok_object_model
