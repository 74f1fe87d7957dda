#include "ravok_object_model/core/files/platform_utils.hpp"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/process.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"


namespace ravok_object_model::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultPathext = ".COM;.EXE;.BAT;.CMD;.VBS;.JS;.WS;.MSC";
// The search path of the system's shell when PATH is not set at all.
constexpr std::string_view kDefaultPosixPath = "/bin:/usr/bin";

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool posix_is_executable(const std::string& candidate) {
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

platform::SearchEnv platform::host_search_env() {
  return platform::SearchEnv{env("PATH"), env("PATHEXT"), posix_is_executable};
}

namespace {

std::string system_name() {
  struct utsname info {};
  if (::uname(&info) != 0) return "Linux";
  return info.sysname;
}

bool is_windows_sep(char c) { return c == '/' || c == '\\'; }

std::string windows_join(const std::string& dir, std::string_view file) {
  if (dir.empty()) return std::string(file);
  char last = dir.back();
  if (is_windows_sep(last) || last == ':') return dir + std::string(file);
  return dir + "\\" + std::string(file);
}

std::string posix_join(const std::string& dir, std::string_view file) {
  if (dir.empty()) return std::string(file);
  if (dir.back() == '/') return dir + std::string(file);
  return dir + "/" + std::string(file);
}

// The last dot-suffix of the file name, empty for "name", ".hidden" and "name.".
std::string suffix_of(const fs::path& path) {
  std::string name = path.filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot);
}

void launch_and_wait(const std::string& program, const fs::path& file_path) {
  std::optional<std::string> executable =
      platform::find_executable(program, platform::host_search_env(), platform::Flavor::Posix);
  if (!executable) raise_os_error(ENOENT, program);
  ProcessResult result = run_process(*executable, {program, file_path.string()});
  require_utf8(result.out);
  require_utf8(result.err);
  if (result.exit_status != 0) {
    throw RuntimeError("Failed to open file. Error: " + strip(result.err));
  }
}

}  // namespace

