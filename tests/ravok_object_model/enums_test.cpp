#include "ravok_object_model/enums.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model {
// Readable member names in test failure output.
template <RavokEnum E>
void PrintTo(const E& member, std::ostream* os) {
  *os << name(member);
}
}  // namespace ravok_object_model

namespace rom = ravok_object_model;
namespace core = ravok_object_model::core;
using rom::Json;

namespace {

template <class E>
struct Row {
  E member;
  const char* name;
  const char* value;
};

// Pins one enumeration: member order, names, values, and both lookups.
template <class E>
void expect_enum(std::string_view type_name, std::vector<Row<E>> rows) {
  SCOPED_TRACE(std::string(type_name));
  EXPECT_EQ(rom::EnumTraits<E>::table.type_name, type_name);
  const auto listed = rom::members<E>();
  ASSERT_EQ(listed.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row<E>& row = rows[i];
    EXPECT_EQ(listed[i], row.member) << row.name;
    EXPECT_EQ(rom::name(row.member), row.name);
    EXPECT_EQ(rom::value(row.member), row.value);
    EXPECT_EQ(rom::from_value<E>(row.value), row.member);
    EXPECT_EQ(rom::from_value<E>(Json(row.value)), row.member);
    EXPECT_EQ(rom::from_name<E>(row.name), row.member);
    EXPECT_EQ(Json(row.member), Json(row.value));
  }
}

TEST(Enums, MembersNamesAndValuesInOrder) {
  using namespace rom;
  expect_enum<ExportDataMode>("ExportDataMode", {{ExportDataMode::NONE, "NONE", "None"},
                                                 {ExportDataMode::ALLOW_SUMMARIZED, "ALLOW_SUMMARIZED", "AllowSummarized"},
                                                 {ExportDataMode::ALLOW_SUMMARIZED_AND_UNDERLYING,
                                                  "ALLOW_SUMMARIZED_AND_UNDERLYING", "AllowSummarizedAndUnderlying"}});
  expect_enum<PageVisibility>("PageVisibility",
                              {{PageVisibility::ALWAYS_VISIBLE, "ALWAYS_VISIBLE", "AlwaysVisible"},
                               {PageVisibility::HIDDEN_IN_VIEW_MODE, "HIDDEN_IN_VIEW_MODE", "HiddenInViewMode"}});
  expect_enum<DisplayOption>("DisplayOption", {{DisplayOption::FIT_TO_PAGE, "FIT_TO_PAGE", "FitToPage"},
                                               {DisplayOption::FIT_TO_WIDTH, "FIT_TO_WIDTH", "FitToWidth"},
                                               {DisplayOption::ACTUAL_SIZE, "ACTUAL_SIZE", "ActualSize"}});
  expect_enum<VerticalAlignment>("VerticalAlignment", {{VerticalAlignment::TOP, "TOP", "Top"},
                                                       {VerticalAlignment::MIDDLE, "MIDDLE", "Middle"},
                                                       {VerticalAlignment::BOTTOM, "BOTTOM", "Bottom"}});
  expect_enum<HorizontalAlignment>("HorizontalAlignment", {{HorizontalAlignment::LEFT, "LEFT", "Left"},
                                                           {HorizontalAlignment::CENTER, "CENTER", "Center"},
                                                           {HorizontalAlignment::RIGHT, "RIGHT", "Right"}});
  expect_enum<SortDirection>("SortDirection", {{SortDirection::ASCENDING, "ASCENDING", "Ascending"},
                                               {SortDirection::DESCENDING, "DESCENDING", "Descending"}});
  expect_enum<FilterType>("FilterType", {{FilterType::CATEGORICAL, "CATEGORICAL", "Categorical"},
                                         {FilterType::RANGE, "RANGE", "Range"},
                                         {FilterType::ADVANCED, "ADVANCED", "Advanced"},
                                         {FilterType::PASSTHROUGH, "PASSTHROUGH", "Passthrough"},
                                         {FilterType::RELATIVE_DATE, "RELATIVE_DATE", "RelativeDate"},
                                         {FilterType::RELATIVE_TIME, "RELATIVE_TIME", "RelativeTime"},
                                         {FilterType::TOP_N, "TOP_N", "TopN"},
                                         {FilterType::VISUAL_TOP_N, "VISUAL_TOP_N", "VisualTopN"},
                                         {FilterType::INCLUDE, "INCLUDE", "Include"},
                                         {FilterType::EXCLUDE, "EXCLUDE", "Exclude"},
                                         {FilterType::TUPLE, "TUPLE", "Tuple"}});
  expect_enum<FilterOperator>("FilterOperator",
                              {{FilterOperator::AND, "AND", "And"}, {FilterOperator::OR, "OR", "Or"}});
  expect_enum<FilterCondition>(
      "FilterCondition",
      {{FilterCondition::IS, "IS", "Is"},
       {FilterCondition::IS_NOT, "IS_NOT", "IsNot"},
       {FilterCondition::IS_BLANK, "IS_BLANK", "IsBlank"},
       {FilterCondition::IS_NOT_BLANK, "IS_NOT_BLANK", "IsNotBlank"},
       {FilterCondition::CONTAINS, "CONTAINS", "Contains"},
       {FilterCondition::DOES_NOT_CONTAIN, "DOES_NOT_CONTAIN", "DoesNotContain"},
       {FilterCondition::STARTS_WITH, "STARTS_WITH", "StartsWith"},
       {FilterCondition::DOES_NOT_START_WITH, "DOES_NOT_START_WITH", "DoesNotStartWith"},
       {FilterCondition::LESS_THAN, "LESS_THAN", "LessThan"},
       {FilterCondition::LESS_THAN_OR_EQUAL, "LESS_THAN_OR_EQUAL", "LessThanOrEqual"},
       {FilterCondition::GREATER_THAN, "GREATER_THAN", "GreaterThan"},
       {FilterCondition::GREATER_THAN_OR_EQUAL, "GREATER_THAN_OR_EQUAL", "GreaterThanOrEqual"}});
  expect_enum<InteractionType>("InteractionType",
                               {{InteractionType::DEFAULT, "DEFAULT", "Default"},
                                {InteractionType::DATA_FILTER, "DATA_FILTER", "DataFilter"},
                                {InteractionType::HIGHLIGHT_FILTER, "HIGHLIGHT_FILTER", "HighlightFilter"},
                                {InteractionType::NO_FILTER, "NO_FILTER", "NoFilter"}});
  expect_enum<PageType>("PageType", {{PageType::REPORT_PAGE, "REPORT_PAGE", "ReportPage"},
                                     {PageType::DRILLTHROUGH, "DRILLTHROUGH", "Drillthrough"},
                                     {PageType::TOOLTIP, "TOOLTIP", "Tooltip"}});
  expect_enum<DrillthroughScope>("DrillthroughScope",
                                 {{DrillthroughScope::SAME_REPORT, "SAME_REPORT", "SameReport"},
                                  {DrillthroughScope::CROSS_REPORT, "CROSS_REPORT", "CrossReport"}});
  expect_enum<BackgroundScaling>("BackgroundScaling", {{BackgroundScaling::NORMAL, "NORMAL", "Normal"},
                                                       {BackgroundScaling::FIT, "FIT", "Fit"},
                                                       {BackgroundScaling::FILL, "FILL", "Fill"}});
  // The four sides come before the four centred positions.
  expect_enum<LegendPosition>("LegendPosition", {{LegendPosition::TOP, "TOP", "Top"},
                                                 {LegendPosition::BOTTOM, "BOTTOM", "Bottom"},
                                                 {LegendPosition::LEFT, "LEFT", "Left"},
                                                 {LegendPosition::RIGHT, "RIGHT", "Right"},
                                                 {LegendPosition::TOP_CENTER, "TOP_CENTER", "TopCenter"},
                                                 {LegendPosition::BOTTOM_CENTER, "BOTTOM_CENTER", "BottomCenter"},
                                                 {LegendPosition::LEFT_CENTER, "LEFT_CENTER", "LeftCenter"},
                                                 {LegendPosition::RIGHT_CENTER, "RIGHT_CENTER", "RightCenter"}});
  expect_enum<DataLabelPosition>("DataLabelPosition",
                                 {{DataLabelPosition::AUTO, "AUTO", "Auto"},
                                  {DataLabelPosition::INSIDE_END, "INSIDE_END", "InsideEnd"},
                                  {DataLabelPosition::INSIDE_CENTER, "INSIDE_CENTER", "InsideCenter"},
                                  {DataLabelPosition::INSIDE_BASE, "INSIDE_BASE", "InsideBase"},
                                  {DataLabelPosition::OUTSIDE_END, "OUTSIDE_END", "OutsideEnd"}});
  expect_enum<SlicerStyle>("SlicerStyle", {{SlicerStyle::VERTICAL, "VERTICAL", "Vertical"},
                                           {SlicerStyle::HORIZONTAL, "HORIZONTAL", "Horizontal"},
                                           {SlicerStyle::DROPDOWN, "DROPDOWN", "Dropdown"},
                                           {SlicerStyle::TILE, "TILE", "Tile"}});
  expect_enum<CardinalDirection>("CardinalDirection",
                                 {{CardinalDirection::NORTH, "NORTH", "North"},
                                  {CardinalDirection::SOUTH, "SOUTH", "South"},
                                  {CardinalDirection::EAST, "EAST", "East"},
                                  {CardinalDirection::WEST, "WEST", "West"},
                                  {CardinalDirection::NORTH_EAST, "NORTH_EAST", "NorthEast"},
                                  {CardinalDirection::NORTH_WEST, "NORTH_WEST", "NorthWest"},
                                  {CardinalDirection::SOUTH_EAST, "SOUTH_EAST", "SouthEast"},
                                  {CardinalDirection::SOUTH_WEST, "SOUTH_WEST", "SouthWest"}});
  expect_enum<PagesPosition>("PagesPosition", {{PagesPosition::PAGES_PANE, "PAGES_PANE", "PagesPane"},
                                               {PagesPosition::BOTTOM, "BOTTOM", "Bottom"}});
  expect_enum<QueryLimitOption>("QueryLimitOption",
                                {{QueryLimitOption::NONE, "NONE", "None"},
                                 {QueryLimitOption::SHARED, "SHARED", "Shared"},
                                 {QueryLimitOption::PREMIUM, "PREMIUM", "Premium"},
                                 {QueryLimitOption::SQL_SERVER_AS, "SQL_SERVER_AS", "SQLServerAS"},
                                 {QueryLimitOption::AZURE_AS, "AZURE_AS", "AzureAS"},
                                 {QueryLimitOption::CUSTOM, "CUSTOM", "Custom"},
                                 {QueryLimitOption::AUTO, "AUTO", "Auto"}});
  expect_enum<ActionType>("ActionType",
                          {{ActionType::BACK, "BACK", "Back"},
                           {ActionType::BOOKMARK, "BOOKMARK", "Bookmark"},
                           {ActionType::DRILLTHROUGH, "DRILLTHROUGH", "Drillthrough"},
                           {ActionType::PAGE_NAVIGATION, "PAGE_NAVIGATION", "PageNavigation"},
                           {ActionType::QNA, "QNA", "Qna"},
                           {ActionType::WEB_URL, "WEB_URL", "WebUrl"},
                           {ActionType::APPLY_ALL_SLICERS, "APPLY_ALL_SLICERS", "ApplyAllSlicers"},
                           {ActionType::CLEAR_ALL_SLICERS, "CLEAR_ALL_SLICERS", "ClearAllSlicers"}});
  expect_enum<ButtonIcon>("ButtonIcon", {{ButtonIcon::BLANK, "BLANK", "blank"},
                                         {ButtonIcon::LEFT_ARROW, "LEFT_ARROW", "leftArrow"},
                                         {ButtonIcon::RIGHT_ARROW, "RIGHT_ARROW", "rightArrow"},
                                         {ButtonIcon::BACK, "BACK", "back"},
                                         {ButtonIcon::RESET, "RESET", "reset"},
                                         {ButtonIcon::HELP, "HELP", "help"},
                                         {ButtonIcon::INFORMATION, "INFORMATION", "information"},
                                         {ButtonIcon::QNA, "QNA", "qna"},
                                         {ButtonIcon::BOOKMARKS, "BOOKMARKS", "bookmarks"},
                                         {ButtonIcon::APPLY_ALL_SLICERS, "APPLY_ALL_SLICERS", "applyAllSlicers"},
                                         {ButtonIcon::CLEAR_ALL_SLICERS, "CLEAR_ALL_SLICERS", "clearAllSlicers"},
                                         {ButtonIcon::CUSTOM, "CUSTOM", "custom"},
                                         {ButtonIcon::SPINNER, "SPINNER", "spinner"}});
  expect_enum<VisualState>("VisualState", {{VisualState::DEFAULT, "DEFAULT", "default"},
                                           {VisualState::HOVER, "HOVER", "interaction:hover"},
                                           {VisualState::PRESS, "PRESS", "interaction:press"},
                                           {VisualState::SELECTED, "SELECTED", "selection:selected"},
                                           {VisualState::DISABLED, "DISABLED", "disabled"},
                                           {VisualState::LOADING, "LOADING", "loading"}});
  expect_enum<NullColoringStrategy>("NullColoringStrategy",
                                    {{NullColoringStrategy::AS_ZERO, "AS_ZERO", "asZero"},
                                     {NullColoringStrategy::AS_MINIMUM, "AS_MINIMUM", "asMinimum"},
                                     {NullColoringStrategy::AS_MAXIMUM, "AS_MAXIMUM", "asMaximum"},
                                     {NullColoringStrategy::SPECIFIC_COLOR, "SPECIFIC_COLOR", "specificColor"},
                                     {NullColoringStrategy::NO_COLOR, "NO_COLOR", "noColor"}});
  expect_enum<IconSetType>("IconSetType", {{IconSetType::TRAFFIC_LIGHTS, "TRAFFIC_LIGHTS", "trafficLights"},
                                           {IconSetType::FLAGS, "FLAGS", "flags"},
                                           {IconSetType::ARROWS, "ARROWS", "arrows"},
                                           {IconSetType::SHAPES, "SHAPES", "shapes"},
                                           {IconSetType::RATINGS, "RATINGS", "ratings"},
                                           {IconSetType::INDICATORS, "INDICATORS", "indicators"}});
}

TEST(Enums, ComparisonKindNumbersAndSymbols) {
  using rom::ComparisonKind;
  struct Case {
    ComparisonKind member;
    const char* name;
    int number;
    const char* symbol;
  } cases[] = {
      {ComparisonKind::EQUAL, "EQUAL", 0, "="},
      {ComparisonKind::GREATER_THAN, "GREATER_THAN", 1, ">"},
      {ComparisonKind::GREATER_OR_EQUAL, "GREATER_OR_EQUAL", 2, ">="},
      {ComparisonKind::LESS_THAN, "LESS_THAN", 3, "<"},
      {ComparisonKind::LESS_OR_EQUAL, "LESS_OR_EQUAL", 4, "<="},
      {ComparisonKind::NOT_EQUAL, "NOT_EQUAL", 5, "!="},
  };
  const auto listed = rom::members<ComparisonKind>();
  ASSERT_EQ(listed.size(), std::size(cases));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(listed[i], c.member);
    EXPECT_EQ(rom::name(c.member), c.name);
    EXPECT_EQ(rom::value(c.member), c.number);
    EXPECT_EQ(rom::symbol(c.member), c.symbol);
    EXPECT_EQ(rom::from_value<ComparisonKind>(c.number), c.member);
    EXPECT_EQ(rom::from_value<ComparisonKind>(Json(c.number)), c.member);
    EXPECT_EQ(rom::from_name<ComparisonKind>(c.name), c.member);
    EXPECT_EQ(Json(c.member), Json(c.number));
  }
  // Members order as their numbers.
  EXPECT_LT(ComparisonKind::GREATER_THAN, ComparisonKind::LESS_THAN);
  // The same number written as a float is the same number.
  EXPECT_EQ(rom::from_value<ComparisonKind>(Json(5.0)), ComparisonKind::NOT_EQUAL);
  EXPECT_EQ(rom::from_value<ComparisonKind>(Json(2u)), ComparisonKind::GREATER_OR_EQUAL);
}

