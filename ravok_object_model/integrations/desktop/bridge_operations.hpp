#pragma once
// The bridge operations the rest of the program calls: read an instance's
// state, list every reachable instance, read the manifest, reload the canvas
// and capture a page; and the one shape of the state an instance reports.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::integrations::desktop {

/// The engine connection a Desktop instance reports for its open model.
struct ModelConnection {
  std::optional<std::string> server;
  std::optional<std::int64_t> port;
  std::optional<std::string> database;
  bool operator==(const ModelConnection&) const = default;
};

/// A running Desktop bridge endpoint and the state it reported.
struct BridgeInstance {
  std::int64_t pid = 0;
  std::optional<std::string> current_file;
  std::optional<std::filesystem::path> report_dir;
  std::optional<Json> status;
  Json raw_state = Json::object();
  std::optional<ModelConnection> connection;
  bool operator==(const BridgeInstance&) const = default;
};

/// Throws the exchange's own error, or DesktopBridgeError (reason
/// BRIDGE_UNREACHABLE) when no answer came within `timeout` seconds.
BridgeInstance probe_state(std::int64_t pid, double timeout = 3.0);
/// The instance, or nothing on any failure.
std::optional<BridgeInstance> get_state(std::int64_t pid, double timeout = 3.0);
/// Every instance that answered, in discovery order, probed one after another.
std::vector<BridgeInstance> list_instances(double timeout = 3.0);
/// The manifest object (empty when the result is no object), or nothing on any failure.
std::optional<Json> manifest(std::int64_t pid, double timeout = 3.0);
/// The method names a manifest lists, sorted; duplicates stay.
std::vector<std::string> manifest_methods(const std::optional<Json>& manifest_obj);
/// True when reloaded, false when no answer came in `timeout` + 5 seconds.
bool reload(std::int64_t pid, bool model = false, double timeout = 30.0);
/// The captured image bytes, or nothing when the result holds no usable image
/// or no answer came in time.
std::optional<std::string> snapshot(std::int64_t pid, const std::string& page_id, std::int64_t scale = 1,
                                    double timeout = 60.0);

std::optional<std::string> coerce_current_file(const Json& state);
std::optional<std::filesystem::path> coerce_report_dir(const Json& state);
std::optional<std::filesystem::path> derive_report_dir(const std::optional<std::string>& current_file);
std::optional<ModelConnection> coerce_connection(const Json& state);
std::optional<std::int64_t> port_from_server(const std::optional<std::string>& server);

}  // namespace ravok_object_model::integrations::desktop
