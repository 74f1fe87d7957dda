#pragma once
// Property records of report, page and visual JSON: validated records
// (settings, layout, extension measures, theme colours, query entries) and
// the plain records FilterCardStyle and ExtensionMeasureInfo.
//
// A validated record keeps each field as JSON (null when absent) plus the
// input keys that name no field; the typed accessors below read that store.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/records.hpp"
#include "ravok_object_model/enums.hpp"

namespace ravok_object_model::models {

// ---- extension measures ---------------------------------------------------

/// Result data type of an extension measure; the value text is what JSON
/// holds. Lookup by value (`from_value<MeasureDataType>`) also takes the
/// aliases "String" (TEXT), "Int64" (INTEGER) and "Unknown" (VARIANT), exactly.
enum class MeasureDataType : std::uint8_t {
  BINARY,
  BOOLEAN,
  DATE,
  DATETIME,
  DATETIMEZONE,
  DECIMAL,
  DOUBLE,
  DURATION,
  INTEGER,
  JSON,
  NONE,
  NULL_,  // "Null"; the plain spelling is taken by the C macro
  TEXT,
  TIME,
  VARIANT,
};

namespace detail {
inline constexpr ravok_object_model::detail::EnumEntry kMeasureDataType[] = {
    {"BINARY", "Binary"},     {"BOOLEAN", "Boolean"}, {"DATE", "Date"},
    {"DATETIME", "DateTime"}, {"DATETIMEZONE", "DateTimeZone"},
    {"DECIMAL", "Decimal"},   {"DOUBLE", "Double"},   {"DURATION", "Duration"},
    {"INTEGER", "Integer"},   {"JSON", "Json"},       {"NONE", "None"},
    {"NULL", "Null"},         {"TEXT", "Text"},       {"TIME", "Time"},
    {"VARIANT", "Variant"},
};
std::optional<std::size_t> measure_data_type_alias(std::string_view text);
}  // namespace detail

}  // namespace ravok_object_model::models

namespace ravok_object_model {
template <>
struct EnumTraits<models::MeasureDataType> {
  static constexpr detail::EnumTable table{"MeasureDataType", models::detail::kMeasureDataType,
                                           false, &models::detail::measure_data_type_alias};
};
}  // namespace ravok_object_model

namespace ravok_object_model::models {

/// One report-level measure, checked before it is written to
/// `reportExtensions.json`.
class ExtensionMeasure final : public core::RecordOf<ExtensionMeasure> {
public:
  static const core::RecordSchema& field_table();

  const std::string& table() const;
  const std::string& name() const;
  const std::string& expression() const;
  /// Throws `ValueError` when an unchecked record holds no member's value.
  MeasureDataType data_type() const;
  std::optional<std::string> format_string() const;
  bool hidden() const;
  std::optional<std::string> description() const;
  std::optional<std::string> data_category() const;
  std::optional<std::string> display_folder() const;

  /// The stored measure object: "name", "expression", "dataType", then
  /// "formatString", "hidden" (only when true), "description",
  /// "dataCategory" and "displayFolder" when they hold non-empty text.
  /// Never "table" and never kept keys.
  Json to_json() const;

private:
  friend class core::RecordOf<ExtensionMeasure>;
  explicit ExtensionMeasure(core::Record base) : RecordOf(std::move(base)) {}
};

/// Unchecked snapshot of one stored measure, as listed from a report.
struct ExtensionMeasureInfo {
  std::string table{};
  std::string name{};
  std::string expression{};
  std::string data_type{};  // the stored text, aliases and unknown values included
  std::optional<std::string> format_string{};
  bool hidden = false;
  std::optional<std::string> description{};
  std::optional<std::string> data_category{};
  std::optional<std::string> display_folder{};

  /// Reads a stored measure object without checks: missing keys take their
  /// defaults ("" for name and expression, "Double" for the data type); null
  /// counts as missing; a text field holding another JSON type takes that
  /// value's plain text form, and "hidden" its truth value.
  static ExtensionMeasureInfo from_json(std::string table, const Json& measure);

  bool operator==(const ExtensionMeasureInfo&) const = default;
};

// ---- filter card style ----------------------------------------------------

/// Formatting of the filter pane's cards. Immutable; every field is optional.
struct FilterCardStyle {
  const std::optional<std::string> background_color{};
  const std::optional<std::int64_t> transparency{};
  const std::optional<bool> border{};
  const std::optional<std::string> border_color{};
  const std::optional<std::string> foreground_color{};
  const std::optional<std::int64_t> text_size{};
  const std::optional<std::string> input_box_color{};
  const std::optional<std::string> font_family{};

  /// The properties object of one filter-card entry: the colours given (as
  /// solid colour objects), then "transparency", "border", "textSize" and
  /// "fontFamily" when given. A new object on every call.
  Json to_pbir_properties() const;

  bool operator==(const FilterCardStyle&) const = default;
};

// ---- report settings ------------------------------------------------------

/// The "settings" object of a report. Enumeration fields hold value texts.
class ReportSettings final : public core::RecordOf<ReportSettings> {
public:
  static const core::RecordSchema& field_table();
  /// By JSON key, absent values and null kept keys left out.
  Json to_json() const;

private:
  friend class core::RecordOf<ReportSettings>;
  explicit ReportSettings(core::Record base) : RecordOf(std::move(base)) {}
};

/// The report's top-level "slowDataSourceSettings" object.
class SlowDataSourceSettings final : public core::RecordOf<SlowDataSourceSettings> {
public:
  static const core::RecordSchema& field_table();

