#pragma once
// Checks between names or paths a user controls and the file system. Every
// refusal is a ValueError whose message starts with the caller's field name.
// Nothing here creates, changes or deletes files.

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

struct FilesystemComponentOptions {
  /// Removed from the end of the value (case-sensitive) before the checks;
  /// an empty suffix removes nothing.
  std::optional<std::string> strip_suffix{};
};

/// Checks that `value` can be one file or folder name on every platform and
/// returns it, less `strip_suffix` when it ends with it. The result is not
/// trimmed.
std::string validate_filesystem_component(std::string_view value,
                                          std::string_view field_name = "name",
                                          const FilesystemComponentOptions& options = {});

/// As above for a value of any JSON type: only a string can pass; null
/// (missing) and every other type give "<field> must be a non-empty string".
std::string validate_filesystem_component_value(const Json& value,
                                                std::string_view field_name = "name",
                                                const FilesystemComponentOptions& options = {});

/// The component rules plus no square brackets, for folders that object
/// paths must address again.
std::string validate_addressable_component(std::string_view value,
                                           std::string_view field_name = "name");
std::string validate_addressable_component_value(const Json& value,
                                                 std::string_view field_name = "name");

/// Removes every white-space character, then applies the component rules
/// (without a suffix) to what remains.
std::string sanitize_registered_resource_filename(std::string_view value,
                                                  std::string_view field_name = "resource_name");
std::string sanitize_registered_resource_filename_value(
    const Json& value, std::string_view field_name = "resource_name");

/// The JSON forms under the plain names. Constrained to `Json` itself so that
/// texts and string literals keep taking the string_view forms.
template <class J>
  requires std::same_as<J, Json>
std::string validate_filesystem_component(const J& value, std::string_view field_name = "name",
                                          const FilesystemComponentOptions& options = {}) {
  return validate_filesystem_component_value(value, field_name, options);
}
template <class J>
  requires std::same_as<J, Json>
std::string validate_addressable_component(const J& value, std::string_view field_name = "name") {
  return validate_addressable_component_value(value, field_name);
}
template <class J>
  requires std::same_as<J, Json>
std::string sanitize_registered_resource_filename(const J& value,
                                                  std::string_view field_name = "resource_name") {
  return sanitize_registered_resource_filename_value(value, field_name);
}

/// Which platform's path rules a containment test follows.
enum class PathPlatform { Posix, Windows };
/// The platform this program runs on.
PathPlatform current_path_platform() noexcept;

/// True when `path` equals `root` or lies below it, compared on whole
/// components of the two texts. Both are expected absolute and resolved.
/// Windows: "/" and "\" both separate and letter case is ignored; Posix:
/// only "/" separates and case counts.
bool path_is_within(std::string_view path, std::string_view root, PathPlatform platform);

/// `path` made absolute (from the working directory) with the links of its
/// existing part followed and "." and ".." collapsed; a missing tail is kept.
std::filesystem::path resolve_path(const std::filesystem::path& path);

/// Returns `path` unchanged when, resolved (relative to the working
/// directory, links followed, missing tails kept), it lies within `root`
/// resolved the same way. Otherwise throws ValueError
/// "<field> must stay inside <resolved root>: <path>".
std::filesystem::path ensure_resolved_within(const std::filesystem::path& path,
                                             const std::filesystem::path& root,
                                             std::string_view field_name = "path");

/// A caller's boundary given as text: nullopt for none; a blank text throws
/// ValueError "filesystem_boundary cannot be empty"; otherwise "~" is
/// expanded and the path resolved to an absolute one.
std::optional<std::filesystem::path> normalize_filesystem_boundary(
    const std::optional<std::string>& root);

/// A boundary given as a path value: taken as it is (an empty path means the
/// working directory), "~" expanded, then resolved.
std::filesystem::path normalize_filesystem_boundary_path(const std::filesystem::path& root);

template <class P>
  requires std::same_as<P, std::filesystem::path>
std::filesystem::path normalize_filesystem_boundary(const P& root) {
  return normalize_filesystem_boundary_path(root);
}

}  // namespace ravok_object_model::core
