#pragma once
// A short Markdown outline of a loaded report: a heading with the page count
// and one list line per page with its size, marks and visuals by type.

#include <string>

namespace ravok_object_model {
class Report;
}

namespace ravok_object_model::_report {

/// "# <name> (<n> pages)", then per page "- **<display name>** (<w>x<h>)",
/// " (hidden)", " [<type>]" and, with `include_visuals`, " - no visuals" or
/// " - <n> visuals: " and the four most frequent types ("2 cards, 1 slicer",
/// ties in first-seen order, ", ..." when more types exist). Lines joined by
/// "\n", none after the last.
std::string describe(Report& report, bool include_visuals = true);

}  // namespace ravok_object_model::_report
