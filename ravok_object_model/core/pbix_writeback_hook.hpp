#pragma once
// The seam between atomic JSON writes and the PBIX write-back registry. The
// registry lives with the PBIX extraction cache, above this layer, so it
// installs its tracker here instead of the writer calling up into it.

#include <filesystem>

namespace ravok_object_model::core {

/// Called with the target of every JSON write, before anything is written.
/// May raise; the write is then abandoned before any file is touched.
using PbixWritebackTracker = void (*)(const std::filesystem::path& target);

/// Installs `tracker` (nullptr restores the default, which does nothing) and
/// returns the one installed before.
PbixWritebackTracker set_pbix_writeback_tracker(PbixWritebackTracker tracker) noexcept;

/// Runs the installed tracker for `target`.
void track_pbix_writeback_target(const std::filesystem::path& target);

}  // namespace ravok_object_model::core
