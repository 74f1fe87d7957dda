#pragma once
// Where the per-user backup library lies and how a report's name becomes the
// name of its folder there, shared by the backup commands and the batch
// executor's automatic backups.

#include <filesystem>
#include <string>
#include <string_view>

namespace ravok_object_model::core {

/// The backup library root (`backups_dir` of get_app_paths), not created.
/// Raises AppPathError when RAVOK_CONFIG or RAVOK_AUTH_DIR is relative.
std::filesystem::path backups_dir();

/// A file-system-safe slug of a report name or report path: lower-cased,
/// every ".report" removed, each run of characters other than a-z and 0-9
/// replaced by one "-", hyphens trimmed. May be empty.
std::string slugify_report_name(std::string_view name);

}  // namespace ravok_object_model::core
