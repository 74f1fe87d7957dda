#pragma once
// Small PBIR report folders and .pbix packages built inside a test, for
// machines without the shared corpus.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_test {

namespace fs = std::filesystem;
using ravok_object_model::Json;

/// Writes `value` as indented JSON, creating folders.
void write_json(const fs::path& path, const Json& value);

struct VisualSpec {
  std::string folder;
  std::string name;
  std::string type = "card";
  /// Title literal as stored (quotes included), or none.
  std::optional<std::string> title;
  Json z = 0;
};

struct PageSpec {
  std::string folder;
  std::string name;
  std::optional<std::string> display_name;
  bool hidden = false;
  std::vector<VisualSpec> visuals;
};

struct BookmarkSpec {
  std::string file_stem;
  std::string name;
  std::string display_name;
};

struct ReportSpec {
  std::vector<PageSpec> pages;
  /// pageOrder of pages.json; none writes no pages.json.
  std::optional<std::vector<std::string>> page_order;
  std::vector<BookmarkSpec> bookmarks;
  bool platform = true;
  bool definition_pbir = true;
};

/// A report folder laid out as PBIR: definition/report.json, version.json,
/// pages/pages.json, pages/<folder>/page.json, visuals/<folder>/visual.json,
/// bookmarks/<stem>.bookmark.json, optional .platform and definition.pbir.
void write_report(const fs::path& report_dir, const ReportSpec& spec);

/// A three-page report with spaces in names, a hidden page, titled and
/// untitled visuals and two bookmarks.
ReportSpec sample_report_spec();

/// A legacy single-file report folder (report.json with "sections").
void write_legacy_report(const fs::path& report_dir);

struct ZipEntrySpec {
  std::string name;
  std::string data;
  /// Stored instead of deflated.
  bool store = false;
  std::time_t mtime = 1'600'000'000;
};

/// A ZIP archive written with libzip, entries in the given order.
void write_zip(const fs::path& path, const std::vector<ZipEntrySpec>& entries);

/// A ZIP archive of stored entries written byte by byte, for names libzip
/// would refuse to write (duplicates, "../x").
void write_raw_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries);

/// The packaged form of a report folder as Power BI Desktop lays out a PBIR
/// package: Version, [Content_Types].xml, DataModel, DiagramLayout, Settings,
/// Metadata, SecurityBindings, Connections, then Report/... from the folder
/// (without .platform and definition.pbir), mixing stored and deflated
/// entries with distinct dates.
std::vector<ZipEntrySpec> desktop_package_entries(const fs::path& report_dir);

struct ZipEntryInfo {
  std::string name;
  std::string data;
  /// The stored (compressed) bytes.
  std::string raw;
  std::uint16_t method = 0;
  std::time_t mtime = 0;
  std::uint32_t crc = 0;
  std::uint8_t opsys = 0;
  std::uint32_t attributes = 0;
};

/// Every entry of an archive in central-directory order.
std::vector<ZipEntryInfo> read_zip(const fs::path& path);

/// Every regular file below `root`, relative, sorted, with its content.
std::vector<std::pair<std::string, std::string>> tree_files(const fs::path& root);

}  // namespace ravok_test
