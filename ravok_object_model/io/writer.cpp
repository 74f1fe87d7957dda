#include "ravok_object_model/io/writer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/schemas/policy.hpp"
#include "ravok_object_model/validation.hpp"

namespace ravok_object_model::io {

namespace fs = std::filesystem;

namespace {

bool exists_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

void remove_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) core::raise_os_error(errno, path);
}

void rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) core::raise_os_error(errno, from, to);
}

// Bytes, permission bits and timestamps, into a file that must not exist yet.
// A copy that fails part-way is deleted, so only a complete backup ever stands.
void copy_with_metadata(const fs::path& source, const fs::path& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) core::raise_os_error(errno, source);
  int out = -1;
  bool created = false;
  try {
    struct stat st {};
    if (::fstat(in, &st) != 0) core::raise_os_error(errno, source);
    if (S_ISDIR(st.st_mode)) core::raise_os_error(EISDIR, source);
    out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) core::raise_os_error(errno, target);
    created = true;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        core::raise_os_error(errno, source);
      }
      if (n == 0) break;
      const char* p = buffer;
      auto left = static_cast<std::size_t>(n);
      while (left > 0) {
        ssize_t w = ::write(out, p, left);
        if (w < 0) {
          if (errno == EINTR) continue;
          core::raise_os_error(errno, target);
        }
        p += w;
        left -= static_cast<std::size_t>(w);
      }
    }
    if (::fchmod(out, st.st_mode & 07777) != 0) core::raise_os_error(errno, target);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) core::raise_os_error(errno, target);
    // The backup is the only copy of the old content once the destination is
    // replaced; it has to survive a crash as well as the new file does.
    if (::fsync(out) != 0) core::raise_os_error(errno, target);
    int rc = ::close(out);
    out = -1;
    if (rc != 0) core::raise_os_error(errno, target);
    ::close(in);
  } catch (...) {
    if (out >= 0) ::close(out);
    ::close(in);
    if (created) ::unlink(target.c_str());
    throw;
  }
}

// Raises `failure` again, noting a clean-up that failed on the way out.
[[noreturn]] void rethrow_with_notes(const std::exception_ptr& failure,
                                     const std::vector<std::string>& notes) {
  if (!notes.empty()) {
    try {
      std::rethrow_exception(failure);
    } catch (core::Exception& error) {
      for (const std::string& note : notes) error.add_note(note);
      throw;
    } catch (...) {
    }
  }
  std::rethrow_exception(failure);
}

// Backups that the rollback put back are gone already; what is left is
// removed quietly, and a removal that fails is only noted.
void remove_backups(const std::vector<fs::path>& backups, std::vector<std::string>& notes) {
  for (const fs::path& backup : backups) {
    try {
      remove_if_present(backup);
    } catch (...) {
      notes.push_back("also failed to clean up: " + core::exception_text(std::current_exception()));
    }
  }
}

}  // namespace

// ---- guards and names -----------------------------------------------------------

fs::path _guard_report_path(const fs::path& path, const std::optional<fs::path>& root,
                            std::string_view field_name) {
  if (!root) return path;
  return core::ensure_resolved_within(path, *root, field_name);
}

std::optional<fs::path> _infer_report_root(const fs::path& path) {
  fs::path current = path;
  for (;;) {
    fs::path parent = current.parent_path();
    if (parent.empty() || parent == current) return std::nullopt;
    const std::string name = parent.filename().string();
    if (name.size() >= 7 && name.compare(name.size() - 7, 7, ".Report") == 0) return parent;
    current = std::move(parent);
  }
}

fs::path _transaction_backup_path(const fs::path& path) {
  std::string name(".");
  name.append(path.filename().string()).append(".ravok-backup-").append(core::random_hex(8));
  return path.parent_path() / name;
}

// ---- transaction ------------------------------------------------------------------

