// Font keys, value readers and the family writer.

#include "ravok_object_model/core/formatting/font.hpp"

#include <cmath>
#include <cstdio>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/formatting/font_catalog.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

// Units a plain size text may carry, tried in this order ("rem" before "em").
constexpr std::string_view kSizeUnits[] = {"pt", "px", "rem", "em"};

bool is_weight_name(std::string_view lowered) {
  return lowered == "fontweight" || ends_with(lowered, "fontweight");
}

}  // namespace

bool _is_font_family_key(std::string_view key) {
  return contains_key(CATALOG_FONT_FAMILY_KEYS, key) || contains_key(THEME_FONT_FAMILY_KEYS, key) ||
         ends_with(key, "FontFamily");
}

bool _is_font_size_key(std::string_view key) {
  return contains_key(CATALOG_FONT_SIZE_KEYS, key) || contains_key(REPORT_FORMATTING_FONT_SIZE_KEYS, key) ||
         ends_with(key, "FontSize");
}

bool _is_font_weight_key(std::string_view key) {
  return key == "bold" || key == "fontWeight" || ends_with(key, "Bold") || ends_with(key, "FontWeight");
}

bool _is_font_style_key(std::string_view key) {
  return key == "italic" || key == "underline" || ends_with(key, "Italic") || ends_with(key, "Underline");
}

std::string _flag_label(std::string_view key) {
  std::string lowered = to_lower(key);
  if (is_weight_name(lowered) || ends_with(lowered, "bold")) return "bold";
  if (ends_with(lowered, "italic")) return "italic";
  if (ends_with(lowered, "underline")) return "underline";
  return std::string(key);
}

const Json* _literal_value(const Json& value) {
  if (!value.is_object()) return &value;
  const Json* expr = find(value, "expr");
  const Json* literal = expr && expr->is_object() ? find(*expr, "Literal") : nullptr;
  if (!literal || !literal->is_object()) return nullptr;
  return find(*literal, "Value");
}

std::optional<bool> _read_flag(const Json& value) {
  const Json* literal = _literal_value(value);
  if (!literal) return std::nullopt;
  if (literal->is_boolean()) return literal->get<bool>();
  if (literal->is_string()) return to_lower(strip(pbir_decode(literal->get_ref<const std::string&>()))) == "true";
  return std::nullopt;
}

std::optional<std::string> _read_weight(const Json& value, std::string_view key) {
  if (!is_weight_name(to_lower(key))) {
    if (_read_flag(value) == true) return _flag_label(key);
    return std::nullopt;
  }
  const Json* literal = _literal_value(value);
  if (!literal || literal->is_null()) return std::nullopt;
  if (literal->is_boolean()) {
    if (literal->get<bool>()) return std::string("bold");
    return std::nullopt;
  }
  std::string weight = strip(pbir_decode(literal_text_form(*literal)));
  if (weight.empty()) return std::nullopt;
  return weight;
}

std::string primary_family(std::string_view css_value) {
  std::size_t end = css_value.size();
  char open_quote = 0;
  for (std::size_t i = 0; i < css_value.size(); ++i) {
    char c = css_value[i];
    if (open_quote) {
      if (c == open_quote) open_quote = 0;
    } else if (c == '\'' || c == '"') {
      open_quote = c;
    } else if (c == ',') {
      end = i;
      break;
    }
  }
  std::string first = strip(css_value.substr(0, end));
  for (char quote : {'\'', '"'}) {
    if (first.size() >= 2 && first.front() == quote && first.back() == quote) {
      first = first.substr(1, first.size() - 2);
      break;
    }
  }
  return strip(first);
}

std::string _num_str(const Json& value) {
  if (value.is_number_float()) {
    double number = value.get<double>();
    if (std::isfinite(number) && std::trunc(number) == number) {
      if (number == 0.0) return "0";  // -0.0 as an integer is 0
      // %.0f prints the exact integer a whole double holds, however large.
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.0f", number);
      return buf;
    }
  }
  return number_text(value);
}

std::optional<FontValue> _read_family(const Json& value) {
  if (value.is_object()) {
    const Json* literal = _literal_value(value);
    if (literal && literal->is_string()) {
      return FontValue{"literal", primary_family(pbir_decode(literal->get_ref<const std::string&>()))};
    }
    return std::nullopt;
  }
  if (value.is_string()) return FontValue{"plain", primary_family(value.get_ref<const std::string&>())};
  return std::nullopt;
}

void _write_family(Json& parent, std::string_view key, std::string_view new_family,
                   std::optional<std::string_view> form) {
  if (!parent.is_object()) throw TypeError("a font family can only be written into a JSON object");
  if (form == "literal") {
    parent[std::string(key)] = Json{{"expr", Json{{"Literal", Json{{"Value", pbir_encode(new_family)}}}}}};
  } else {
    parent[std::string(key)] = std::string(new_family);
  }
}

std::optional<FontValue> _read_size(const Json& value) {
  if (value.is_boolean()) return std::nullopt;
  if (value.is_number()) return FontValue{"numeric", _num_str(value)};
  if (value.is_object()) {
    const Json* literal = _literal_value(value);
    if (!literal) return std::nullopt;
    if (literal->is_string()) {
      const std::string& text = literal->get_ref<const std::string&>();
      if (!text.empty() && (text.back() == 'D' || text.back() == 'L')) {
        return FontValue{"literal", text.substr(0, text.size() - 1)};
      }
      return FontValue{"literal", text};
    }
    return FontValue{"literal", literal_text_form(*literal)};
  }
  if (value.is_string()) {
    std::string size_text = strip(value.get_ref<const std::string&>());
    // The units are ASCII, so an ASCII lower-case copy tests them exactly.
    std::string test = ascii_lower(size_text);
    for (auto unit : kSizeUnits) {
      if (ends_with(test, unit)) return FontValue{"plain", strip(size_text.substr(0, size_text.size() - unit.size()))};
    }
    if (!size_text.empty() && (size_text.back() == 'D' || size_text.back() == 'L')) {
      return FontValue{"plain", size_text.substr(0, size_text.size() - 1)};
    }
    return FontValue{"plain", size_text};
  }
  return std::nullopt;
}

}  // namespace ravok_object_model::core
