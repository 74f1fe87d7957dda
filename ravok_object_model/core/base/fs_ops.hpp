#pragma once
// Small file-system operations shared by the writers of per-user data and of
// report files, raising the library's OSError kinds.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace ravok_object_model::core {

/// Creates `dir` and every missing ancestor, each new folder with `mode`
/// (less the process umask). An existing folder, or a link to one, is fine;
/// anything else in the way raises FileExistsError. Failures raise the
/// matching OSError kind naming the folder that could not be made.
void make_directories(const std::filesystem::path& dir, mode_t mode = 0777);

/// The whole content of a file as bytes. A folder raises IsADirectoryError,
/// as opening one for reading would.
std::string read_file_bytes(const std::filesystem::path& path);
/// The same into `out`, whose storage is reused: for readers of many files.
void read_file_bytes_into(const std::filesystem::path& path, std::string& out);

/// Non-throwing tests: a path that cannot be examined counts as absent.
bool path_exists(const std::filesystem::path& path) noexcept;
bool is_dir(const std::filesystem::path& path) noexcept;
bool is_file(const std::filesystem::path& path) noexcept;

}  // namespace ravok_object_model::core
