#pragma once
// The similarity ratio of two texts on a 0-100 scale:
// 100 * (1 - d / (|a| + |b|)), d being the least number of single-character
// insertions and deletions turning one into the other (equivalently
// 200 * LCS / (|a| + |b|)). Lengths count Unicode code points; no case
// folding or other preprocessing is done here.

#include <string_view>

namespace ravok_object_model::core {

/// 100 for two empty texts.
double fuzzy_ratio(std::string_view a, std::string_view b);

/// `fuzzy_ratio` of the two texts after Unicode lower-casing.
double fuzzy_ratio_lower(std::string_view a, std::string_view b);

}  // namespace ravok_object_model::core