void _atomic_json_transaction(std::span<const TransactionWrite> writes) {
  // One entry per destination the backup phase got through; no backup means
  // nothing stood there before.
  std::vector<std::pair<fs::path, std::optional<fs::path>>> backups;
  backups.reserve(writes.size());
  try {
    for (const TransactionWrite& write : writes) {
      if (exists_at(write.path)) {
        fs::path backup = _transaction_backup_path(write.path);
        copy_with_metadata(write.path, backup);
        backups.emplace_back(write.path, std::move(backup));
      } else {
        backups.emplace_back(write.path, std::nullopt);
      }
    }
    for (const TransactionWrite& write : writes) core::atomic_write_json(write.path, write.document);
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    std::vector<std::exception_ptr> restore_errors;
    for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
      const auto& [destination, backup] = *it;
      try {
        if (!backup) {
          if (exists_at(destination)) remove_if_present(destination);
        } else if (exists_at(*backup)) {
          rename_over(*backup, destination);
        }
      } catch (...) {
        restore_errors.push_back(std::current_exception());
      }
    }
    if (!restore_errors.empty()) {
      // The backups stay where they are: they are the only way back by hand.
      core::OSError error("Failed to restore every JSON transaction destination");
      error.set_cause(restore_errors.front());
      throw error;
    }
    std::vector<fs::path> leftovers;
    for (const auto& entry : backups) {
      if (entry.second) leftovers.push_back(*entry.second);
    }
    std::vector<std::string> notes;
    remove_backups(leftovers, notes);
    rethrow_with_notes(failure, notes);
  }
  for (const auto& entry : backups) {
    if (entry.second) remove_if_present(*entry.second);
  }
}

// ---- validation hook ----------------------------------------------------------------

namespace {

// mobile.json is always checked against the built-in schema, which pins
// "$schema" to its own address. A layout that declares another version of the
// same schema (saved by another Desktop) would then fail on that line alone,
// and no save of its visual could pass in strict mode. Such an address is
// checked as the built-in one; anything else is left for the schema to judge.
Json with_built_in_mobile_address(const Json& data) {
  const Json* declared = core::find(data, "$schema");
  if (!declared || !declared->is_string()) return data;
  const schemas::SchemaUrlComponents parts = schemas::parse_schema_url_components(*declared);
  if (parts.schema_type != "visualContainerMobileState" || !parts.version) return data;
  const std::optional<std::string> built_in = schemas::get_bundled_version("visualContainerMobileState");
  if (!built_in || *built_in == *parts.version) return data;
  Json copy = data;
  copy["$schema"] = schemas::build_schema_url("visualContainerMobileState", *built_in);
  return copy;
}

}  // namespace

ValidateFuncs _get_validate_funcs(bool allow_download) {
  std::shared_ptr<SchemaValidator> validator = get_validator(allow_download);
  auto over = [validator](std::string schema_type, ValidateOptions options = {}) -> ValidateFunc {
    return [validator, schema_type = std::move(schema_type), options](const Json& data) {
      return validator->validate_structured(data, schema_type, options);
    };
  };
  return ValidateFuncs{
      .report = over("report"),
      .report_extension = over("reportExtension"),
      .definition_properties = over("definitionProperties"),
      .pages_metadata = over("pagesMetadata"),
      .page = over("page"),
      .visual = over("visual"),
      .visual_mobile_state =
          [mobile = over("visualContainerMobileState", {.use_declared_schema = false})](const Json& data) {
            return mobile(with_built_in_mobile_address(data));
          },
      .theme = over("theme"),
      .bookmark = over("bookmark"),
      .bookmarks_metadata = over("bookmarksMetadata"),
  };
}

void _handle_validation(std::string_view entity_type, const Json& data, ValidationMode validation_mode,
                        const ValidateFunc& validate_func, const StructuredSchemaValidationResult* baseline_result,
                        core::source_location where) {
  if (validation_mode == ValidationMode::DISABLED) return;
  StructuredSchemaValidationResult result = validate_func(data);
  SaveValidationOutcome outcome = evaluate_save_validation(entity_type, validation_mode, result, baseline_result);
  switch (outcome.action) {
    case ValidationPolicyAction::RAISE:
      throw SchemaValidationError(std::string(entity_type), std::move(outcome.messages));
    case ValidationPolicyAction::WARN:
      core::warn(ValidationWarning, core::join(outcome.messages, "; "), where);
      return;
    case ValidationPolicyAction::ALLOW:
    case ValidationPolicyAction::SKIP:
      return;
  }
}

