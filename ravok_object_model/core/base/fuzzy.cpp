#include "ravok_object_model/core/base/fuzzy.hpp"

#include <algorithm>
#include <vector>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

std::size_t longest_common_subsequence(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  // One row of the classic table, over the shorter text.
  const auto& outer = a.size() >= b.size() ? a : b;
  const auto& inner = a.size() >= b.size() ? b : a;
  std::vector<std::size_t> row(inner.size() + 1, 0);
  for (char32_t ch : outer) {
    std::size_t diagonal = 0;
    for (std::size_t j = 1; j <= inner.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = ch == inner[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[inner.size()];
}

}  // namespace

double fuzzy_ratio(std::string_view a, std::string_view b) {
  const auto left = utf8_decode(a);
  const auto right = utf8_decode(b);
  const std::size_t total = left.size() + right.size();
  if (total == 0) return 100.0;
  const std::size_t distance = total - 2 * longest_common_subsequence(left, right);
  return 100.0 * (1.0 - static_cast<double>(distance) / static_cast<double>(total));
}

double fuzzy_ratio_lower(std::string_view a, std::string_view b) { return fuzzy_ratio(to_lower(a), to_lower(b)); }

}  // namespace ravok_object_model::core
