#pragma once
// The report folder's `.platform` file, read without loading the report.

#include <filesystem>
#include <optional>
#include <string>

namespace ravok_object_model::_report {

/// The "displayName" inside the "metadata" object of `report_dir`/.platform,
/// in its text form (the number 5 gives "5"). Nothing when the file is
/// missing, unreadable or not JSON, when it or its "metadata" is no object, or
/// when the name is missing or has a false value (null, false, 0, "", [], {}).
/// Never raises for a bad file.
std::optional<std::string> read_report_display_name(const std::filesystem::path& report_dir);

}  // namespace ravok_object_model::_report
