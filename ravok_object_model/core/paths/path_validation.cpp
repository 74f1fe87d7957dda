#include "ravok_object_model/core/paths/path_validation.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace fs = std::filesystem;

namespace {

// Unsafe characters are all ASCII, so a byte scan over UTF-8 is exact.
bool is_unsafe_component_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x1F) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

bool is_windows_reserved_name(std::string_view upper_stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view name : kPlain)
    if (upper_stem == name) return true;
  if (upper_stem.size() == 4 && (upper_stem.starts_with("COM") || upper_stem.starts_with("LPT")))
    return upper_stem[3] >= '1' && upper_stem[3] <= '9';
  return false;
}

[[noreturn]] void refuse(std::string_view field_name, std::string_view text) {
  throw ValueError(std::string(field_name) + std::string(text));
}

[[noreturn]] void refuse_quoting(std::string_view field_name, std::string_view text,
                                 std::string_view value) {
  throw ValueError(std::string(field_name) + std::string(text) + py_repr(value));
}

std::string remove_white_space(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t pos = 0;
  while (pos < value.size()) {
    std::size_t start = pos;
    char32_t cp = utf8_next(value, pos);
    if (cp == kInvalidCodePoint || !is_space(cp)) out.append(value.substr(start, pos - start));
  }
  return out;
}

// Resolution that tolerates missing tails: the existing part has its links
// followed, the rest is appended after collapsing "." and "..".
fs::path resolve_non_strict(const fs::path& path) {
  try {
    fs::path resolved = fs::weakly_canonical(fs::absolute(path));
    // A missing tail keeps a trailing separator; the resolved form has none.
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved;
  } catch (const fs::filesystem_error& error) {
    raise_filesystem_error(error);
  }
}

struct SplitPath {
  std::string anchor;
  std::vector<std::string> parts;
};

SplitPath split_path_text(std::string_view text, PathPlatform platform) {
  bool windows = platform == PathPlatform::Windows;
  auto is_sep = [&](char c) { return c == '/' || (windows && c == '\\'); };
  SplitPath out;
  std::size_t pos = 0;
  if (windows && text.size() >= 2 && text[1] == ':') {
    out.anchor = ascii_lower(text.substr(0, 2));
    pos = 2;
  }
  std::size_t seps = 0;
  while (pos < text.size() && is_sep(text[pos])) {
    ++pos;
    ++seps;
  }
  // A double leading separator marks a network share; any other run is one
  // root separator.
  out.anchor += seps == 0 ? "" : (seps == 2 ? "//" : "/");
  std::size_t start = pos;
  for (; pos <= text.size(); ++pos) {
    if (pos == text.size() || is_sep(text[pos])) {
      std::string_view part = text.substr(start, pos - start);
      if (!part.empty() && part != ".") out.parts.emplace_back(windows ? to_lower(part) : part);
      start = pos + 1;
    }
  }
  return out;
}

std::optional<std::string> home_of_current_user() {
  if (const char* home = std::getenv("HOME")) return std::string(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return std::string(entry->pw_dir);
  return std::nullopt;
}

// "~" and "~user" at the start become that user's home folder. A home that
// cannot be found is an error rather than a folder literally named "~user".
fs::path expand_user(const fs::path& path) {
  std::string text = path.string();
  if (!starts_with(text, "~")) return path;
  std::size_t slash = text.find('/');
  if (slash == std::string::npos) slash = text.size();
  std::optional<std::string> home;
  if (slash == 1) {
    home = home_of_current_user();
  } else {
    std::string user = text.substr(1, slash - 1);
    if (const passwd* entry = getpwnam(user.c_str()); entry && entry->pw_dir) home = entry->pw_dir;
  }
  if (!home) throw RuntimeError("Could not determine home directory.");
  while (!home->empty() && home->back() == '/') home->pop_back();
  std::string expanded = *home + text.substr(slash);
  return expanded.empty() ? fs::path("/") : fs::path(expanded);
}

}  // namespace

