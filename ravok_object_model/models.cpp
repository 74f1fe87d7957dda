#include "ravok_object_model/models.hpp"

#include <cmath>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::models {

using core::EnumerationSpec;
using core::FieldBounds;
using core::FieldPresence;
using core::FieldSpec;
using core::FieldType;
using core::RecordSchema;
using core::SerializeOptions;

namespace {

// ---- enumeration fields ---------------------------------------------------

template <RavokEnum E>
std::vector<std::string> value_texts() {
  std::vector<std::string> out;
  for (E member : members<E>()) out.emplace_back(value(member));
  return out;
}

// Exact value texts only (no alias), as the settings and sort records take.
template <RavokEnum E>
std::optional<std::string> resolve_exact(const Json& input) {
  if (!input.is_string()) return std::nullopt;
  for (E member : members<E>())
    if (value(member) == input.get_ref<const std::string&>()) return std::string(value(member));
  return std::nullopt;
}

// The enumeration's own lookup, aliases included.
template <RavokEnum E>
std::optional<std::string> resolve_lookup(const Json& input) {
  try {
    return std::string(value(from_value<E>(input)));
  } catch (const core::ValueError&) {
    return std::nullopt;
  }
}

template <RavokEnum E>
const EnumerationSpec* exact_enumeration() {
  static const EnumerationSpec spec{value_texts<E>(), &resolve_exact<E>};
  return &spec;
}

template <RavokEnum E>
const EnumerationSpec* lookup_enumeration() {
  static const EnumerationSpec spec{value_texts<E>(), &resolve_lookup<E>};
  return &spec;
}

// ---- field table shorthands -----------------------------------------------

FieldSpec optional_field(std::string name, std::string key, FieldType type) {
  FieldSpec f;
  f.name = std::move(name);
  f.json_key = std::move(key);
  f.type = type;
  f.presence = FieldPresence::Optional;
  return f;
}

FieldSpec required_field(std::string name, std::string key, FieldType type) {
  FieldSpec f = optional_field(std::move(name), std::move(key), type);
  f.presence = FieldPresence::Required;
  return f;
}

FieldSpec default_field(std::string name, std::string key, FieldType type, Json default_value) {
  FieldSpec f = optional_field(std::move(name), std::move(key), type);
  f.presence = FieldPresence::Default;
  f.default_value = std::move(default_value);
  return f;
}

FieldSpec with_enumeration(FieldSpec f, const EnumerationSpec* spec) {
  f.enumeration = spec;
  return f;
}

FieldSpec with_bounds(FieldSpec f, FieldBounds bounds) {
  f.bounds = bounds;
  return f;
}

SerializeOptions json_form() { return SerializeOptions{.by_alias = true, .exclude_none = true}; }

// ---- records' own checks --------------------------------------------------

// Positions saved by some tools carry fractions; a half goes to the even
// neighbour so that 10.5 and 11.5 do not both drift the same way.
Json coerce_to_int(const Json& value) {
  if (!value.is_number_float()) return value;
  double rounded = std::nearbyint(value.get<double>());
  if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0 ||
      rounded < -9223372036854775808.0)
    return rounded;  // the integer conversion refuses it
  return static_cast<std::int64_t>(rounded);
}

Json validate_not_empty(const Json& value) {
  if (value.is_string() && core::is_blank(value.get_ref<const std::string&>()))
    throw core::ValueError("Cannot be empty or whitespace only");
  return value;
}

Json validate_expression(const Json& value) {
  if (value.is_string() && core::is_blank(value.get_ref<const std::string&>()))
    throw core::ValueError("Expression cannot be empty");
  return value;
}

std::string measure_data_type_list() {
  std::vector<std::string> values = value_texts<MeasureDataType>();
  return core::join(values, ", ");
}

