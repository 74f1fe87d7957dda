#include "ravok_object_model/_report/platform.hpp"

#include <system_error>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace ravok_object_model::_report {

namespace {

// The payload of `report_dir`/.platform, or nothing for a missing, unreadable
// or malformed file.
std::optional<Json> read_platform_quietly(const std::filesystem::path& report_dir) {
  const std::filesystem::path platform_file = report_dir / ".platform";
  std::error_code ec;
  if (!std::filesystem::exists(platform_file, ec)) return std::nullopt;
  try {
    return core::read_json_file(platform_file);
  } catch (const core::OSError&) {
    return std::nullopt;
  } catch (const core::ValueError&) {  // not UTF-8, not JSON, NaN
    return std::nullopt;
  }
}

}  // namespace

const std::string PLATFORM_PROPERTIES_SCHEMA = "https://" + std::string(schemas::JSON_SCHEMA_HOST) +
                                               "/json-schemas/fabric/gitIntegration/platformProperties/2.0.0/schema.json";

Json create_report_platform_metadata(const std::string& display_name) {
  Json payload = Json::object();
  payload["$schema"] = PLATFORM_PROPERTIES_SCHEMA;
  payload["metadata"] = Json{{"type", "Report"}, {"displayName", display_name}};
  payload["config"] = Json{{"version", "2.0"}, {"logicalId", core::generate_uuid4()}};
  return payload;
}

Json normalize_report_platform_metadata(const std::optional<Json>& platform_data, const std::string& display_name) {
  if (!platform_data || platform_data->is_null() || (platform_data->is_object() && platform_data->empty())) {
    return create_report_platform_metadata(display_name);
  }
  const Json* metadata_in = platform_data->is_object() ? core::find(*platform_data, "metadata") : nullptr;
  const Json* config_in = platform_data->is_object() ? core::find(*platform_data, "config") : nullptr;
  Json metadata = metadata_in != nullptr && metadata_in->is_object() ? *metadata_in : Json::object();
  Json config = config_in != nullptr && config_in->is_object() ? *config_in : Json::object();
  const Json* logical_id = core::find(config, "logicalId");
  const std::string id = logical_id != nullptr && logical_id->is_string() && !logical_id->get<std::string>().empty()
                             ? logical_id->get<std::string>()
                             : core::generate_uuid4();
  metadata["type"] = "Report";
  metadata["displayName"] = display_name;
  config["version"] = "2.0";
  config["logicalId"] = id;
  Json payload = Json::object();
  payload["$schema"] = PLATFORM_PROPERTIES_SCHEMA;
  payload["metadata"] = std::move(metadata);
  payload["config"] = std::move(config);
  return payload;
}

std::optional<std::string> read_report_display_name(const std::filesystem::path& report_dir) {
  const std::optional<Json> payload = read_platform_quietly(report_dir);
  if (!payload || !payload->is_object()) return std::nullopt;
  const Json* metadata = core::find(*payload, "metadata");
  if (metadata == nullptr || !metadata->is_object()) return std::nullopt;
  const Json* name = core::find(*metadata, "displayName");
  if (name == nullptr || !core::py_truthy(*name)) return std::nullopt;
  return core::py_str(*name);
}

void set_report_display_name(const std::filesystem::path& report_dir, const std::string& display_name,
                             bool new_logical_id) {
  std::optional<Json> existing = read_platform_quietly(report_dir);
  if (existing && !existing->is_object()) existing.reset();
  Json payload = normalize_report_platform_metadata(existing, display_name);
  if (new_logical_id) payload["config"]["logicalId"] = core::generate_uuid4();
  core::atomic_write_json(report_dir / ".platform", payload);
}

Json new_report_document(const std::string& theme_name) {
  const auto latest = [](std::string_view type, const char* fallback) {
    const std::string* known = schemas::KNOWN_UPSTREAM_LATEST_VERSIONS.find(type);
    return known != nullptr ? *known : std::string(fallback);
  };
  Json base_theme = Json::object();
  base_theme["name"] = theme_name;
  base_theme["reportVersionAtImport"] = Json{{"visual", latest("visualContainer", "2.4.0")},
                                             {"report", latest("report", "3.0.0")},
                                             {"page", latest("page", "2.0.0")}};
  base_theme["type"] = "SharedResources";
  Json item = Json{{"name", theme_name}, {"path", "BaseThemes/" + theme_name + ".json"}, {"type", "BaseTheme"}};
  Json document = Json::object();
  document["$schema"] = schemas::get_latest_schema_url_for_type("report");
  document["themeCollection"] = Json{{"baseTheme", std::move(base_theme)}};
  document["settings"] = Json{{"useStylableVisualContainerHeader", true}, {"defaultDrillFilterOtherVisuals", true}};
  document["resourcePackages"] = Json::array(
      {Json{{"name", "SharedResources"}, {"type", "SharedResources"}, {"items", Json::array({std::move(item)})}}});
  return document;
}

Json report_version_document() {
  Json document = Json::object();
  document["$schema"] = schemas::build_schema_url("versionMetadata", "1.0.0");
  document["version"] = REPORT_FOLDER_VERSION;
  return document;
}

}  // namespace ravok_object_model::_report
