#include "ravok/core/connection_info.hpp"

#include <optional>
#include <string>

#include "ravok_object_model/io/connection.hpp"

namespace ravok::core {

namespace {

using ravok_object_model::Json;

Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

}  // namespace

Json parse_connection_string(std::string_view conn_string) {
  const ravok_object_model::io::ConnectionInfo info = ravok_object_model::io::parse_connection_string(conn_string);
  Json parts = Json::object();
  parts["workspace_name"] = text_or_null(info.workspace_name);
  parts["model_name"] = text_or_null(info.model_name);
  parts["model_id"] = text_or_null(info.model_id);
  return parts;
}

Json get_connection_info(const std::filesystem::path& report_dir) {
  const ravok_object_model::io::ConnectionInfo info =
      ravok_object_model::io::get_connection_info_from_report(report_dir);
  Json connection = Json::object();
  connection["workspace_name"] = text_or_null(info.workspace_name);
  connection["workspace_id"] = text_or_null(info.workspace_id);
  connection["model_name"] = text_or_null(info.model_name);
  connection["model_id"] = text_or_null(info.model_id);
  return connection;
}

}  // namespace ravok::core
