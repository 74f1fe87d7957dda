#pragma once
// Where the program's packaged data lies: the folder "data" beside the
// executable, or the folder named by RAVOK_DATA_DIR when that is set. Stands
// in until the shared data folder locator lands; callers then switch to it.

#include <filesystem>

namespace ravok_object_model::core {

/// The packaged data folder, computed afresh at each call. Whether it exists
/// is not tested.
std::filesystem::path packaged_data_dir();

}  // namespace ravok_object_model::core
