#pragma once
// Report references to folders on disk: `.Report` folders, and `.pbix`
// packages through their extraction in the per-user cache; the page, visual
// and bookmark folders and files inside a report; single JSON file reads and
// writes; and the write-back of changed package extractions.
//
// Resolution and lookup failures are ValueErrors whose message is the whole
// user-facing text. Names are compared exactly, and the first match in the
// order the file system lists a folder wins.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

struct ReportPath;

/// What a caller will do with a package it resolves: "read" registers
/// nothing; "write" and "connect" register the extraction for write-back.
enum class PbixAccessMode { READ, WRITE, CONNECT };

/// "read", "write" or "connect".
std::string_view pbix_access_mode_value(PbixAccessMode mode) noexcept;
/// The member for a value text; ValueError "'x' is not a valid PbixAccessMode".
PbixAccessMode pbix_access_mode_from_value(std::string_view value);

/// For callers that must refuse a package flow needing direct filesystem
/// semantics. The message is built at construction.
class PbixWriteBlockedError : public ValueError {
public:
  explicit PbixWriteBlockedError(std::optional<std::string> report_name = std::nullopt,
                                 PbixAccessMode mode = PbixAccessMode::WRITE);
  const char* type_name() const noexcept override { return "PbixWriteBlockedError"; }

  std::optional<std::string> report_name;
  PbixAccessMode mode;
};

/// One or more packages could not be written back. Message: "Failed to write
/// changes back to pbix package(s): " and the paths joined with ", "; a note
/// per package says why.
class PbixWritebackError : public RuntimeError {
public:
  explicit PbixWritebackError(std::vector<std::filesystem::path> failed);
  const char* type_name() const noexcept override { return "PbixWritebackError"; }

  std::vector<std::filesystem::path> failed;
};

/// A page folder holding a page.json. `displayName` is the folder name when
/// page.json cannot be read.
struct PageListEntry {
  std::string id;
  std::string displayName;
  std::string path;

  bool operator==(const PageListEntry&) const = default;
};

/// A visual folder holding a visual.json.
struct VisualListEntry {
  std::string id;
  /// The title; "(untitled)" or "(unreadable visual.json)".
  std::string name;
  std::string type;
  std::string path;
  /// `position.z` as stored; 0 when missing, unreadable or not a number.
  Json z = 0;

  bool operator==(const VisualListEntry&) const = default;
};

/// A readable bookmark file; `id` and `displayName` as stored ("" when
/// missing).
struct BookmarkListEntry {
  Json id;
  Json displayName;
  std::string path;

  bool operator==(const BookmarkListEntry&) const = default;
};

struct ResolveReportOptions {
  bool check_legacy = true;
  PbixAccessMode pbix_access = PbixAccessMode::READ;
};

struct ResolvePageOptions {
  std::optional<std::filesystem::path> report_dir;
  PbixAccessMode pbix_access = PbixAccessMode::READ;
};

struct ResolveVisualOptions {
  std::optional<std::filesystem::path> page_dir;
  PbixAccessMode pbix_access = PbixAccessMode::READ;
};

struct FindPageInfoOptions {
  std::optional<std::vector<PageListEntry>> pages_list;
  std::optional<std::filesystem::path> report_dir;
};

struct ListPagesOptions {
  bool alphabetical = false;
  std::optional<std::filesystem::path> _report_dir;
};

struct ListVisualsOptions {
  bool alphabetical = false;
  std::optional<std::filesystem::path> _page_dir;
};

struct ExtractPbixOptions {
  bool track_writeback = false;
};

/// Resolves report references against `base_dir`. Holds no other state:
/// every call probes the file system again.
class ReportFilesystem {
public:
  /// Creates the extraction cache root (the per-user cache directory's
  /// "pbix"); AppPathError from get_cache_dir passes on.
  explicit ReportFilesystem(std::filesystem::path base_dir);

  /// As given (a relative folder stays relative to the working directory).
  const std::filesystem::path& base_dir() const noexcept { return base_dir_; }
  const std::filesystem::path& cache_dir() const noexcept { return cache_dir_; }

  // ---- packages ----------------------------------------------------------
  std::filesystem::path _get_pbix_cache_path(const std::filesystem::path& pbix_path) const;
  void _write_pbix_source_marker(const std::filesystem::path& cache_path,
                                 const std::filesystem::path& pbix_path,
                                 const std::filesystem::path& report_dir,
                                 const std::string& report_prefix, bool track_writeback = false) const;
  std::optional<std::filesystem::path> _reuse_cached_extraction(const std::filesystem::path& cache_path,
                                                                const std::filesystem::path& pbix_path,
                                                                bool track_writeback) const;
  std::filesystem::path _extract_pbix_to_cache(const std::filesystem::path& pbix_path,
                                               const ExtractPbixOptions& options = {}) const;
  /// The report folder of the package's extraction (see pbix_cache.hpp).
  std::filesystem::path extract_pbix(const std::filesystem::path& pbix_path,
                                     const ExtractPbixOptions& options = {}) const;
  /// A ".pbix" suffix in any letter case, on an existing regular file.
  static bool _is_pbix_report(const std::filesystem::path& path);
  /// Accepts every mode.
  void _ensure_pbix_access(const std::optional<std::string>& report_name, PbixAccessMode access) const;
  static bool _track_pbix_writeback(PbixAccessMode access) noexcept;

