#pragma once
// The report folder's identity file `.platform` (created, brought to the
// current shape, read and rewritten without loading the report) and the fixed
// form of `definition/version.json`.

#include <filesystem>
#include <optional>
#include <string>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::_report {

/// The "$schema" address of every `.platform` this system writes.
extern const std::string PLATFORM_PROPERTIES_SCHEMA;

/// The only folder-format version this system writes into version.json.
inline constexpr const char* REPORT_FOLDER_VERSION = "2.0.0";

/// A fresh payload: "$schema", then "metadata" {"type": "Report",
/// "displayName"}, then "config" {"version": "2.0", "logicalId": a new UUID}.
Json create_report_platform_metadata(const std::string& display_name);

/// The current-shape payload for `platform_data` of any age, with the display
/// name set: the old metadata and config keys are kept in place (non-object
/// ones become empty), a non-empty text logical id is kept, every other
/// top-level key is dropped. No value or an empty object gives a fresh
/// payload. The input is not changed.
Json normalize_report_platform_metadata(const std::optional<Json>& platform_data, const std::string& display_name);

/// The "displayName" inside the "metadata" object of `report_dir`/.platform,
/// in its text form (the number 5 gives "5"). Nothing when the file is
/// missing, unreadable or not JSON, when it or its "metadata" is no object, or
/// when the name is missing or has a false value (null, false, 0, "", [], {}).
/// Never raises for a bad file.
std::optional<std::string> read_report_display_name(const std::filesystem::path& report_dir);

/// Rewrites `report_dir`/.platform atomically with the display name set; an
/// unreadable or malformed file is replaced by a fresh payload. With
/// `new_logical_id` the payload gets a new logical id. Only write failures
/// raise; the old file then stays.
void set_report_display_name(const std::filesystem::path& report_dir, const std::string& display_name,
                             bool new_logical_id = false);

/// report.json of a new report whose base theme is `theme_name`: "$schema"
/// (the latest known report schema), "themeCollection" with the base theme
/// entry, "settings" and "resourcePackages" with the theme's item.
Json new_report_document(const std::string& theme_name);

/// version.json as this system writes it: "$schema" (versionMetadata 1.0.0)
/// and "version" "2.0.0".
Json report_version_document();

}  // namespace ravok_object_model::_report