TEST(Enums, AliasRules) {
  using rom::FilterType;
  using rom::InteractionType;
  EXPECT_EQ(rom::from_value<FilterType>("Basic"), FilterType::CATEGORICAL);
  EXPECT_EQ(rom::from_value<FilterType>(Json("Basic")), FilterType::CATEGORICAL);
  EXPECT_EQ(rom::from_value<FilterType>("Tuple"), FilterType::TUPLE);

  struct Case {
    const char* text;
    InteractionType member;
  } cases[] = {
      {"DataFilter", InteractionType::DATA_FILTER},
      {" highlight ", InteractionType::HIGHLIGHT_FILTER},
      {"None", InteractionType::NO_FILTER},
      {"NONE", InteractionType::NO_FILTER},
      {"none", InteractionType::NO_FILTER},
      {"DEFAULT", InteractionType::DEFAULT},
      {"Filter", InteractionType::DATA_FILTER},
      {"dataFILTER", InteractionType::DATA_FILTER},
      {"HighlightFilter", InteractionType::HIGHLIGHT_FILTER},
      {"\tnofilter\n", InteractionType::NO_FILTER},
      // The program's white space includes U+00A0 and U+3000.
      {"\xc2\xa0" "Highlight" "\xe3\x80\x80", InteractionType::HIGHLIGHT_FILTER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rom::from_value<InteractionType>(c.text), c.member) << c.text;
    EXPECT_EQ(rom::from_value<InteractionType>(Json(c.text)), c.member) << c.text;
  }
}