  // ---- reports -----------------------------------------------------------
  /// The report folder `report_path` names: composed, neither absolute nor
  /// canonical (a package gives its extracted folder). Raises LegacyFormatError
  /// for a legacy folder when `check_legacy` is set.
  std::filesystem::path resolve_report(const ReportPath& report_path,
                                       const ResolveReportOptions& options = {}) const;
  std::filesystem::path _resolve_absolute_ref(const std::filesystem::path& ref,
                                              const ReportPath& report_path,
                                              const std::optional<std::string>& explicit_format,
                                              PbixAccessMode pbix_access) const;
  std::filesystem::path _resolve_pbix_only(const std::string& report_name, PbixAccessMode pbix_access) const;
  std::filesystem::path _resolve_report_dir_only(const std::string& report_name,
                                                 const std::optional<std::string>& path_prefix = std::nullopt) const;
  std::filesystem::path _resolve_any_format(const std::string& report_name,
                                            const std::optional<std::string>& path_prefix = std::nullopt,
                                            PbixAccessMode pbix_access = PbixAccessMode::READ) const;

  // ---- pages, visuals, bookmarks -----------------------------------------
  /// The page folder, or nullopt when the path names no page.
  std::optional<std::filesystem::path> resolve_page(const ReportPath& report_path,
                                                    const ResolvePageOptions& options = {}) const;
  /// The visual folder, or nullopt when the path names no visual.
  std::optional<std::filesystem::path> resolve_visual(const ReportPath& report_path,
                                                      const ResolveVisualOptions& options = {}) const;
  std::optional<PageListEntry> find_page_info(const ReportPath& report_path,
                                              const FindPageInfoOptions& options = {}) const;
  /// In pageOrder (or display-name) order.
  std::vector<PageListEntry> list_pages(const ReportPath& report_path,
                                        const ListPagesOptions& options = {}) const;
  /// In z-order (or folder-name) order.
  std::vector<VisualListEntry> list_visuals(const ReportPath& report_path,
                                            const ListVisualsOptions& options = {}) const;
  std::vector<BookmarkListEntry> list_bookmarks(const ReportPath& report_path) const;
  std::optional<std::filesystem::path> resolve_bookmark(const ReportPath& report_path) const;

  // ---- single files ------------------------------------------------------
  /// Strict read: a missing, invalid or unreadable file becomes a ValueError
  /// ("JSON file not found: ...", "Invalid JSON in ...", "Failed to read JSON
  /// file ..."); text that is not UTF-8 raises UnicodeDecodeError.
  Json read_json(const std::filesystem::path& file_path) const;
  /// Atomic write (registers a target inside an extraction for write-back).
  void write_json(const std::filesystem::path& file_path, const Json& data) const;
  /// Tolerant read: nullopt for a missing, unreadable or invalid file (and
  /// for one holding only null); UnicodeDecodeError passes on.
  std::optional<Json> _try_read_json(const std::filesystem::path& file_path) const;
  Json _read_json_or_raise(const std::filesystem::path& file_path) const;

private:
  std::filesystem::path base_dir_;
  std::filesystem::path cache_dir_;
};

/// A path read from reference text: repeated and trailing "/" and "."
/// segments dropped, ".." kept, exactly two leading slashes kept; "" is ".".
std::filesystem::path path_from_text(std::string_view text);

/// The nearest folder at or above `path` (made absolute, links resolved) that
/// holds a `definition` folder; ValueError "Could not find report root for
/// path: <path>" when none does.
std::filesystem::path find_report_root(const std::filesystem::path& path);

/// True when the leading segments of `candidate` relative to `base_dir` are
/// exactly those of `prefix` (trailing "/" and "\" ignored). A blank prefix
/// matches nothing.
bool _path_matches_prefix(const std::filesystem::path& candidate, std::string_view prefix,
                          const std::filesystem::path& base_dir);

/// Registers the extraction `path` lies in for write-back, like every JSON
/// write does; refuses nothing.
void ensure_not_pbix_cache_path(const std::filesystem::path& path);

/// Packs every registered extraction whose files changed back into its
/// package, in registration order, and returns the packages written. Raises
/// PbixWritebackError naming every package that failed, or whose package or
/// extraction vanished with edits in it, after trying all of them.
std::vector<std::filesystem::path> flush_pbix_writebacks();

}  // namespace ravok_object_model::core