Json coerce_data_type(const Json& value) {
  if (value.is_null()) return std::string(ravok_object_model::value(MeasureDataType::DOUBLE));
  if (!value.is_string()) return value;
  if (auto resolved = resolve_lookup<MeasureDataType>(value)) return *resolved;
  throw core::ValueError("Invalid data_type '" + value.get<std::string>() +
                         "'. Must be one of: " + measure_data_type_list() +
                         " (also accepts 'String', 'Int64', 'Unknown' for compatibility)");
}

// ---- small readers for the plain records ------------------------------------

std::optional<std::string> text_or_absent(const Json& measure, std::string_view key) {
  const Json* found = core::find(measure, key);
  if (!found || found->is_null()) return std::nullopt;
  return core::py_str(*found);
}

std::string text_or(const Json& measure, std::string_view key, std::string fallback) {
  auto text = text_or_absent(measure, key);
  return text ? *text : std::move(fallback);
}

bool non_empty_text(const Json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty();
}

Json solid_color(const std::string& color) {
  Json inner = Json::object();
  inner["color"] = color;
  Json solid = Json::object();
  solid["solid"] = std::move(inner);
  return solid;
}

}  // namespace

namespace detail {
std::optional<std::size_t> measure_data_type_alias(std::string_view text) {
  if (text == "String") return static_cast<std::size_t>(MeasureDataType::TEXT);
  if (text == "Int64") return static_cast<std::size_t>(MeasureDataType::INTEGER);
  if (text == "Unknown") return static_cast<std::size_t>(MeasureDataType::VARIANT);
  return std::nullopt;
}
}  // namespace detail

// ---- ExtensionMeasure ---------------------------------------------------------

namespace {
enum ExtensionMeasureField : std::size_t {
  kMeasureTable, kMeasureName, kMeasureExpression, kMeasureDataType, kMeasureFormatString,
  kMeasureHidden, kMeasureDescription, kMeasureDataCategory, kMeasureDisplayFolder,
};
}  // namespace

const RecordSchema& ExtensionMeasure::field_table() {
  static const RecordSchema schema = [] {
    FieldBounds one_char{.min_length = 1};
    FieldSpec table = with_bounds(required_field("table", "", FieldType::String), one_char);
    table.after = &validate_not_empty;
    FieldSpec name = with_bounds(required_field("name", "", FieldType::String), one_char);
    name.after = &validate_not_empty;
    FieldSpec expression =
        with_bounds(required_field("expression", "", FieldType::String), one_char);
    expression.after = &validate_expression;
    FieldSpec data_type = with_enumeration(
        default_field("data_type", "dataType", FieldType::Enumeration,
                      std::string(value(MeasureDataType::DOUBLE))),
        lookup_enumeration<MeasureDataType>());
    data_type.before = &coerce_data_type;
    return RecordSchema("ExtensionMeasure",
                        {table, name, expression, data_type,
                         optional_field("format_string", "formatString", FieldType::String),
                         default_field("hidden", "", FieldType::Boolean, false),
                         optional_field("description", "", FieldType::String),
                         optional_field("data_category", "dataCategory", FieldType::String),
                         optional_field("display_folder", "displayFolder", FieldType::String)});
  }();
  return schema;
}

const std::string& ExtensionMeasure::table() const { return string_at(kMeasureTable); }
const std::string& ExtensionMeasure::name() const { return string_at(kMeasureName); }
const std::string& ExtensionMeasure::expression() const { return string_at(kMeasureExpression); }
MeasureDataType ExtensionMeasure::data_type() const {
  return from_value<MeasureDataType>(value_at(kMeasureDataType));
}
std::optional<std::string> ExtensionMeasure::format_string() const {
  return optional_string_at(kMeasureFormatString);
}
bool ExtensionMeasure::hidden() const { return bool_at(kMeasureHidden); }
std::optional<std::string> ExtensionMeasure::description() const {
  return optional_string_at(kMeasureDescription);
}
std::optional<std::string> ExtensionMeasure::data_category() const {
  return optional_string_at(kMeasureDataCategory);
}
std::optional<std::string> ExtensionMeasure::display_folder() const {
  return optional_string_at(kMeasureDisplayFolder);
}

