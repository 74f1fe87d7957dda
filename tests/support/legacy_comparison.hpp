#pragma once
// Reading legacy reports from folders and packages, and comparing what the
// legacy conversion writes with what Power BI Desktop wrote for the same
// report.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_test {

namespace fs = std::filesystem;
using ravok_object_model::Json;

/// One visual container of a legacy report and the section holding it.
struct LegacyContainer {
  std::string section;  // the section's "name"
  Json container;
};

/// The object containers of every section of a legacy report document, in
/// stored order.
std::vector<LegacyContainer> legacy_visual_containers(const Json& report);

/// The legacy report document of a .pbix or .pbit package: its
/// "Report/Layout" entry decoded from UTF-16LE and parsed.
Json read_pbix_layout(const fs::path& package);

/// The visual.json documents of PBIR report folders, keyed by "name". Two
/// visuals with one name fail the current test.
std::map<std::string, Json> pbir_visuals_by_name(const std::vector<fs::path>& report_folders);

struct ComparisonOptions {
  /// Member names left out of the comparison at every depth.
  std::set<std::string> ignored_members;
};

/// The differences between a converted document and Desktop's, one line each:
/// "<path>: <what>", the path in JSON-pointer form. Objects are compared
/// regardless of member order and numbers by value (3000 equals 3000.0).
std::vector<std::string> json_differences(const Json& converted, const Json& desktop,
                                          const ComparisonOptions& options = {});

}  // namespace ravok_test