std::string validate_filesystem_component(std::string_view value, std::string_view field_name,
                                          const FilesystemComponentOptions& options) {
  if (value.empty()) refuse(field_name, " must be a non-empty string");
  if (is_blank(value)) refuse(field_name, " cannot be empty or whitespace only");

  std::string_view component = value;
  if (options.strip_suffix && !options.strip_suffix->empty() &&
      ends_with(value, *options.strip_suffix)) {
    component.remove_suffix(options.strip_suffix->size());
  }
  if (component.empty() || is_blank(component))
    refuse(field_name, " cannot be empty or whitespace only");
  if (component == "." || component == "..")
    refuse_quoting(field_name, " cannot be a special path component: ", value);
  for (char c : component)
    if (is_unsafe_component_char(c))
      refuse_quoting(field_name, " contains filesystem-unsafe characters: ", value);
  if (component.find("..") != std::string_view::npos)
    refuse_quoting(field_name, " contains path traversal: ", value);

  std::string upper = to_upper(component);
  std::string_view stem = upper;
  if (std::size_t dot = stem.find('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  if (is_windows_reserved_name(stem))
    refuse_quoting(field_name, " is a Windows reserved name: ", value);
  return std::string(component);
}

std::string validate_filesystem_component_value(const Json& value, std::string_view field_name,
                                                const FilesystemComponentOptions& options) {
  if (!value.is_string()) refuse(field_name, " must be a non-empty string");
  return validate_filesystem_component(value.get_ref<const std::string&>(), field_name, options);
}

std::string validate_addressable_component(std::string_view value, std::string_view field_name) {
  std::string component = validate_filesystem_component(value, field_name);
  if (component.find_first_of("[]") != std::string::npos) {
    refuse_quoting(field_name,
                   " cannot contain glob characters ([ ] * ?), they make the path unaddressable: ",
                   value);
  }
  return component;
}

std::string validate_addressable_component_value(const Json& value, std::string_view field_name) {
  if (!value.is_string()) refuse(field_name, " must be a non-empty string");
  return validate_addressable_component(value.get_ref<const std::string&>(), field_name);
}

std::string sanitize_registered_resource_filename(std::string_view value,
                                                  std::string_view field_name) {
  return validate_filesystem_component(remove_white_space(value), field_name);
}

std::string sanitize_registered_resource_filename_value(const Json& value,
                                                        std::string_view field_name) {
  if (!value.is_string()) refuse(field_name, " must be a non-empty string");
  return sanitize_registered_resource_filename(value.get_ref<const std::string&>(), field_name);
}

PathPlatform current_path_platform() noexcept {
#ifdef _WIN32
  return PathPlatform::Windows;
#else
  return PathPlatform::Posix;
#endif
}

bool path_is_within(std::string_view path, std::string_view root, PathPlatform platform) {
  SplitPath p = split_path_text(path, platform);
  SplitPath r = split_path_text(root, platform);
  if (p.anchor != r.anchor || p.parts.size() < r.parts.size()) return false;
  for (std::size_t i = 0; i < r.parts.size(); ++i)
    if (p.parts[i] != r.parts[i]) return false;
  return true;
}

fs::path resolve_path(const fs::path& path) { return resolve_non_strict(path); }

fs::path ensure_resolved_within(const fs::path& path, const fs::path& root,
                                std::string_view field_name) {
  fs::path resolved_path = resolve_non_strict(path);
  fs::path resolved_root = resolve_non_strict(root);
  if (path_is_within(resolved_path.string(), resolved_root.string(), current_path_platform()))
    return path;
  ValueError error(std::string(field_name) + " must stay inside " + resolved_root.string() + ": " +
                   path.string());
  error.set_cause(std::make_exception_ptr(ValueError(py_repr(resolved_path.string()) +
                                                     " is not in the subpath of " +
                                                     py_repr(resolved_root.string()))));
  throw error;
}

std::optional<fs::path> normalize_filesystem_boundary(const std::optional<std::string>& root) {
  if (!root) return std::nullopt;
  if (is_blank(*root)) throw ValueError("filesystem_boundary cannot be empty");
  return normalize_filesystem_boundary_path(fs::path(*root));
}

fs::path normalize_filesystem_boundary_path(const fs::path& root) {
  return resolve_non_strict(expand_user(root.empty() ? fs::path(".") : root));
}

}  // namespace ravok_object_model::core