Json ExtensionMeasure::to_json() const {
  Json out = Json::object();
  out["name"] = value_at(kMeasureName);
  out["expression"] = value_at(kMeasureExpression);
  out["dataType"] = value_at(kMeasureDataType);
  if (non_empty_text(value_at(kMeasureFormatString)))
    out["formatString"] = value_at(kMeasureFormatString);
  if (value_at(kMeasureHidden) == Json(true)) out["hidden"] = true;
  if (non_empty_text(value_at(kMeasureDescription)))
    out["description"] = value_at(kMeasureDescription);
  if (non_empty_text(value_at(kMeasureDataCategory)))
    out["dataCategory"] = value_at(kMeasureDataCategory);
  if (non_empty_text(value_at(kMeasureDisplayFolder)))
    out["displayFolder"] = value_at(kMeasureDisplayFolder);
  return out;
}

ExtensionMeasureInfo ExtensionMeasureInfo::from_json(std::string table, const Json& measure) {
  ExtensionMeasureInfo info;
  info.table = std::move(table);
  info.name = text_or(measure, "name", "");
  info.expression = text_or(measure, "expression", "");
  info.data_type = text_or(measure, "dataType", "Double");
  info.format_string = text_or_absent(measure, "formatString");
  const Json* hidden = core::find(measure, "hidden");
  info.hidden = hidden && core::py_truthy(*hidden);
  info.description = text_or_absent(measure, "description");
  info.data_category = text_or_absent(measure, "dataCategory");
  info.display_folder = text_or_absent(measure, "displayFolder");
  return info;
}

// ---- FilterCardStyle --------------------------------------------------------

Json FilterCardStyle::to_pbir_properties() const {
  Json out = Json::object();
  if (background_color) out["backgroundColor"] = solid_color(*background_color);
  if (border_color) out["borderColor"] = solid_color(*border_color);
  if (foreground_color) out["foregroundColor"] = solid_color(*foreground_color);
  if (input_box_color) out["inputBoxColor"] = solid_color(*input_box_color);
  if (transparency) out["transparency"] = *transparency;
  if (border) out["border"] = *border;
  if (text_size) out["textSize"] = *text_size;
  if (font_family) out["fontFamily"] = *font_family;
  return out;
}

// ---- report settings ------------------------------------------------------------

const RecordSchema& ReportSettings::field_table() {
  static const RecordSchema schema = [] {
    auto flag = [](const char* name, const char* key) {
      return optional_field(name, key, FieldType::Boolean);
    };
    auto choice = [](const char* name, const char* key, const EnumerationSpec* spec) {
      return with_enumeration(optional_field(name, key, FieldType::Enumeration), spec);
    };
    return RecordSchema(
        "ReportSettings",
        {
            choice("export_data_mode", "exportDataMode", exact_enumeration<ExportDataMode>()),
            flag("default_drill_filter_other_visuals", "defaultDrillFilterOtherVisuals"),
            flag("default_filter_action_is_data_filter", "defaultFilterActionIsDataFilter"),
            flag("allow_change_filter_types", "allowChangeFilterTypes"),
            flag("filter_pane_hidden_in_edit_mode", "filterPaneHiddenInEditMode"),
            flag("disable_filter_pane_search", "disableFilterPaneSearch"),
            flag("use_enhanced_tooltips", "useEnhancedTooltips"),
            flag("use_scaled_tooltips", "useScaledTooltips"),
            flag("hide_visual_container_header", "hideVisualContainerHeader"),
            flag("use_stylable_visual_container_header", "useStylableVisualContainerHeader"),
            flag("use_default_aggregate_display_name", "useDefaultAggregateDisplayName"),
            choice("pages_position", "pagesPosition", exact_enumeration<PagesPosition>()),
            flag("is_persistent_user_state_disabled", "isPersistentUserStateDisabled"),
            flag("allow_inline_exploration", "allowInlineExploration"),
            flag("is_report_annotations_disabled", "isReportAnnotationsDisabled"),
            flag("use_cross_report_drillthrough", "useCrossReportDrillthrough"),
            flag("allow_automated_insights_notification", "allowAutomatedInsightsNotification"),
            flag("enable_developer_mode", "enableDeveloperMode"),
            flag("pause_queries", "pauseQueries"),
            choice("query_limit_option", "queryLimitOption",
                   exact_enumeration<QueryLimitOption>()),
            optional_field("custom_memory_limit", "customMemoryLimit", FieldType::String),
            optional_field("custom_timeout_limit", "customTimeoutLimit", FieldType::String),
        });
  }();
  return schema;
}

