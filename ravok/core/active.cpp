#include "ravok/core/active.hpp"

#include <CLI/Error.hpp>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ravok/core/cli_config.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok::core {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;

namespace {

constexpr std::array<std::string_view, 5> kRootSuffixes = {".Report", ".pbip", ".pbix", ".Workspace", ".Folder"};
constexpr std::array<std::string_view, 3> kWildcards = {"*", "?", "["};
constexpr std::array<std::string_view, 7> kInnerObjectMarkers = {".Page.",   "-Page.",  ".Visual.", "-Visual.",
                                                                  ".Theme.", ".Filter.", ".Bookmark."};
constexpr std::array<std::string_view, 10> kPropertyEndMarkers = {
    ".Report", ".pbip", ".pbix", ".Page", "-Page", ".Visual", "-Visual", ".Theme", ".Filter", ".Bookmark"};
constexpr std::array<std::string_view, 7> kObjectSuffixMarkers = {".Page",  "-Page",   ".Visual", "-Visual",
                                                                   ".Theme", ".Filter", ".Bookmark"};
constexpr std::array<std::string_view, 2> kVisualMarkers = {".Visual", "-Visual"};
constexpr std::array<std::string_view, 2> kPageMarkers = {".Page", "-Page"};

constexpr std::string_view kNoContextMessage = "'.' requires an active report context; run 'ravok connect' first";

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  for (std::string_view n : needles) {
    if (text.find(n) != std::string_view::npos) return true;
  }
  return false;
}

template <std::size_t N>
bool ends_with_any(std::string_view text, const std::array<std::string_view, N>& suffixes) {
  for (std::string_view s : suffixes) {
    if (rom::ends_with(text, s)) return true;
  }
  return false;
}

bool is_absolute_path(std::string_view text) { return fs::path(std::string(text)).is_absolute(); }

void write_whole_file(const fs::path& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) rom::raise_os_error(errno, path);
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      rom::raise_os_error(err, path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) rom::raise_os_error(errno, path);
}

}  // namespace

fs::path _get_ravok_dir() { return fs::current_path() / ".ravok"; }

fs::path _ensure_ravok_dir() {
  fs::path dir = _get_ravok_dir();
  if (::mkdir(dir.c_str(), 0777) != 0) {
    int err = errno;
    struct stat st {};
    if (err != EEXIST || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) rom::raise_os_error(err, dir);
  }
  return dir;
}

fs::path _get_active_file() { return _get_ravok_dir() / "active"; }

std::optional<std::string> get_active_context() {
  const fs::path dir = _get_ravok_dir();
  const fs::path file = _get_active_file();
  std::error_code ec;
  if (fs::exists(dir, ec) && fs::exists(file, ec)) {
    std::string context = rom::strip(rom::read_text_file(file));
    if (!context.empty()) return context;
  }
  auto profile = get_active_connection();
  if (profile && profile->report_path && !profile->report_path->empty()) return profile->report_path;
  return std::nullopt;
}

std::optional<fs::path> get_active_base_dir() {
  auto profile = get_active_connection();
  if (!profile || !profile->base_dir || profile->base_dir->empty()) return std::nullopt;
  fs::path base(*profile->base_dir);
  std::error_code ec;
  if (base.is_absolute() && fs::exists(base, ec)) return base;
  return std::nullopt;
}

void set_active_context(std::string_view context) {
  _ensure_ravok_dir();
  write_whole_file(_get_active_file(), context);
}

bool clear_active_context() {
  const fs::path file = _get_active_file();
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  if (::unlink(file.c_str()) != 0) rom::raise_os_error(errno, file);
  return true;
}

bool _has_report_reference(std::string_view path_str) {
  // Hand-written in place of a lookahead pattern: within the first segment
  // (up to the first "/"), one of the root suffixes after at least one other
  // character, followed by the end, "/" or ".".
  const std::size_t first_end = std::min(path_str.find('/'), path_str.size());
  for (std::size_t i = 1; i < first_end; ++i) {
    for (std::string_view suffix : kRootSuffixes) {
      if (path_str.compare(i, suffix.size(), suffix) != 0) continue;
      const std::size_t j = i + suffix.size();
      if (j > first_end) continue;
      // "$" also matches just before a final line break.
      if (j == path_str.size() || path_str[j] == '/' || path_str[j] == '.' ||
          (j + 1 == path_str.size() && path_str[j] == '\n')) {
        return true;
      }
    }
  }
  return false;
}

bool _looks_like_property_reference(std::string_view path_str) {
  if (path_str.find('/') != std::string_view::npos) return false;
  if (contains_any(path_str, kWildcards)) return false;
  if (contains_any(path_str, kInnerObjectMarkers)) return false;
  return !ends_with_any(path_str, kPropertyEndMarkers);
}

bool is_context_relative_path(const std::optional<std::string>& path_str, bool property_path) {
  if (!path_str || path_str->empty() || *path_str == ".") return true;
  if (is_absolute_path(*path_str) || _has_report_reference(*path_str)) return false;
  if (property_path) return true;
  return path_str->find('/') != std::string::npos || ends_with_any(*path_str, kObjectSuffixMarkers);
}

std::string resolve_with_context(const std::optional<std::string>& path_str, bool property_path) {
  const std::optional<std::string> context = get_active_context();
  if (!path_str || path_str->empty()) return context.value_or("");
  if (*path_str == ".") return context.value_or(".");
  if (is_absolute_path(*path_str)) return *path_str;
  if (_has_report_reference(*path_str)) return *path_str;
  if (!context) return *path_str;
  const char* separator = (property_path && _looks_like_property_reference(*path_str)) ? "." : "/";
  return *context + separator + *path_str;
}

std::optional<std::string> resolve_optional_with_context(const std::optional<std::string>& path_str,
                                                         bool property_path) {
  if (!path_str || path_str->empty()) return get_active_context();
  if (*path_str == "." && !get_active_context()) throw CLI::ValidationError(std::string(kNoContextMessage));
  std::string resolved = resolve_with_context(path_str, property_path);
  if (resolved.empty()) return std::nullopt;
  return resolved;
}

std::string resolve_required_with_context(const std::optional<std::string>& path_str, bool property_path) {
  if (path_str && *path_str == "." && !get_active_context()) {
    throw CLI::ValidationError(std::string(kNoContextMessage));
  }
  return resolve_with_context(path_str, property_path);
}

std::optional<std::string> get_context_display() {
  const std::optional<std::string> context = get_active_context();
  if (!context) return std::nullopt;
  if (contains_any(*context, kVisualMarkers)) return "Active visual: " + *context;
  if (contains_any(*context, kPageMarkers)) return "Active page: " + *context;
  return "Active report: " + *context;
}

}  // namespace ravok::core
