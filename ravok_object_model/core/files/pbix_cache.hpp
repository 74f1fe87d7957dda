#pragma once
// The PBIX extraction cache and its write-back registry. A package is
// unpacked whole into `<per-user cache>/pbix/<key>/`, where every reader and
// writer of report files works on it as on a `.Report` folder; extractions
// written to during a command are registered here and packed back into their
// packages by `flush_pbix_writebacks` (filesystem.hpp) when the command
// succeeds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravok_object_model::core {

/// The clean marker at the top of an extraction directory.
inline constexpr std::string_view PBIX_CLEAN_MARKER = ".ravok_clean.json";
/// The source marker at the top of an extraction directory.
inline constexpr std::string_view PBIX_SOURCE_MARKER = "source_pbix.json";

/// True for the cache's own metadata file names, which are never report
/// content at any depth.
bool is_pbix_meta_name(std::string_view file_name) noexcept;

/// True when `prefix`, with "/" trimmed at both ends, names a folder inside a
/// package: empty, or "/"-separated names none of which is empty, "." or
/// "..", or holds "\\", ":" or a control character. A marker is read from
/// files a package may carry, so its prefix must never lead out of it.
bool is_plain_report_prefix(std::string_view prefix) noexcept;

/// One file of a report folder: path relative to the folder with "/"
/// separators, size in bytes, modification time in nanoseconds.
struct SnapshotRow {
  std::string relative_path;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;

  bool operator==(const SnapshotRow&) const = default;
};

/// The metadata-only state of a report folder, in snapshot order.
using TreeSnapshot = std::vector<SnapshotRow>;

/// One pending write-back. `source_pbix` and `report_dir` are resolved.
struct PbixWriteback {
  std::filesystem::path source_pbix;
  std::filesystem::path report_dir;
  /// "Report" or "" (as read from the source marker, slashes kept).
  std::string report_prefix;
  TreeSnapshot baseline;
};

/// Every regular file below `report_dir` (directory links not followed, meta
/// names skipped), sorted by the lower-cased relative path segment by
/// segment. A missing folder gives an empty snapshot; files that vanish
/// meanwhile are left out.
TreeSnapshot _report_tree_snapshot(const std::filesystem::path& report_dir);

/// The snapshot as compact JSON ([["a", 1, 2], ...]), the text the
/// fingerprint hashes.
std::string snapshot_json(const TreeSnapshot& snapshot);

/// SHA-256 (lower-case hex) of `snapshot_json` of the folder's snapshot.
std::string _clean_fingerprint(const std::filesystem::path& report_dir);

/// Writes `.ravok_clean.json` into `cache_path` with the folder's
/// fingerprint; failures are ignored (the next process re-extracts).
void _write_clean_marker(const std::filesystem::path& cache_path,
                         const std::filesystem::path& report_dir);

/// The stored fingerprint, or nullopt when the marker is missing, unreadable
/// or malformed.
std::optional<std::string> _read_clean_fingerprint(const std::filesystem::path& cache_path);

/// True when this process registered `report_dir`, or when its fingerprint
/// still equals the stored one.
bool _cache_extraction_is_intact(const std::filesystem::path& cache_path,
                                 const std::filesystem::path& report_dir);

/// The cache root: the per-user cache directory's "pbix", resolved. Raises
/// AppPathError when the per-user cache directory cannot be created.
std::filesystem::path pbix_cache_root();

/// True when `path`, resolved, is the cache root or lies below it.
bool is_pbix_cache_path(const std::filesystem::path& path);

/// Registers `report_dir` for write-back unless it is registered already (the
/// first registration keeps its baseline).
void _register_pbix_writeback(const std::filesystem::path& source_pbix,
                              const std::filesystem::path& report_dir,
                              const std::string& report_prefix);

/// The registry, in registration order.
const std::vector<PbixWriteback>& pbix_writebacks();
/// Mutable access for the flush.
std::vector<PbixWriteback>& _pbix_writebacks_mut();
/// Empties the registry (tests; a process starts with it empty).
void _reset_pbix_writebacks();

/// The extraction directory that holds `path`, or nullopt (outside the
/// cache, the cache root itself, or a path that cannot be resolved).
std::optional<std::filesystem::path> _pbix_cache_root_for_path(const std::filesystem::path& path);

/// Registers the extraction that `path` lies in, read from its source marker.
/// Silently does nothing for paths outside the cache or extractions without
/// a usable marker; the per-user cache error of get_cache_dir passes on.
void track_pbix_writeback_for_path(const std::filesystem::path& path);

/// Upper bounds on what one package may unpack to.
struct PbixExtractionLimits {
  std::uint64_t max_entries = 200'000;
  std::uint64_t max_total_bytes = 32ull << 30;
  /// How many times its compressed size an entry, or the whole package, may
  /// expand to once it is larger than `ratio_floor_bytes`. Report JSON
  /// compresses some tens of times; a bomb thousands of times.
  std::uint64_t max_compression_ratio = 200;
  std::uint64_t ratio_floor_bytes = 16ull << 20;
};

/// The limits in force, and a replacement (returns the previous ones).
PbixExtractionLimits pbix_extraction_limits();
PbixExtractionLimits set_pbix_extraction_limits(const PbixExtractionLimits& limits);

/// The cache key of a package: SHA-256 of "<canonical path>:<size>:<mtime
/// ns>". Raises FileNotFoundError for a missing package.
std::string pbix_cache_key(const std::filesystem::path& pbix_path);

/// The extraction directory for the package's current state under
/// `cache_dir`.
std::filesystem::path pbix_cache_path(const std::filesystem::path& cache_dir,
                                      const std::filesystem::path& pbix_path);

/// Writes the source marker when missing (errors ignored), then registers the
/// extraction when `track_writeback` is set.
void write_pbix_source_marker(const std::filesystem::path& cache_path,
                              const std::filesystem::path& pbix_path,
                              const std::filesystem::path& report_dir,
                              const std::string& report_prefix, bool track_writeback = false);

/// The report folder of an existing, intact extraction (markers completed and
/// registration made as asked), or nullopt when it must be unpacked again.
std::optional<std::filesystem::path> reuse_cached_extraction(const std::filesystem::path& cache_path,
                                                             const std::filesystem::path& pbix_path,
                                                             bool track_writeback);

/// Unpacks the package under `cache_dir` (or reuses an intact extraction) and
/// returns its report folder. Raises LegacyPbixError for a legacy package or
/// one without a PBIR report, FileNotFoundError for a missing package,
/// ValueError "Zip entry would extract outside target: <name>" for an entry
/// escaping the extraction, and ValueError "Failed to extract pbix file
/// '<path>': <reason>" for any other failure (limits included). A fresh
/// extraction is unpacked beside the old one and swapped in only when whole.
std::filesystem::path extract_pbix_to_cache(const std::filesystem::path& cache_dir,
                                            const std::filesystem::path& pbix_path,
                                            bool track_writeback = false);

}  // namespace ravok_object_model::core
