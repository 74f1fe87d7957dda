#pragma once
// The colour forms of report JSON as one classified record, the theme colour
// names that may stand in place of a hex value, and the normalisers of colour
// text typed by a user.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"

namespace ravok_object_model::core {

/// The six colour forms of report JSON, in declaration order.
enum class ColorType : std::uint8_t { HEX_LITERAL, NAMED_THEME, THEME_DATA_COLOR, MEASURE, FILL_RULE, CONDITIONAL };

}  // namespace ravok_object_model::core

namespace ravok_object_model {
namespace detail {
inline constexpr EnumEntry kColorType[] = {
    {"HEX_LITERAL", "hex_literal"}, {"NAMED_THEME", "named_theme"}, {"THEME_DATA_COLOR", "theme_data_color"},
    {"MEASURE", "measure"},         {"FILL_RULE", "fill_rule"},     {"CONDITIONAL", "conditional"},
};
}  // namespace detail
template <>
struct EnumTraits<core::ColorType> {
  static constexpr detail::EnumTable table{"ColorType", detail::kColorType};
};
}  // namespace ravok_object_model

namespace ravok_object_model::core {

/// The value text of a member ("hex_literal").
constexpr std::string_view to_value(ColorType type) { return ravok_object_model::value(type); }
constexpr bool operator==(ColorType type, std::string_view text) { return to_value(type) == text; }
void to_json(Json& json, ColorType type);
void from_json(const Json& json, ColorType& type);

/// One colour of report JSON, classified. `raw_expr` is a copy of the node
/// that was parsed (never a reference into a document that may grow), so an
/// expression stays valid after its document changes. `color_id` and
/// `percent` keep the JSON numbers as found: an integer percent stays one.
struct ColorExpression {
  ColorType type;
  Json raw_expr;
  std::optional<std::string> hex = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  std::optional<Json> color_id = std::nullopt;
  Json percent = 0.0;
  std::optional<std::string> entity = std::nullopt;
  std::optional<std::string> property = std::nullopt;
  bool is_extension = false;
  std::int64_t case_count = 0;
  std::optional<std::string> gradient_type = std::nullopt;

  /// Classifies a node (normally the value of an "expr" key): the first of
  /// "ThemeDataColor", "Literal", "Measure", "FillRule", "Conditional" that
  /// the node holds decides alone. Nullopt for anything that is no colour.
  /// Raises a value error when the deciding member is malformed (its content
  /// no object, a Literal "Value" that is no text, "Cases" that is no array).
  static std::optional<ColorExpression> parse(const Json& expr);

  /// The report JSON form: a fresh Literal or ThemeDataColor node for the
  /// three simple forms, otherwise `raw_expr`.
  Json to_expr() const;
  /// Builders; each returns a new expression and leaves this one alone.
  /// Texts are enclosed by the one text-literal writer, so a value given with
  /// its quotes is not quoted twice.
  ColorExpression to_theme(Json color_id, Json percent = 0.0) const;
  ColorExpression to_hex_expr(std::string_view hex_color) const;
  ColorExpression to_named(std::string_view name) const;

  /// "#118DFF", "good", "ColorId:4 +40%", "_ext.Sales.Color", "gradient3", "3 cases".
  std::string display_value() const;
  /// "ColorExpression(hex_literal: #118DFF)".
  std::string str() const;

  friend bool operator==(const ColorExpression& a, const ColorExpression& b);
};

/// Formatting property names whose bare "expr" counts as a colour whatever
/// its form; exact and case-sensitive, in character-code order.
inline constexpr std::array<std::string_view, 22> COLOR_PROPERTY_NAMES{
    "accentBarColor", "backColor",    "backgroundColor", "barColor",       "borderColor",  "color",
    "defaultColor",   "detailColor",  "fill",            "fontColor",      "foregroundColor", "glowColor",
    "highlightColor", "labelColor",   "lineColor",       "lineConnectionColor", "markerColor", "outlineColor",
    "sentimentColor", "shadowColor",  "strokeColor",     "titleColor"};
bool is_color_property_name(std::string_view name) noexcept;

/// The fixed core of the theme colour names.
inline constexpr std::array<std::string_view, 10> NAMED_THEME_COLORS{
    "good", "bad", "neutral", "maximum", "center", "minimum", "minColor", "midColor", "maxColor", "nullColor"};

/// The "ColorId" of the first entry of a theme's "dataColors".
inline constexpr int THEME_COLOR_ID_OFFSET = 2;

using ColorNameSet = std::set<std::string, std::less<>>;

/// Names of the first-level colour properties of the newest packaged theme
/// schema ("schemas/theme/reportThemeSchema-*.json" in the data folder, the
/// last by file name). Empty without such a file or without "properties";
/// a read or parse failure propagates and is not cached. Cached for the life
/// of the process.
std::shared_ptr<const ColorNameSet> _theme_color_names();

/// NAMED_THEME_COLORS united with the schema's colour names.
ColorNameSet theme_color_names();

/// The theme colour names case-folded; the same set object on every call.
std::shared_ptr<const ColorNameSet> _theme_color_keys();

/// Drops the cached name sets so that tests can point the data folder
/// elsewhere.
void _reset_theme_color_caches();

/// {"Literal": {"Value": "'<text>'"}}, a new node on every call; the text is
/// enclosed by the one text-literal writer (a text already in quotes stays).
Json _hex_literal_expr(std::string_view hex_value);

/// True when every character is an ASCII hex digit (also for the empty text).
bool is_hex_digits(std::string_view text) noexcept;
/// "#" followed by exactly 3, 6 or 8 hex digits in either case, and nothing
/// else: the form of a hex colour in a theme and inside a literal's quotes.
bool is_hex_color_text(std::string_view text) noexcept;

/// "#RRGGBB" or "#RRGGBBAA" in upper case from a 3-, 6- or 8-digit hex text,
/// with or without "#" and surrounding white space. Anything else raises a
/// value error "Invalid hex color '<value>'; expected #RGB, #RRGGBB or #RRGGBBAA".
std::string normalize_hex(std::string_view value);

/// A theme colour name (as the name set writes it) when the trimmed text is
/// one and does not begin with "#"; otherwise normalize_hex(value).
std::string normalize_replace_color(std::string_view value);

}  // namespace ravok_object_model::core
