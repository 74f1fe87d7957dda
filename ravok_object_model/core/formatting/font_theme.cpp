// The font walk over a theme document: listing and replacing families.

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/font.hpp"
#include "ravok_object_model/core/formatting/font_walk.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

using font_walk_detail::MemberVisit;
using font_walk_detail::Walker;

namespace {

FontSetter make_setter(Json& root, JsonPointer parent_pointer, std::string key) {
  Json* root_ptr = &root;
  return [root_ptr, parent_pointer = std::move(parent_pointer), key = std::move(key)](const Json& value) {
    Json* parent = resolve_pointer(*root_ptr, parent_pointer);
    Json* member = parent ? find(*parent, key) : nullptr;
    if (!member) throw KeyError(py_repr(key));
    *member = value;
  };
}

}  // namespace

void walk_theme_fonts(Json& theme_json, const ThemeFontCallback& on_font) {
  Walker walker;
  walker.on_member = [&](const MemberVisit& m) {
    if (m.key == "$schema" || m.key == "name") return false;
    auto report = [&](const Json& value, const char* kind) {
      on_font(m.path, value, make_setter(theme_json, m.parent_pointer, m.key), kind);
    };
    if (_is_font_family_key(m.key) && m.value.is_string()) {
      report(m.value, "family");
      return false;
    }
    if (_is_font_size_key(m.key) && m.value.is_number()) {
      report(m.value, "size");
      return false;
    }
    if (_is_font_weight_key(m.key)) {
      if (auto weight = _read_weight(m.value, m.key)) report(Json(*weight), "weight");
      return false;
    }
    if (_is_font_style_key(m.key) && _read_flag(m.value) == true) {
      report(Json(_flag_label(m.key)), "style");
      return false;
    }
    return true;
  };
  font_walk_detail::walk(theme_json, JsonPointer(), "", walker);
}

FontLocation _theme_font_location(const std::string& path, const Json& value, const std::string& kind) {
  std::string text;
  if (kind == "family") text = primary_family(value.is_string() ? value.get<std::string>() : literal_text_form(value));
  else if (value.is_number()) text = number_text(value);
  else text = literal_text_form(value);
  return FontLocation{std::string("theme"), path, std::string(1, '-'), std::move(text), kind, path, {}, {}, {}, 0};
}

std::vector<FontLocation> extract_theme_fonts(const Json& theme_json) {
  std::vector<FontLocation> result;
  if (!theme_json.is_object()) return result;
  // The walk only writes through setters, and this callback calls none.
  walk_theme_fonts(const_cast<Json&>(theme_json),
                   [&](const std::string& path, const Json& value, const FontSetter&, const std::string& kind) {
                     result.push_back(_theme_font_location(path, value, kind));
                   });
  return result;
}

std::vector<FontLocation> replace_font_family_in_theme(Json& theme_json, std::string_view old_family,
                                                       std::string_view new_family,
                                                       const ThemeFontReplaceOptions& options) {
  std::vector<FontLocation> matched;
  if (!theme_json.is_object()) return matched;
  std::string target = casefold(old_family);
  Json replacement = std::string(new_family);
  walk_theme_fonts(theme_json, [&](const std::string& path, const Json& value, const FontSetter& setter,
                                   const std::string& kind) {
    if (kind != "family") return;
    if (casefold(primary_family(value.get<std::string>())) != target) return;
    matched.push_back(_theme_font_location(path, value, kind));
    if (!options.dry_run) setter(replacement);
  });
  return matched;
}

}  // namespace ravok_object_model::core
