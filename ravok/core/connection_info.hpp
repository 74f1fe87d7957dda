#pragma once
// A report's semantic-model connection as plain maps with fixed keys, so that
// commands can print and test its parts by key.

#include <filesystem>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok::core {

/// {"workspace_name", "model_name", "model_id"} of one connection string, in
/// that order; each a text or null. Never holds the data source.
ravok_object_model::Json parse_connection_string(std::string_view conn_string);

/// {"workspace_name", "workspace_id", "model_name", "model_id"} of the report
/// in `report_dir`, in that order; each a text or null. Malformed or missing
/// connection metadata gives nulls; the object model's errors pass unchanged.
ravok_object_model::Json get_connection_info(const std::filesystem::path& report_dir);

}  // namespace ravok::core
