#include "ravok_object_model/core/color/color_expression.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "ravok_object_model/core/base/data_dir.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

namespace fs = std::filesystem;

void to_json(Json& json, ColorType type) { json = std::string(to_value(type)); }
void from_json(const Json& json, ColorType& type) { type = ravok_object_model::from_value<ColorType>(json); }

static_assert(std::is_sorted(COLOR_PROPERTY_NAMES.begin(), COLOR_PROPERTY_NAMES.end()),
              "is_color_property_name searches the names by halves");

bool is_color_property_name(std::string_view name) noexcept {
  return std::binary_search(COLOR_PROPERTY_NAMES.begin(), COLOR_PROPERTY_NAMES.end(), name);
}

namespace {

std::string strip_quotes(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == '\'') ++begin;
  while (end > begin && text[end - 1] == '\'') --end;
  return std::string(text.substr(begin, end - begin));
}

// '#' and 3, 6 or 8 hex digits between one pair of single quotes, the whole text.
bool is_quoted_hex_literal(std::string_view value) {
  if (value.size() < 3 || value.front() != '\'' || value.back() != '\'') return false;
  return is_hex_color_text(value.substr(1, value.size() - 2));
}

[[noreturn]] void malformed(std::string_view where, std::string_view expected, const Json& found) {
  throw TypeError(fmt::format("Malformed colour expression: {} must be {}, not {}", where, expected,
                              py_type_name(found)));
}

const Json& require_object(const Json& content, std::string_view key) {
  if (!content.is_object()) malformed(py_repr(key), "an object", content);
  return content;
}

std::optional<std::string> optional_text(const Json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return py_str(*value);
}

std::string text_or_none(const std::optional<std::string>& value) { return value ? *value : "None"; }

Json theme_data_color_node(const Json& color_id, const Json& percent) {
  Json content = Json::object();
  content["ColorId"] = color_id;
  content["Percent"] = percent;
  Json node = Json::object();
  node["ThemeDataColor"] = std::move(content);
  return node;
}

bool optional_json_equal(const std::optional<Json>& a, const std::optional<Json>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || py_equal(*a, *b);
}

}  // namespace

std::optional<ColorExpression> ColorExpression::parse(const Json& expr) {
  if (!expr.is_object()) return std::nullopt;

  if (const Json* tdc = find(expr, "ThemeDataColor")) {
    require_object(*tdc, "ThemeDataColor");
    ColorExpression out{.type = ColorType::THEME_DATA_COLOR, .raw_expr = expr};
    const Json* id = find(*tdc, "ColorId");
    out.color_id = id == nullptr ? Json(0) : *id;
    if (out.color_id->is_null()) out.color_id.reset();
    const Json* percent = find(*tdc, "Percent");
    out.percent = percent == nullptr ? Json(0.0) : *percent;
    return out;
  }

  if (const Json* literal = find(expr, "Literal")) {
    require_object(*literal, "Literal");
    const Json* value_node = find(*literal, "Value");
    if (value_node != nullptr && !value_node->is_string()) malformed("'Literal' 'Value'", "a text", *value_node);
    const std::string value = value_node == nullptr ? std::string() : value_node->get<std::string>();
    if (is_quoted_hex_literal(value)) {
      return ColorExpression{.type = ColorType::HEX_LITERAL, .raw_expr = expr, .hex = strip_quotes(value)};
    }
    if (value.size() >= 1 && value.front() == '\'' && value.back() == '\'') {
      std::string candidate = strip_quotes(value);
      if (_theme_color_keys()->contains(casefold(candidate))) {
        return ColorExpression{.type = ColorType::NAMED_THEME, .raw_expr = expr, .name = std::move(candidate)};
      }
    }
    return std::nullopt;
  }

  if (const Json* measure = find(expr, "Measure")) {
    require_object(*measure, "Measure");
    ColorExpression out{.type = ColorType::MEASURE, .raw_expr = expr};
    if (const Json* source = find_path(*measure, {"Expression", "SourceRef"})) {
      out.entity = optional_text(find(*source, "Entity"));
      const Json* schema = find(*source, "Schema");
      out.is_extension = schema != nullptr && schema->is_string() && schema->get<std::string>() == "extension";
    }
    out.property = optional_text(find(*measure, "Property"));
    return out;
  }

  if (const Json* fill_rule = find(expr, "FillRule")) {
    require_object(*fill_rule, "FillRule");
    const Json* inner = find(*fill_rule, "FillRule");
    const bool three = inner != nullptr && find(*inner, "linearGradient3") != nullptr;
    return ColorExpression{.type = ColorType::FILL_RULE, .raw_expr = expr, .gradient_type = three ? "3" : "2"};
  }

  if (const Json* conditional = find(expr, "Conditional")) {
    require_object(*conditional, "Conditional");
    std::int64_t count = 0;
    if (const Json* cases = find(*conditional, "Cases")) {
      if (!cases->is_array()) malformed("'Conditional' 'Cases'", "an array", *cases);
      count = static_cast<std::int64_t>(cases->size());
    }
    return ColorExpression{.type = ColorType::CONDITIONAL, .raw_expr = expr, .case_count = count};
  }

  return std::nullopt;
}