Json ReportSettings::to_json() const { return serialize(json_form()); }

const RecordSchema& SlowDataSourceSettings::field_table() {
  static const RecordSchema schema(
      "SlowDataSourceSettings",
      {
          optional_field("is_cross_highlighting_disabled", "isCrossHighlightingDisabled",
                         FieldType::Boolean),
          optional_field("is_slicer_selections_button_enabled", "isSlicerSelectionsButtonEnabled",
                         FieldType::Boolean),
          optional_field("is_filter_selections_button_enabled", "isFilterSelectionsButtonEnabled",
                         FieldType::Boolean),
          optional_field("is_field_well_button_enabled", "isFieldWellButtonEnabled",
                         FieldType::Boolean),
          optional_field("is_apply_all_button_enabled", "isApplyAllButtonEnabled",
                         FieldType::Boolean),
      });
  return schema;
}

std::optional<bool> SlowDataSourceSettings::is_cross_highlighting_disabled() const {
  return optional_bool_at(0);
}
std::optional<bool> SlowDataSourceSettings::is_slicer_selections_button_enabled() const {
  return optional_bool_at(1);
}
std::optional<bool> SlowDataSourceSettings::is_filter_selections_button_enabled() const {
  return optional_bool_at(2);
}
std::optional<bool> SlowDataSourceSettings::is_field_well_button_enabled() const {
  return optional_bool_at(3);
}
std::optional<bool> SlowDataSourceSettings::is_apply_all_button_enabled() const {
  return optional_bool_at(4);
}

Json SlowDataSourceSettings::to_json() const { return serialize(json_form()); }

ReportSettings validate_settings(const Json& data) { return ReportSettings::validate(data); }

// ---- page and visual layout ---------------------------------------------------------

const RecordSchema& VisualPosition::field_table() {
  static const RecordSchema schema = [] {
    auto rounded = [](const char* name, std::int64_t fallback, FieldBounds bounds) {
      FieldSpec f = with_bounds(default_field(name, "", FieldType::Integer, fallback), bounds);
      f.before = &coerce_to_int;
      return f;
    };
    return RecordSchema("VisualPosition",
                        {
                            rounded("x", 0, {.at_least = 0}),
                            rounded("y", 0, {.at_least = 0}),
                            rounded("width", 200, {.greater_than = 0}),
                            rounded("height", 200, {.greater_than = 0}),
                            rounded("z", 0, {.at_least = 0}),
                            optional_field("tab_order", "tabOrder", FieldType::Integer),
                        },
                        /*validate_assignment=*/true);
  }();
  return schema;
}

std::int64_t VisualPosition::x() const { return int_at(0); }
std::int64_t VisualPosition::y() const { return int_at(1); }
std::int64_t VisualPosition::width() const { return int_at(2); }
std::int64_t VisualPosition::height() const { return int_at(3); }
std::int64_t VisualPosition::z() const { return int_at(4); }
std::optional<std::int64_t> VisualPosition::tab_order() const { return optional_int_at(5); }
Json VisualPosition::to_json() const { return serialize(json_form()); }

