#pragma once
// The property names that the visual capability catalogue types as font
// families or font sizes, fixed when the program is built. The suffix rules
// of the font key tests already catch every name ending in "FontFamily" or
// "FontSize"; these sets add the names no suffix catches.

#include <array>
#include <string_view>

namespace ravok_object_model::core {

inline constexpr std::array<std::string_view, 28> CATALOG_FONT_FAMILY_KEYS{
    "cardFontFamily",        "categoryLabelFontFamily", "currentValueFontFamily", "dataLabelFontFamily",
    "detailFontFamily",      "distanceFontFamily",      "dueDateFontFamily",      "fontFamily",
    "goalFontFamily",        "goalNameFontFamily",      "growthFontFamily",       "headerFontFamily",
    "labelFontFamily",       "lastDateFontFamily",      "levelSubtitleFontFamily", "levelTitleFontFamily",
    "placeholderFontFamily", "questionFontFamily",      "restatementFontFamily",  "scorecardNameFontFamily",
    "secFontFamily",         "secTitleFontFamily",      "seriesFontFamily",       "targetValueFontFamily",
    "titleFontFamily",       "valueFontFamily",         "xAxisFontFamily",        "yAxisFontFamily",
};

inline constexpr std::array<std::string_view, 30> CATALOG_FONT_SIZE_KEYS{
    "cardFontSize",          "categoryLabelFontSize", "clusteredBubbleFontSize", "currentValueFontSize",
    "dataLabelFontSize",     "detailFontSize",        "dismissSize",             "dueDateFontSize",
    "expandCollapseButtonsSize", "fontSize",          "goalNameFontSize",        "growthFontSize",
    "headerFontSize",        "iconSize",              "labelFontSize",           "levelSubtitleFontSize",
    "levelTitleFontSize",    "notesFontSize",         "placeholderFontSize",     "questionFontSize",
    "restatementFontSize",   "scorecardNameFontSize", "secFontSize",             "secTitleFontSize",
    "targetValueFontSize",   "textSize",              "titleFontSize",           "valueFontSize",
    "xAxisFontSize",         "yAxisFontSize",
};

/// Sizes of report-level formatting that the catalogue does not type as font sizes.
inline constexpr std::array<std::string_view, 3> REPORT_FORMATTING_FONT_SIZE_KEYS{"headerSize", "titleSize",
                                                                                  "searchTextSize"};

/// The family of a theme text class.
inline constexpr std::array<std::string_view, 1> THEME_FONT_FAMILY_KEYS{"fontFace"};

template <std::size_t N>
constexpr bool contains_key(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (auto k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace ravok_object_model::core
