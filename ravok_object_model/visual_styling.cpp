#include "ravok_object_model/visual.hpp"

#include "ravok_object_model/_visual/styling.hpp"

namespace ravok_object_model {

std::vector<std::string> Visual::copy_formatting_from(const Visual& source,
                                                      const std::optional<std::vector<std::string>>& include_containers,
                                                      const std::optional<std::vector<std::string>>& exclude_containers,
                                                      bool include_title_text) {
  return _visual::styling::copy_formatting_from(*this, source, include_containers, exclude_containers,
                                                include_title_text);
}

std::vector<std::string> Visual::apply_style_preset(std::string_view preset_name) {
  return _visual::styling::apply_style_preset(*this, preset_name);
}

std::vector<core::ColorLocation> Visual::list_colors() const { return _visual::styling::list_colors(*this); }

bool Visual::replace_color(std::string_view location, const std::optional<std::string>& old_hex,
                           const std::optional<Json>& new_expr, std::int64_t entry_index) {
  return _visual::styling::replace_color(*this, location, old_hex, new_expr, entry_index);
}

}  // namespace ravok_object_model
