#pragma once
// Object paths such as Sales.Report/Overview.Page/Chart01.Visual, parsed into
// a `ReportPath` record. Pure text processing: nothing here looks at files.
//
// Choices made where the grammar leaves room:
// - A segment ending in ".Bookmark" is not a bookmark. Bookmarks are named by
//   "bookmark:" and the "bookmarks" marker only; a last segment ending in
//   ".Bookmark" is a property name and an earlier one is ignored, like any
//   other unclassified segment.
// - A record without a report name (one parsed from an empty or all-slash
//   text) takes the empty name in the reference operations: its reference is
//   ".Report" (or ".pbix"), and the derived records parse that reference like
//   any other, so none of them fails.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace ravok_object_model::core {

/// The kind of object a path ends on. Members compare as members; their
/// text ("Report", "Page", ...) comes from `path_type_value`.
enum class PathType { REPORT, PAGE, VISUAL, THEME, FILTER, BOOKMARK, PROPERTY };

/// The fixed text of a member: "Report", "Page", "Visual", "Theme",
/// "Filter", "Bookmark" or "Property".
std::string_view path_type_value(PathType type) noexcept;
std::ostream& operator<<(std::ostream& out, PathType type);

/// Every field of `ReportPath` except `raw`, for construction by name.
struct ReportPathFields {
  /// Report name without ".Report", ".pbix" or ".pbip".
  std::optional<std::string> report_name{};
  std::optional<std::string> page_name{};
  std::optional<std::string> visual_name{};
  /// Absent when the path names the report's theme through "theme".
  std::optional<std::string> theme_name{};
  /// Absent when the path names the whole filter list through "filters".
  std::optional<std::string> filter_name{};
  /// Absent when the path names the whole bookmark list through "bookmarks".
  std::optional<std::string> bookmark_name{};
  /// The last segment, whole, when it names no object.
  std::optional<std::string> property_name{};
  PathType path_type = PathType::REPORT;
  /// "report" (folder or .pbip project), "pbix", or absent (no known suffix).
  std::optional<std::string> report_format{};
  /// Everything before the report segment, slash-separated, with a leading
  /// "/" or "//" kept.
  std::optional<std::string> report_path_prefix{};
  bool _skip_parse = false;

  bool operator==(const ReportPathFields&) const = default;
};

/// A parsed object path. A plain mutable record: equality compares every
/// field (`raw` and `_skip_parse` included); there is no ordering or hash.
struct ReportPath : ReportPathFields {
  /// The path exactly as the caller gave it (backslashes untouched).
  std::string raw;

  /// Takes the given fields; parses `raw` unless `_skip_parse` is set or a
  /// report name is given. Throws ValueError for a malformed path.
  explicit ReportPath(std::string raw, ReportPathFields fields = {});

  /// Parses `path_str` unconditionally; the result has `_skip_parse` set.
  /// Throws ValueError for a malformed path.
  static ReportPath parse(std::string_view path_str);

  /// ".pbix" for a package, else ".Report".
  std::string report_suffix() const;
  /// The report reference: prefix (trailing slashes removed) + "/" + name +
  /// suffix, or name + suffix without a prefix.
  std::string _full_report_ref() const;
  /// The reference extended by the page and visual names (empty names count
  /// as absent); theme, filter, bookmark and property names never appear.
  std::string full_path() const;

  /// New records parsed from the reference plus a page, a page and a
  /// visual, or nothing. Names holding slashes or known suffixes are read by
  /// the grammar like any other segment.
  ReportPath with_page(std::string_view page_name) const;
  ReportPath with_visual(std::string_view page_name, std::string_view visual_name) const;
  ReportPath report_only() const;

  /// The textual form: `raw`, unchanged.
  const std::string& str() const noexcept { return raw; }

  bool operator==(const ReportPath&) const = default;

private:
  void parse_and_update();
};

std::ostream& operator<<(std::ostream& out, const ReportPath& path);

}  // namespace ravok_object_model::core
