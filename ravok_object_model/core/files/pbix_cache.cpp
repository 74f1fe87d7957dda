#include "ravok_object_model/core/files/zip_support.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"

#include "ravok_object_model/core/files/leftovers.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/base/digest.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/files/legacy_converter.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/files/platform_utils.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::core {

namespace {

// The markers are read by other tools as one-line ASCII JSON.
const DumpOptions kMarkerDump{.indent = std::nullopt, .ensure_ascii = true};

std::int64_t mtime_ns_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::vector<std::string> sort_key(const std::string& relative) {
  return split(to_lower(relative), '/');
}

std::vector<PbixWriteback>& registry() {
  static std::vector<PbixWriteback> entries;
  return entries;
}

PbixExtractionLimits& limits_slot() {
  static PbixExtractionLimits limits;
  return limits;
}

struct Layout {
  fs::path report_dir;
  std::string prefix;
};

std::optional<Layout> find_layout(const fs::path& cache_path) {
  if (path_exists(cache_path / "Report" / "definition" / "report.json"))
    return Layout{cache_path / "Report", "Report"};
  if (path_exists(cache_path / "definition" / "report.json")) return Layout{cache_path, ""};
  return std::nullopt;
}

std::string marker_text(const Json& value) { return dumps_json(value, kMarkerDump); }

fs::path package_path_text(const fs::path& pbix_path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(pbix_path, ec);
  if (!ec) return canonical;
  return fs::absolute(pbix_path, ec);
}

void write_source_marker_file(const fs::path& cache_path, const fs::path& pbix_path,
                              const std::string& report_prefix) {
  Json marker = Json::object();
  marker["path"] = package_path_text(pbix_path).string();
  marker["reportPrefix"] = report_prefix;
  atomic_write_text(cache_path / PBIX_SOURCE_MARKER, marker_text(marker));
}

// ---- unpacking --------------------------------------------------------------

class FdGuard {
public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

std::string strip_leading_slashes(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return std::string(name);
}

// Entry names are written by whoever made the package: a parent segment, a
// Windows root or drive must never steer a file out of the extraction, on
// this platform or on one that reads "\" as a separator.
bool name_escapes(std::string_view stripped) {
  if (!stripped.empty() && stripped.front() == '\\') return true;
  if (stripped.size() >= 2 && stripped[1] == ':' &&
      ((stripped[0] >= 'A' && stripped[0] <= 'Z') || (stripped[0] >= 'a' && stripped[0] <= 'z')))
    return true;
  std::size_t start = 0;
  while (start <= stripped.size()) {
    std::size_t end = stripped.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = stripped.size();
    if (stripped.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Raised as it is, while every other unpacking failure is reported as a
// failure to extract the package.
class EntryOutsideTarget : public ValueError {
public:
  using ValueError::ValueError;
};

[[noreturn]] void throw_outside(const std::string& stored_name) {
  throw EntryOutsideTarget("Zip entry would extract outside target: " + stored_name);
}

struct EntryPlan {
  zip_uint64_t index;
  std::string stored_name;
  std::string stripped;
  bool directory;
  /// Compressed size as the central directory gives it (0 when unknown).
  std::uint64_t compressed = 0;
};

[[noreturn]] void throw_too_large(const PbixExtractionLimits& limits) {
  throw ValueError("the package unpacks to more than " + std::to_string(limits.max_total_bytes) +
                   " bytes, the limit");
}

// A small package may still unpack to gigabytes. Sizes below the floor are
// harmless whatever their ratio; above it, the expansion is capped.
bool expands_too_much(std::uint64_t unpacked, std::uint64_t compressed, const PbixExtractionLimits& limits) {
  return unpacked > limits.ratio_floor_bytes &&
         unpacked / std::max<std::uint64_t>(compressed, 1) > limits.max_compression_ratio;
}

[[noreturn]] void throw_expands(std::string_view what, const PbixExtractionLimits& limits) {
  throw ValueError(std::string(what) + " expands to more than " + std::to_string(limits.max_compression_ratio) +
                   " times its compressed size, the limit");
}

// Reads the whole central directory before anything is written, so a hostile
// or oversized package is refused with an empty extraction.
std::vector<EntryPlan> plan_entries(zip_t* archive, const PbixExtractionLimits& limits) {
  zip_int64_t count = zip_api().zip_get_num_entries(archive, 0);
  if (count < 0) throw ValueError(zip_api().zip_strerror(archive));
  if (static_cast<std::uint64_t>(count) > limits.max_entries)
    throw ValueError("the package holds " + std::to_string(count) + " entries, more than the limit of " +
                     std::to_string(limits.max_entries));
  std::vector<EntryPlan> plan;
  plan.reserve(static_cast<std::size_t>(count));
  std::uint64_t declared = 0;
  std::uint64_t compressed_total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_api().zip_stat_init(&st);
    if (zip_api().zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.name == nullptr)
      throw ValueError(zip_api().zip_strerror(archive));
    std::string stored = st.name;
    std::string stripped = strip_leading_slashes(stored);
    if (name_escapes(stripped)) throw_outside(stored);
    const std::uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    compressed_total += compressed;
    if (st.valid & ZIP_STAT_SIZE) {
      declared += st.size;
      if (declared > limits.max_total_bytes || st.size > limits.max_total_bytes) throw_too_large(limits);
      if (expands_too_much(st.size, compressed, limits)) throw_expands("the entry '" + stored + "'", limits);
    }
    bool directory = stripped.empty() || stored.back() == '/';
    plan.push_back({static_cast<zip_uint64_t>(i), std::move(stored), std::move(stripped), directory, compressed});
  }
  if (expands_too_much(declared, compressed_total, limits)) throw_expands("the package", limits);
  return plan;
}

void write_entry(zip_t* archive, const EntryPlan& entry, const fs::path& destination,
                 std::uint64_t& written, const PbixExtractionLimits& limits) {
  std::uint64_t entry_written = 0;
  ZipFilePtr file(zip_api().zip_fopen_index(archive, entry.index, 0));
  if (!file) throw OSError(entry.stored_name + ": " + zip_api().zip_strerror(archive));
  // The destination is a fresh folder of ours; refusing links keeps a file
  // from being written through one all the same.
  FdGuard fd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) raise_os_error(errno, destination);
  char buf[65536];
  while (true) {
    zip_int64_t n = zip_api().zip_fread(file.get(), buf, sizeof buf);
    if (n < 0) throw OSError(entry.stored_name + ": " + zip_api().zip_file_strerror(file.get()));
    if (n == 0) break;
    // Counted as they come, since an entry may lie about its size.
    written += static_cast<std::uint64_t>(n);
    entry_written += static_cast<std::uint64_t>(n);
    if (written > limits.max_total_bytes) throw_too_large(limits);
    if (expands_too_much(entry_written, entry.compressed, limits))
      throw_expands("the entry '" + entry.stored_name + "'", limits);
    const char* p = buf;
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
      ssize_t w = ::write(fd.get(), p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        raise_os_error(errno, destination);
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
  }
  if (::close(fd.release()) != 0) raise_os_error(errno, destination);
}

// Returns the first entry name that uses "\\" as a separator, if any: such a
// package unpacks without its folders and so shows no report.
std::optional<std::string> unpack(const fs::path& pbix_path, const fs::path& target_dir) {
  const PbixExtractionLimits limits = limits_slot();
  int code = 0;
  ZipPtr archive(zip_api().zip_open(pbix_path.c_str(), ZIP_RDONLY, &code));
  if (!archive) throw ValueError(zip_error_text(code));
  std::vector<EntryPlan> plan = plan_entries(archive.get(), limits);
  make_directories(target_dir, 0700);
  const fs::path target = resolve_path(target_dir);
  std::uint64_t written = 0;
  std::optional<std::string> backslashed;
  for (const EntryPlan& entry : plan) {
    if (!backslashed && entry.stripped.find('\\') != std::string::npos) backslashed = entry.stored_name;
    const fs::path destination = resolve_path(target / entry.stripped);
    if (!path_is_within(destination.string(), target.string(), current_path_platform()))
      throw_outside(entry.stored_name);
    if (entry.directory) {
      make_directories(destination);
      continue;
    }
    make_directories(destination.parent_path());
    write_entry(archive.get(), entry, destination, written, limits);
  }
  return backslashed;
}

void remove_tree_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Puts a complete extraction in place of whatever stands at `target`. The
// old tree is moved aside first, so readers never see a half-removed one.
void swap_into(const fs::path& fresh, const fs::path& target) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (::rename(fresh.c_str(), target.c_str()) == 0) return;
    int err = errno;
    if (err != EEXIST && err != ENOTEMPTY && err != ENOTDIR && err != EISDIR)
      raise_os_error(err, fresh, target);
    const fs::path aside = target.parent_path() / (target.filename().string() + ".old." + random_hex(4));
    if (::rename(target.c_str(), aside.c_str()) != 0 && errno != ENOENT)
      raise_os_error(errno, target, aside);
    remove_tree_quietly(aside);
  }
  raise_os_error(EEXIST, target);
}

}  // namespace

bool is_pbix_meta_name(std::string_view file_name) noexcept {
  return file_name == PBIX_SOURCE_MARKER || file_name == PBIX_CLEAN_MARKER;
}

bool is_plain_report_prefix(std::string_view prefix) noexcept {
  while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (prefix.empty()) return true;
  std::size_t start = 0;
  while (start <= prefix.size()) {
    std::size_t end = prefix.find('/', start);
    if (end == std::string_view::npos) end = prefix.size();
    const std::string_view name = prefix.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
      if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    start = end + 1;
  }
  return true;
}

TreeSnapshot _report_tree_snapshot(const fs::path& report_dir) {
  TreeSnapshot rows;
  if (!is_dir(report_dir)) return rows;
  std::vector<std::pair<std::vector<std::string>, fs::path>> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(report_dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::string relative = it->path().lexically_relative(report_dir).generic_string();
    files.emplace_back(sort_key(relative), it->path());
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  rows.reserve(files.size());
  for (const auto& [key, path] : files) {
    if (is_pbix_meta_name(path.filename().string())) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    rows.push_back({path.lexically_relative(report_dir).generic_string(),
                    static_cast<std::uint64_t>(st.st_size), mtime_ns_of(st)});
  }
  return rows;
}

std::string snapshot_json(const TreeSnapshot& snapshot) {
  Json rows = Json::array();
  for (const SnapshotRow& row : snapshot)
    rows.push_back(Json::array({row.relative_path, row.size, row.mtime_ns}));
  return marker_text(rows);
}

std::string _clean_fingerprint(const fs::path& report_dir) {
  return sha256_hex(snapshot_json(_report_tree_snapshot(report_dir)));
}

void _write_clean_marker(const fs::path& cache_path, const fs::path& report_dir) {
  try {
    Json marker = Json::object();
    marker["fingerprint"] = _clean_fingerprint(report_dir);
    atomic_write_text(cache_path / PBIX_CLEAN_MARKER, marker_text(marker));
  } catch (const OSError&) {
  } catch (const fs::filesystem_error&) {
  }
}

std::optional<std::string> _read_clean_fingerprint(const fs::path& cache_path) {
  try {
    Json marker = read_json_file(cache_path / PBIX_CLEAN_MARKER);
    const Json* fingerprint = find(marker, "fingerprint");
    if (fingerprint == nullptr || !fingerprint->is_string()) return std::nullopt;
    return fingerprint->get<std::string>();
  } catch (const Exception&) {
    return std::nullopt;
  }
}

bool _cache_extraction_is_intact(const fs::path& cache_path, const fs::path& report_dir) {
  const fs::path resolved = resolve_path(report_dir);
  for (const PbixWriteback& entry : registry())
    if (entry.report_dir == resolved) return true;
  std::optional<std::string> stored = _read_clean_fingerprint(cache_path);
  if (!stored) return false;
  return _clean_fingerprint(report_dir) == *stored;
}

fs::path pbix_cache_root() { return resolve_path(get_cache_dir() / "pbix"); }

bool is_pbix_cache_path(const fs::path& path) {
  const fs::path root = pbix_cache_root();
  return path_is_within(resolve_path(path).string(), root.string(), current_path_platform());
}

void _register_pbix_writeback(const fs::path& source_pbix, const fs::path& report_dir,
                              const std::string& report_prefix) {
  const fs::path resolved = resolve_path(report_dir);
  for (const PbixWriteback& entry : registry())
    if (entry.report_dir == resolved) return;
  registry().push_back(
      {resolve_path(source_pbix), resolved, report_prefix, _report_tree_snapshot(resolved)});
}

const std::vector<PbixWriteback>& pbix_writebacks() { return registry(); }
std::vector<PbixWriteback>& _pbix_writebacks_mut() { return registry(); }
void _reset_pbix_writebacks() { registry().clear(); }

std::optional<fs::path> _pbix_cache_root_for_path(const fs::path& path) {
  const fs::path root = pbix_cache_root();
  fs::path resolved;
  try {
    resolved = resolve_path(path);
  } catch (const OSError&) {
    return std::nullopt;
  }
  if (!path_is_within(resolved.string(), root.string(), current_path_platform())) return std::nullopt;
  const fs::path relative = resolved.lexically_relative(root);
  if (relative.empty() || relative == ".") return std::nullopt;
  return root / *relative.begin();
}

void track_pbix_writeback_for_path(const fs::path& path) {
  std::optional<fs::path> cache_path = _pbix_cache_root_for_path(path);
  if (!cache_path) return;
  Json marker;
  try {
    marker = read_json_file(*cache_path / PBIX_SOURCE_MARKER);
  } catch (const Exception&) {
    return;
  }
  if (!marker.is_object()) return;
  const Json* package = find(marker, "path");
  if (package == nullptr || !package->is_string() || package->get_ref<const std::string&>().empty())
    return;
  fs::path source = package->get<std::string>();
  if (source.is_relative()) source = *cache_path / source;
  source = resolve_path(source);

  std::string prefix;
  const Json* stored_prefix = find(marker, "reportPrefix");
  if (stored_prefix == nullptr || stored_prefix->is_null()) {
    prefix = is_dir(*cache_path / "Report" / "definition") ? "Report" : "";
  } else if (stored_prefix->is_string()) {
    prefix = stored_prefix->get<std::string>();
  } else {
    return;
  }
  if (!is_plain_report_prefix(prefix)) return;
  std::string_view trimmed = prefix;
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  const fs::path report_dir = trimmed.empty() ? *cache_path : *cache_path / std::string(trimmed);
  if (!path_exists(report_dir)) return;
  _register_pbix_writeback(source, report_dir, prefix);
}

PbixExtractionLimits pbix_extraction_limits() { return limits_slot(); }

PbixExtractionLimits set_pbix_extraction_limits(const PbixExtractionLimits& limits) {
  return std::exchange(limits_slot(), limits);
}

std::string pbix_cache_key(const fs::path& pbix_path) {
  struct stat st {};
  if (::stat(pbix_path.c_str(), &st) != 0) raise_os_error(errno, pbix_path);
  const std::string text = package_path_text(pbix_path).string() + ":" + std::to_string(st.st_size) +
                           ":" + std::to_string(mtime_ns_of(st));
  return sha256_hex(text);
}

fs::path pbix_cache_path(const fs::path& cache_dir, const fs::path& pbix_path) {
  return cache_dir / pbix_cache_key(pbix_path);
}

void write_pbix_source_marker(const fs::path& cache_path, const fs::path& pbix_path,
                              const fs::path& report_dir, const std::string& report_prefix,
                              bool track_writeback) {
  try {
    if (!fs::exists(cache_path / PBIX_SOURCE_MARKER))
      write_source_marker_file(cache_path, pbix_path, report_prefix);
  } catch (const OSError&) {
  } catch (const fs::filesystem_error&) {
  }
  if (track_writeback) _register_pbix_writeback(pbix_path, report_dir, report_prefix);
}

std::optional<fs::path> reuse_cached_extraction(const fs::path& cache_path, const fs::path& pbix_path,
                                                bool track_writeback) {
  if (!path_exists(cache_path)) return std::nullopt;
  std::optional<Layout> layout = find_layout(cache_path);
  if (!layout) return std::nullopt;
  if (!_cache_extraction_is_intact(cache_path, layout->report_dir)) return std::nullopt;
  write_pbix_source_marker(cache_path, pbix_path, layout->report_dir, layout->prefix, track_writeback);
  return layout->report_dir;
}

fs::path extract_pbix_to_cache(const fs::path& cache_dir, const fs::path& pbix_path,
                               bool track_writeback) {
  const std::string stem = pbix_path.stem().string();
  if (detect_legacy_pbix(pbix_path)) throw LegacyPbixError(stem);
  const fs::path cache_path = pbix_cache_path(cache_dir, pbix_path);
  if (std::optional<fs::path> reused = reuse_cached_extraction(cache_path, pbix_path, track_writeback))
    return *reused;

  // Unpack beside the old extraction and swap the whole tree in at the end,
  // so files left over from an earlier state never join the new one.
  const fs::path fresh = cache_dir / (cache_path.filename().string() + ".tmp." + random_hex(4));
  std::optional<Layout> layout;
  std::optional<std::string> backslashed;
  try {
    try {
      backslashed = unpack(pbix_path, fresh);
    } catch (const EntryOutsideTarget&) {
      throw;
    } catch (const Exception& error) {
      ValueError wrapped("Failed to extract pbix file '" + pbix_path.string() + "': " + error.message());
      wrapped.set_cause(std::current_exception());
      throw wrapped;
    } catch (const fs::filesystem_error& error) {
      throw ValueError("Failed to extract pbix file '" + pbix_path.string() + "': " + error.what());
    }
    layout = find_layout(fresh);
    if (!layout && backslashed)
      throw ValueError("Failed to extract pbix file '" + pbix_path.string() + "': its entries use '\\' as a folder "
                       "separator (such as " + py_repr(*backslashed) + "); a package's entry names use '/'");
    if (!layout) throw LegacyPbixError(stem);
    // Marker files a package carries at the top of its report folder would
    // be read before ours (the report folder is looked at before its
    // parent), so a package could name another package for the next build.
    // They are never report content: drop them.
    if (!layout->prefix.empty())
      for (std::string_view name : {PBIX_SOURCE_MARKER, PBIX_CLEAN_MARKER}) {
        std::error_code ec;
        fs::remove(layout->report_dir / name, ec);
        if (ec) raise_os_error(ec.value(), layout->report_dir / name);
      }
    // A fresh extraction's markers are ours alone: a package entry that
    // happens to carry a marker's name must not decide where edits go.
    try {
      write_source_marker_file(fresh, pbix_path, layout->prefix);
    } catch (const OSError&) {
    }
    _write_clean_marker(fresh, layout->report_dir);
    try {
      swap_into(fresh, cache_path);
    } catch (const OSError& error) {
      ValueError wrapped("Failed to extract pbix file '" + pbix_path.string() + "': " + error.message());
      wrapped.set_cause(std::current_exception());
      throw wrapped;
    }
  } catch (...) {
    remove_tree_quietly(fresh);
    throw;
  }
  const fs::path report_dir = layout->prefix.empty() ? cache_path : cache_path / layout->prefix;
  if (track_writeback) _register_pbix_writeback(pbix_path, report_dir, layout->prefix);
  // Each change of a package gives a new extraction; the old ones and what
  // killed runs left are dropped here, or the cache only ever grows.
  prune_pbix_cache(cache_dir, cache_path);
  return report_dir;
}

}  // namespace ravok_object_model::core
