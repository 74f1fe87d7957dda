#include "ravok_object_model/integrations/usage/tiers.hpp"

#include <exception>
#include <thread>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::integrations::usage {

namespace {

std::vector<Json> array_or_empty(const std::optional<Json>& answer) {
  if (!answer || !answer->is_array()) return {};
  return std::vector<Json>(answer->begin(), answer->end());
}

// The lower-cased text of `key`; empty when it is missing or null.
std::string lower_member(const Json& row, const char* key) {
  if (!row.is_object()) return {};
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return {};
  return core::to_lower(core::py_str(*it));
}

// Keeps the rows whose `key`, lower-cased, equals the lower-cased report id.
// A missing, null or empty value never matches.
std::vector<Json> narrow(std::vector<Json> rows, const char* key, const std::string& wanted) {
  std::vector<Json> kept;
  for (Json& row : rows) {
    std::string id = lower_member(row, key);
    if (!id.empty() && id == wanted) kept.push_back(std::move(row));
  }
  return kept;
}

std::optional<std::string> wanted_report(std::optional<std::string_view> report_id) {
  if (!report_id || report_id->empty()) return std::nullopt;
  return core::to_lower(*report_id);
}

// The first element of a non-empty array member, or nullptr.
const Json* first_of(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array() || it->empty()) return nullptr;
  return &it->front();
}

}  // namespace

const std::vector<Json>& rows_of(const UsageTables& tables, std::string_view name) {
  static const std::vector<Json> kNone;
  for (const auto& [key, rows] : tables) {
    if (key == name) return rows;
  }
  return kNone;
}

UsageTables fetch_tier1(const PowerBIUsageClient& client, std::string_view workspace_id,
                        std::optional<std::string_view> report_id) {
  constexpr std::size_t kCalls = _WABI_ENDPOINTS.size();
  std::array<std::vector<Json>, kCalls> results;
  std::array<std::exception_ptr, kCalls> failures;
  const std::string prefix = std::string(_WABI_BASE) + "/" + std::string(workspace_id) + "/";
  {
    std::vector<std::jthread> workers;
    workers.reserve(kCalls);
    for (std::size_t i = 0; i < kCalls; ++i) {
      workers.emplace_back([&, i] {
        try {
          results[i] = array_or_empty(client.cluster_get(prefix + std::string(_WABI_ENDPOINTS[i])));
        } catch (...) {
          failures[i] = std::current_exception();
        }
      });
    }
  }  // every worker has ended here
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }

  const std::optional<std::string> wanted = wanted_report(report_id);
  UsageTables tables;
  for (std::size_t i = 0; i < kCalls; ++i) {
    std::vector<Json> rows = std::move(results[i]);
    if (wanted) rows = narrow(std::move(rows), "ReportId", *wanted);
    tables.emplace_back(std::string(_WABI_ENDPOINTS[i]), std::move(rows));
  }
  return tables;
}

std::optional<std::string> generate_usage_model(const PowerBIUsageClient& client, std::string_view workspace_id) {
  std::optional<Json> answer = client.cluster_get("beta/myorg/groups/" + std::string(workspace_id) + "/usageMetricsReportV2");
  if (!answer || !answer->is_object()) return std::nullopt;
  const Json* model = first_of(*answer, "models");
  if (!model || !model->is_object()) return std::nullopt;
  auto it = model->find("dbName");
  if (it == model->end() || it->is_null()) return std::nullopt;
  return core::py_str(*it);
}

std::vector<Json> _execute_dax(const PowerBIUsageClient& client, std::string_view workspace_id,
                               std::string_view dataset_id, const std::string& dax) {
  Json body = Json::object();
  body["queries"] = Json::array({Json{{"query", dax}}});
  body["serializerSettings"] = Json{{"includeNulls", true}};
  std::optional<Json> answer = client.api_post(
      "groups/" + std::string(workspace_id) + "/datasets/" + std::string(dataset_id) + "/executeQueries", body);
  if (!answer) return {};
  const Json* result = first_of(*answer, "results");
  if (!result) return {};
  const Json* table = first_of(*result, "tables");
  if (!table || !first_of(*table, "rows")) return {};
  const Json& rows = table->at("rows");
  return std::vector<Json>(rows.begin(), rows.end());
}

UsageTables fetch_tier2(const PowerBIUsageClient& client, std::string_view workspace_id, std::string_view dataset_id,
                        std::optional<std::string_view> report_id) {
  struct Query {
    const char* key;
    const char* table;
    const char* id_column;
  };
  static constexpr Query kQueries[] = {
      {"page_views", "Report page views", "ReportId"},
      {"load_times", "Report load times", "ReportId"},
      {"report_views", "Report views", "ReportId"},
  };
  UsageTables tables;
  for (const Query& query : kQueries) {
    const std::string table(query.table);
    std::string dax;
    if (report_id && !report_id->empty()) {
      dax = "EVALUATE CALCULATETABLE('" + table + "', '" + table + "'[" + query.id_column + "] = \"" +
            std::string(*report_id) + "\")";
    } else {
      dax = "EVALUATE '" + table + "'";
    }
    tables.emplace_back(query.key, _execute_dax(client, workspace_id, dataset_id, dax));
  }
  return tables;
}

std::vector<Json> fetch_tier3(const PowerBIUsageClient& client, std::string_view workspace_id,
                              std::optional<std::string_view> report_id) {
  Json body = Json::object();
  body["filters"] = Json::array({Json{{"datahubFilterType", "workspace"}, {"values", Json::array({std::string(workspace_id)})}}});
  body["hostFamily"] = 4;
  body["orderBy"] = "Default";
  body["orderDirection"] = "";
  body["pageNumber"] = 1;
  body["pageSize"] = 200;
  body["supportedTypes"] = Json::array({"PowerBIReport"});
  body["tridentSupportedTypes"] = Json::array({"powerbireport"});
  std::vector<Json> items = array_or_empty(client.cluster_post("metadata/datahub/V2/artifacts", body));
  if (const std::optional<std::string> wanted = wanted_report(report_id)) {
    items = narrow(std::move(items), "artifactObjectId", *wanted);
  }
  return items;
}

}  // namespace ravok_object_model::integrations::usage
