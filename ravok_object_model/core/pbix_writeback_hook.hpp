#pragma once
// The seam between atomic JSON writes and the PBIX write-back registry: every
// JSON write registers its target's extraction, and tests can put a tracker
// of their own in the registry's place.

#include <filesystem>

namespace ravok_object_model::core {

/// Called with the target of every JSON write, before anything is written.
/// May raise; the write is then abandoned before any file is touched.
using PbixWritebackTracker = void (*)(const std::filesystem::path& target);

/// Installs `tracker` in place of the registry's own tracker,
/// `track_pbix_writeback_for_path` (nullptr restores it), and returns the one
/// installed before.
PbixWritebackTracker set_pbix_writeback_tracker(PbixWritebackTracker tracker) noexcept;

/// Runs the installed tracker for `target`.
void track_pbix_writeback_target(const std::filesystem::path& target);

}  // namespace ravok_object_model::core
