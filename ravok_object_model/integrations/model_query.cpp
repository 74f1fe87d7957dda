#include "ravok_object_model/integrations/model_query.hpp"

#include <system_error>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/integrations/desktop/bridge_protocol.hpp"
#include "ravok_object_model/integrations/desktop/report_instances.hpp"
#include "ravok_object_model/integrations/fabric_operations.hpp"
#include "ravok_object_model/io/connection.hpp"
#include "ravok_object_model/model/local_engine.hpp"
#include "ravok_object_model/model/local_model_client.hpp"

namespace ravok_object_model::integrations {

namespace {

// The first element of a member, or nothing when the member is empty.
const Json* first_entry(const Json& holder, std::string_view key) {
  if (!holder.is_object()) return nullptr;
  const Json* list = core::find(holder, key);
  if (!list || !core::py_truthy(*list) || !list->is_array()) return nullptr;
  return &list->front();
}

}  // namespace

std::optional<Json> read_dataset_reference(const std::filesystem::path& report_dir) {
  const auto file = report_dir / "definition.pbir";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) || ec) return std::nullopt;
  Json document;
  try {
    document = core::read_json_file(file);
  } catch (const core::OSError&) {
    return std::nullopt;
  } catch (const core::JSONDecodeError&) {
    return std::nullopt;
  }
  const Json* reference = document.is_object() ? core::find(document, "datasetReference") : nullptr;
  if (!reference || !reference->is_object()) return std::nullopt;
  return *reference;
}

std::vector<Json> normalize_rows(const Json& response) {
  const Json* result = first_entry(response, "results");
  const Json* table = result ? first_entry(*result, "tables") : nullptr;
  if (!table || !table->is_object()) return {};
  const Json* rows = core::find(*table, "rows");
  if (!rows || !core::py_truthy(*rows) || !rows->is_array()) return {};
  return std::vector<Json>(rows->begin(), rows->end());
}

std::vector<Json> ModelQueryExecutor::execute(const std::string& dax) const {
  if (model::is_local_model(read_dataset_reference(report_dir))) return execute_local(dax);
  return execute_remote(dax);
}

std::vector<Json> ModelQueryExecutor::execute_local(const std::string& dax) const {
  const auto endpoint = desktop::local_engine_endpoint(report_dir);
  if (!endpoint) {
    throw QueryError("Local model is not open in Power BI Desktop. " + std::string(desktop::PREVIEW_FEATURE_HINT));
  }
  return model::LocalModelClient(endpoint->first, endpoint->second).query(dax);
}

std::vector<Json> ModelQueryExecutor::execute_remote(const std::string& dax) const {
  const io::ConnectionInfo info = io::get_connection_info_from_report(report_dir);
  if (!info.model_id || info.model_id->empty()) {
    throw QueryError(
        "No queryable model found: report has no local byPath model, byConnection reference, or PBIX Connections "
        "entry.");
  }
  const auto operations = get_fabric_operations();
  Json response;
  try {
    const std::string workspace_id = operations->resolve_workspace_id(info.workspace_name.value_or(""));
    response = operations->execute_dax(workspace_id, *info.model_id, dax);
  } catch (const FabricError& e) {
    QueryError error(e.message());
    error.set_cause(std::current_exception());
    throw error;
  }
  return normalize_rows(response);
}

}  // namespace ravok_object_model::integrations
