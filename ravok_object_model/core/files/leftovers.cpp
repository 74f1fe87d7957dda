#include "ravok_object_model/core/files/leftovers.hpp"

#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <optional>

#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::core {

namespace {

std::atomic<std::int64_t>& age_slot() {
  static std::atomic<std::int64_t> seconds{3600};
  return seconds;
}

bool is_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Strips `suffix` of the form ".<tag><hex>" when present.
bool strip_hex_suffix(std::string_view& name, std::string_view tag, std::size_t digits) {
  const std::size_t length = tag.size() + digits;
  if (name.size() < length) return false;
  const std::string_view tail = name.substr(name.size() - length);
  if (tail.substr(0, tag.size()) != tag || !is_hex(tail.substr(tag.size()), digits)) return false;
  name.remove_suffix(length);
  return true;
}

// Newest modification time anywhere below `path` (the folder itself included).
std::optional<std::time_t> newest_change(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  std::time_t newest = st.st_mtime;
  if (!S_ISDIR(st.st_mode)) return newest;
  std::error_code ec;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat inner {};
    if (::lstat(it->path().c_str(), &inner) == 0 && inner.st_mtime > newest) newest = inner.st_mtime;
  }
  return newest;
}

bool untouched_for_stale_age(const fs::path& path) {
  const std::optional<std::time_t> newest = newest_change(path);
  if (!newest) return false;
  return std::time(nullptr) - *newest >= age_slot().load();
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// The package an extraction came from, by its marker; none when unreadable.
std::optional<fs::path> extraction_package(const fs::path& extraction) {
  try {
    const Json marker = read_json_file(extraction / PBIX_SOURCE_MARKER);
    const Json* path = find(marker, "path");
    if (path == nullptr || !path->is_string() || path->get_ref<const std::string&>().empty()) return std::nullopt;
    return fs::path(path->get<std::string>());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool awaits_write_back(const fs::path& extraction) {
  for (const PbixWriteback& entry : pbix_writebacks()) {
    const fs::path relative = entry.report_dir.lexically_relative(extraction);
    if (!relative.empty() && *relative.begin() != "..") return true;
  }
  return false;
}

// An extraction of a package that is gone, or that changed since (a new key).
bool is_outdated(const fs::path& extraction) {
  const std::optional<fs::path> package = extraction_package(extraction);
  if (!package) return false;
  try {
    return pbix_cache_key(*package) != extraction.filename().string();
  } catch (const std::exception&) {
    std::error_code ec;
    return !fs::exists(*package, ec) && !ec;
  }
}

}  // namespace

std::chrono::seconds stale_temporary_age() { return std::chrono::seconds(age_slot().load()); }

std::chrono::seconds set_stale_temporary_age(std::chrono::seconds age) {
  return std::chrono::seconds(age_slot().exchange(age.count()));
}

bool is_temporary_name_of(std::string_view name, std::string_view base) {
  if (base.empty() || name.size() <= base.size() || name.substr(0, base.size()) != base) return false;
  std::string_view rest = name.substr(base.size());
  // The zip library's own temporary: "<name>.XXXXXX".
  if (rest.size() > 7 && rest[rest.size() - 7] == '.') {
    bool six = true;
    for (char c : rest.substr(rest.size() - 6)) six = six && is_alnum(c);
    const std::string_view shorter = rest.substr(0, rest.size() - 7);
    std::string_view probe = shorter;
    if (six && (strip_hex_suffix(probe, ".tmp.", 8) || shorter.ends_with(".ravok-convert-stage"))) rest = shorter;
    else if (six) return false;
  }
  if (rest.empty()) return false;
  std::string_view stem = rest;
  const bool had_tmp = strip_hex_suffix(stem, ".tmp.", 8);
  if (stem.empty()) return had_tmp;
  constexpr std::string_view kStage = ".ravok-convert-stage";
  if (!stem.ends_with(kStage)) return false;
  stem.remove_suffix(kStage.size());
  return stem.size() == 17 && stem[0] == '.' && is_hex(stem.substr(1), 16);
}

void remove_stale_temporaries(const fs::path& folder, std::string_view base) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_temporary_name_of(name, base)) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    if (untouched_for_stale_age(it->path())) remove_quietly(it->path());
  }
}

void prune_pbix_cache(const fs::path& cache_dir, const fs::path& keep) {
  std::error_code ec;
  fs::directory_iterator it(cache_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    if (!keep.empty() && path == keep) continue;
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    const std::string file_name = path.filename().string();
    std::string_view name = file_name;
    const bool side_tree = strip_hex_suffix(name, ".tmp.", 8) || strip_hex_suffix(name, ".old.", 8);
    if (!is_hex(name, 64)) continue;
    if (side_tree) {
      if (untouched_for_stale_age(path)) remove_quietly(path);
      continue;
    }
    if (awaits_write_back(path) || !is_outdated(path) || !untouched_for_stale_age(path)) continue;
    remove_quietly(path);
  }
}

}  // namespace ravok_object_model::core
