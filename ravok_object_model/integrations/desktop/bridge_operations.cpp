#include "ravok_object_model/integrations/desktop/bridge_operations.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/base64.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/integrations/desktop/bridge_connection.hpp"

namespace ravok_object_model::integrations::desktop {

namespace {

namespace fs = std::filesystem;

constexpr std::array kReportDirKeys{"reportDir", "reportFolder", "reportDirectory"};
constexpr std::array kCurrentFileKeys{"currentFilePath", "currentFile", "filePath", "path"};
constexpr double kWorkerGrace = 5.0;

bool all_digits(const std::string& text) {
  return !text.empty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

template <std::size_t N>
std::optional<std::string> first_nonempty_string(const Json& state, const std::array<const char*, N>& keys) {
  for (const char* key : keys) {
    const Json* value = core::find(state, key);
    if (value && value->is_string() && !value->get_ref<const std::string&>().empty()) return value->get<std::string>();
  }
  return std::nullopt;
}

Json single_request(std::int64_t pid, std::string_view method) {
  PipeConnection connection(pid);
  connection.open();
  return connection.request(method);
}

BridgeInstance instance_from(std::int64_t pid, const Json& result) {
  BridgeInstance instance;
  instance.pid = pid;
  instance.raw_state = result.is_object() ? result : Json::object();
  const Json& state = instance.raw_state;
  instance.current_file = coerce_current_file(state);
  instance.report_dir = coerce_report_dir(state);
  if (!instance.report_dir) instance.report_dir = derive_report_dir(instance.current_file);
  const Json* bridge_status = core::find(state, "bridgeStatus");
  if (bridge_status && core::py_truthy(*bridge_status)) {
    instance.status = *bridge_status;
  } else if (const Json* status = core::find(state, "status")) {
    instance.status = *status;
  }
  instance.connection = coerce_connection(state);
  return instance;
}

std::optional<std::string> decode_snapshot(const Json& result) {
  if (result.is_string()) return core::base64_decode_lenient(result.get_ref<const std::string&>());
  if (!result.is_object()) return std::nullopt;
  const Json* encoding = core::find(result, "encoding");
  if (encoding && core::py_truthy(*encoding)) {
    if (!encoding->is_string()) throw core::TypeError("Snapshot encoding is not text: " + encoding->dump());
    if (core::ascii_lower(encoding->get<std::string>()) != "base64") return std::nullopt;
  }
  for (const char* key : {"payload", "data", "image", "png", "content", "bytes"}) {
    const Json* value = core::find(result, key);
    if (value && value->is_string() && !value->get_ref<const std::string&>().empty()) {
      return core::base64_decode_lenient(value->get_ref<const std::string&>());
    }
  }
  return std::nullopt;
}

}  // namespace

BridgeInstance probe_state(std::int64_t pid, double timeout) {
  auto outcome = run_with_timeout([pid] { return instance_from(pid, single_request(pid, METHOD_STATE)); }, timeout);
  if (!outcome) {
    throw DesktopBridgeError("Timed out reading bridge state for PID " + std::to_string(pid) + ". " +
                                 std::string(BRIDGE_UNREACHABLE_HINT),
                             std::nullopt, Json(std::string(BRIDGE_UNREACHABLE_CODE)));
  }
  return std::move(*outcome);
}

std::optional<BridgeInstance> get_state(std::int64_t pid, double timeout) {
  try {
    return probe_state(pid, timeout);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<BridgeInstance> list_instances(double timeout) {
  std::vector<BridgeInstance> instances;
  for (const std::int64_t pid : discover_pids()) {
    if (auto instance = get_state(pid, timeout)) instances.push_back(std::move(*instance));
  }
  return instances;
}

std::optional<Json> manifest(std::int64_t pid, double timeout) {
  try {
    return run_with_timeout(
        [pid] {
          Json result = single_request(pid, METHOD_MANIFEST);
          return result.is_object() ? result : Json::object();
        },
        timeout);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> manifest_methods(const std::optional<Json>& manifest_obj) {
  std::vector<std::string> names;
  if (!manifest_obj || !manifest_obj->is_object()) return names;
  const Json* methods = core::find(*manifest_obj, "methods");
  if (!methods || !methods->is_array()) return names;
  for (const Json& entry : *methods) {
    if (!entry.is_object()) continue;
    const Json* name = core::find(entry, "name");
    if (name && name->is_string()) names.push_back(name->get<std::string>());
  }
  // UTF-8 byte order is code-point order.
  std::sort(names.begin(), names.end());
  return names;
}

bool reload(std::int64_t pid, bool model, double timeout) {
  const Json args = Json{{"reloadModelDefinition", model}};
  const auto outcome = run_with_timeout(
      [pid, args, timeout] {
        (void)request_with_retry(pid, METHOD_RELOAD, args, timeout);
        return true;
      },
      timeout + kWorkerGrace);
  return outcome.has_value();
}

std::optional<std::string> snapshot(std::int64_t pid, const std::string& page_id, std::int64_t scale,
                                    double timeout) {
  Json args = Json::object();
  args["pageId"] = page_id;
  args["scale"] = scale;
  auto outcome = run_with_timeout(
      [pid, args, timeout] { return decode_snapshot(request_with_retry(pid, METHOD_SNAPSHOT, args, timeout)); },
      timeout + kWorkerGrace);
  if (!outcome) return std::nullopt;
  return std::move(*outcome);
}

std::optional<std::string> coerce_current_file(const Json& state) { return first_nonempty_string(state, kCurrentFileKeys); }

std::optional<fs::path> coerce_report_dir(const Json& state) {
  if (auto text = first_nonempty_string(state, kReportDirKeys)) return fs::path(*text);
  return std::nullopt;
}

std::optional<fs::path> derive_report_dir(const std::optional<std::string>& current_file) {
  if (!current_file || current_file->empty()) return std::nullopt;
  // Desktop reports Windows paths; both separators split components.
  std::string text = *current_file;
  const auto cut = text.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  const std::string parent = cut == std::string::npos ? std::string() : text.substr(0, cut);
  const std::string lowered = core::ascii_lower(name);
  if (lowered == "definition.pbir") return fs::path(parent);
  if (lowered.ends_with(".pbip")) {
    const std::string stem = name.substr(0, name.size() - 5);
    const std::string folder = stem + ".Report";
    return fs::path(cut == std::string::npos ? folder : text.substr(0, cut + 1) + folder);
  }
  if (lowered.ends_with(".report")) return fs::path(text);
  std::error_code ec;
  const fs::path path(text);
  if (!fs::is_directory(path, ec) || ec) return std::nullopt;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return std::nullopt;
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return core::ascii_lower(a.string()) < core::ascii_lower(b.string()); });
  for (const fs::path& entry : entries) {
    if (core::ascii_lower(entry.filename().string()).ends_with(".report") && fs::is_directory(entry, ec) && !ec) return entry;
    ec.clear();
  }
  return std::nullopt;
}

std::optional<std::int64_t> port_from_server(const std::optional<std::string>& server) {
  if (!server) return std::nullopt;
  const auto colon = server->rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string tail = server->substr(colon + 1);
  if (!all_digits(tail)) return std::nullopt;
  return std::stoll(tail);
}

std::optional<ModelConnection> coerce_connection(const Json& state) {
  std::optional<std::string> server;
  std::optional<std::string> database;
  const Json* text = core::find(state, "connectionString");
  if (!text || !core::py_truthy(*text)) text = core::find(state, "connection");
  if (text && text->is_string()) {
    const std::string& whole = text->get_ref<const std::string&>();
    std::size_t start = 0;
    while (start <= whole.size()) {
      auto end = whole.find(';', start);
      if (end == std::string::npos) end = whole.size();
      const std::string piece = whole.substr(start, end - start);
      start = end + 1;
      const auto eq = piece.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = core::ascii_lower(core::strip(piece.substr(0, eq)));
      const std::string value = core::strip(piece.substr(eq + 1));
      if (key == "data source" || key == "datasource" || key == "server" || key == "address") server = value;
      if (key == "initial catalog" || key == "catalog" || key == "database") database = value;
    }
  }
  for (const char* key : {"server", "serverName", "address"}) {
    if (server && !server->empty()) break;
    const Json* value = core::find(state, key);
    if (value && value->is_string()) server = value->get<std::string>();
  }
  std::optional<std::int64_t> port = server && !server->empty() ? port_from_server(server) : std::nullopt;
  if (!port) {
    if (const Json* value = core::find(state, "port")) {
      if (value->is_number_integer()) {
        port = value->is_number_unsigned() ? static_cast<std::int64_t>(value->get<std::uint64_t>())
                                           : value->get<std::int64_t>();
      } else if (value->is_string() && all_digits(value->get<std::string>())) {
        port = std::stoll(value->get<std::string>());
      }
    }
  }
  for (const char* key : {"database", "databaseName", "catalog", "modelId"}) {
    if (database && !database->empty()) break;
    const Json* value = core::find(state, key);
    if (value && value->is_string()) database = value->get<std::string>();
  }
  if (!server && !port && !database) return std::nullopt;
  return ModelConnection{server, port, database};
}

}  // namespace ravok_object_model::integrations::desktop
