#include "ravok_object_model/core/paths/parser.hpp"

#include <ostream>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

enum class SegmentKind {
  Report,
  Pbix,
  Page,
  Visual,
  Theme,
  ThemeDir,
  Filter,
  FiltersDir,
  Bookmark,
  BookmarksDir,
  Unclassified,
};

struct Classified {
  SegmentKind kind;
  std::optional<std::string> value;
};

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         ascii_lower(text.substr(text.size() - suffix.size())) == suffix;
}

Classified without_last(std::string_view seg, std::size_t n, SegmentKind kind) {
  return {kind, std::string(seg.substr(0, seg.size() - n))};
}

// Suffix rules come before prefix rules, so "filter:Sales.Page" is a page.
Classified classify(std::string_view seg) {
  if (ends_with(seg, ".Report")) return without_last(seg, 7, SegmentKind::Report);
  if (ends_with_ascii_nocase(seg, ".pbix")) return without_last(seg, 5, SegmentKind::Pbix);
  if (ends_with_ascii_nocase(seg, ".pbip")) return without_last(seg, 5, SegmentKind::Report);
  if (ends_with(seg, ".Page") || ends_with(seg, "-Page"))
    return without_last(seg, 5, SegmentKind::Page);
  if (ends_with(seg, ".Visual") || ends_with(seg, "-Visual"))
    return without_last(seg, 7, SegmentKind::Visual);
  if (ends_with(seg, ".Theme")) return without_last(seg, 6, SegmentKind::Theme);
  if (seg == "theme") return {SegmentKind::ThemeDir, std::nullopt};
  if (ends_with(seg, ".Filter")) return without_last(seg, 7, SegmentKind::Filter);
  if (seg == "filters") return {SegmentKind::FiltersDir, std::nullopt};
  if (starts_with(seg, "filter:")) return {SegmentKind::Filter, std::string(seg.substr(7))};
  if (seg == "bookmarks") return {SegmentKind::BookmarksDir, std::nullopt};
  if (starts_with(seg, "bookmark:")) return {SegmentKind::Bookmark, std::string(seg.substr(9))};
  return {SegmentKind::Unclassified, std::nullopt};
}

bool is_report_kind(SegmentKind kind) {
  return kind == SegmentKind::Report || kind == SegmentKind::Pbix;
}

bool is_object_kind(SegmentKind kind) {
  return !is_report_kind(kind) && kind != SegmentKind::Unclassified;
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_letter(char c) { return is_ascii_upper(c) || (c >= 'a' && c <= 'z'); }

// The word of a trailing ".Word" suffix: a dot, an upper-case ASCII letter
// and at least one more ASCII letter up to the end. Like a `$` anchor, the
// end may also sit just before one final line feed.
std::optional<std::string> trailing_suffix_word(std::string_view seg) {
  if (!seg.empty() && seg.back() == '\n') seg.remove_suffix(1);
  std::size_t start = seg.size();
  while (start > 0 && is_ascii_letter(seg[start - 1])) --start;
  if (start == 0 || seg[start - 1] != '.') return std::nullopt;
  std::string_view word = seg.substr(start);
  if (word.size() < 2 || !is_ascii_upper(word.front())) return std::nullopt;
  return std::string(word);
}

bool is_known_suffix_word(std::string_view word) {
  return word == "Report" || word == "Page" || word == "Visual" || word == "Theme" ||
         word == "Filter" || word == "Bookmark";
}

}  // namespace

std::string_view path_type_value(PathType type) noexcept {
  switch (type) {
    case PathType::REPORT: return "Report";
    case PathType::PAGE: return "Page";
    case PathType::VISUAL: return "Visual";
    case PathType::THEME: return "Theme";
    case PathType::FILTER: return "Filter";
    case PathType::BOOKMARK: return "Bookmark";
    case PathType::PROPERTY: return "Property";
  }
  return "";
}

std::ostream& operator<<(std::ostream& out, PathType type) { return out << path_type_value(type); }

ReportPath::ReportPath(std::string raw_text, ReportPathFields fields)
    : ReportPathFields(std::move(fields)), raw(std::move(raw_text)) {
  if (!_skip_parse && !report_name) parse_and_update();
}

ReportPath ReportPath::parse(std::string_view path_str) {
  ReportPath result(std::string(path_str), {._skip_parse = true});
  result.parse_and_update();
  return result;
}

