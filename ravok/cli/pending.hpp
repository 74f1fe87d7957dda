#pragma once
// Stand-ins for services whose own modules are still being built elsewhere:
// the CLI configuration, the skip registry, the update check, and the Fabric
// service check. Each does the
// least its caller needs and is replaced by the real call when it lands.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ravok::cli::pending {

struct ConfigSwitches {
  bool quiet = false;
  bool debug = false;
};
ConfigSwitches load_config();
std::optional<std::filesystem::path> get_active_base_dir();

std::set<std::string> parse_skip_values(const std::vector<std::string>& values);
void set_skips(const std::set<std::string>& categories);
void set_rawdog(bool value);

/// The formatted update notice, or nothing.
std::optional<std::string> update_notice(std::string_view installed_version, std::string_view profile);

void ensure_fabric_available();

void interactive_mode();

}  // namespace ravok::cli::pending