namespace platform {

Flavor host_flavor() noexcept { return Flavor::Posix; }

bool is_absolute_path(std::string_view text, Flavor flavor) {
  if (text.empty()) return false;
  if (text.front() == '~') return true;
  if (flavor == Flavor::Posix) return text.front() == '/';
  const std::size_t n = text.size();
  if (n >= 2 && is_windows_sep(text[0]) && is_windows_sep(text[1])) {
    std::size_t server_end = 2;
    while (server_end < n && !is_windows_sep(text[server_end])) ++server_end;
    if (server_end == 2 || server_end >= n) return false;
    std::size_t share_end = server_end + 1;
    while (share_end < n && !is_windows_sep(text[share_end])) ++share_end;
    return share_end > server_end + 1;
  }
  return n >= 3 && text[1] == ':' && is_windows_sep(text[2]);
}

std::optional<std::string> find_executable(std::string_view name, const SearchEnv& search, Flavor flavor) {
  if (name.empty() || !search.is_executable) return std::nullopt;
  if (flavor == Flavor::Posix) {
    if (name.find('/') != std::string_view::npos) {
      std::string candidate(name);
      if (search.is_executable(candidate)) return candidate;
      return std::nullopt;
    }
    std::string path_value = search.path ? *search.path : std::string(kDefaultPosixPath);
    if (path_value.empty()) return std::nullopt;
    std::set<std::string> seen;
    for (const std::string& dir : split(path_value, ':')) {
      if (!seen.insert(dir).second) continue;
      std::string candidate = posix_join(dir, name);
      if (search.is_executable(candidate)) return candidate;
    }
    return std::nullopt;
  }

  std::string pathext_value =
      search.pathext && !search.pathext->empty() ? *search.pathext : std::string(kDefaultPathext);
  std::vector<std::string> extensions;
  for (std::string& ext : split(pathext_value, ';')) {
    if (!ext.empty()) extensions.push_back(std::move(ext));
  }
  const std::string lowered_name = ascii_lower(name);
  std::vector<std::string> files;
  for (const std::string& ext : extensions) {
    if (ends_with(lowered_name, ascii_lower(ext))) {
      files.emplace_back(name);
      break;
    }
  }
  for (const std::string& ext : extensions) files.push_back(std::string(name) + ext);

  auto first_in = [&](const std::string& dir) -> std::optional<std::string> {
    for (const std::string& file : files) {
      std::string candidate = windows_join(dir, file);
      if (search.is_executable(candidate)) return candidate;
    }
    return std::nullopt;
  };
  if (name.find_first_of("/\\") != std::string_view::npos || name.find(':') != std::string_view::npos) {
    return first_in("");
  }
  std::vector<std::string> dirs{"."};
  if (search.path && !search.path->empty()) {
    for (std::string& dir : split(*search.path, ';')) dirs.push_back(std::move(dir));
  }
  std::set<std::string> seen;
  for (const std::string& dir : dirs) {
    if (dir.empty() || !seen.insert(ascii_lower(dir)).second) continue;
    if (auto found = first_in(dir)) return found;
  }
  return std::nullopt;
}

std::string windows_open_error_message(const fs::path& file_path, std::string_view system_error) {
  if (system_error.find("No application is associated") != std::string_view::npos) {
    return "No application associated with " + suffix_of(file_path) +
           " files. Configure a default application for this file type and try again.";
  }
  return "Failed to open file: " + std::string(system_error);
}

void open_file_for_system(const fs::path& file_path, std::string_view system) {
  const std::string shown = file_path.string();
  struct stat st {};
  if (::stat(file_path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG) {
      throw RuntimeError("File not found: " + shown);
    }
    raise_os_error(err, file_path);
  }
  if (!S_ISREG(st.st_mode)) throw RuntimeError("Not a file: " + shown);

  try {
    if (system == "Darwin") {
      launch_and_wait("open", file_path);
    } else if (system == "Windows") {
      // This build has no Windows shell to hand the file to.
      throw OSError("the Windows shell is not available on this system");
    } else if (system == "Linux") {
      if (!check_cli_available("xdg-open")) {
        throw RuntimeError(
            "xdg-open not found. Install xdg-utils package:\n"
            "  Ubuntu/Debian: sudo apt-get install xdg-utils\n"
            "  Fedora/RHEL: sudo dnf install xdg-utils");
      }
      launch_and_wait("xdg-open", file_path);
    } else {
      throw RuntimeError("Unsupported platform: " + std::string(system) +
                         "\nSupported platforms: macOS (Darwin), Windows, Linux");
    }
  } catch (const RuntimeError&) {
    throw;
  } catch (const Exception& e) {
    throw RuntimeError("Unexpected error opening " + shown + ": " + e.type_name() + ": " + e.message());
  } catch (const std::exception& e) {
    throw RuntimeError("Unexpected error opening " + shown + ": Exception: " + e.what());
  }
}

std::string fab_install_message() {
  const std::string windows_line = "  winget install astral-sh.uv                       (Windows)";
  const std::size_t label_column = windows_line.find("(Windows)");
  std::string linux_line = "  curl -LsSf https://astral.sh/uv/install.sh | sh";
  if (linux_line.size() < label_column) linux_line.append(label_column - linux_line.size(), ' ');
  else linux_line += ' ';
  linux_line += "(Linux)";
  const std::vector<std::string> lines{
      "Microsoft Fabric CLI (fab) not found in PATH.",
      "",
      "Install with:",
      "  uv tool install ms-fabric-cli",
      "",
      "No uv? Get it first:",
      windows_line,
      "  brew install uv                                   (macOS)",
      linux_line,
      "",
      "After installation, sign in with: fab auth login",
  };
  return join(lines, "\n");
}

}  // namespace platform

void open_file(const fs::path& file_path) { platform::open_file_for_system(file_path, system_name()); }

bool check_cli_available(std::string_view cli_name) {
  return platform::find_executable(cli_name, platform::host_search_env(), platform::host_flavor()).has_value();
}

fs::path get_cache_dir() {
  const fs::path dir = get_app_paths().cache_dir;
  try {
    create_private_directories(dir);
  } catch (const OSError& e) {
    AppPathError error("Cannot create cache directory " + dir.string() + ": " + e.message());
    error.set_cause(std::current_exception());
    throw error;
  }
  return dir;
}

bool is_absolute_path(std::string_view path_str) {
  return platform::is_absolute_path(path_str, platform::host_flavor());
}

void ensure_fab_available() {
  if (check_cli_available("fab")) return;
  throw RuntimeError(platform::fab_install_message());
}

}  // namespace ravok_object_model::core