void ReportPath::parse_and_update() {
  if (raw.empty()) return;

  std::string normalised = raw;
  for (char& c : normalised)
    if (c == '\\') c = '/';
  std::string anchor;
  if (starts_with(normalised, "//")) anchor = "//";
  else if (starts_with(normalised, "/")) anchor = "/";

  std::vector<std::string> segments;
  for (std::string& piece : split(normalised, '/'))
    if (!piece.empty()) segments.push_back(std::move(piece));
  if (segments.empty()) return;

  std::vector<Classified> kinds;
  kinds.reserve(segments.size());
  for (const std::string& seg : segments) kinds.push_back(classify(seg));

  std::size_t report_index = segments.size();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (is_report_kind(kinds[i].kind)) {
      report_index = i;
      break;
    }
  }
  if (report_index == segments.size()) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (!is_object_kind(kinds[i].kind)) continue;
      if (i == 0) {
        throw ValueError("Invalid report path '" + raw + "': missing report segment before '" +
                         segments.front() + "'");
      }
      report_index = i - 1;
      break;
    }
  }
  if (report_index == segments.size()) report_index = segments.size() - 1;

  std::string prefix = anchor;
  for (std::size_t i = 0; i < report_index; ++i) {
    if (i > 0) prefix += '/';
    prefix += segments[i];
  }
  if (!prefix.empty()) report_path_prefix = prefix;

  const Classified& report = kinds[report_index];
  if (report.kind == SegmentKind::Report) {
    report_name = report.value;
    report_format = "report";
  } else if (report.kind == SegmentKind::Pbix) {
    report_name = report.value;
    report_format = "pbix";
  } else {
    report_name = segments[report_index];
    report_format.reset();
  }
  path_type = PathType::REPORT;

  for (std::size_t i = report_index + 1; i < segments.size(); ++i) {
    const Classified& seg = kinds[i];
    switch (seg.kind) {
      case SegmentKind::Page:
        page_name = seg.value;
        path_type = PathType::PAGE;
        continue;
      case SegmentKind::Visual:
        visual_name = seg.value;
        path_type = PathType::VISUAL;
        continue;
      case SegmentKind::Theme:
      case SegmentKind::ThemeDir:
        theme_name = seg.value;
        path_type = PathType::THEME;
        continue;
      case SegmentKind::Filter:
      case SegmentKind::FiltersDir:
        filter_name = seg.value;
        path_type = PathType::FILTER;
        continue;
      case SegmentKind::Bookmark:
      case SegmentKind::BookmarksDir:
        bookmark_name = seg.value;
        path_type = PathType::BOOKMARK;
        continue;
      default:
        break;
    }
    // Only the last segment can be a property; unknown segments in the
    // middle are skipped so that glob-like paths still parse.
    if (i + 1 != segments.size()) continue;
    const std::string& last = segments[i];
    if (auto word = trailing_suffix_word(last);
        word && !starts_with(last, "*") && !is_known_suffix_word(*word)) {
      throw ValueError("Unexpected segment '" + last + "' in path '" + raw +
                       "'. Unknown suffix '." + *word +
                       "' -- did you mean .Report, .Page, .Visual, .Theme, .Filter, or .Bookmark?");
    }
    property_name = last;
    path_type = PathType::PROPERTY;
  }
}

std::string ReportPath::report_suffix() const {
  return report_format == "pbix" ? ".pbix" : ".Report";
}

std::string ReportPath::_full_report_ref() const {
  std::string name = report_name.value_or("") + report_suffix();
  if (report_path_prefix && !report_path_prefix->empty()) {
    std::string_view prefix = *report_path_prefix;
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    return std::string(prefix) + "/" + name;
  }
  return name;
}

std::string ReportPath::full_path() const {
  std::string ref = _full_report_ref();
  bool has_page = page_name && !page_name->empty();
  bool has_visual = visual_name && !visual_name->empty();
  if (has_page) ref += "/" + *page_name + ".Page";
  if (has_visual) ref += "/" + *visual_name + ".Visual";
  return ref;
}

ReportPath ReportPath::with_page(std::string_view page) const {
  return parse(_full_report_ref() + "/" + std::string(page) + ".Page");
}

ReportPath ReportPath::with_visual(std::string_view page, std::string_view visual) const {
  return parse(_full_report_ref() + "/" + std::string(page) + ".Page/" + std::string(visual) +
               ".Visual");
}

ReportPath ReportPath::report_only() const { return parse(_full_report_ref()); }

std::ostream& operator<<(std::ostream& out, const ReportPath& path) { return out << path.raw; }

}  // namespace ravok_object_model::core
