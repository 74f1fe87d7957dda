#include "ravok_object_model/conditional_formatting/proxy.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::proxy {

namespace core_cf = ::ravok_object_model::conditional_formatting::apply;

ConditionalFormattingProxy::ConditionalFormattingProxy(Visual& visual) : visual_(visual) {}

std::shared_ptr<Visual> ConditionalFormattingProxy::shared() const {
  return std::static_pointer_cast<Visual>(visual_.shared_from_this());
}

builders::GradientBuilder ConditionalFormattingProxy::gradient() const { return builders::GradientBuilder(shared()); }
builders::RulesBuilder ConditionalFormattingProxy::rules() const { return builders::RulesBuilder(shared()); }
builders::IconBuilder ConditionalFormattingProxy::icons() const { return builders::IconBuilder(shared()); }
builders::DataBarBuilder ConditionalFormattingProxy::data_bars() const { return builders::DataBarBuilder(shared()); }
builders::ImageBuilder ConditionalFormattingProxy::image() const { return builders::ImageBuilder(shared()); }

std::shared_ptr<Visual> ConditionalFormattingProxy::remove(const std::string& container,
                                                           const std::optional<std::string>& prop,
                                                           const core_cf::RemoveOptions& options) {
  core_cf::remove_conditional_format(visual_, container, prop, options);
  return shared();
}

int ConditionalFormattingProxy::remove_all() { return core_cf::remove_all_conditional_formats(visual_); }

std::shared_ptr<Visual> ConditionalFormattingProxy::update_color(const std::string& container,
                                                                 const std::string& prop,
                                                                 const core_cf::UpdateColorsOptions& options) {
  core_cf::update_cf_colors(visual_, container, prop, options);
  return shared();
}

ConvertedBuilder ConditionalFormattingProxy::convert(const std::string& container, const std::string& prop,
                                                     const std::string& to_type) {
  if (!core_cf::get_cf_info(visual_, container, prop)) {
    throw core::ValueError("No conditional formatting found at '" + container + "." + prop + "'");
  }
  // Refused before the removal, so a mistyped kind loses nothing.
  if (to_type != "gradient" && to_type != "rules" && to_type != "icons" && to_type != "data_bars") {
    throw core::ValueError("Unknown CF type '" + to_type + "'. Valid types: gradient, rules, icons, data_bars");
  }
  core_cf::remove_conditional_format(visual_, container, prop);
  if (to_type == "gradient") {
    return ConvertedBuilder(std::in_place_type<builders::GradientBuilder>, shared(), container, prop);
  }
  if (to_type == "rules") {
    return ConvertedBuilder(std::in_place_type<builders::RulesBuilder>, shared(), container, prop);
  }
  if (to_type == "icons") return ConvertedBuilder(std::in_place_type<builders::IconBuilder>, shared(), container);
  return ConvertedBuilder(std::in_place_type<builders::DataBarBuilder>, shared(), container);
}

Json ConditionalFormattingProxy::to_measure(const std::string& container, const std::string& prop,
                                            core_cf::ExtensionMeasureSink& report,
                                            const core_cf::MeasureDrivenOptions& options) {
  return core_cf::convert_to_measure_driven(visual_, container, prop, report, options);
}

Json ConditionalFormattingProxy::theme_colors(const std::string& container, const std::string& prop,
                                              const core_cf::ThemeColorsOptions& options) {
  return core_cf::convert_to_theme_colors(visual_, container, prop, options);
}

std::optional<Json> ConditionalFormattingProxy::info(const std::string& container, const std::string& prop) {
  return core_cf::get_cf_info(visual_, container, prop);
}

std::vector<std::pair<std::string, std::string>> ConditionalFormattingProxy::targets(
    const std::optional<std::string>& container) const {
  return core_cf::list_cf_targets(visual_, container);
}

std::vector<std::string> ConditionalFormattingProxy::copy_from(const Visual& source,
                                                               const core_cf::CopyOptions& options) {
  return core_cf::copy_cf_entries(source, visual_, options);
}

bool ConditionalFormattingProxy::has_format(const std::string& container) {
  return core_cf::has_conditional_format(visual_, container);
}

}  // namespace ravok_object_model::conditional_formatting::proxy
