#pragma once
// Atomic replacement of one file: the new content goes to a temporary file
// beside the target, reaches stable storage, and is renamed into place, so a
// reader (or a crash) sees either the old file or the complete new one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// A guarded write would overwrite an existing file or folder. Message:
/// "File already exists: <path> (use --force / -f to overwrite)".
class FileExistsConflict : public FileExistsError {
public:
  explicit FileExistsConflict(std::filesystem::path path);
  const char* type_name() const noexcept override { return "FileExistsConflict"; }
  const std::filesystem::path& path() const noexcept { return path_; }

private:
  std::filesystem::path path_;
};

struct AtomicTextOptions {
  /// Any encoding ICU knows by name; "utf-8" writes no byte-order mark. A
  /// character the encoding cannot represent raises UnicodeEncodeError.
  std::string encoding = "utf-8";
  /// The permission bits of the new file, set before anything is written and
  /// whatever the umask; nullopt keeps those of the file being replaced.
  std::optional<unsigned> mode{};
};

struct SafeWriteTextOptions {
  bool force = false;
  std::string encoding = "utf-8";
};

struct SafeWriteJsonOptions {
  bool force = false;
};

/// Replaces `path` with `text`. Missing folders are created. Relative paths
/// are taken from the working directory. The permission bits of an existing
/// target carry over. On failure the target is untouched and the temporary
/// file `<name>.tmp.<8 hex>` is removed.
void atomic_write_text(const std::filesystem::path& path, std::string_view text,
                       const AtomicTextOptions& options = {});

/// Registers the target for PBIX write-back, then replaces it with the
/// house JSON serialisation of `obj` (no final line break), as
/// atomic_write_text does.
void atomic_write_json(const std::filesystem::path& path, const Json& obj);

/// As atomic_write_text, but raises FileExistsConflict when something exists
/// at `path` and `force` is false.
void safe_write_text(const std::filesystem::path& path, std::string_view text,
                     const SafeWriteTextOptions& options = {});

/// As atomic_write_json, but raises FileExistsConflict when something exists
/// at `path` and `force` is false.
void safe_write_json(const std::filesystem::path& path, const Json& obj,
                     const SafeWriteJsonOptions& options = {});

/// Puts a file written by other means (a library that writes its own files)
/// in place of `target` as the atomic writers do: its content is flushed to
/// disk, it is renamed over the target, and the folder entry is flushed.
/// A crash leaves the old target or the new one, never a torn file.
void publish_file(const std::filesystem::path& written, const std::filesystem::path& target);

/// Called by every atomic replacement with the written temporary file and the
/// target, just before the rename; what it raises fails the write as a failed
/// rename would. Tests install one to fail a chosen write.
using AtomicWriteFault = std::function<void(const std::filesystem::path& temp, const std::filesystem::path& target)>;
/// Installs `fault` (empty removes it) and returns the previous one.
AtomicWriteFault _set_atomic_write_fault(AtomicWriteFault fault);

/// Appends to `directory`/.gitignore every requested line that is not already
/// an entry (entries compare trimmed). Leaves the file alone when nothing is
/// missing; raises UnicodeDecodeError for a file that is not UTF-8.
void ensure_gitignore_lines(const std::filesystem::path& directory,
                            const std::vector<std::string>& lines);

}  // namespace ravok_object_model::core