std::optional<StructuredSchemaValidationResult> _validate_existing_destination(const fs::path& path,
                                                                              ValidationMode validation_mode,
                                                                              const ValidateFunc& validate_func) {
  if (validation_mode == ValidationMode::DISABLED || !exists_at(path)) return std::nullopt;
  Json document = core::read_json_file(path);
  if (!document.is_object()) throw core::ValueError("Expected a JSON object at " + path.string());
  return validate_func(document);
}

namespace {

// Baseline first, then the candidate: the policy compares the two.
void validate_against_disk(std::string_view entity_type, const Json& data, const fs::path& destination,
                           ValidationMode validation_mode, const ValidateFunc& validate_func,
                           core::source_location where) {
  std::optional<StructuredSchemaValidationResult> baseline =
      _validate_existing_destination(destination, validation_mode, validate_func);
  _handle_validation(entity_type, data, validation_mode, validate_func, baseline ? &*baseline : nullptr, where);
}

std::optional<fs::path> root_of(const std::optional<fs::path>& owner_root, const fs::path& path) {
  return owner_root ? owner_root : _infer_report_root(path);
}

}  // namespace

// ---- report and page ----------------------------------------------------------------

void ReportWriter::save(const ReportDocuments& report, const WriteOptions& options) {
  const ValidationMode mode = options.validation_mode;
  core::ensure_not_pbix_cache_path(report.report_folder);
  const std::optional<fs::path> root = report.report_folder;
  _guard_report_path(report.definition_folder, root, "definition_folder");
  const ValidateFuncs funcs = _get_validate_funcs(options.allow_download);

  const fs::path report_json = _guard_report_path(report.definition_folder / "report.json", root, "report_json_path");
  std::optional<fs::path> extensions_path;
  if (report.extensions) {
    extensions_path = _guard_report_path(report.definition_folder / "reportExtensions.json", root, "extensions_path");
  }
  std::optional<fs::path> pbir_path;
  if (report.pbir_data) pbir_path = _guard_report_path(report.report_folder / "definition.pbir", root, "pbir_path");
  std::optional<fs::path> pages_path;
  if (report.pages_data && report.pages_data_changed) {
    pages_path = _guard_report_path(report.definition_folder / "pages" / "pages.json", root, "pages_json_path");
  }
  // Guarded with the others, before anything is written, so that a refused
  // .platform path cannot leave a new report.json behind.
  const bool write_platform = core::py_truthy(report.platform);
  std::optional<fs::path> platform_path;
  if (write_platform) platform_path = _guard_report_path(report.report_folder / ".platform", root, "platform_path");

  validate_against_disk("report", report.json, report_json, mode, funcs.report, options.where);
  if (extensions_path) {
    validate_against_disk("reportExtension", *report.extensions, *extensions_path, mode, funcs.report_extension,
                          options.where);
  }
  if (pbir_path) {
    validate_against_disk("definitionProperties", *report.pbir_data, *pbir_path, mode, funcs.definition_properties,
                          options.where);
  }
  if (pages_path) {
    validate_against_disk("pagesMetadata", *report.pages_data, *pages_path, mode, funcs.pages_metadata,
                          options.where);
  }

  core::atomic_write_json(report_json, report.json);
  if (platform_path) core::atomic_write_json(*platform_path, report.platform);
  if (extensions_path) {
    const Json* entities = report.extensions->is_object() ? core::find(*report.extensions, "entities") : nullptr;
    if (entities && core::py_truthy(*entities)) {
      core::atomic_write_json(*extensions_path, *report.extensions);
    } else if (exists_at(*extensions_path)) {
      remove_if_present(*extensions_path);
    }
  }
  if (pbir_path) core::atomic_write_json(*pbir_path, *report.pbir_data);
  if (pages_path) core::atomic_write_json(*pages_path, *report.pages_data);
}

