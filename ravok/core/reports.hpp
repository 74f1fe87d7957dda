#pragma once
// Report discovery for the command layer: report entries for listings, the
// format tag printed after a report's name, the folder that holds a report's
// `definition`, and where an entry lies relative to a base folder. The
// object model's discovery calls are re-exported here unchanged.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/files/discovery.hpp"
#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok::core {

using Json = ravok_object_model::Json;

using ravok_object_model::core::detect_format;
using ravok_object_model::core::find_legacy_reports;
using ravok_object_model::core::find_reports;

/// The PBIR, PBIP and PBIX reports under `base_dir` (never legacy ones), in
/// discovery order, as entries {"name", "path", "format"}.
std::vector<Json> find_all_reports(const std::filesystem::path& base_dir, bool recursive = true);

/// "pbir", "pbip" or "pbix" for `path`, no boundary folder given.
std::string detect_report_format(const std::filesystem::path& path);

/// "" for exactly "pbir" unless `include_pbir`; otherwise
/// " [red dim](<format>)[/red dim]".
std::string format_report_format(std::string_view report_format, bool include_pbir = false);

/// The folder that holds the report's `definition`: the entry's "path", or
/// for "pbix" its extraction in the per-user cache (registered for write-back
/// unless `pbix_access` is READ). Raises KeyError "'format'" or "'path'" for
/// an entry that lacks what is needed; extraction failures pass on.
std::filesystem::path resolve_report_from_item(
    const Json& report_item, const ravok_object_model::core::ReportFilesystem& fs,
    ravok_object_model::core::PbixAccessMode pbix_access = ravok_object_model::core::PbixAccessMode::READ);

/// The folder holding the entry's report relative to `base_dir` in native
/// form; "." at the top, outside `base_dir` or without a "path".
std::string get_report_location(const Json& report_item, const std::filesystem::path& base_dir);

}  // namespace ravok::core
