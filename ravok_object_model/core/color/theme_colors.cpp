#include "ravok_object_model/core/color/theme_colors.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

bool _is_theme_color(const Json& value) noexcept {
  return value.is_string() && is_hex_color_text(value.get_ref<const std::string&>());
}

namespace {

// One walk for both the listing (const document) and the replacement; the
// visitor receives the slot holding each colour.
template <class J, class Visit>
void walk(J& value, const std::string& path, const Visit& visit) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& key = it.key();
      if (key == "$schema" || key == "name") continue;
      std::string child_path = path.empty() ? key : path + "." + key;
      if (_is_theme_color(*it)) {
        visit(child_path, *it);
      } else {
        walk(*it, child_path, visit);
      }
    }
  } else if (value.is_array()) {
    std::size_t i = 0;
    for (auto& element : value) {
      std::string child_path = path + "[" + std::to_string(i++) + "]";
      if (_is_theme_color(element)) {
        visit(child_path, element);
      } else {
        walk(element, child_path, visit);
      }
    }
  }
}

}  // namespace

void walk_theme_colors(Json& theme_json, const ThemeColorCallback& on_color) {
  walk(theme_json, std::string(), [&](const std::string& path, Json& slot) {
    // Copy the colour first: the setter may overwrite the slot.
    const std::string hex = slot.get<std::string>();
    on_color(path, hex, ThemeColorSetter(slot));
  });
}

ColorLocation _theme_color_location(const std::string& path, const std::string& hex_value) {
  return ColorLocation{.scope = "theme",
                       .object_name = path,
                       .property_name = "-",
                       .expression = ColorExpression{.type = ColorType::HEX_LITERAL,
                                                     .raw_expr = _hex_literal_expr(hex_value),
                                                     .hex = hex_value},
                       .property_path = path};
}

std::vector<ColorLocation> extract_theme_colors(const Json& theme_json) {
  std::vector<ColorLocation> out;
  if (!theme_json.is_object()) return out;
  walk(theme_json, std::string(), [&](const std::string& path, const Json& slot) {
    out.push_back(_theme_color_location(path, slot.get<std::string>()));
  });
  return out;
}

std::string _match_hex(std::string_view value) {
  try {
    return normalize_hex(value);
  } catch (const ValueError&) {
    return to_upper(value);
  }
}

std::vector<ColorLocation> replace_hex_in_theme(Json& theme_json, std::string_view old_hex, std::string_view new_hex,
                                                bool dry_run) {
  std::vector<ColorLocation> matches;
  if (!theme_json.is_object()) return matches;
  const std::string target = _match_hex(old_hex);
  walk(theme_json, std::string(), [&](const std::string& path, Json& slot) {
    std::string hex = slot.get<std::string>();
    if (_match_hex(hex) != target) return;
    matches.push_back(_theme_color_location(path, hex));
    if (!dry_run) slot = std::string(new_hex);
  });
  return matches;
}

std::vector<ColorLocation> extract_colors_from_theme(ThemePaletteView* theme) {
  if (theme == nullptr) return {};
  const Json* document = theme->_json();
  if (document == nullptr) return {};
  return extract_theme_colors(*document);
}

}  // namespace ravok_object_model::core