void PageWriter::save(const PageDocument& page, const WriteOptions& options) {
  core::ensure_not_pbix_cache_path(page.path);
  _guard_report_path(page.path, page.report_dir, "page_path");
  const fs::path page_json = _guard_report_path(page.path / "page.json", page.report_dir, "page_json_path");
  const ValidateFuncs funcs = _get_validate_funcs(options.allow_download);
  validate_against_disk("page", page.json, page_json, options.validation_mode, funcs.page, options.where);
  core::atomic_write_json(page_json, page.json);
}

// ---- visual and theme ---------------------------------------------------------------

VisualPaths VisualWriter::validate_only(const VisualDocuments& visual, const std::optional<fs::path>& path,
                                        const WriteOptions& options) {
  const ValidateFuncs funcs = _get_validate_funcs(options.allow_download);
  std::optional<fs::path> given = path ? path : visual.visual_path;
  if (!given) throw core::ValueError("No path specified and visual was not loaded from a file");
  fs::path visual_json = *given;
  std::error_code ec;
  if (fs::is_directory(visual_json, ec)) visual_json /= "visual.json";
  core::ensure_not_pbix_cache_path(visual_json);
  const std::optional<fs::path> root = root_of(visual.report_dir, visual_json);
  _guard_report_path(visual_json, root, "visual_path");
  std::optional<fs::path> mobile_json;
  if (visual.mobile_data) {
    // Always beside the visual.json being written, wherever it was read from.
    mobile_json = _guard_report_path(visual_json.parent_path() / "mobile.json", root, "mobile_path");
  }
  std::optional<fs::path> removed_mobile;
  if (!visual.mobile_data && visual.mobile_removal) {
    removed_mobile = _guard_report_path(*visual.mobile_removal, root, "mobile_path");
  }
  validate_against_disk("visual", visual.data, visual_json, options.validation_mode, funcs.visual, options.where);
  if (visual.mobile_data && mobile_json) {
    validate_against_disk("visualContainerMobileState", *visual.mobile_data, *mobile_json, options.validation_mode,
                          funcs.visual_mobile_state, options.where);
  }
  return {visual_json, mobile_json, removed_mobile};
}

VisualPaths VisualWriter::save(const VisualDocuments& visual, const std::optional<fs::path>& path,
                               const WriteOptions& options) {
  VisualPaths paths = validate_only(visual, path, options);
  core::atomic_write_json(paths.visual_path, visual.data);
  if (visual.mobile_data && paths.mobile_path) {
    core::atomic_write_json(*paths.mobile_path, *visual.mobile_data);
  } else {
    paths.mobile_path.reset();
  }
  if (paths.removed_mobile_path) remove_if_present(*paths.removed_mobile_path);
  return paths;
}

void ThemeWriter::save(const ThemeDocument& theme, const WriteOptions& options) {
  if (theme.path.empty()) throw core::ValueError("Theme has no file path to save to");
  core::ensure_not_pbix_cache_path(theme.path);
  const std::optional<fs::path> root = root_of(theme.report_folder, theme.path);
  const fs::path theme_path = _guard_report_path(theme.path, root, "theme_path");
  const ValidateFuncs funcs = _get_validate_funcs(options.allow_download);
  validate_against_disk("theme", theme.json, theme_path, options.validation_mode, funcs.theme, options.where);
  core::atomic_write_json(theme_path, theme.json);
}

// ---- bookmarks --------------------------------------------------------------------------

void BookmarkWriter::save(const BookmarkDocument& bookmark, const BookmarkSaveOptions& options) {
  const ValidationMode mode = options.validation_mode;
  core::ensure_not_pbix_cache_path(bookmark.path);
  const std::optional<fs::path> root = root_of(bookmark.report_folder, bookmark.path);
  const fs::path payload = _guard_report_path(bookmark.path, root, "bookmark_path");
  std::optional<fs::path> metadata_path;
  if (options.metadata_path) {
    core::ensure_not_pbix_cache_path(*options.metadata_path);
    metadata_path = _guard_report_path(*options.metadata_path, root, "metadata_path");
  }
  const ValidateFuncs funcs = _get_validate_funcs(options.allow_download);
  validate_against_disk("bookmark", bookmark.json, payload, mode, funcs.bookmark, options.where);
  const bool with_metadata = options.metadata && metadata_path;
  if (with_metadata) {
    validate_against_disk("bookmarksMetadata", *options.metadata, *metadata_path, mode, funcs.bookmarks_metadata,
                          options.where);
  }
  std::vector<TransactionWrite> writes{{payload, bookmark.json}};
  if (with_metadata) writes.push_back({*metadata_path, *options.metadata});
  _atomic_json_transaction(writes);
}

