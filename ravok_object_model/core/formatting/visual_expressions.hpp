#pragma once
// Typed formatting values of report, page and visual JSON and their exact JSON
// forms. Every `from_json` answers a shape it does not recognise with nullopt;
// callers try several factories in a fixed order and keep the first record.
//
// FillRuleExpression and ConditionalExpression are live views: they hold the
// document root and a JSON pointer to the content object they were read from
// (never an address inside the document), and their edits write there at once.
// Every refusal that carries a message happens before the first write.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/formatting/formatting_enums.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_node_ref.hpp"

namespace ravok_object_model::core {

/// A literal: boolean, integer, float or text. A text read from JSON keeps its
/// enclosing quotes; a text built by a caller may have none and is encoded
/// when written.
struct LiteralExpression {
  Json value;

  /// {"expr": {"Literal": {"Value": <encoded literal>}}}. Raises a value error
  /// for a non-finite float.
  Json to_json() const;
  /// Raises the number conversion's value error for a D/L-suffixed text that
  /// is not a number ("invalid literal for int() with base 10: '1e-05'").
  static std::optional<LiteralExpression> from_json(const Json& data);

  friend bool operator==(const LiteralExpression& a, const LiteralExpression& b);
};

/// A reference to a model measure or a report-level extension measure.
struct MeasureExpression {
  std::string entity;
  std::string property;
  bool is_extension = false;

  Json to_json() const;
  /// Absent unless "expr" › "Measure" holds a non-empty text entity under
  /// "Expression" › "SourceRef" and a non-empty text "Property".
  static std::optional<MeasureExpression> from_json(const Json& data);

  friend bool operator==(const MeasureExpression&, const MeasureExpression&) = default;
};

/// A theme colour slot with a tint (positive) or shade (negative) amount.
/// Values read from JSON are kept as they were, unconverted.
struct ThemeColorExpression {
  Json color_id;
  Json percent = 0.0;

  /// {"ThemeDataColor": {"ColorId": .., "Percent": ..}}; "Percent" only when
  /// it is not equal to 0. No "expr" level.
  Json to_json() const;
  /// Reads a content object (or a colour node) holding "ThemeDataColor".
  static std::optional<ThemeColorExpression> from_json(const Json& data);

  friend bool operator==(const ThemeColorExpression& a, const ThemeColorExpression& b);
};

/// An expression of a kind not modelled here, kept unchanged.
struct RawExpression {
  std::string expr_type;
  Json raw;

  /// The first key of `data` that names no modelled kind ("Literal",
  /// "Measure", "ThemeDataColor", "FillRule", "Conditional") gives the type;
  /// `raw` is the whole object. Absent for nullptr or an empty object.
  static std::optional<RawExpression> from_json(const Json* data);
  static std::optional<RawExpression> from_json(const Json& data) { return from_json(&data); }

  friend bool operator==(const RawExpression& a, const RawExpression& b);
};

/// The value of a text property: a literal text or a measure.
struct DynamicText {
  std::variant<LiteralExpression, MeasureExpression> expression;

  static DynamicText from_string(std::string text);
  static DynamicText from_measure(std::string entity, std::string property, bool is_extension = false);

  /// Text for display: a literal decoded, a measure as [Entity.Property] or
  /// [extension:Entity.Property].
  std::string value() const;
  Json to_json() const;
  /// Reads "text" when present, else `data` itself when it has "expr".
  static std::optional<DynamicText> from_json(const Json& data);

  friend bool operator==(const DynamicText&, const DynamicText&) = default;
};

/// A measure-driven linear gradient ("FillRule") with two or three stops.
struct FillRuleExpression {
  MeasureExpression input_measure = {};
  std::string gradient_type = {};
  std::string min_color = {};
  std::string max_color = {};
  std::optional<std::string> mid_color = std::nullopt;
  double min_value = 0.0;
  double max_value = 1.0;
  std::optional<double> mid_value = std::nullopt;
  std::optional<std::string> null_strategy = std::nullopt;
  std::optional<std::string> null_color = std::nullopt;
  /// The content object in its document; absent for a record built without it.
  JsonNodeRef raw = {};

  /// Reads the content object that `node` designates, as a live view.
  static std::optional<FillRuleExpression> from_json(const JsonNodeRef& node);
  /// Live view of the node at `at` inside `root`; `root` must outlive the record.
  static std::optional<FillRuleExpression> from_json(Json& root, const JsonPointer& at) {
    return from_json(JsonNodeRef(root, at));
  }
  /// Live view over `data` itself; `data` must outlive the record and must
  /// not be an element of a container that may grow (use the root form).
  static std::optional<FillRuleExpression> from_json(Json& data) { return from_json(data, JsonPointer{}); }
  /// A view over a copy of `data`.
  static std::optional<FillRuleExpression> from_json(const Json& data) {
    return from_json(JsonNodeRef::own(data));
  }

