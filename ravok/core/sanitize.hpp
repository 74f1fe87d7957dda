#pragma once
// Folder names from free text, and renaming a batch of sibling folders when
// new names chain into, swap with or rotate through the old ones.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravok::core {

/// `name` with each of < > : " / \ | ? * and ' replaced by "_", then trimmed.
/// Nothing else changes; blanks alone give "".
std::string sanitize_folder_name(std::string_view name);

/// Only [A-Za-z0-9_-]: every other character becomes "_", runs of "_"
/// collapse, and leading and trailing "_" and "-" go. May return "", which
/// callers must refuse.
std::string sanitize_pbir_name(std::string_view name);

/// The same pairs with names made distinct regardless of case: the second
/// occurrence of a name gets "_2", the third "_3", and so on.
std::vector<std::pair<std::filesystem::path, std::string>> deduplicate_names(
    const std::vector<std::pair<std::filesystem::path, std::string>>& renames);

/// One folder to rename: its path, its current name and its new bare name,
/// which it takes beside itself in the same parent folder.
struct FolderRename {
  std::filesystem::path folder;
  std::string current_name;
  std::string new_name;
};

struct FolderRenameOptions {
  /// Moves one folder; must raise (an OSError kind) on failure and must never
  /// replace an existing target. Empty uses the system's no-replace rename.
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> rename_folder;
};

struct FolderRenameResult {
  /// Folders now under their new names.
  int renamed = 0;
  /// One text per failure, as warned; empty when the batch succeeded.
  std::vector<std::string> failures;
  bool ok() const { return failures.empty(); }
};

/// Renames the batch all or nothing. Every move is checked first: a folder
/// that is missing or listed twice, a new name that is not a plain folder
/// name, two folders given one name, or a name held by a folder that is not
/// renamed away within the batch, fails the batch before anything moves.
/// Folders whose name is taken by another folder of the batch step aside to
/// a temporary name and take their target once every folder has moved, so
/// swaps, cycles and chains complete. A move the system refuses undoes every
/// completed move, so each folder ends under its old name (or, when the batch
/// succeeds, its new one) and no temporary name is left. Each failure is
/// warned through the output layer and listed in the result; callers report
/// a batch that is not ok() with a non-zero exit status. Folders whose
/// current and new names are equal are left alone and not counted.
FolderRenameResult execute_folder_renames(const std::vector<FolderRename>& renames,
                                          const FolderRenameOptions& options = {});

}  // namespace ravok::core
