#include "ravok/cli/pending.hpp"

#include "ravok_object_model/errors.hpp"

namespace ravok::cli::pending {

ConfigSwitches load_config() { return {}; }
std::optional<std::filesystem::path> get_active_base_dir() { return std::nullopt; }

std::set<std::string> parse_skip_values(const std::vector<std::string>& values) {
  return std::set<std::string>(values.begin(), values.end());
}
void set_skips(const std::set<std::string>&) {}
void set_rawdog(bool) {}

std::optional<std::string> update_notice(std::string_view, std::string_view) { return std::nullopt; }

void ensure_fabric_available() {}

void interactive_mode() {
  throw ravok_object_model::RavokError("The interactive browser is not available in this build.");
}

}  // namespace ravok::cli::pending
