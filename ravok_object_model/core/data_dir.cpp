#include "ravok_object_model/core/data_dir.hpp"

#include <cstdlib>
#include <system_error>

#include "ravok_object_model/core/text.hpp"

namespace ravok_object_model::core {

std::filesystem::path packaged_data_dir() {
  if (const char* env = std::getenv("RAVOK_DATA_DIR"); env && !is_blank(env)) {
    return std::filesystem::path(env);
  }
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::filesystem::current_path(ec) / "data";
  return exe.parent_path() / "data";
}

}  // namespace ravok_object_model::core
