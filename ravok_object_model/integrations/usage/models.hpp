#pragma once
// The typed result of a usage run: one WorkspaceUsage holding one ReportUsage
// per report. Only the summary builds them; the `usage` command prints them as
// tables or as `WorkspaceUsage::to_dict()`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::integrations::usage {

/// One viewer and how many times they opened the report.
struct ViewerStat {
  std::string user;
  std::int64_t views;

  bool operator==(const ViewerStat&) const = default;
};

/// The view count of one report page.
struct PageStat {
  std::string section_id;
  std::string name;
  std::int64_t views;

  bool operator==(const PageStat&) const = default;
};

/// Load-time percentiles in seconds over the measured loads.
struct LoadStats {
  std::int64_t count;
  double p10;
  double p50;
  double p90;

  bool operator==(const LoadStats&) const = default;
};

struct ReportUsage {
  std::string id;
  std::string name;
  std::int64_t total_views = 0;
  std::int64_t unique_viewers = 0;
  std::optional<std::int64_t> rank{};
  std::optional<std::int64_t> rank_total{};
  std::vector<std::string> distribution_methods{};
  std::vector<std::string> consumption_methods{};
  std::vector<PageStat> pages{};
  std::vector<std::string> unviewed_pages{};
  std::vector<ViewerStat> top_viewers{};
  std::optional<LoadStats> load{};
  std::optional<std::string> last_visited{};

  bool operator==(const ReportUsage&) const = default;

  /// Every field under its own name, in field order; absent values as null.
  Json to_dict() const;
};

struct WorkspaceUsage {
  std::string workspace_id;
  std::optional<std::string> workspace_name;
  std::string cluster_host;
  std::vector<std::string> sources{};
  std::vector<ReportUsage> reports{};

  bool operator==(const WorkspaceUsage&) const = default;

  /// "workspace_id", "workspace_name", "cluster_host", "sources", "reports".
  Json to_dict() const;
};

}  // namespace ravok_object_model::integrations::usage
