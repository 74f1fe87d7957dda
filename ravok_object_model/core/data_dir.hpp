#pragma once
// Where the program's packaged data lives: the "data" folder beside the
// running executable, or the folder that RAVOK_DATA_DIR names.

#include <filesystem>

namespace ravok_object_model::core {

/// $RAVOK_DATA_DIR when set and not blank, else "data" in the folder of the
/// running executable. Neither is checked for existence.
std::filesystem::path packaged_data_dir();

}  // namespace ravok_object_model::core
