#include "ravok_object_model/integrations/fabric_model.hpp"

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/model_fetch_notice.hpp"
#include "ravok_object_model/integrations/fab_runner.hpp"
#include "ravok_object_model/integrations/fabric_lookups.hpp"

namespace ravok_object_model::integrations {

namespace {

namespace rest = fabric_rest;

// Ids go into API paths: only GUIDs, so no id can steer where a request goes.
void require_guid(const std::string& value, std::string_view label) {
  if (!rest::_is_guid(value)) {
    throw FabricConfigurationError("Invalid Fabric " + std::string(label) + ": '" + value + "'.");
  }
}

}  // namespace

std::pair<Json, std::optional<std::string>> get_model_definition(const std::string& workspace_name,
                                                                 const std::string& model_name, int timeout_seconds,
                                                                 std::optional<FabricTransportKind> kind) {
  core::notify_remote_fetch(workspace_name, model_name);
  if (_is_rest(kind)) {
    try {
      std::shared_ptr<rest::FabricClient> client = _client();
      std::string workspace_id = client->resolve_workspace_id(workspace_name);
      std::string model_id = client->resolve_item_id(workspace_id, model_name, "SemanticModel");
      return {client->get_item_definition(workspace_id, model_id,
                                          rest::DefinitionOptions{.fmt = "TMDL", .timeout = timeout_seconds}),
              std::nullopt};
    } catch (const rest::FabricRestError& exc) {
      raise_mapped_rest_error(exc);
    }
  }
  FabRun run = run_fab({"get", _item_path(workspace_name, model_name, "SemanticModel"), "-q", "definition", "-f"},
                       timeout_seconds);
  if (run.exit_status != 0) {
    _map_fab_failure(run, "Get semantic model '" + model_name + "' definition")->raise();
  }
  Json value = _decode_fab_json(core::strip(run.out), "fab get");
  if (value.is_string()) value = _decode_fab_json(value.get<std::string>(), "fab get");
  if (!value.is_object()) throw FabricProtocolError("fab get returned an unexpected definition payload.");
  std::optional<std::string> warning;
  if (core::to_lower(run.err).find("sensitivity label") != std::string::npos) warning = core::strip(run.err);
  return {std::move(value), std::move(warning)};
}

Json execute_dax(const std::string& workspace_id, const std::string& model_id, const std::string& dax_query,
                 std::optional<FabricTransportKind> kind) {
  require_guid(workspace_id, "workspace id");
  require_guid(model_id, "model id");
  if (_is_rest(kind)) {
    try {
      return _client()->execute_dax(workspace_id, model_id, dax_query).value_or(Json());
    } catch (const rest::FabricRestError& exc) {
      raise_mapped_rest_error(exc);
    }
  }
  Json body = Json::object();
  body["queries"] = Json::array({Json{{"query", dax_query}}});
  body["serializerSettings"] = Json{{"includeNulls", true}};
  FabRun run = run_fab({"api", "-A", "powerbi", "-X", "post",
                        "groups/" + workspace_id + "/datasets/" + model_id + "/executeQueries", "-i", _fab_body(body)},
                       30);
  if (run.exit_status != 0) _map_fab_failure(run, "Execute DAX query")->raise();
  return _fab_api_object(run.out, "executeQueries");
}

}  // namespace ravok_object_model::integrations
