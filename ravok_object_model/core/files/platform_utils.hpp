#pragma once
// Small operating-system helpers the object model uses on its own: opening a
// file with its application, finding a command on PATH, the per-user cache
// folder, absolute-path tests and the `fab` requirement.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ravok_object_model::core {

/// Hands an existing regular file to the application the system associates
/// with it (xdg-open on Linux, open on macOS; started without a shell, waited
/// for). Failures raise RuntimeError: "File not found: <path>",
/// "Not a file: <path>", the xdg-utils install text, "Failed to open file.
/// Error: <launcher stderr>" or "Unexpected error opening <path>: <kind>: <text>".
void open_file(const std::filesystem::path& file_path);

/// True when an executable named `cli_name` is found on PATH the way the
/// system's shell would find it. Starts nothing.
bool check_cli_available(std::string_view cli_name);

/// The per-user cache folder, created (mode 0700) when missing. Raises
/// AppPathError "Cannot create cache directory <dir>: <error>" when it cannot
/// be made.
std::filesystem::path get_cache_dir();

/// True for "~..." and for absolute paths of the running system.
bool is_absolute_path(std::string_view path_str);

/// Raises RuntimeError with install instructions unless `fab` is on PATH.
void ensure_fab_available();

/// The pure rules behind the helpers above, for either path family.
namespace platform {

enum class Flavor { Posix, Windows };

/// The family of the running system.
Flavor host_flavor() noexcept;

/// `is_absolute_path` under the rules of `flavor`. Windows: a drive letter
/// (one character and a colon) or a UNC share (two separators, server,
/// separator, share) followed by a root; a UNC share always counts as rooted.
bool is_absolute_path(std::string_view path_str, Flavor flavor);

/// What the executable search looks at.
struct SearchEnv {
  /// PATH; nullopt when unset.
  std::optional<std::string> path;
  /// PATHEXT (Windows only); nullopt or empty means
  /// ".COM;.EXE;.BAT;.CMD;.VBS;.JS;.WS;.MSC".
  std::optional<std::string> pathext;
  /// Whether a candidate file is an executable (POSIX) or an existing file
  /// (Windows).
  std::function<bool(const std::string& candidate)> is_executable;
};

/// The search path and executable test of the running system.
SearchEnv host_search_env();

/// The first candidate that the shell of `flavor` would run for `name`, or
/// nullopt. POSIX: a name with a slash is taken as given, else each PATH entry
/// ("" meaning the working directory) in order. Windows: the working directory
/// first, then each PATH entry; in each folder the name as given when its
/// extension is one of PATHEXT (letter case ignored), then the name with each
/// PATHEXT extension appended.
std::optional<std::string> find_executable(std::string_view name, const SearchEnv& env, Flavor flavor);

/// The message of a failed Windows shell open: "No application associated
/// with <.ext> files. Configure a default application for this file type and
/// try again." when `system_error` says no application is associated, else
/// "Failed to open file: <system_error>".
std::string windows_open_error_message(const std::filesystem::path& file_path,
                                       std::string_view system_error);

/// `open_file` for the system named `system_name` ("Linux", "Darwin",
/// "Windows" or anything else); `open_file` passes the running system's name.
void open_file_for_system(const std::filesystem::path& file_path, std::string_view system_name);

/// The eleven-line install text of ensure_fab_available.
std::string fab_install_message();

}  // namespace platform

}  // namespace ravok_object_model::core
