#pragma once
// Turning a whole legacy report folder into a PBIR folder: the model
// reference first, then the report, its pages and visuals, the page list,
// definition.pbir and the report's resources.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::legacy {

/// Characters no page or visual folder name may hold.
inline constexpr std::string_view _BAD_NAME_CHARS = "<>:\"/\\|?*";

/// Converts the legacy folder into `output_dir` (created with its parents;
/// need not be empty) and returns {"pages", "visuals", "bookmarks_skipped"}.
/// The model reference is computed against `target_report_dir` (default:
/// `output_dir`). Nothing is written when the legacy file is missing or no
/// object, the model reference is refused, or the output folder is the input
/// folder or lies inside it (ValueError). A later failure leaves what was
/// written: callers that need all or nothing convert into a staging folder.
Json convert_legacy_report_dir(const std::filesystem::path& input_dir, const std::filesystem::path& output_dir,
                               const std::optional<std::filesystem::path>& target_report_dir = std::nullopt);

/// A file-system-safe name not in `used` (compared exactly), added to it:
/// bad characters and ".." become "_", leading and trailing dots and spaces
/// go, nothing left is "unnamed", and a taken name gets "_2", "_3", ...
/// A name that is no text is taken in its JSON text form.
std::string _safe_unique_name(const Json& name, std::set<std::string>& used);

/// Writes `data` as UTF-8 JSON and one line break, replacing the file in
/// place (no temporary file: callers stage the whole folder).
void _write(const std::filesystem::path& path, const Json& data);

}  // namespace ravok_object_model::legacy
