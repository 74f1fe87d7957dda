// Schema status and upgrade of a report's declared schemas.

#include "ravok_object_model/_report/schema_status.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ravok_object_model/_report/validation_entry.hpp"
#include "ravok_object_model/core/base/version.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace ravok_object_model::_report {

namespace {

// Whether `latest` is a strictly newer version than `declared`; false when
// either is no text or no version.
bool is_update_available(const Json& declared, const Json& latest) {
  if (!declared.is_string() || !latest.is_string()) return false;
  try {
    return core::Version(latest.get<std::string>()) > core::Version(declared.get<std::string>());
  } catch (const core::InvalidVersion&) {
    return false;
  }
}

// The latest version of each schema type, looked up once per upgrade run;
// misses are kept as well.
class LatestVersions {
public:
  explicit LatestVersions(bool allow_download) : allow_download_(allow_download) {}

  const std::optional<std::string>& of(const std::string& schema_type) {
    if (auto it = cache_.find(schema_type); it != cache_.end()) return it->second;
    std::optional<std::string> latest;
    if (allow_download_) {
      latest = schemas::get_latest_version(schema_type);
    } else if (const std::string* known = schemas::KNOWN_UPSTREAM_LATEST_VERSIONS.find(schema_type)) {
      latest = *known;
    }
    return cache_.emplace(schema_type, std::move(latest)).first->second;
  }

private:
  bool allow_download_;
  std::map<std::string, std::optional<std::string>, std::less<>> cache_;
};

// Moves one file's declaration forward; the update record, or null when the
// file is left alone.
Json try_upgrade(Json& document, const std::string& location, core::DirtyTracker& owner, LatestVersions& latest) {
  const Json* declared = core::find(document, "$schema");
  if (declared == nullptr || !core::py_truthy(*declared)) return nullptr;
  const auto [schema_type, current] = schemas::parse_schema_url(*declared);
  if (!schema_type || schema_type->empty() || !current || current->empty()) return nullptr;
  const std::optional<std::string>& newest = latest.of(*schema_type);
  if (!newest || newest->empty() || *newest == *current) return nullptr;
  if (core::Version(*current) >= core::Version(*newest)) return nullptr;

  const std::string address = schemas::build_schema_url(*schema_type, *newest);
  owner._capture_original_state_if_needed();
  *core::find(document, "$schema") = address;
  owner.mark_dirty("$schema");
  Json record = Json::object();
  record["location"] = location;
  record["schema_type"] = *schema_type;
  record["from"] = *current;
  record["to"] = *newest;
  record["schema_url"] = address;
  record["updated"] = true;
  return record;
}

}  // namespace

Json schema_status(Report& report, const SchemaStatusOptions& options) {
  const ReportValidationResult result = validate(report, {.structure = false,
                                                          .schema = true,
                                                          .fields = false,
                                                          .qa = false,
                                                          .semantic = false,
                                                          .allow_download = options.allow_download});
  Json files = Json::array();
  Json policy_counts = Json::object();
  std::int64_t updates = 0;
  for (const SchemaFileValidation& file : result.schema_files) {
    Json entry = file.to_dict();
    const bool available =
        is_update_available(core::get_or_null(entry, "declared_schema_version"),
                            core::get_or_null(entry, "latest_known_schema_version"));
    entry["update_available"] = available;
    if (available) ++updates;
    if (const Json* policy = core::find(entry, "policy_state"); policy != nullptr && policy->is_string()) {
      tally(policy_counts, policy->get<std::string>());
    }
    files.push_back(std::move(entry));
  }
  Json status = Json::object();
  status["allow_download"] = options.allow_download;
  status["file_count"] = files.size();
  status["update_available_count"] = updates;
  status["schema_files"] = std::move(files);
  status["policy_state_counts"] = std::move(policy_counts);
  status["schema_status_counts"] = result.schema_status_counts();
  status["schema_source_counts"] = result.schema_source_counts();
  status["error_count"] = result.error_count;
  status["warning_count"] = result.warning_count;
  status["info_count"] = result.info_count;
  return status;
}

Json upgrade_schemas(Report& report, const SchemaStatusOptions& options) {
  LatestVersions latest(options.allow_download);
  Json updates = Json::array();
  const auto upgrade = [&](Json& document, const std::string& location, core::DirtyTracker& owner) {
    if (Json record = try_upgrade(document, location, owner, latest); !record.is_null()) {
      updates.push_back(std::move(record));
    }
  };
  upgrade(report._json(), "report.json", report);
  for (const auto& page : report.pages()) {
    upgrade(page->_json(), page->name() + "/page.json", *page);
    for (const auto& visual : page->visuals()) {
      upgrade(visual->_data(), page->name() + "/" + visual->name() + "/visual.json", *visual);
    }
  }

  Json status = schema_status(report, options);
  Json out = Json::object();
  out["allow_download"] = options.allow_download;
  out["upgraded"] = updates.size();
  out["updates"] = std::move(updates);
  out["saved"] = false;
  out["is_dirty"] = report.is_dirty();
  for (const char* key : {"schema_files", "file_count", "update_available_count", "policy_state_counts",
                          "schema_status_counts", "schema_source_counts"}) {
    out[key] = std::move(*core::find(status, key));
  }
  return out;
}

}  // namespace ravok_object_model::_report
