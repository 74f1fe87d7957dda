#pragma once
// Finding the local Analysis Services engine that Power BI Desktop runs for an
// open model: the ports its workspaces write to `msmdsrv.port.txt`, and which
// of them belongs to one Desktop process.
//
// Tying a port to a process needs the listener and process tables of the
// operating system Desktop runs on (Windows). They come from a
// `ProcessTables`; the built-in one of other builds knows no listener, so no
// port is ever tied to a process there.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::model {

class ProcessTables {
public:
  virtual ~ProcessTables() = default;
  /// The process listening on `port` over IPv4, or nothing.
  virtual std::optional<std::int64_t> listening_pid(std::int64_t port) = 0;
  /// Process id to parent process id for every process of one snapshot.
  virtual std::map<std::int64_t, std::int64_t> parent_pids() = 0;
};

std::shared_ptr<ProcessTables> process_tables();
/// Installs `tables` for the process; null restores the built-in ones.
void set_process_tables(std::shared_ptr<ProcessTables> tables);

/// Whether a `datasetReference` points to a model on disk (`byPath`).
bool is_local_model(const std::optional<Json>& dataset_ref);

/// The port in a port file's decoded text, or nothing.
std::optional<std::int64_t> parse_msmdsrv_port(std::u32string_view text);

/// The port in a port file written as UTF-16 (either order with a mark,
/// little-endian without) or UTF-8; nothing when unreadable or unparsable.
std::optional<std::int64_t> read_port_file(const std::filesystem::path& path);

/// LOCALAPPDATA/Microsoft/Power BI Desktop/AnalysisServicesWorkspaces, or
/// nothing without LOCALAPPDATA.
std::optional<std::filesystem::path> default_workspaces_root();

/// Distinct ports of every `<workspace>/Data/msmdsrv.port.txt` under the
/// root, in workspace-name order ignoring case.
std::vector<std::int64_t> discover_as_ports(const std::optional<std::filesystem::path>& workspaces_root = std::nullopt);

/// The first port whose listener is a direct child of `desktop_pid`.
std::optional<std::int64_t> port_owned_by_desktop(const std::vector<std::int64_t>& ports, std::int64_t desktop_pid);

}  // namespace ravok_object_model::model
