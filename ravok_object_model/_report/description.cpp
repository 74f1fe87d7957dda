// The Markdown outline of a report.

#include "ravok_object_model/_report/description.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model::_report {

namespace {

constexpr std::size_t kShownTypes = 4;

// " - no visuals", or " - <n> visuals: " and the most frequent types.
std::string visual_summary(Page& page) {
  const auto& visuals = page.visuals();
  if (visuals.empty()) return " - no visuals";
  // (type, count) in first-seen order; the stable sort keeps that order among equal counts.
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const auto& visual : visuals) {
    const std::string type = visual->visual_type();
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == type; });
    if (it == counts.end()) {
      counts.emplace_back(type, 1);
    } else {
      ++it->second;
    }
  }
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < counts.size() && i < kShownTypes; ++i) {
    const auto& [type, count] = counts[i];
    shown.push_back(std::to_string(count) + " " + type + (count > 1 ? "s" : ""));
  }
  std::string summary = " - " + std::to_string(visuals.size()) + " visuals: " + core::join(shown, ", ");
  if (counts.size() > kShownTypes) summary += ", ...";
  return summary;
}

}  // namespace

std::string describe(Report& report, bool include_visuals) {
  const std::string title = report.str();
  const auto& pages = report.pages();
  std::vector<std::string> lines{"# " + title + " (" + std::to_string(pages.size()) + " pages)"};
  for (const auto& page : pages) {
    std::string line = "- **" + page->display_name() + "** (" + core::py_str(page->width()) + "x" +
                       core::py_str(page->height()) + ")";
    if (page->is_hidden()) line += " (hidden)";
    if (const Json type = page->page_type(); core::py_truthy(type)) line += " [" + core::py_str(type) + "]";
    if (include_visuals) line += visual_summary(*page);
    lines.push_back(std::move(line));
  }
  return core::join(lines, "\n");
}

}  // namespace ravok_object_model::_report

namespace ravok_object_model {

std::string Report::describe(bool include_visuals) { return _report::describe(*this, include_visuals); }

}  // namespace ravok_object_model