const RecordSchema& PageDimensions::field_table() {
  static const RecordSchema schema(
      "PageDimensions",
      {
          with_bounds(default_field("width", "", FieldType::Integer, 1280), {.greater_than = 0}),
          with_bounds(default_field("height", "", FieldType::Integer, 720), {.greater_than = 0}),
      });
  return schema;
}

std::int64_t PageDimensions::width() const { return int_at(0); }
std::int64_t PageDimensions::height() const { return int_at(1); }
Json PageDimensions::to_json() const { return serialize(json_form()); }

namespace {
FieldSpec transparency_field() {
  return with_bounds(default_field("transparency", "", FieldType::Integer, 0),
                     {.at_least = 0, .at_most = 100});
}
}  // namespace

const RecordSchema& PageBackground::field_table() {
  static const RecordSchema schema(
      "PageBackground", {
                            optional_field("image_url", "imageUrl", FieldType::String),
                            transparency_field(),
                            optional_field("fit_to_page", "fitToPage", FieldType::Boolean),
                        });
  return schema;
}

std::optional<std::string> PageBackground::image_url() const { return optional_string_at(0); }
std::int64_t PageBackground::transparency() const { return int_at(1); }
std::optional<bool> PageBackground::fit_to_page() const { return optional_bool_at(2); }
Json PageBackground::to_json() const { return serialize(json_form()); }

const RecordSchema& PageWatermark::field_table() {
  static const RecordSchema schema(
      "PageWatermark", {
                           optional_field("image_url", "imageUrl", FieldType::String),
                           transparency_field(),
                       });
  return schema;
}

std::optional<std::string> PageWatermark::image_url() const { return optional_string_at(0); }
std::int64_t PageWatermark::transparency() const { return int_at(1); }
Json PageWatermark::to_json() const { return serialize(json_form()); }

const RecordSchema& VisualInteraction::field_table() {
  static const RecordSchema schema(
      "VisualInteraction",
      {
          required_field("source", "", FieldType::String),
          required_field("target", "", FieldType::String),
          with_enumeration(default_field("interaction_type", "type", FieldType::Enumeration,
                                         std::string(value(InteractionType::DEFAULT))),
                           lookup_enumeration<InteractionType>()),
      });
  return schema;
}

const std::string& VisualInteraction::source() const { return string_at(0); }
const std::string& VisualInteraction::target() const { return string_at(1); }
InteractionType VisualInteraction::interaction_type() const {
  return from_value<InteractionType>(value_at(2));
}

const RecordSchema& Annotation::field_table() {
  static const RecordSchema schema("Annotation",
                                   {
                                       required_field("name", "", FieldType::String),
                                       required_field("value", "", FieldType::String),
                                       optional_field("author", "", FieldType::String),
                                       optional_field("category", "", FieldType::String),
                                       optional_field("timestamp", "", FieldType::String),
                                   });
  return schema;
}

const std::string& Annotation::name() const { return string_at(0); }
const std::string& Annotation::value() const { return string_at(1); }
std::optional<std::string> Annotation::author() const { return optional_string_at(2); }
std::optional<std::string> Annotation::category() const { return optional_string_at(3); }
std::optional<std::string> Annotation::timestamp() const { return optional_string_at(4); }

VisualPosition validate_position(const Json& data) { return VisualPosition::validate(data); }
PageBackground validate_background(const Json& data) { return PageBackground::validate(data); }

// ---- theme ----------------------------------------------------------------------------

