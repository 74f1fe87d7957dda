#include "ravok_object_model/core/color/theme_palette.hpp"

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/color/color_expression.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

long long data_color_index_to_color_id(long long index) noexcept { return index + THEME_COLOR_ID_OFFSET; }

std::optional<long long> color_id_to_data_color_index(long long color_id) noexcept {
  if (color_id < THEME_COLOR_ID_OFFSET) return std::nullopt;
  return color_id - THEME_COLOR_ID_OFFSET;
}

std::pair<std::optional<std::string>, std::string> resolve_theme_color_id(const ThemePaletteView& theme,
                                                                          long long color_id) {
  if (color_id == 0) return {theme.foreground(), "foreground"};
  if (color_id == 1) return {theme.background(), "background"};
  const long long index = color_id - THEME_COLOR_ID_OFFSET;
  const std::vector<std::string> colors = theme.data_colors().value_or(std::vector<std::string>{});
  std::optional<std::string> hex;
  if (index >= 0 && static_cast<std::size_t>(index) < colors.size()) hex = colors[static_cast<std::size_t>(index)];
  return {std::move(hex), "dataColors[" + std::to_string(index) + "]"};
}

std::string classify_selector(const Json& selector) {
  if (selector.is_null() || (selector.is_object() && selector.empty())) return "global";
  // Shapes report JSON never stores (a selector that is no object) have no
  // context to report.
  if (!selector.is_object()) return "unknown";
  if (const Json* data = find(selector, "data"); data != nullptr && data->is_array()) {
    for (const Json& condition : *data) {
      const Json* wildcard = find(condition, "dataViewWildcard");
      if (wildcard == nullptr) continue;
      const Json* option = find(*wildcard, "matchingOption");
      const Json matching = option == nullptr ? Json(0) : *option;
      if (py_equal(matching, Json(1))) return "per-point";
      if (py_equal(matching, Json(0))) return "series";
      return "totals";
    }
  }
  if (const Json* metadata = find(selector, "metadata")) return "metadata:" + py_str(*metadata);
  if (const Json* id = find(selector, "id")) return "specific:" + py_str(*id);
  return "unknown";
}

}  // namespace ravok_object_model::core
