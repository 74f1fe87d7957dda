#include "ravok_object_model/model/tmdl_parser.hpp"

#include <vector>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/model/tmdl_regex.hpp"

namespace ravok_object_model::model {

namespace {

using detail::LinePattern;
using detail::name_pattern;

// Column and measure property searches look only this far (in code points)
// past a declaration, which bounds the cost per declaration.
constexpr int32_t kColumnWindow = 500;
constexpr int32_t kMeasureWindow = 2000;

struct Patterns {
  LinePattern table{"^\\s*table\\s+" + name_pattern()};
  LinePattern column{"^\\s*column\\s+" + name_pattern() + "(?:\\s|$)"};
  LinePattern column_end{"^\\s*(column|measure|hierarchy)\\s+"};
  LinePattern data_type{"^\\s*dataType:\\s*(\\S+)"};
  LinePattern sort_by{"^\\s*sortByColumn:\\s*" + name_pattern()};
  LinePattern measure{"^\\s*measure\\s+" + name_pattern("=\\s") + "\\s*="};
  LinePattern expression_end{"^\\s*(column|measure|hierarchy|partition|annotation)\\s+"};
  LinePattern format_end{"^\\s*(column|measure|hierarchy|partition)\\s+"};
  LinePattern format_string{"^\\s*formatString:\\s*(.+?)$"};
  LinePattern measure_property{
      "^\\s*(formatString|lineageTag|displayFolder|description|isHidden|changedProperty)\\s*:", true};
  LinePattern annotation{"^\\s*annotation\\s+"};
  LinePattern hierarchy{"^\\s*hierarchy\\s+" + name_pattern() + "(?:\\s|$)"};
  LinePattern hierarchy_end{"^\\s*(?:column|measure|hierarchy|partition)\\s"};
  LinePattern level{"^\\s*level\\s+" + name_pattern()};
  LinePattern level_column{"^\\s*column:\\s*" + name_pattern()};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// Start of the first match of `pattern` in [start, end), or `end`.
int32_t cut_at(const LinePattern& pattern, const icu::UnicodeString& text, int32_t start, int32_t end) {
  auto m = pattern.matcher(text);
  detail::set_region(*m, start, end);
  return detail::next(*m) ? detail::match_start(*m) : end;
}

Json optional_text(std::optional<std::string> value) {
  return value ? Json(std::move(*value)) : Json(nullptr);
}

std::string read_name(icu::RegexMatcher& m) {
  return detail::name_from_groups(m, 1);
}
std::string read_group_trimmed(icu::RegexMatcher& m) {
  return core::strip(detail::group_text(m, 1));
}

bool is_line_boundary(char16_t c) {
  switch (c) {
    case u'\n':
    case u'\r':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

bool line_starts_with(const LinePattern& pattern, const icu::UnicodeString& text, int32_t start,
                      int32_t end) {
  auto m = pattern.matcher(text);
  detail::set_region(*m, start, end);
  UErrorCode status = U_ZERO_ERROR;
  return m->lookingAt(status) && U_SUCCESS(status);
}

std::optional<std::string> measure_expression(const icu::UnicodeString& text, int32_t start, int32_t end) {
  const Patterns& p = patterns();
  std::string joined;
  bool first = true;
  int32_t line_start = start;
  while (line_start <= end) {
    int32_t line_end = line_start;
    while (line_end < end && !is_line_boundary(text.charAt(line_end))) ++line_end;
    // A final line break ends the last line; it does not open an empty one.
    if (line_start == end && !first) break;
    if (line_starts_with(p.measure_property, text, line_start, line_end) ||
        line_starts_with(p.annotation, text, line_start, line_end)) {
      break;
    }
    if (!first) joined += '\n';
    joined += detail::to_utf8(text, line_start, line_end);
    first = false;
    if (line_end >= end) break;
    int32_t after = line_end + 1;
    if (text.charAt(line_end) == u'\r' && after < end && text.charAt(after) == u'\n') ++after;
    line_start = after;
  }
  std::string expression = core::strip(joined);
  if (core::starts_with(expression, "```") && core::ends_with(expression, "```")) {
    expression =
        expression.size() < 6 ? std::string() : core::strip(expression.substr(3, expression.size() - 6));
  }
  if (expression.empty()) return std::nullopt;
  return expression;
}

Json hierarchy_levels(const icu::UnicodeString& text, int32_t start, int32_t end) {
  const Patterns& p = patterns();
  const auto levels = detail::find_all(p.level, text, start, end, read_name);
  Json records = Json::array();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int32_t sub_block_end = i + 1 < levels.size() ? levels[i + 1].start : end;
    records.push_back(Json{{"name", levels[i].value},
                           {"column", optional_text(detail::find_first(p.level_column, text, levels[i].end,
                                                                       sub_block_end, read_name))}});
  }
  return records;
}

}  // namespace

Json parse_tmdl_content(std::string_view tmdl_content) {
  const Patterns& p = patterns();
  const icu::UnicodeString text = detail::from_utf8(tmdl_content);
  const int32_t length = text.length();

  auto table = p.table.matcher(text);
  if (!detail::next(*table)) return nullptr;
  std::string table_name = detail::name_from_groups(*table, 1);

  Json columns = Json::array();
  for (const detail::Found& c : detail::find_all(p.column, text, 0, length, read_name)) {
    const int32_t window_end =
        cut_at(p.column_end, text, c.end, detail::advance_code_points(text, c.end, kColumnWindow));
    columns.push_back(Json{
        {"type", "column"},
        {"name", c.value},
        {"dataType",
         optional_text(detail::find_first(p.data_type, text, c.end, window_end, read_group_trimmed))},
        {"sortByColumn", optional_text(detail::find_first(p.sort_by, text, c.end, window_end, read_name))}});
  }

  Json measures = Json::array();
  for (const detail::Found& m : detail::find_all(p.measure, text, 0, length, read_name)) {
    const int32_t window_end = detail::advance_code_points(text, m.end, kMeasureWindow);
    const int32_t expression_end = cut_at(p.expression_end, text, m.end, window_end);
    const int32_t format_end = cut_at(p.format_end, text, m.end, window_end);
    measures.push_back(Json{
        {"type", "measure"},
        {"name", m.value},
        {"formatString",
         optional_text(detail::find_first(p.format_string, text, m.end, format_end, read_group_trimmed))},
        {"expression", optional_text(measure_expression(text, m.end, expression_end))}});
  }

  Json hierarchies = Json::array();
  auto block_end = p.hierarchy_end.matcher(text);
  for (const detail::Found& h : detail::find_all(p.hierarchy, text, 0, length, read_name)) {
    // Searched in the whole text, so the block's first character starts a
    // line only when it follows an LF.
    int32_t end = detail::find_from(*block_end, h.end) ? detail::match_start(*block_end) : length;
    hierarchies.push_back(
        Json{{"type", "hierarchy"}, {"name", h.value}, {"levels", hierarchy_levels(text, h.end, end)}});
  }

  Json fields = std::move(columns);
  for (auto& f : measures) fields.push_back(std::move(f));
  for (auto& f : hierarchies) fields.push_back(std::move(f));
  return Json{{"name", table_name}, {"fields", std::move(fields)}};
}

std::string describe_missing_table_declaration(std::string_view tmdl_content) {
  std::size_t pos = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  while (pos < tmdl_content.size()) {
    std::size_t at = pos;
    char32_t cp = core::utf8_next(tmdl_content, pos);
    if (!core::is_space(cp)) {
      std::size_t line_end = tmdl_content.find('\n', at);
      std::string_view found = tmdl_content.substr(
          at, line_end == std::string_view::npos ? std::string_view::npos : line_end - at);
      return "line " + std::to_string(line) + ", column " + std::to_string(column) +
             ": expected a 'table' declaration, found " + core::py_repr(core::rstrip(found));
    }
    if (cp == U'\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": expected a 'table' declaration, found the end of the text";
}

namespace detail {

std::optional<std::string> extract_measure_expression(std::string_view block) {
  icu::UnicodeString text = detail::from_utf8(block);
  return measure_expression(text, 0, text.length());
}

Json extract_hierarchy_levels(std::string_view block) {
  icu::UnicodeString text = detail::from_utf8(block);
  return hierarchy_levels(text, 0, text.length());
}

}  // namespace detail

}  // namespace ravok_object_model::model