Json ColorExpression::to_expr() const {
  if (type == ColorType::HEX_LITERAL && hex && !hex->empty()) return _hex_literal_expr(*hex);
  if (type == ColorType::NAMED_THEME && name && !name->empty()) return _hex_literal_expr(*name);
  if (type == ColorType::THEME_DATA_COLOR && color_id) return theme_data_color_node(*color_id, percent);
  return raw_expr;
}

ColorExpression ColorExpression::to_theme(Json new_color_id, Json new_percent) const {
  Json node = theme_data_color_node(new_color_id, new_percent);
  return ColorExpression{.type = ColorType::THEME_DATA_COLOR,
                         .raw_expr = std::move(node),
                         .color_id = std::move(new_color_id),
                         .percent = std::move(new_percent)};
}

ColorExpression ColorExpression::to_hex_expr(std::string_view hex_color) const {
  return ColorExpression{
      .type = ColorType::HEX_LITERAL, .raw_expr = _hex_literal_expr(hex_color), .hex = std::string(hex_color)};
}

ColorExpression ColorExpression::to_named(std::string_view new_name) const {
  return ColorExpression{
      .type = ColorType::NAMED_THEME, .raw_expr = _hex_literal_expr(new_name), .name = std::string(new_name)};
}

std::string ColorExpression::display_value() const {
  switch (type) {
    case ColorType::HEX_LITERAL:
      return hex.value_or("");
    case ColorType::NAMED_THEME:
      return name.value_or("");
    case ColorType::THEME_DATA_COLOR: {
      std::string out = "ColorId:" + (color_id ? py_str(*color_id) : std::string("None"));
      if (py_truthy(percent)) {
        if (is_number(percent)) {
          // Round half to even, and keep the sign of a negative value that
          // rounds to zero ("-0%").
          const double rounded = std::nearbyint(as_double(percent) * 100.0);
          out += fmt::format(" {:+.0f}%", rounded);
        } else {
          out += " " + py_str(percent);
        }
      }
      return out;
    }
    case ColorType::MEASURE:
      return std::string(is_extension ? "_ext." : "") + text_or_none(entity) + "." + text_or_none(property);
    case ColorType::FILL_RULE:
      return "gradient" + text_or_none(gradient_type);
    case ColorType::CONDITIONAL:
      return std::to_string(case_count) + " cases";
  }
  return "unknown";
}

std::string ColorExpression::str() const {
  return "ColorExpression(" + std::string(to_value(type)) + ": " + display_value() + ")";
}

bool operator==(const ColorExpression& a, const ColorExpression& b) {
  return a.type == b.type && py_equal(a.raw_expr, b.raw_expr) && a.hex == b.hex && a.name == b.name &&
         optional_json_equal(a.color_id, b.color_id) && py_equal(a.percent, b.percent) && a.entity == b.entity &&
         a.property == b.property && a.is_extension == b.is_extension && a.case_count == b.case_count &&
         a.gradient_type == b.gradient_type;
}