const RecordSchema& ThemeColors::field_table() {
  static const RecordSchema schema = [] {
    std::vector<FieldSpec> fields{optional_field("data_colors", "dataColors", FieldType::StringList)};
    const std::pair<const char*, const char*> colors[] = {
        {"background", ""},
        {"foreground", ""},
        {"table_accent", "tableAccent"},
        {"good", ""},
        {"neutral", ""},
        {"bad", ""},
        {"accent", ""},
        {"center", ""},
        {"maximum", ""},
        {"minimum", ""},
        {"null", ""},
        {"background_dark", "backgroundDark"},
        {"background_light", "backgroundLight"},
        {"background_neutral", "backgroundNeutral"},
        {"foreground_dark", "foregroundDark"},
        {"foreground_light", "foregroundLight"},
        {"foreground_button", "foregroundButton"},
        {"foreground_selected", "foregroundSelected"},
        {"foreground_neutral_dark", "foregroundNeutralDark"},
        {"foreground_neutral_light", "foregroundNeutralLight"},
        {"foreground_neutral_secondary", "foregroundNeutralSecondary"},
        {"foreground_neutral_secondary_alt", "foregroundNeutralSecondaryAlt"},
        {"foreground_neutral_secondary_alt2", "foregroundNeutralSecondaryAlt2"},
        {"foreground_neutral_tertiary", "foregroundNeutralTertiary"},
        {"foreground_neutral_tertiary_alt", "foregroundNeutralTertiaryAlt"},
        {"first_level_elements", "firstLevelElements"},
        {"second_level_elements", "secondLevelElements"},
        {"third_level_elements", "thirdLevelElements"},
        {"fourth_level_elements", "fourthLevelElements"},
        {"hyperlink", ""},
        {"visited_hyperlink", "visitedHyperlink"},
        {"disabled_text", "disabledText"},
        {"map_pushpin", "mapPushpin"},
        {"shape_stroke", "shapeStroke"},
    };
    for (const auto& [name, key] : colors)
      fields.push_back(optional_field(name, key, FieldType::String));
    return RecordSchema("ThemeColors", std::move(fields));
  }();
  return schema;
}

const RecordSchema& TextClass::field_table() {
  static const RecordSchema schema("TextClass",
                                   {
                                       optional_field("font_face", "fontFace", FieldType::String),
                                       optional_field("font_size", "fontSize", FieldType::Number),
                                       optional_field("color", "", FieldType::String),
                                       optional_field("font_weight", "fontWeight", FieldType::String),
                                   });
  return schema;
}

std::optional<std::string> TextClass::font_face() const { return optional_string_at(0); }
const Json& TextClass::font_size() const { return value_at(1); }
std::optional<std::string> TextClass::color() const { return optional_string_at(2); }
std::optional<std::string> TextClass::font_weight() const { return optional_string_at(3); }

// ---- visual query -----------------------------------------------------------------------

const RecordSchema& QueryProjectionModel::field_table() {
  static const RecordSchema schema(
      "QueryProjectionModel",
      {
          required_field("field", "", FieldType::Object),
          required_field("query_ref", "queryRef", FieldType::String),
          optional_field("native_query_ref", "nativeQueryRef", FieldType::String),
          optional_field("display_name", "displayName", FieldType::String),
          optional_field("active", "", FieldType::Boolean),
          optional_field("aggregation", "", FieldType::String),
      });
  return schema;
}

const Json& QueryProjectionModel::field() const { return value_at(0); }
const std::string& QueryProjectionModel::query_ref() const { return string_at(1); }
std::optional<std::string> QueryProjectionModel::native_query_ref() const {
  return optional_string_at(2);
}
std::optional<std::string> QueryProjectionModel::display_name() const {
  return optional_string_at(3);
}
std::optional<bool> QueryProjectionModel::active() const { return optional_bool_at(4); }
std::optional<std::string> QueryProjectionModel::aggregation() const {
  return optional_string_at(5);
}

const RecordSchema& QuerySortModel::field_table() {
  static const RecordSchema schema(
      "QuerySortModel",
      {
          required_field("field", "", FieldType::Object),
          with_enumeration(default_field("direction", "", FieldType::Enumeration,
                                         std::string(value(SortDirection::ASCENDING))),
                           exact_enumeration<SortDirection>()),
      });
  return schema;
}

const Json& QuerySortModel::field() const { return value_at(0); }
SortDirection QuerySortModel::direction() const { return from_value<SortDirection>(value_at(1)); }

}  // namespace ravok_object_model::models
