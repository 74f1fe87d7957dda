#pragma once
// Where the program's packaged data lives.

#include <filesystem>

namespace ravok_object_model::core {

/// The packaged data folder: the value of RAVOK_DATA_DIR when it is set and
/// not empty, else the folder "data" beside the running executable. Read on
/// every call (nothing is cached), so tests can point it elsewhere. Raises an
/// OSError kind when the executable's own path cannot be found.
std::filesystem::path data_dir();

/// Where the core visual catalog's files lie: "schemas/core_visual_catalog"
/// in the packaged data folder.
std::filesystem::path core_visual_catalog_dir();

}  // namespace ravok_object_model::core
