#pragma once
// The one tree copy of the library: file contents with their permission bits
// and nanosecond times, folders with theirs, and links followed only while
// they stay inside the tree being copied. Also the no-replace rename that
// promotes a staged copy into place.

#include <filesystem>
#include <string>

namespace ravok_object_model::core {

/// Copies one regular file to `target`, which must not exist: contents,
/// permission bits, and access and modification times to the nanosecond.
/// Raises the OSError kind of the failing call (FileExistsError when the
/// target exists).
void copy_file_preserving(const std::filesystem::path& source, const std::filesystem::path& target);

struct CopyTreeOptions {
  /// The field name of the containment error raised for a link whose target
  /// lies outside the source folder.
  std::string link_field_name = "link";
  /// Leave such a link out and say so on the warnings channel instead of
  /// raising.
  bool skip_outside_links = false;
};

/// Copies the folder `source` to `target`, which must not exist; its parent
/// must. Files keep contents, mode and times; folders keep mode and times.
/// A link is followed and its target copied when it resolves inside `source`;
/// one that leads outside raises the containment ValueError
/// "<link_field_name> must stay inside <resolved source>: <link path>", and a
/// link back to a folder being copied raises ValueError "Link loop: <path>".
/// Sockets, pipes and devices are skipped. What was copied before a failure
/// stays; callers stage the copy and remove it on failure.
void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
               const CopyTreeOptions& options = {});

/// Renames `from` to `to` without ever replacing what lies at `to`: raises
/// FileExistsError when something is there. Where the file system lacks the
/// no-replace flag, the target is tested first and then renamed.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// Removes `path` and everything below it, links themselves and not their
/// targets; failures are ignored.
void remove_tree_quietly(const std::filesystem::path& path) noexcept;

}  // namespace ravok_object_model::core
