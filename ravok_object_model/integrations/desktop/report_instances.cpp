#include "ravok_object_model/integrations/desktop/report_instances.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/integrations/desktop/bridge_connection.hpp"
#include "ravok_object_model/model/local_engine.hpp"

namespace ravok_object_model::integrations::desktop {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  return canonical;
}

std::string windows_key(const fs::path& path) {
  std::string text = core::ascii_lower(path.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string last_extension(const std::string& name) {
  const auto cut = name.find_last_of("/\\");
  const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return core::ascii_lower(base.substr(dot));
}

std::optional<fs::path> marker_path(const fs::path& folder) {
  const fs::path marker = folder / "source_pbix.json";
  try {
    std::error_code ec;
    if (!fs::is_regular_file(marker, ec) || ec) return std::nullopt;
    const Json content = core::read_json_file(marker);
    const Json* path = content.is_object() ? core::find(content, "path") : nullptr;
    if (!path || !path->is_string() || path->get_ref<const std::string&>().empty()) return std::nullopt;
    fs::path source(path->get<std::string>());
    if (source.is_relative()) source = folder / source;
    return resolved(source).value_or(source);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<fs::path> source_pbix_for(const fs::path& report_folder) {
  if (last_extension(report_folder.string()) == ".pbix") return report_folder;
  for (const fs::path& folder : {report_folder, report_folder.parent_path()}) {
    if (auto source = marker_path(folder)) return source;
  }
  return std::nullopt;
}

bool same_path(const fs::path& left, const fs::path& right) {
  const auto a = resolved(left);
  const auto b = resolved(right);
  if (a && b) return windows_key(*a) == windows_key(*b);
  return windows_key(left) == windows_key(right);
}

std::vector<BridgeInstance> instances_for(const fs::path& report_folder, double timeout) {
  const fs::path target = resolved(report_folder).value_or(report_folder);
  const auto source = source_pbix_for(target);
  std::vector<BridgeInstance> kept;
  for (BridgeInstance& instance : list_instances(timeout)) {
    const bool by_folder = instance.report_dir && same_path(*instance.report_dir, target);
    const bool by_package = source && instance.current_file && !instance.current_file->empty() &&
                            last_extension(*instance.current_file) == ".pbix" &&
                            same_path(fs::path(*instance.current_file), *source);
    if (by_folder || by_package) kept.push_back(std::move(instance));
  }
  return kept;
}

std::optional<std::string> instance_report_name(const BridgeInstance& instance) {
  if (instance.report_dir) {
    std::string name = instance.report_dir->filename().string();
    if (core::ascii_lower(name).ends_with(".report")) name.resize(name.size() - 7);
    return name;
  }
  if (!instance.current_file || instance.current_file->empty()) return std::nullopt;
  const std::string& file = *instance.current_file;
  const auto cut = file.find_last_of("/\\");
  std::string base = cut == std::string::npos ? file : file.substr(cut + 1);
  const auto dot = base.rfind('.');
  if (dot != std::string::npos && dot != 0) base.resize(dot);
  return base;
}

std::vector<BridgeInstance> find_instances_by_report_name(const std::optional<std::string>& name, double timeout) {
  std::string wanted = core::ascii_lower(core::strip(name.value_or("")));
  if (wanted.ends_with(".report")) wanted.resize(wanted.size() - 7);
  if (wanted.ends_with(".pbix")) wanted.resize(wanted.size() - 5);
  if (wanted.empty()) return {};
  std::vector<BridgeInstance> kept;
  for (BridgeInstance& instance : list_instances(timeout)) {
    if (core::ascii_lower(instance_report_name(instance).value_or("")) == wanted) kept.push_back(std::move(instance));
  }
  return kept;
}

std::optional<std::pair<std::int64_t, std::optional<std::string>>> local_engine_endpoint(const fs::path& report_folder,
                                                                                         double timeout) {
  for (const BridgeInstance& instance : instances_for(report_folder, timeout)) {
    if (instance.connection && instance.connection->port) {
      return std::make_pair(*instance.connection->port, instance.connection->database);
    }
    const auto ports = model::discover_as_ports();
    if (ports.size() == 1) return std::make_pair(ports.front(), std::optional<std::string>());
    if (auto port = model::port_owned_by_desktop(ports, instance.pid)) {
      return std::make_pair(*port, std::optional<std::string>());
    }
  }
  return std::nullopt;
}

int maybe_refresh_desktop(const fs::path& report_folder, bool enabled) noexcept {
  if (!enabled || !pipe_system()->available()) return 0;
  try {
    int reloaded = 0;
    for (const BridgeInstance& instance : instances_for(report_folder)) {
      try {
        if (reload(instance.pid)) ++reloaded;
      } catch (...) {
      }
    }
    return reloaded;
  } catch (...) {
    return 0;
  }
}

}  // namespace ravok_object_model::integrations::desktop
