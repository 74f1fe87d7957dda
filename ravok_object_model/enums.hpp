#pragma once
// The closed value sets written into report JSON. Each enumeration is an
// `enum class` whose enumerators are numbered in member order, plus a constexpr
// table of {member name, JSON value} in `EnumTraits`. Every operation works off
// that table through a few small templates:
//
//   members<E>()            members in order
//   value(e)                the JSON text (a number for ComparisonKind)
//   name(e)                 the member name, "ALLOW_SUMMARIZED"
//   from_value<E>(v)        lookup by value, with the alias rules of
//                           FilterType and InteractionType; ValueError
//   from_name<E>(text)      lookup by member name; KeyError
//   Json j = e;             writes the value ("None" stays a string)
//   e == "Categorical"      a string-valued member equals its text

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {

namespace detail {

struct EnumEntry {
  std::string_view name;
  /// The JSON value; for an integer-valued enumeration its decimal digits.
  std::string_view value;
};

/// An alias rule: the member index it yields for a text, or nullopt. Both
/// rules take text only, so a non-text value never reaches one.
using EnumAliasRule = std::optional<std::size_t> (*)(std::string_view text);

struct EnumTable {
  std::string_view type_name;
  std::span<const EnumEntry> entries;
  bool integer_valued = false;
  EnumAliasRule alias = nullptr;
};

/// Index of the member whose value is `value` (then the alias rule); throws
/// core::ValueError "<literal> is not a valid <Type>".
std::size_t enum_index_from_value(const EnumTable& table, const Json& value);
std::size_t enum_index_from_text(const EnumTable& table, std::string_view text);
/// Index of the member named exactly `name`; throws core::KeyError.
std::size_t enum_index_from_name(const EnumTable& table, std::string_view name);

std::optional<std::size_t> filter_type_alias(std::string_view text);
std::optional<std::size_t> interaction_type_alias(std::string_view text);

}  // namespace detail

/// Specialised once per enumeration with `static constexpr detail::EnumTable table`.
template <class E>
struct EnumTraits;

template <class E>
concept RavokEnum = std::is_enum_v<E> && requires { EnumTraits<E>::table; };

template <class E>
concept StringEnum = RavokEnum<E> && !EnumTraits<E>::table.integer_valued;

// ---- the enumerations, in declaration order ---------------------------------

namespace detail {
inline constexpr EnumEntry kExportDataMode[] = {
    {"NONE", "None"},
    {"ALLOW_SUMMARIZED", "AllowSummarized"},
    {"ALLOW_SUMMARIZED_AND_UNDERLYING", "AllowSummarizedAndUnderlying"},
};
inline constexpr EnumEntry kPageVisibility[] = {
    {"ALWAYS_VISIBLE", "AlwaysVisible"},
    {"HIDDEN_IN_VIEW_MODE", "HiddenInViewMode"},
};
inline constexpr EnumEntry kDisplayOption[] = {
    {"FIT_TO_PAGE", "FitToPage"},
    {"FIT_TO_WIDTH", "FitToWidth"},
    {"ACTUAL_SIZE", "ActualSize"},
};
inline constexpr EnumEntry kVerticalAlignment[] = {
    {"TOP", "Top"},
    {"MIDDLE", "Middle"},
    {"BOTTOM", "Bottom"},
};
inline constexpr EnumEntry kHorizontalAlignment[] = {
    {"LEFT", "Left"},
    {"CENTER", "Center"},
    {"RIGHT", "Right"},
};
inline constexpr EnumEntry kSortDirection[] = {
    {"ASCENDING", "Ascending"},
    {"DESCENDING", "Descending"},
};
inline constexpr EnumEntry kFilterType[] = {
    {"CATEGORICAL", "Categorical"},   {"RANGE", "Range"},
    {"ADVANCED", "Advanced"},         {"PASSTHROUGH", "Passthrough"},
    {"RELATIVE_DATE", "RelativeDate"}, {"RELATIVE_TIME", "RelativeTime"},
    {"TOP_N", "TopN"},                {"VISUAL_TOP_N", "VisualTopN"},
    {"INCLUDE", "Include"},           {"EXCLUDE", "Exclude"},
    {"TUPLE", "Tuple"},
};
inline constexpr EnumEntry kFilterOperator[] = {
    {"AND", "And"},
    {"OR", "Or"},
};
inline constexpr EnumEntry kFilterCondition[] = {
    {"IS", "Is"},
    {"IS_NOT", "IsNot"},
    {"IS_BLANK", "IsBlank"},
    {"IS_NOT_BLANK", "IsNotBlank"},
    {"CONTAINS", "Contains"},
    {"DOES_NOT_CONTAIN", "DoesNotContain"},
    {"STARTS_WITH", "StartsWith"},
    {"DOES_NOT_START_WITH", "DoesNotStartWith"},
    {"LESS_THAN", "LessThan"},
    {"LESS_THAN_OR_EQUAL", "LessThanOrEqual"},
    {"GREATER_THAN", "GreaterThan"},
    {"GREATER_THAN_OR_EQUAL", "GreaterThanOrEqual"},
};
inline constexpr EnumEntry kInteractionType[] = {
    {"DEFAULT", "Default"},
    {"DATA_FILTER", "DataFilter"},
    {"HIGHLIGHT_FILTER", "HighlightFilter"},
    {"NO_FILTER", "NoFilter"},
};
inline constexpr EnumEntry kPageType[] = {
    {"REPORT_PAGE", "ReportPage"},
    {"DRILLTHROUGH", "Drillthrough"},
    {"TOOLTIP", "Tooltip"},
};
inline constexpr EnumEntry kDrillthroughScope[] = {
    {"SAME_REPORT", "SameReport"},
    {"CROSS_REPORT", "CrossReport"},
};
inline constexpr EnumEntry kBackgroundScaling[] = {
    {"NORMAL", "Normal"},
    {"FIT", "Fit"},
    {"FILL", "Fill"},
};
inline constexpr EnumEntry kLegendPosition[] = {
    {"TOP", "Top"},
    {"BOTTOM", "Bottom"},
    {"LEFT", "Left"},
    {"RIGHT", "Right"},
    {"TOP_CENTER", "TopCenter"},
    {"BOTTOM_CENTER", "BottomCenter"},
    {"LEFT_CENTER", "LeftCenter"},
    {"RIGHT_CENTER", "RightCenter"},
};
inline constexpr EnumEntry kDataLabelPosition[] = {
    {"AUTO", "Auto"},
    {"INSIDE_END", "InsideEnd"},
    {"INSIDE_CENTER", "InsideCenter"},
    {"INSIDE_BASE", "InsideBase"},
    {"OUTSIDE_END", "OutsideEnd"},
};
inline constexpr EnumEntry kSlicerStyle[] = {
    {"VERTICAL", "Vertical"},
    {"HORIZONTAL", "Horizontal"},
    {"DROPDOWN", "Dropdown"},
    {"TILE", "Tile"},
};
inline constexpr EnumEntry kCardinalDirection[] = {
    {"NORTH", "North"},          {"SOUTH", "South"},          {"EAST", "East"},
    {"WEST", "West"},            {"NORTH_EAST", "NorthEast"}, {"NORTH_WEST", "NorthWest"},
    {"SOUTH_EAST", "SouthEast"}, {"SOUTH_WEST", "SouthWest"},
};
inline constexpr EnumEntry kPagesPosition[] = {
    {"PAGES_PANE", "PagesPane"},
    {"BOTTOM", "Bottom"},
};
inline constexpr EnumEntry kQueryLimitOption[] = {
    {"NONE", "None"},
    {"SHARED", "Shared"},
    {"PREMIUM", "Premium"},
    {"SQL_SERVER_AS", "SQLServerAS"},
    {"AZURE_AS", "AzureAS"},
    {"CUSTOM", "Custom"},
    {"AUTO", "Auto"},
};
inline constexpr EnumEntry kActionType[] = {
    {"BACK", "Back"},
    {"BOOKMARK", "Bookmark"},
    {"DRILLTHROUGH", "Drillthrough"},
    {"PAGE_NAVIGATION", "PageNavigation"},
    {"QNA", "Qna"},
    {"WEB_URL", "WebUrl"},
    {"APPLY_ALL_SLICERS", "ApplyAllSlicers"},
    {"CLEAR_ALL_SLICERS", "ClearAllSlicers"},
};
inline constexpr EnumEntry kButtonIcon[] = {
    {"BLANK", "blank"},
    {"LEFT_ARROW", "leftArrow"},
    {"RIGHT_ARROW", "rightArrow"},
    {"BACK", "back"},
    {"RESET", "reset"},
    {"HELP", "help"},
    {"INFORMATION", "information"},
    {"QNA", "qna"},
    {"BOOKMARKS", "bookmarks"},
    {"APPLY_ALL_SLICERS", "applyAllSlicers"},
    {"CLEAR_ALL_SLICERS", "clearAllSlicers"},
    {"CUSTOM", "custom"},
    {"SPINNER", "spinner"},
};
inline constexpr EnumEntry kVisualState[] = {
    {"DEFAULT", "default"},
    {"HOVER", "interaction:hover"},
    {"PRESS", "interaction:press"},
    {"SELECTED", "selection:selected"},
    {"DISABLED", "disabled"},
    {"LOADING", "loading"},
};
// The enumerators of ComparisonKind carry these numbers as their own values.
inline constexpr EnumEntry kComparisonKind[] = {
    {"EQUAL", "0"},     {"GREATER_THAN", "1"},  {"GREATER_OR_EQUAL", "2"},
    {"LESS_THAN", "3"}, {"LESS_OR_EQUAL", "4"}, {"NOT_EQUAL", "5"},
};
inline constexpr EnumEntry kNullColoringStrategy[] = {
    {"AS_ZERO", "asZero"},
    {"AS_MINIMUM", "asMinimum"},
    {"AS_MAXIMUM", "asMaximum"},
    {"SPECIFIC_COLOR", "specificColor"},
    {"NO_COLOR", "noColor"},
};
inline constexpr EnumEntry kIconSetType[] = {
    {"TRAFFIC_LIGHTS", "trafficLights"},
    {"FLAGS", "flags"},
    {"ARROWS", "arrows"},
    {"SHAPES", "shapes"},
    {"RATINGS", "ratings"},
    {"INDICATORS", "indicators"},
};
}  // namespace detail

#define RAVOK_ENUM_TRAITS(Type, ...)                                         \
  template <>                                                                \
  struct EnumTraits<Type> {                                                  \
    static constexpr detail::EnumTable table{#Type, detail::k##Type, __VA_ARGS__}; \
  }

enum class ExportDataMode : std::uint8_t { NONE, ALLOW_SUMMARIZED, ALLOW_SUMMARIZED_AND_UNDERLYING };
enum class PageVisibility : std::uint8_t { ALWAYS_VISIBLE, HIDDEN_IN_VIEW_MODE };
enum class DisplayOption : std::uint8_t { FIT_TO_PAGE, FIT_TO_WIDTH, ACTUAL_SIZE };
enum class VerticalAlignment : std::uint8_t { TOP, MIDDLE, BOTTOM };
enum class HorizontalAlignment : std::uint8_t { LEFT, CENTER, RIGHT };
enum class SortDirection : std::uint8_t { ASCENDING, DESCENDING };
/// Lookup by value also takes "Basic" for CATEGORICAL.
enum class FilterType : std::uint8_t {
  CATEGORICAL, RANGE, ADVANCED, PASSTHROUGH, RELATIVE_DATE, RELATIVE_TIME,
  TOP_N, VISUAL_TOP_N, INCLUDE, EXCLUDE, TUPLE
};
enum class FilterOperator : std::uint8_t { AND, OR };
enum class FilterCondition : std::uint8_t {
  IS, IS_NOT, IS_BLANK, IS_NOT_BLANK, CONTAINS, DOES_NOT_CONTAIN, STARTS_WITH,
  DOES_NOT_START_WITH, LESS_THAN, LESS_THAN_OR_EQUAL, GREATER_THAN, GREATER_THAN_OR_EQUAL
};
/// Lookup by value also takes, trimmed and in any letter case, "filter",
/// "datafilter", "highlight", "highlightfilter", "nofilter", "none", "default".
enum class InteractionType : std::uint8_t { DEFAULT, DATA_FILTER, HIGHLIGHT_FILTER, NO_FILTER };
enum class PageType : std::uint8_t { REPORT_PAGE, DRILLTHROUGH, TOOLTIP };
enum class DrillthroughScope : std::uint8_t { SAME_REPORT, CROSS_REPORT };
enum class BackgroundScaling : std::uint8_t { NORMAL, FIT, FILL };
enum class LegendPosition : std::uint8_t {
  TOP, BOTTOM, LEFT, RIGHT, TOP_CENTER, BOTTOM_CENTER, LEFT_CENTER, RIGHT_CENTER
};
enum class DataLabelPosition : std::uint8_t { AUTO, INSIDE_END, INSIDE_CENTER, INSIDE_BASE, OUTSIDE_END };
enum class SlicerStyle : std::uint8_t { VERTICAL, HORIZONTAL, DROPDOWN, TILE };
enum class CardinalDirection : std::uint8_t {
  NORTH, SOUTH, EAST, WEST, NORTH_EAST, NORTH_WEST, SOUTH_EAST, SOUTH_WEST
};
enum class PagesPosition : std::uint8_t { PAGES_PANE, BOTTOM };
enum class QueryLimitOption : std::uint8_t { NONE, SHARED, PREMIUM, SQL_SERVER_AS, AZURE_AS, CUSTOM, AUTO };
enum class ActionType : std::uint8_t {
  BACK, BOOKMARK, DRILLTHROUGH, PAGE_NAVIGATION, QNA, WEB_URL, APPLY_ALL_SLICERS, CLEAR_ALL_SLICERS
};
enum class ButtonIcon : std::uint8_t {
  BLANK, LEFT_ARROW, RIGHT_ARROW, BACK, RESET, HELP, INFORMATION, QNA, BOOKMARKS,
  APPLY_ALL_SLICERS, CLEAR_ALL_SLICERS, CUSTOM, SPINNER
};
/// Friendly names ("hover") are taken only by `visual_state_from_alias`.
enum class VisualState : std::uint8_t { DEFAULT, HOVER, PRESS, SELECTED, DISABLED, LOADING };
/// Integer-valued: compares, orders and is written as its number.
enum class ComparisonKind : std::uint8_t {
  EQUAL = 0, GREATER_THAN = 1, GREATER_OR_EQUAL = 2, LESS_THAN = 3, LESS_OR_EQUAL = 4, NOT_EQUAL = 5
};
enum class NullColoringStrategy : std::uint8_t { AS_ZERO, AS_MINIMUM, AS_MAXIMUM, SPECIFIC_COLOR, NO_COLOR };
enum class IconSetType : std::uint8_t { TRAFFIC_LIGHTS, FLAGS, ARROWS, SHAPES, RATINGS, INDICATORS };

RAVOK_ENUM_TRAITS(ExportDataMode);
RAVOK_ENUM_TRAITS(PageVisibility);
RAVOK_ENUM_TRAITS(DisplayOption);
RAVOK_ENUM_TRAITS(VerticalAlignment);
RAVOK_ENUM_TRAITS(HorizontalAlignment);
RAVOK_ENUM_TRAITS(SortDirection);
RAVOK_ENUM_TRAITS(FilterType, false, &detail::filter_type_alias);
RAVOK_ENUM_TRAITS(FilterOperator);
RAVOK_ENUM_TRAITS(FilterCondition);
RAVOK_ENUM_TRAITS(InteractionType, false, &detail::interaction_type_alias);
RAVOK_ENUM_TRAITS(PageType);
RAVOK_ENUM_TRAITS(DrillthroughScope);
RAVOK_ENUM_TRAITS(BackgroundScaling);
RAVOK_ENUM_TRAITS(LegendPosition);
RAVOK_ENUM_TRAITS(DataLabelPosition);
RAVOK_ENUM_TRAITS(SlicerStyle);
RAVOK_ENUM_TRAITS(CardinalDirection);
RAVOK_ENUM_TRAITS(PagesPosition);
RAVOK_ENUM_TRAITS(QueryLimitOption);
RAVOK_ENUM_TRAITS(ActionType);
RAVOK_ENUM_TRAITS(ButtonIcon);
RAVOK_ENUM_TRAITS(VisualState);
RAVOK_ENUM_TRAITS(ComparisonKind, true);
RAVOK_ENUM_TRAITS(NullColoringStrategy);
RAVOK_ENUM_TRAITS(IconSetType);

#undef RAVOK_ENUM_TRAITS

// ---- operations -------------------------------------------------------------

/// The members in declaration order.
template <RavokEnum E>
constexpr auto members() {
  std::array<E, EnumTraits<E>::table.entries.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
  return out;
}

template <RavokEnum E>
constexpr std::string_view name(E member) {
  return EnumTraits<E>::table.entries[static_cast<std::size_t>(member)].name;
}

/// The JSON text of a string-valued member.
template <StringEnum E>
constexpr std::string_view value(E member) {
  return EnumTraits<E>::table.entries[static_cast<std::size_t>(member)].value;
}

/// The number of a ComparisonKind member.
constexpr int value(ComparisonKind member) { return static_cast<int>(member); }

/// The operator text shown for a comparison ("=", ">", ">=", "<", "<=", "!=").
constexpr std::string_view symbol(ComparisonKind member) {
  constexpr std::string_view symbols[] = {"=", ">", ">=", "<", "<=", "!="};
  return symbols[static_cast<std::size_t>(member)];
}

/// Input types for parameters that take a member or its plain value.
template <StringEnum E>
using EnumOrText = std::variant<E, std::string>;
using ExportDataModeValue = EnumOrText<ExportDataMode>;
using PageVisibilityValue = EnumOrText<PageVisibility>;
using DisplayOptionValue = EnumOrText<DisplayOption>;
using FilterTypeValue = EnumOrText<FilterType>;
using InteractionTypeValue = EnumOrText<InteractionType>;
using ActionTypeValue = EnumOrText<ActionType>;
using ButtonIconValue = EnumOrText<ButtonIcon>;
using VisualStateValue = EnumOrText<VisualState>;
using NullColoringStrategyValue = EnumOrText<NullColoringStrategy>;
using IconSetTypeValue = EnumOrText<IconSetType>;
using ComparisonKindValue = std::variant<ComparisonKind, std::int64_t>;

/// The plain value held by an input: a member's value, or the text as given
/// (not checked against the members).
template <StringEnum E>
std::string value_text(const EnumOrText<E>& input) {
  if (const E* member = std::get_if<E>(&input)) return std::string(value(*member));
  return std::get<std::string>(input);
}
inline std::int64_t value_number(const ComparisonKindValue& input) {
  if (const ComparisonKind* member = std::get_if<ComparisonKind>(&input)) return value(*member);
  return std::get<std::int64_t>(input);
}

/// Lookup by value. Takes a member (itself), an input variant, a text, a Json
/// value or anything a Json can be built from (a number, a boolean); a value no
/// member has fails with core::ValueError, e.g. "'basic' is not a valid
/// FilterType" or "6 is not a valid ComparisonKind".
template <RavokEnum E, class T>
E from_value(const T& input) {
  constexpr const detail::EnumTable& table = EnumTraits<E>::table;
  if constexpr (std::is_same_v<T, E>) {
    return input;
  } else if constexpr (std::is_same_v<T, Json>) {
    return static_cast<E>(detail::enum_index_from_value(table, input));
  } else if constexpr (std::is_same_v<T, std::variant<E, std::string>> ||
                       std::is_same_v<T, std::variant<E, std::int64_t>>) {
    return std::visit([](const auto& held) { return from_value<E>(held); }, input);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return static_cast<E>(detail::enum_index_from_text(table, std::string_view(input)));
  } else {
    return static_cast<E>(detail::enum_index_from_value(table, Json(input)));
  }
}

/// Lookup by the exact member name; fails with core::KeyError.
template <RavokEnum E>
E from_name(std::string_view member_name) {
  return static_cast<E>(detail::enum_index_from_name(EnumTraits<E>::table, member_name));
}

/// A friendly state name ("hover", case-sensitive) or a full state id
/// ("interaction:hover"); anything else fails with core::ValueError
/// "Unknown state: <alias>. Valid: ['default', 'hover', ...]".
VisualState visual_state_from_alias(std::string_view alias);
inline VisualState visual_state_from_alias(VisualState state) { return state; }

/// A string-valued member equals its JSON text (either operand order).
template <StringEnum E>
constexpr bool operator==(E member, std::string_view text) {
  return value(member) == text;
}

/// JSON conversion, found by nlohmann through argument-dependent lookup: a
/// member is written as its value; reading goes through `from_value`.
template <RavokEnum E>
void to_json(Json& json, E member) {
  if constexpr (StringEnum<E>)
    json = std::string(value(member));
  else
    json = value(member);
}
template <RavokEnum E>
void from_json(const Json& json, E& member) {
  member = from_value<E>(json);
}

}  // namespace ravok_object_model
