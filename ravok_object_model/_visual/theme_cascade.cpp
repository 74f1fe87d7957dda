#include "ravok_object_model/_visual/theme_cascade.hpp"

#include <optional>
#include <regex>

#include "ravok_object_model/core/formatting/visual_expressions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::theme_cascade {

namespace {

/// The first entry of the container in `layer`, when the layer has one.
const Json* first_entry(const std::optional<Json>& layer, std::string_view container) {
  if (!layer || !layer->is_object() || layer->empty()) return nullptr;
  const Json* entries = core::find(*layer, container);
  if (entries == nullptr || !entries->is_array() || entries->empty()) return nullptr;
  return &entries->front();
}

/// The raw theme value of the first layer whose first entry names the property.
const Json* theme_value(const Visual& visual, std::string_view container, std::string_view property_name,
                        bool* from_type_layer = nullptr) {
  bool is_type_layer = true;
  for (const auto* layer : {&visual._theme_visualtype(), &visual._theme_wildcard()}) {
    const Json* entry = first_entry(*layer, container);
    const Json* value = entry != nullptr && entry->is_object() ? core::find(*entry, property_name) : nullptr;
    if (value != nullptr) {
      if (from_type_layer != nullptr) *from_type_layer = is_type_layer;
      return value;
    }
    is_type_layer = false;
  }
  return nullptr;
}

FormattingValue found_value(Visual& visual, std::string_view container, std::string_view property_name) {
  FormattingValue value = visual._get_visual_property(container, property_name);
  if (core::is_null_value(value)) value = get_theme_property(visual, container, property_name);
  return value;
}

std::string strip_single_quotes(const std::string& text) {
  std::size_t begin = text.find_first_not_of('\'');
  if (begin == std::string::npos) return "";
  std::size_t end = text.find_last_not_of('\'');
  return text.substr(begin, end - begin + 1);
}

}  // namespace

bool get_effective_bool(Visual& visual, std::string_view container, std::string_view property_name,
                        bool default_value) {
  FormattingValue value = found_value(visual, container, property_name);
  if (core::is_null_value(value)) return default_value;
  const Json* json = std::get_if<Json>(&value);
  return json == nullptr || core::py_truthy(*json);  // a decoded expression counts as set
}

FormattingValue get_effective_number(Visual& visual, std::string_view container, std::string_view property_name,
                                     const Json& default_value) {
  FormattingValue value = found_value(visual, container, property_name);
  return core::is_null_value(value) ? FormattingValue(default_value) : value;
}

FormattingValue get_effective_string(Visual& visual, std::string_view container, std::string_view property_name,
                                     const Json& default_value) {
  return get_effective_number(visual, container, property_name, default_value);
}

FormattingValue get_effective_color(Visual& visual, std::string_view container, std::string_view property_name) {
  return found_value(visual, container, property_name);
}

FormattingValue get_theme_property(const Visual& visual, std::string_view container, std::string_view property_name) {
  const Json* value = theme_value(visual, container, property_name);
  return value == nullptr ? FormattingValue(Json(nullptr)) : parse_theme_value(*value);
}

std::string get_property_source(const Visual& visual, std::string_view container, std::string_view property_name) {
  const std::string key = std::string(container) + "." + std::string(property_name);
  const auto& overrides = const_cast<Visual&>(visual)._visual_overrides();
  if (overrides.count(key)) return "visual";
  const std::string state_prefix = key + "@";
  // a state override such as title.fontSize@interaction:hover sorts right after the prefix
  auto it = overrides.lower_bound(state_prefix);
  if (it != overrides.end() && it->rfind(state_prefix, 0) == 0) return "visual";
  bool from_type_layer = false;
  if (theme_value(visual, container, property_name, &from_type_layer) == nullptr) return "default";
  return from_type_layer ? "visualType" : "wildcard";
}

FormattingValue parse_theme_value(const Json& theme_prop) {
  if (!theme_prop.is_object()) return theme_prop;
  if (theme_prop.contains("solid")) {
    // theme files write a solid colour as a bare hex text
    const Json* hex = core::find_path(theme_prop, {"solid", "color"});
    if (hex != nullptr && hex->is_string() && std::regex_match(hex->get<std::string>(), core::hex_color_re())) {
      return core::Color::from_hex(hex->get<std::string>());
    }
    auto color = core::Color::from_json(theme_prop);
    return color ? FormattingValue(*color) : FormattingValue(Json(nullptr));
  }
  if (theme_prop.contains("text") || theme_prop.contains("expr")) {
    if (auto text = core::DynamicText::from_json(theme_prop)) return *text;
    if (auto literal = core::LiteralExpression::from_json(theme_prop)) {
      const Json& value = literal->value;
      if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.size() >= 1 && text.front() == '\'' && text.back() == '\'') return Json(strip_single_quotes(text));
      }
      return value;
    }
  }
  return theme_prop;
}

}  // namespace ravok_object_model::_visual::theme_cascade
