#pragma once
// The writers of report files. An entity decides what to save and when; a
// writer decides how: it keeps every destination inside its report folder,
// validates every candidate document before its first write, and replaces each
// file atomically. Writers never look at dirty state and never mark anything
// clean.
//
// Writers take plain views of the documents an entity holds (the structs
// below); the views borrow the entity's JSON for the length of one call.

#include <filesystem>
#include <functional>
#include <optional>
#include "ravok_object_model/core/base/source_location.hpp"
#include <span>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/validation_mode.hpp"

namespace ravok_object_model {
struct StructuredSchemaValidationResult;
}

namespace ravok_object_model::io {

// ---- document views ---------------------------------------------------------

/// What `ReportWriter::save` reads of a report.
struct ReportDocuments {
  /// The ".Report" folder: root of every guard; holds ".platform" and "definition.pbir".
  std::filesystem::path report_folder;
  /// Holds "report.json", "reportExtensions.json" and "pages/pages.json".
  std::filesystem::path definition_folder;
  /// report.json; validated and written on every save.
  const Json& json;
  /// .platform; written when not empty, never validated.
  const Json& platform;
  /// reportExtensions.json, or null when it was not loaded.
  const Json* extensions = nullptr;
  /// definition.pbir, or null when it was not loaded.
  const Json* pbir_data = nullptr;
  /// pages.json, or null when it was not loaded.
  const Json* pages_data = nullptr;
  /// Whether the page list changed ("pages_data" among the dirty fields);
  /// pages.json is written only then.
  bool pages_data_changed = false;
};

/// What `PageWriter::save` reads of a page.
struct PageDocument {
  /// The page's folder.
  std::filesystem::path path;
  /// The report's ".Report" folder; without one nothing is guarded.
  std::optional<std::filesystem::path> report_dir;
  /// page.json.
  const Json& json;
};

/// What `VisualWriter` reads of a visual.
struct VisualDocuments {
  /// visual.json.
  const Json& data;
  /// Where visual.json was loaded from or last saved; used when no path is given.
  std::optional<std::filesystem::path> visual_path;
  /// mobile.json, or null when the visual has no mobile layout.
  const Json* mobile_data = nullptr;
  /// The owning page's report folder, when the visual has a page that knows one.
  std::optional<std::filesystem::path> report_dir;
  /// A mobile.json whose layout was removed; deleted by the save when the
  /// visual has no mobile document.
  std::optional<std::filesystem::path> mobile_removal;
};

/// What `ThemeWriter::save` reads of a theme.
struct ThemeDocument {
  const Json& json;
  std::filesystem::path path;
  /// The owning report's ".Report" folder, when the theme has a report.
  std::optional<std::filesystem::path> report_folder;
};

/// What `BookmarkWriter` reads of a bookmark.
struct BookmarkDocument {
  const Json& json;
  /// The ".bookmark.json" file.
  std::filesystem::path path;
  /// The owning report's ".Report" folder, when the bookmark has a report.
  std::optional<std::filesystem::path> report_folder;
};

// ---- options ------------------------------------------------------------------

struct WriteOptions {
  ValidationMode validation_mode = ValidationMode::STRICT;
  /// Lets the validator download a declared schema version missing locally.
  bool allow_download = false;
  /// Where a validation warning is attributed: the code that asked for the save.
  core::source_location where = core::source_location::current();
};

struct BookmarkSaveOptions {
  ValidationMode validation_mode = ValidationMode::STRICT;
  /// The complete candidate "bookmarks.json"; written with the payload only
  /// when `metadata_path` is given too.
  const Json* metadata = nullptr;
  std::optional<std::filesystem::path> metadata_path;
  bool allow_download = false;
  core::source_location where = core::source_location::current();
};

/// The destinations of a visual save.
struct VisualPaths {
  /// The visual.json path as given or held ("visual.json" appended to a folder).
  std::filesystem::path visual_path;
  /// The sibling mobile.json; none when the visual has no mobile document.
  std::optional<std::filesystem::path> mobile_path;
  /// The removed layout's mobile.json, guarded; none when nothing is to go.
  std::optional<std::filesystem::path> removed_mobile_path;
};

// ---- writers --------------------------------------------------------------------

class ReportWriter {
public:
  /// Writes report.json, .platform (when not empty), reportExtensions.json
  /// (or deletes it when loaded with no entities), definition.pbir (when
  /// loaded) and pages.json (when loaded and changed). Every guard and every
  /// validation runs before the first write; the writes are atomic one by
  /// one, not together.
  static void save(const ReportDocuments& report, const WriteOptions& options = {});
};

class PageWriter {
public:
  /// Validates and writes the page's page.json.
  static void save(const PageDocument& page, const WriteOptions& options = {});
};

class VisualWriter {
public:
  /// Every guard and validation of `save`, without writing. `path` names
  /// visual.json or the visual's folder; without it the visual's own path is
  /// used, and without that ValueError "No path specified and visual was not
  /// loaded from a file".
  static VisualPaths validate_only(const VisualDocuments& visual,
                                   const std::optional<std::filesystem::path>& path = std::nullopt,
                                   const WriteOptions& options = {});
  /// Validates both documents, then writes visual.json and, when the visual
  /// has one, mobile.json beside it; without one, deletes the removed
  /// layout's file. `mobile_path` of the answer is set only when mobile.json
  /// was written; the caller records it.
  static VisualPaths save(const VisualDocuments& visual,
                          const std::optional<std::filesystem::path>& path = std::nullopt,
                          const WriteOptions& options = {});
};

class ThemeWriter {
public:
  static void save(const ThemeDocument& theme, const WriteOptions& options = {});
};

class BookmarkWriter {
public:
  /// Writes the payload file and, with both metadata and its path, the
  /// metadata file, together or not at all.
  static void save(const BookmarkDocument& bookmark, const BookmarkSaveOptions& options = {});
  /// Removes the payload files of `bookmarks` and rewrites the metadata, all
  /// or nothing. Raises OSError "Failed to restore every bookmark transaction
  /// file" (backups kept) when a rollback cannot put everything back.
  static void remove(std::span<const BookmarkDocument> bookmarks, const Json& metadata,
                     const std::filesystem::path& metadata_path, const WriteOptions& options = {});
};

// ---- shared machinery (also used by saves outside the writers) ----------------

using ValidateFunc = std::function<StructuredSchemaValidationResult(const Json&)>;

/// One validation function per document kind, all over one shared validator.
struct ValidateFuncs {
  ValidateFunc report;
  ValidateFunc report_extension;
  ValidateFunc definition_properties;
  ValidateFunc pages_metadata;
  ValidateFunc page;
  ValidateFunc visual;
  /// Always the built-in schema, whatever "$schema" the document declares.
  ValidateFunc visual_mobile_state;
  ValidateFunc theme;
  ValidateFunc bookmark;
  ValidateFunc bookmarks_metadata;
};

/// The functions over the process-wide validator for `allow_download`.
ValidateFuncs _get_validate_funcs(bool allow_download);

/// Validates `data` and applies the save policy: raises SchemaValidationError
/// naming `entity_type`, warns ValidationWarning (messages joined by "; ",
/// attributed to `where`), or returns. DISABLED validates nothing.
void _handle_validation(std::string_view entity_type, const Json& data, ValidationMode validation_mode,
                        const ValidateFunc& validate_func,
                        const StructuredSchemaValidationResult* baseline_result = nullptr,
                        core::source_location where = core::source_location::current());

/// The result of validating the document on disk at `path`: none in DISABLED
/// mode or when nothing is there. Read errors propagate; a document that is
/// not an object raises ValueError "Expected a JSON object at <path>".
std::optional<StructuredSchemaValidationResult> _validate_existing_destination(
    const std::filesystem::path& path, ValidationMode validation_mode, const ValidateFunc& validate_func);

/// `path` unchanged; ValueError "<field> must stay inside <root>: <path>" when
/// it leaves `root`. No root tests nothing.
std::filesystem::path _guard_report_path(const std::filesystem::path& path,
                                         const std::optional<std::filesystem::path>& root,
                                         std::string_view field_name);

/// The nearest ancestor of `path` (not `path` itself) whose name ends with
/// ".Report", case-sensitively.
std::optional<std::filesystem::path> _infer_report_root(const std::filesystem::path& path);

/// ".<name>.ravok-backup-<16 hex>" beside `path`, drawn afresh on each call.
std::filesystem::path _transaction_backup_path(const std::filesystem::path& path);

/// One destination of a transaction.
struct TransactionWrite {
  std::filesystem::path path;
  const Json& document;
};

/// Writes every document or none: each existing destination is copied aside
/// first, then all are written; on any failure they are put back in reverse
/// order and the failure is raised again. When putting one back fails, raises
/// OSError "Failed to restore every JSON transaction destination" and keeps
/// the backups.
void _atomic_json_transaction(std::span<const TransactionWrite> writes);

}  // namespace ravok_object_model::io
