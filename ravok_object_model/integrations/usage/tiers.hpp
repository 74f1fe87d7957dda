#pragma once
// The three usage tiers of one workspace, optionally narrowed to one report:
// the six metric lists of the cluster host (tier 1), DAX over the usage-metrics
// model (tier 2) and last-visited times of the artifact catalogue (tier 3).
// Each returns the rows as the service sent them; answers of the wrong shape
// become empty lists, while refusals and transport failures propagate.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/usage/client.hpp"

namespace ravok_object_model::integrations::usage {

/// Rows under table names, in a fixed order.
using UsageTables = std::vector<std::pair<std::string, std::vector<Json>>>;

/// The rows under `name`; an empty list when the name is missing.
const std::vector<Json>& rows_of(const UsageTables& tables, std::string_view name);

inline constexpr std::string_view _WABI_BASE = "metadata/v201906/metrics/workspace";
inline constexpr std::array<std::string_view, 6> _WABI_ENDPOINTS = {
    "reportviews",    "reportpagesectionviews",    "reportloads",
    "reportmetadata", "reportpagesectionmetadata", "reportrank",
};

/// The six metric lists, fetched at once; always all six keys in endpoint
/// order. When calls fail, the earliest endpoint's error is raised once every
/// call has ended.
UsageTables fetch_tier1(const PowerBIUsageClient& client, std::string_view workspace_id,
                        std::optional<std::string_view> report_id = std::nullopt);

/// Makes the service create or refresh the usage-metrics model (a side effect:
/// ask the user first) and returns its dataset id.
std::optional<std::string> generate_usage_model(const PowerBIUsageClient& client, std::string_view workspace_id);

/// Runs one DAX query; the rows of the first table of the first result.
std::vector<Json> _execute_dax(const PowerBIUsageClient& client, std::string_view workspace_id,
                               std::string_view dataset_id, const std::string& dax);

/// "page_views", "load_times" and "report_views", queried one after another.
UsageTables fetch_tier2(const PowerBIUsageClient& client, std::string_view workspace_id, std::string_view dataset_id,
                        std::optional<std::string_view> report_id = std::nullopt);

/// The first page (200 items at most) of the workspace's report artifacts.
std::vector<Json> fetch_tier3(const PowerBIUsageClient& client, std::string_view workspace_id,
                              std::optional<std::string_view> report_id = std::nullopt);

}  // namespace ravok_object_model::integrations::usage
