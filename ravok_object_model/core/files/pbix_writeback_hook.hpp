#pragma once
// The seam between atomic JSON writes and the PBIX write-back registry: every
// JSON write registers its target's extraction, and tests can put a tracker
// of their own in the registry's place.

#include <filesystem>
#include <string>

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

/// Puts the edited extraction `report_dir` back into `source_pbix` under
/// `report_prefix`, keeping the package's own model. Declared here for the
/// write-back registry and defined by the package writer, which sits above
/// the foundations and so cannot be included from them.
void write_back_report_definition(const std::filesystem::path& source_pbix,
                                  const std::filesystem::path& report_dir, const std::string& report_prefix);

}  // namespace ravok_object_model::core
