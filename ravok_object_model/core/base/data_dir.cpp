#include "ravok_object_model/core/base/data_dir.hpp"

#include <cstdlib>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::core {

std::filesystem::path data_dir() {
  if (const char* env = std::getenv("RAVOK_DATA_DIR"); env && *env) return std::filesystem::path(env);
  try {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data";
  } catch (const std::filesystem::filesystem_error& error) {
    raise_filesystem_error(error);
  }
}

std::filesystem::path core_visual_catalog_dir() { return data_dir() / "schemas" / "core_visual_catalog"; }

}  // namespace ravok_object_model::core
