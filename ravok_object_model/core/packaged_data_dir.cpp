#include "ravok_object_model/core/packaged_data_dir.hpp"

#include <cstdlib>
#include <system_error>

namespace ravok_object_model::core {

std::filesystem::path packaged_data_dir() {
  if (const char* env = std::getenv("RAVOK_DATA_DIR"); env != nullptr && *env != '\0') {
    return std::filesystem::path(env);
  }
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec) / "data";
  return exe.parent_path() / "data";
}

}  // namespace ravok_object_model::core
