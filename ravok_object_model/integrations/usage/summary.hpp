#pragma once
// Folds the raw rows of the three usage tiers into one WorkspaceUsage. Pure:
// no network, no files, no shared state.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/integrations/usage/models.hpp"
#include "ravok_object_model/integrations/usage/tiers.hpp"

namespace ravok_object_model::integrations::usage {

struct SummaryOptions {
  /// The length limit of each report's `top_viewers` list.
  int top_viewers = 10;
};

/// Where tier 2 holds rows of a kind (views, page views, loads) they replace
/// tier 1's; reports are ordered by views, highest first, ties in the order
/// they were met.
WorkspaceUsage build_summary(const std::string& workspace_id, const std::optional<std::string>& workspace_name,
                             const std::string& cluster_host, const UsageTables& tier1,
                             const std::optional<UsageTables>& tier2 = std::nullopt,
                             const std::optional<std::vector<Json>>& tier3 = std::nullopt, SummaryOptions options = {});

// ---- the pieces of build_summary, exposed for their tests ----------------------------------

/// The value of `column` in `row` (an exact key first, then a DAX-qualified
/// key such as "'Report views'[UserId]"); null when neither is there.
Json _get(const Json& row, std::string_view column);
/// A key without its DAX table prefix.
std::string _clean_column(std::string_view key);

/// A time read from ISO 8601 text: the wall-clock time in microseconds and,
/// for an aware time, its UTC offset.
struct IsoTime {
  std::int64_t local_us = 0;
  std::optional<std::int64_t> offset_us{};
};

/// Nullopt for a value that is not text or text that does not parse.
std::optional<IsoTime> _parse_iso(const Json& value);
/// `end` minus `start` in seconds; nullopt when one is aware and the other
/// naive, as they cannot be compared.
std::optional<double> seconds_between(const IsoTime& start, const IsoTime& end);

/// The value at index fraction × (n − 1), rounded half to even; 0.0 when empty.
double _percentile(const std::vector<double>& sorted_values, double fraction);
/// Rounds the exact value of the double to 2 places, ties to even.
double round2(double value);

}  // namespace ravok_object_model::integrations::usage