// ---- theme colour names -------------------------------------------------------

namespace {

struct NameCaches {
  std::mutex mutex;
  std::shared_ptr<const ColorNameSet> schema_names;
  std::shared_ptr<const ColorNameSet> keys;
};

NameCaches& name_caches() {
  static NameCaches caches;
  return caches;
}

ColorNameSet read_schema_color_names() {
  ColorNameSet names;
  const fs::path folder = data_dir() / "schemas" / "theme";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return names;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (starts_with(file, "reportThemeSchema-") && ends_with(file, ".json")) files.push_back(file);
  }
  if (files.empty()) return names;
  std::sort(files.begin(), files.end());
  const Json schema = read_json_file(folder / files.back());
  const Json* properties = find(schema, "properties");
  if (properties == nullptr || !properties->is_object()) return names;
  for (const auto& [key, definition] : properties->items()) {
    const Json* ref = find(definition, "$ref");
    if (ref != nullptr && ref->is_string() && ref->get<std::string>() == "#/definitions/color") names.insert(key);
  }
  return names;
}

}  // namespace

std::shared_ptr<const ColorNameSet> _theme_color_names() {
  NameCaches& caches = name_caches();
  std::lock_guard lock(caches.mutex);
  if (!caches.schema_names) caches.schema_names = std::make_shared<const ColorNameSet>(read_schema_color_names());
  return caches.schema_names;
}

ColorNameSet theme_color_names() {
  ColorNameSet names(NAMED_THEME_COLORS.begin(), NAMED_THEME_COLORS.end());
  const auto schema_names = _theme_color_names();
  names.insert(schema_names->begin(), schema_names->end());
  return names;
}

std::shared_ptr<const ColorNameSet> _theme_color_keys() {
  NameCaches& caches = name_caches();
  {
    std::lock_guard lock(caches.mutex);
    if (caches.keys) return caches.keys;
  }
  ColorNameSet keys;
  for (const std::string& name : theme_color_names()) keys.insert(casefold(name));
  std::lock_guard lock(caches.mutex);
  if (!caches.keys) caches.keys = std::make_shared<const ColorNameSet>(std::move(keys));
  return caches.keys;
}

void _reset_theme_color_caches() {
  NameCaches& caches = name_caches();
  std::lock_guard lock(caches.mutex);
  caches.schema_names.reset();
  caches.keys.reset();
}

// ---- normalisers --------------------------------------------------------------

std::string normalize_hex(std::string_view value) {
  std::string text = strip(value);
  if (!starts_with(text, "#")) text.insert(text.begin(), '#');
  const std::string_view digits = std::string_view(text).substr(1);
  if (digits.size() == 3 && is_hex_digits(digits)) {
    text = {'#', digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  }
  const std::size_t count = text.size() - 1;
  if ((count != 6 && count != 8) || !is_hex_digits(std::string_view(text).substr(1))) {
    throw ValueError("Invalid hex color " + py_repr(value) + "; expected #RGB, #RRGGBB or #RRGGBBAA");
  }
  return ascii_upper(text);
}

std::string normalize_replace_color(std::string_view value) {
  const std::string text = strip(value);
  if (!starts_with(text, "#")) {
    const std::string key = casefold(text);
    for (const std::string& name : theme_color_names()) {
      if (casefold(name) == key) return name;
    }
  }
  return normalize_hex(value);
}


Json _hex_literal_expr(std::string_view hex_value) {
  Json value = Json::object();
  value["Value"] = pbir_encode(hex_value);
  Json node = Json::object();
  node["Literal"] = std::move(value);
  return node;
}

bool is_hex_digits(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool is_hex_color_text(std::string_view text) noexcept {
  if (text.empty() || text.front() != '#') return false;
  const std::string_view digits = text.substr(1);
  return (digits.size() == 3 || digits.size() == 6 || digits.size() == 8) && is_hex_digits(digits);
}

}  // namespace ravok_object_model::core
