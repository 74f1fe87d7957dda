#pragma once
// The "$schema" declarations of a report's report.json, page.json and
// visual.json files: their status through a schema-only validation run, and
// their upgrade, in memory, to the latest version known for each type.

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Report;
}

namespace ravok_object_model::_report {

/// Named arguments of `schema_status` and `upgrade_schemas`.
struct SchemaStatusOptions {
  /// Lets the validation download a declared schema and the upgrade ask the
  /// remote listing for the newest version of each type.
  bool allow_download = false;
};

/// "allow_download", "file_count", "update_available_count", "schema_files"
/// (each file's record with "update_available" added), "policy_state_counts",
/// "schema_status_counts", "schema_source_counts", "error_count",
/// "warning_count" and "info_count".
Json schema_status(Report& report, const SchemaStatusOptions& options = {});

/// Moves each file's declaration to the latest version of its type (never to
/// an older or equal one) and marks the file's entity dirty with "$schema".
/// Writes nothing: "saved" is always false. Files in order: report.json, then
/// per page its page.json and its visuals' visual.json.
Json upgrade_schemas(Report& report, const SchemaStatusOptions& options = {});

}  // namespace ravok_object_model::_report