TEST(Enums, LookupFailures) {
  using namespace rom;
  struct Case {
    std::function<void()> lookup;
    const char* message;
  } cases[] = {
      {[] { from_value<FilterType>("basic"); }, "'basic' is not a valid FilterType"},
      {[] { from_value<FilterType>(" Basic"); }, "' Basic' is not a valid FilterType"},
      {[] { from_value<FilterType>("categorical"); }, "'categorical' is not a valid FilterType"},
      {[] { from_value<FilterType>(Json(nullptr)); }, "None is not a valid FilterType"},
      {[] { from_value<InteractionType>("data_filter"); }, "'data_filter' is not a valid InteractionType"},
      {[] { from_value<InteractionType>(1); }, "1 is not a valid InteractionType"},
      {[] { from_value<InteractionType>(Json(true)); }, "True is not a valid InteractionType"},
      // The message shows the value as given, blanks included.
      {[] { from_value<InteractionType>("  sometimes "); }, "'  sometimes ' is not a valid InteractionType"},
      {[] { from_value<InteractionType>(Json::array({"DataFilter"})); },
       "['DataFilter'] is not a valid InteractionType"},
      {[] { from_value<VisualState>("hover"); }, "'hover' is not a valid VisualState"},
      {[] { from_value<ExportDataMode>("none"); }, "'none' is not a valid ExportDataMode"},
      {[] { from_value<ExportDataMode>(Json(nullptr)); }, "None is not a valid ExportDataMode"},
      {[] { from_value<PageType>("it's"); }, "\"it's\" is not a valid PageType"},
      {[] { from_value<ComparisonKind>(6); }, "6 is not a valid ComparisonKind"},
      {[] { from_value<ComparisonKind>(-1); }, "-1 is not a valid ComparisonKind"},
      {[] { from_value<ComparisonKind>("3"); }, "'3' is not a valid ComparisonKind"},
      {[] { from_value<ComparisonKind>(Json("3")); }, "'3' is not a valid ComparisonKind"},
      {[] { from_value<ComparisonKind>(Json(2.5)); }, "2.5 is not a valid ComparisonKind"},
      {[] { from_value<ComparisonKind>(Json(true)); }, "True is not a valid ComparisonKind"},
      {[] { from_value<ComparisonKind>(Json(18446744073709551615u)); },
       "18446744073709551615 is not a valid ComparisonKind"},
  };
  for (const auto& c : cases) {
    try {
      c.lookup();
      ADD_FAILURE() << "no failure for: " << c.message;
    } catch (const core::ValueError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(Enums, LookupByNameIsExact) {
  EXPECT_EQ(rom::from_name<rom::ExportDataMode>("NONE"), rom::ExportDataMode::NONE);
  for (const char* bad : {"None", "none", " NONE", "ALLOW"}) {
    try {
      rom::from_name<rom::ExportDataMode>(bad);
      ADD_FAILURE() << bad;
    } catch (const core::KeyError& e) {
      EXPECT_EQ(e.message(), "'" + std::string(bad) + "'");
    }
  }
  // Lookup errors are no value errors.
  EXPECT_THROW(
      {
        try {
          rom::from_name<rom::ComparisonKind>("EQUALS");
        } catch (const core::ValueError&) {
          FAIL() << "caught as a value error";
        }
      },
      core::LookupError);
}

TEST(Enums, VisualStateFromAlias) {
  using rom::VisualState;
  struct Case {
    const char* alias;
    VisualState member;
  } cases[] = {
      {"default", VisualState::DEFAULT},          {"hover", VisualState::HOVER},
      {"interaction:hover", VisualState::HOVER},  {"press", VisualState::PRESS},
      {"interaction:press", VisualState::PRESS},  {"selected", VisualState::SELECTED},
      {"selection:selected", VisualState::SELECTED}, {"disabled", VisualState::DISABLED},
      {"loading", VisualState::LOADING},
  };
  for (const auto& c : cases) EXPECT_EQ(rom::visual_state_from_alias(c.alias), c.member) << c.alias;
  EXPECT_EQ(rom::visual_state_from_alias(VisualState::PRESS), VisualState::PRESS);
  EXPECT_EQ(rom::visual_state_from_alias(std::string("hover")), VisualState::HOVER);

  for (const char* bad : {"Hover", " hover", "interaction:Hover", ""}) {
    try {
      rom::visual_state_from_alias(bad);
      ADD_FAILURE() << bad;
    } catch (const core::ValueError& e) {
      EXPECT_EQ(e.message(), "Unknown state: " + std::string(bad) +
                                 ". Valid: ['default', 'hover', 'press', 'selected', 'disabled', 'loading']");
    }
  }
}

TEST(Enums, WrittenIntoJsonAsTheirValues) {
  Json doc = Json::object();
  doc["exportDataMode"] = rom::ExportDataMode::NONE;
  doc["queryLimitOption"] = rom::QueryLimitOption::NONE;
  doc["kind"] = rom::ComparisonKind::LESS_THAN;
  doc["states"] = std::vector<rom::VisualState>{rom::VisualState::HOVER, rom::VisualState::DEFAULT};
  EXPECT_EQ(doc.dump(), R"({"exportDataMode":"None","queryLimitOption":"None","kind":3,)"
                        R"("states":["interaction:hover","default"]})");
  EXPECT_TRUE(doc["exportDataMode"].is_string());

  // Reading goes through the lookup, so a bad value fails instead of casting.
  EXPECT_EQ(Json("Basic").get<rom::FilterType>(), rom::FilterType::CATEGORICAL);
  EXPECT_EQ(Json(4).get<rom::ComparisonKind>(), rom::ComparisonKind::LESS_OR_EQUAL);
  EXPECT_THROW(Json(1).get<rom::FilterType>(), core::ValueError);
}

TEST(Enums, StringMembersEqualTheirText) {
  EXPECT_TRUE(rom::FilterType::CATEGORICAL == "Categorical");
  EXPECT_TRUE("Categorical" == rom::FilterType::CATEGORICAL);
  EXPECT_TRUE(rom::FilterType::CATEGORICAL == std::string("Categorical"));
  EXPECT_TRUE(rom::FilterType::CATEGORICAL != "Basic");
  EXPECT_TRUE(rom::ExportDataMode::NONE == "None");
  EXPECT_TRUE(Json("Categorical") == rom::FilterType::CATEGORICAL);

  // A table keyed by text finds the entry under the member's value.
  std::map<std::string, int, std::less<>> counts{{"Categorical", 7}};
  auto found = counts.find(rom::value(rom::FilterType::CATEGORICAL));
  ASSERT_NE(found, counts.end());
  EXPECT_EQ(found->second, 7);
}

TEST(Enums, SameTextInSeveralEnumerations) {
  EXPECT_EQ(rom::from_value<rom::PageType>("Drillthrough"), rom::PageType::DRILLTHROUGH);
  EXPECT_EQ(rom::from_value<rom::ActionType>("Drillthrough"), rom::ActionType::DRILLTHROUGH);
  EXPECT_EQ(rom::from_value<rom::QueryLimitOption>("Auto"), rom::QueryLimitOption::AUTO);
  EXPECT_EQ(rom::from_value<rom::DataLabelPosition>("Auto"), rom::DataLabelPosition::AUTO);
  EXPECT_EQ(rom::from_value<rom::PagesPosition>("Bottom"), rom::PagesPosition::BOTTOM);
}

TEST(Enums, InputTypesTakeMemberOrPlainValue) {
  rom::ExportDataModeValue member = rom::ExportDataMode::ALLOW_SUMMARIZED;
  rom::ExportDataModeValue text = std::string("AllowSummarized");
  rom::ExportDataModeValue wrong = std::string("allowSummarized");
  EXPECT_EQ(rom::from_value<rom::ExportDataMode>(member), rom::ExportDataMode::ALLOW_SUMMARIZED);
  EXPECT_EQ(rom::from_value<rom::ExportDataMode>(text), rom::ExportDataMode::ALLOW_SUMMARIZED);
  EXPECT_EQ(rom::value_text(member), "AllowSummarized");
  EXPECT_EQ(rom::value_text(wrong), "allowSummarized");
  EXPECT_THROW(rom::from_value<rom::ExportDataMode>(wrong), core::ValueError);

  rom::InteractionTypeValue friendly = std::string("highlight");
  EXPECT_EQ(rom::from_value<rom::InteractionType>(friendly), rom::InteractionType::HIGHLIGHT_FILTER);

  rom::ComparisonKindValue number = std::int64_t{5};
  rom::ComparisonKindValue kind = rom::ComparisonKind::EQUAL;
  EXPECT_EQ(rom::from_value<rom::ComparisonKind>(number), rom::ComparisonKind::NOT_EQUAL);
  EXPECT_EQ(rom::from_value<rom::ComparisonKind>(kind), rom::ComparisonKind::EQUAL);
  EXPECT_EQ(rom::value_number(number), 5);
  EXPECT_EQ(rom::value_number(kind), 0);
  EXPECT_THROW(rom::from_value<rom::ComparisonKind>(rom::ComparisonKindValue{std::int64_t{9}}), core::ValueError);

  // A member given to the lookup is its own result.
  EXPECT_EQ(rom::from_value<rom::FilterType>(rom::FilterType::TOP_N), rom::FilterType::TOP_N);
}

// Usable in constant expressions, so tables elsewhere can be built from them.
static_assert(rom::value(rom::ButtonIcon::SPINNER) == "spinner");
static_assert(rom::name(rom::LegendPosition::RIGHT_CENTER) == "RIGHT_CENTER");
static_assert(rom::members<rom::ButtonIcon>().size() == 13);
static_assert(rom::symbol(rom::ComparisonKind::NOT_EQUAL) == "!=");
static_assert(rom::StringEnum<rom::FilterType> && !rom::StringEnum<rom::ComparisonKind>);

}  // namespace
