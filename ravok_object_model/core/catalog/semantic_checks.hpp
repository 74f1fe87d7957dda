#pragma once
// Advisory checks of one parsed visual.json against the core visual catalog:
// container objects at the wrong level, unknown visual types, objects and
// properties, literals whose encoding contradicts the property's catalog type,
// values outside an enumeration, and a width estimate for card callouts.
// Nothing here changes the document or raises for a malformed one: parts of
// the wrong JSON kind are skipped. Catalog read failures pass through.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core::core_visual_catalog {

// ---- the finding record ---------------------------------------------------------

enum class FindingSeverity { WARNING, INFO };
enum class FindingKind { VISUAL_TYPE, OBJECT, VISUAL_CONTAINER_OBJECT, PROPERTY, SELECTOR };

/// "warning", "info".
std::string_view value(FindingSeverity severity) noexcept;
/// "visualType", "object", "visualContainerObject", "property", "selector".
std::string_view value(FindingKind kind) noexcept;

/// One advisory finding; the severity is the catalog's, the caller decides
/// how to show it.
struct SemanticFinding {
  std::string code;
  FindingSeverity severity = FindingSeverity::WARNING;
  FindingKind kind = FindingKind::PROPERTY;
  std::string message;
  /// The visual type, object, container object or property named.
  std::optional<std::string> name;
  /// The format object or container object holding the property.
  std::optional<std::string> container;
  /// Close names, best first.
  std::vector<std::string> suggestions;

  /// {"code", "severity", "kind", "message"}, then "name", "container" and
  /// "suggestions" only when present (suggestions: when not empty).
  Json to_dict() const;
  friend bool operator==(const SemanticFinding&, const SemanticFinding&) = default;
};

/// The union of the "properties" keys of the entries that are maps with a
/// "properties" map; empty when `entries` is no array.
std::set<std::string> _entry_property_names(const Json& entries);
/// Every (name, value expression) of those entries, entry by entry, in stored
/// order; repeats kept. The pointers point into `entries`.
std::vector<std::pair<std::string, const Json*>> _entry_property_values(const Json& entries);

// ---- the semantic check ---------------------------------------------------------------

struct SemanticCheckOptions {
  /// Type ids the caller trusts (declared custom visuals, the registry's own);
  /// an empty set counts as none.
  std::optional<std::set<std::string, std::less<>>> known_extra_visual_types;
  /// The callout font size the report's theme gives cards, handed to the
  /// callout fit check.
  std::optional<double> theme_callout_font_size;
};

/// The findings of one visual document, in document order; the callout fit
/// finding, if any, comes last.
std::vector<SemanticFinding> check_visual_semantics(const Json& visual_data, const SemanticCheckOptions& options = {});

/// "numeric", "bool", "text" or nullopt: how a property's literals must be
/// encoded, by its catalog type.
std::optional<std::string> _property_literal_kind(const Json* prop_def);
/// The raw "Value" text of {"expr": {"Literal": ...}} or the bare {"Literal": ...}.
std::optional<std::string> _raw_literal_value(const Json& value_expr);
std::optional<SemanticFinding> _literal_type_mismatch(std::string_view container, std::string_view prop,
                                                      const Json& value_expr,
                                                      const std::optional<std::string>& literal_kind);
/// The literal's value as the enumeration check compares it (quotes of a text
/// literal removed); nullopt for no literal, an unreadable one or a boolean.
std::optional<Json> _literal_scalar(const Json& value_expr);
std::optional<SemanticFinding> _enum_violation(std::string_view container, std::string_view prop,
                                               const Json& value_expr, const std::vector<Json>& members);

// ---- callout fit check for cards --------------------------------------------------------

inline constexpr std::string_view CALLOUT_CARD_TYPES[] = {"cardVisual"};
inline constexpr std::int64_t ARRANGEMENT_GRID = 0;
inline constexpr std::int64_t ARRANGEMENT_VERTICAL = 1;
inline constexpr std::int64_t ARRANGEMENT_HORIZONTAL = 2;
inline constexpr double DEFAULT_CALLOUT_FONT_SIZE = 45.0;
inline constexpr double POINTS_TO_PIXELS = 1.3333333333333333;
inline constexpr double GLYPH_ADVANCE_RATIO = 0.62;
inline constexpr std::int64_t MIN_LEGIBLE_CHARS = 5;
inline constexpr double CALLOUT_PADDING = 35.0;
inline constexpr std::int64_t UNAMBIGUOUS_SINGLE_ROW_TILES = 3;

/// Pixels one callout of `font_size` points needs to show `chars` characters.
double callout_min_width(double font_size, std::int64_t chars = MIN_LEGIBLE_CHARS);

/// The integer value of a "layout" property literal, or nullopt.
std::optional<std::int64_t> _layout_literal(const Json& visual, std::string_view prop);
/// The visual's own callout size, else the theme's (when not zero), else the default.
double _callout_font_size(const Json& visual, std::optional<double> theme_size);
bool _shows_an_image(const Json& visual);
/// How many callouts share the width, or nullopt when that is unknown.
std::optional<std::int64_t> _tiles_per_row(const Json& visual, std::int64_t value_count);
/// Empty, or one "CALLOUT_TOO_NARROW" finding.
std::vector<SemanticFinding> _check_callout_fits(const Json& visual_data, std::string_view visual_type,
                                                 std::optional<double> theme_callout_font_size = std::nullopt);

}  // namespace ravok_object_model::core::core_visual_catalog