namespace {

struct RemovalPlan {
  std::vector<fs::path> payload_paths;
  std::optional<fs::path> root;
};

RemovalPlan validate_bookmark_documents(std::span<const BookmarkDocument> bookmarks, const Json& metadata,
                                        const fs::path& metadata_path, ValidationMode mode, bool allow_download,
                                        core::source_location where) {
  const ValidateFuncs funcs = _get_validate_funcs(allow_download);
  RemovalPlan plan;
  for (const BookmarkDocument& bookmark : bookmarks) {
    core::ensure_not_pbix_cache_path(bookmark.path);
    const std::optional<fs::path> own_root = root_of(bookmark.report_folder, bookmark.path);
    if (!plan.root) plan.root = own_root;
    fs::path payload = _guard_report_path(bookmark.path, own_root, "bookmark_path");
    validate_against_disk("bookmark", bookmark.json, payload, mode, funcs.bookmark, where);
    plan.payload_paths.push_back(std::move(payload));
  }
  core::ensure_not_pbix_cache_path(metadata_path);
  if (!plan.root) plan.root = _infer_report_root(metadata_path);
  const fs::path guarded = _guard_report_path(metadata_path, plan.root, "metadata_path");
  validate_against_disk("bookmarksMetadata", metadata, guarded, mode, funcs.bookmarks_metadata, where);
  return plan;
}

}  // namespace

void BookmarkWriter::remove(std::span<const BookmarkDocument> bookmarks, const Json& metadata,
                            const fs::path& metadata_path, const WriteOptions& options) {
  const RemovalPlan plan = validate_bookmark_documents(bookmarks, metadata, metadata_path, options.validation_mode,
                                                       options.allow_download, options.where);
  const fs::path metadata_file = _guard_report_path(metadata_path, plan.root, "metadata_path");

  const bool metadata_existed = exists_at(metadata_file);
  std::optional<fs::path> metadata_backup;
  std::vector<std::pair<fs::path, fs::path>> moved;
  try {
    if (metadata_existed) {
      fs::path backup = _transaction_backup_path(metadata_file);
      copy_with_metadata(metadata_file, backup);
      metadata_backup = std::move(backup);
    }
    for (const fs::path& payload : plan.payload_paths) {
      if (!exists_at(payload)) continue;
      fs::path backup = _transaction_backup_path(payload);
      rename_over(payload, backup);
      moved.emplace_back(payload, std::move(backup));
    }
    core::atomic_write_json(metadata_file, metadata);
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    std::vector<std::exception_ptr> restore_errors;
    try {
      if (!metadata_existed) {
        if (exists_at(metadata_file)) remove_if_present(metadata_file);
      } else if (metadata_backup && exists_at(*metadata_backup)) {
        rename_over(*metadata_backup, metadata_file);
      }
      // A backup copy that never completed means the file was never touched.
    } catch (...) {
      restore_errors.push_back(std::current_exception());
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      try {
        if (exists_at(it->second)) rename_over(it->second, it->first);
      } catch (...) {
        restore_errors.push_back(std::current_exception());
      }
    }
    if (!restore_errors.empty()) {
      core::OSError error("Failed to restore every bookmark transaction file");
      error.set_cause(restore_errors.front());
      throw error;
    }
    std::vector<fs::path> leftovers;
    if (metadata_backup) leftovers.push_back(*metadata_backup);
    for (const auto& entry : moved) leftovers.push_back(entry.second);
    std::vector<std::string> notes;
    remove_backups(leftovers, notes);
    rethrow_with_notes(failure, notes);
  }
  // Deleting the moved-aside payloads is what completes the removal.
  if (metadata_backup) remove_if_present(*metadata_backup);
  for (const auto& entry : moved) remove_if_present(entry.second);
}

}  // namespace ravok_object_model::io