  bool is_3color() const { return gradient_type == "linearGradient3"; }
  /// "min", "max", "mid" or "null"; the empty text for anything unset.
  std::string get_color(std::string_view position) const;
  void set_color(std::string_view position, std::string_view color);
  void set_value(std::string_view position, double value);
  void set_null_strategy(std::string_view strategy, std::optional<std::string_view> color = std::nullopt);
  void set_input_measure(std::string_view entity, std::string_view property, bool is_extension = false);
  /// The gradient object inside `raw`.
  Json& _get_gradient_dict() const;

  friend bool operator==(const FillRuleExpression& a, const FillRuleExpression& b);
};

/// A rules-based colour ("Conditional"): cases tried in order, each a
/// comparison and an output colour, plus an optional else colour.
struct ConditionalExpression {
  /// The case array; in a record read from JSON, the "Cases" array of `raw`.
  JsonNodeRef cases = {};
  /// The "Else" node; absent when there is none.
  JsonNodeRef else_value = {};
  /// The content object in its document; absent for a record built without it.
  JsonNodeRef raw = {};

  /// The same four forms as FillRuleExpression::from_json.
  static std::optional<ConditionalExpression> from_json(const JsonNodeRef& node);
  static std::optional<ConditionalExpression> from_json(Json& root, const JsonPointer& at) {
    return from_json(JsonNodeRef(root, at));
  }
  static std::optional<ConditionalExpression> from_json(Json& data) { return from_json(data, JsonPointer{}); }
  static std::optional<ConditionalExpression> from_json(const Json& data) {
    return from_json(JsonNodeRef::own(data));
  }

  std::size_t case_count() const;
  /// "eq", "gt", "gte", "lt", "lte" or "ne".
  std::string case_op(long long idx) const;
  double case_value(long long idx) const;
  std::string case_color(long long idx) const;
  void set_case_color(long long idx, std::string_view color);
  void set_case_threshold(long long idx, std::string_view op, double value);
  void set_else_color(std::string_view color);
  void add_case(std::string_view op, double value, std::string_view color,
                const std::optional<MeasureExpression>& field = std::nullopt);
  void remove_case(long long idx);

  Json& _require_raw() const;
  void _check_case_index(long long idx) const;
  void _replace_case(long long idx, Json new_case) const;

  friend bool operator==(const ConditionalExpression& a, const ConditionalExpression& b);
};

/// The operator forms accepted by the rules editor and their ComparisonKind
/// codes, in ascending character-code order of the forms.
const std::vector<std::pair<std::string, int>>& comparison_kind_map();

/// The typed value of a colour property ("solid" › "color").
struct Color {
  using Expression = std::variant<LiteralExpression, MeasureExpression, ThemeColorExpression,
                                  RawExpression, FillRuleExpression, ConditionalExpression>;
  Expression expression;

  /// Refuses anything but #RRGGBB: "Invalid hex color: <text>. Must be #RRGGBB format".
  static Color from_hex(std::string_view hex_code);
  static Color from_measure(std::string entity, std::string property, bool is_extension = false);
  static Color from_theme(Json color_id, Json percent = 0.0);

  Json to_json() const;
  /// Reads a property value holding "solid" › "color". Gradients and rules
  /// found there are live views into the same document; the forms are those
  /// of FillRuleExpression::from_json.
  static std::optional<Color> from_json(const JsonNodeRef& node);
  static std::optional<Color> from_json(Json& root, const JsonPointer& at) { return from_json(JsonNodeRef(root, at)); }
  static std::optional<Color> from_json(Json& data) { return from_json(data, JsonPointer{}); }
  static std::optional<Color> from_json(const Json& data) { return from_json(JsonNodeRef::own(data)); }

  friend bool operator==(const Color&, const Color&) = default;
};

/// Reads a literal node ({"Literal": {"Value": ..}}) as text: a text literal
/// decoded, any other value by its text form, the empty text without one.
std::string _extract_color_literal(const Json& color_data);
std::string _extract_literal_value(const Json& data);
/// Reads a literal node as a number: trailing D/d/L/l removed, then parsed
/// (raising the conversion's value error); 0.0 without a text literal.
double _extract_numeric_literal(const Json& data);

}  // namespace ravok_object_model::core