  std::optional<bool> is_cross_highlighting_disabled() const;
  std::optional<bool> is_slicer_selections_button_enabled() const;
  std::optional<bool> is_filter_selections_button_enabled() const;
  std::optional<bool> is_field_well_button_enabled() const;
  std::optional<bool> is_apply_all_button_enabled() const;

  Json to_json() const;

private:
  friend class core::RecordOf<SlowDataSourceSettings>;
  explicit SlowDataSourceSettings(core::Record base) : RecordOf(std::move(base)) {}
};

/// Validates a report's "settings" object.
ReportSettings validate_settings(const Json& data);

// ---- page and visual layout -----------------------------------------------

/// A visual's position and size in pixels. Floats for x, y, width, height and
/// z round half to even; assignments are validated like the input.
class VisualPosition final : public core::RecordOf<VisualPosition> {
public:
  static const core::RecordSchema& field_table();

  std::int64_t x() const;
  std::int64_t y() const;
  std::int64_t width() const;
  std::int64_t height() const;
  std::int64_t z() const;
  std::optional<std::int64_t> tab_order() const;

  /// "x", "y", "width", "height", "z", "tabOrder", then kept keys; absent
  /// values and null kept keys left out.
  Json to_json() const;

private:
  friend class core::RecordOf<VisualPosition>;
  explicit VisualPosition(core::Record base) : RecordOf(std::move(base)) {}
};

/// A page's size in pixels (1280 by 720 by default).
class PageDimensions final : public core::RecordOf<PageDimensions> {
public:
  static const core::RecordSchema& field_table();
  std::int64_t width() const;
  std::int64_t height() const;
  Json to_json() const;

private:
  friend class core::RecordOf<PageDimensions>;
  explicit PageDimensions(core::Record base) : RecordOf(std::move(base)) {}
};

class PageBackground final : public core::RecordOf<PageBackground> {
public:
  static const core::RecordSchema& field_table();
  std::optional<std::string> image_url() const;
  std::int64_t transparency() const;
  std::optional<bool> fit_to_page() const;
  Json to_json() const;

private:
  friend class core::RecordOf<PageBackground>;
  explicit PageBackground(core::Record base) : RecordOf(std::move(base)) {}
};

class PageWatermark final : public core::RecordOf<PageWatermark> {
public:
  static const core::RecordSchema& field_table();
  std::optional<std::string> image_url() const;
  std::int64_t transparency() const;
  Json to_json() const;

private:
  friend class core::RecordOf<PageWatermark>;
  explicit PageWatermark(core::Record base) : RecordOf(std::move(base)) {}
};

/// How a selection in the source visual acts on the target visual.
class VisualInteraction final : public core::RecordOf<VisualInteraction> {
public:
  static const core::RecordSchema& field_table();
  const std::string& source() const;
  const std::string& target() const;
  /// Throws `ValueError` when an unchecked record holds no member's value.
  InteractionType interaction_type() const;

private:
  friend class core::RecordOf<VisualInteraction>;
  explicit VisualInteraction(core::Record base) : RecordOf(std::move(base)) {}
};

/// Key-value metadata of a report, page or visual.
class Annotation final : public core::RecordOf<Annotation> {
public:
  static const core::RecordSchema& field_table();
  const std::string& name() const;
  const std::string& value() const;
  std::optional<std::string> author() const;
  std::optional<std::string> category() const;
  std::optional<std::string> timestamp() const;

private:
  friend class core::RecordOf<Annotation>;
  explicit Annotation(core::Record base) : RecordOf(std::move(base)) {}
};

/// Validates a visual's "position" object.
VisualPosition validate_position(const Json& data);
/// Validates a page background object.
PageBackground validate_background(const Json& data);

// ---- theme ----------------------------------------------------------------

/// The colour keys at the top level of a theme; every other key of the theme
/// is kept. Fields are read and written by name through `get` and `set`.
class ThemeColors final : public core::RecordOf<ThemeColors> {
public:
  static const core::RecordSchema& field_table();

private:
  friend class core::RecordOf<ThemeColors>;
  explicit ThemeColors(core::Record base) : RecordOf(std::move(base)) {}
};

/// One entry of a theme's "textClasses" object.
class TextClass final : public core::RecordOf<TextClass> {
public:
  static const core::RecordSchema& field_table();
  std::optional<std::string> font_face() const;
  /// The size as given (an integer stays an integer); null when absent.
  const Json& font_size() const;
  std::optional<std::string> color() const;
  std::optional<std::string> font_weight() const;

private:
  friend class core::RecordOf<TextClass>;
  explicit TextClass(core::Record base) : RecordOf(std::move(base)) {}
};

// ---- visual query ---------------------------------------------------------

/// One projection of a visual's query: a field placed in a data role.
class QueryProjectionModel final : public core::RecordOf<QueryProjectionModel> {
public:
  static const core::RecordSchema& field_table();
  const Json& field() const;
  const std::string& query_ref() const;
  std::optional<std::string> native_query_ref() const;
  std::optional<std::string> display_name() const;
  std::optional<bool> active() const;
  std::optional<std::string> aggregation() const;

private:
  friend class core::RecordOf<QueryProjectionModel>;
  explicit QueryProjectionModel(core::Record base) : RecordOf(std::move(base)) {}
};

/// One sort definition of a visual's query.
class QuerySortModel final : public core::RecordOf<QuerySortModel> {
public:
  static const core::RecordSchema& field_table();
  const Json& field() const;
  /// Throws `ValueError` when an unchecked record holds no member's value.
  SortDirection direction() const;

private:
  friend class core::RecordOf<QuerySortModel>;
  explicit QuerySortModel(core::Record base) : RecordOf(std::move(base)) {}
};

}  // namespace ravok_object_model::models
