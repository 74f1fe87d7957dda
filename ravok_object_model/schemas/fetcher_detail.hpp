#pragma once
// Helpers shared by the fetcher's source files; not part of its interface.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"

namespace ravok_object_model::schemas::detail {

/// An address split as a generic URI: scheme lower-cased, network location
/// as written, the ";" parameters of the last path segment left out.
struct SplitUri {
  std::string scheme;
  std::string netloc;
  std::string path;
  std::string query;
  std::string fragment;
};
SplitUri split_uri(std::string_view uri);

/// %XX escapes decoded as UTF-8; malformed escapes kept, undecodable bytes
/// as U+FFFD.
std::string percent_decode(std::string_view text);

/// The version in a theme schema file name ("reportThemeSchema-2.152.json"
/// gives "2.152"), or nullopt when the whole name does not have that form.
std::optional<std::string> theme_version_from_file_name(std::string_view name);

/// The text of a caught failure, as the messages quote it.
std::string error_text(const std::exception& error);

void log_warning(const std::string& message);
void log_debug(const std::string& message);

/// Writes `bytes` to a new uniquely named "*.tmp" file in the folder of
/// `target`, flushes it to disk and renames it onto `target`. The temporary
/// file is removed on failure. Raises core::OSError kinds.
void write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

/// Creates `dir` and missing parents (mode 0700). Raises core::OSError kinds.
void make_folders(const std::filesystem::path& dir);

/// Removes a folder tree. Raises core::OSError kinds.
void remove_tree(const std::filesystem::path& dir);

/// Renames, raising core::OSError kinds.
void rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

/// The current UTC time as "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00".
std::string utc_timestamp_now();

// ---- the remote memo -------------------------------------------------------

struct RememberedFailure {
  SchemaFetchFailureKind kind;
  std::string message;
  bool retryable;
};

/// A remembered listing: its decoded body or its failure.
struct RememberedListing {
  std::optional<Json> body;
  std::optional<RememberedFailure> failure;
};

std::optional<RememberedListing> remembered_listing(const std::string& address);
void remember_listing(const std::string& address, RememberedListing listing);
std::optional<RememberedFailure> remembered_download_failure(const std::string& address);
void remember_download_failure(const std::string& address, RememberedFailure failure);

}  // namespace ravok_object_model::schemas::detail
