#include "ravok_object_model/io/pbix_writer.hpp"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/exceptions.hpp"
#include "ravok_object_model/core/fs_ops.hpp"
#include "ravok_object_model/core/id_generation.hpp"
#include "ravok_object_model/core/path_validation.hpp"
#include "ravok_object_model/core/text.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io {

namespace {

using core::OSError;
using core::ValueError;

constexpr std::string_view kSkipFiles[] = {".ravok_clean.json", "definition.pbir", ".platform"};

std::string trim_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::string strip_leading_slashes(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return std::string(name);
}

bool skipped(const fs::path& relative) {
  const std::string name = relative.filename().string();
  for (std::string_view skip : kSkipFiles)
    if (name == skip) return true;
  if (relative.generic_string() == "source_pbix.json") return true;
  for (const fs::path& part : relative)
    if (core::starts_with(part.string(), ".pbi")) return true;
  return false;
}

struct ReportFile {
  std::string member;
  fs::path path;
};

// Every file is checked against the folder before the package is touched.
std::vector<ReportFile> report_files(const fs::path& folder, const std::string& prefix) {
  std::vector<ReportFile> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec);
  if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot list report folder", folder, ec));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot list report folder", folder, ec));
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    core::ensure_resolved_within(it->path(), folder, "report_file");
    const fs::path relative = it->path().lexically_relative(folder);
    if (skipped(relative)) continue;
    std::string member = relative.generic_string();
    if (!prefix.empty()) member = prefix + "/" + member;
    files.push_back({std::move(member), it->path()});
  }
  if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot list report folder", folder, ec));
  return files;
}

bool is_report_entry(const std::string& name, const std::string& prefix) {
  if (prefix.empty())
    return core::starts_with(name, "definition/") || core::starts_with(name, "StaticResources/");
  return name == prefix || core::starts_with(name, prefix + "/");
}

struct ZipDiscard {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The end-of-central-directory record of an archive without entries; libzip
// removes an archive instead of writing it empty.
void write_empty_archive(const fs::path& path) {
  static constexpr unsigned char kEmpty[22] = {0x50, 0x4B, 0x05, 0x06};
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) core::raise_os_error(errno, path);
  const bool ok = std::fwrite(kEmpty, 1, sizeof kEmpty, out) == sizeof kEmpty;
  const int err = errno;
  if (std::fclose(out) != 0 || !ok) core::raise_os_error(ok ? errno : err, path);
}

class Rebuild {
public:
  Rebuild(const fs::path& package, zip_t* archive) : package_(package), archive_(archive) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw OSError(what + " pbix package '" + package_.string() + "': " + zip_strerror(archive_));
  }

  void remove(zip_uint64_t index) const {
    if (zip_delete(archive_, index) != 0) fail("Failed to update");
  }

  zip_source_t* source_for(const ReportFile& file) const {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(file.path.c_str(), 0, -1, &error);
    if (source == nullptr) {
      std::string text = zip_error_strerror(&error);
      zip_error_fini(&error);
      throw OSError("Cannot read report file '" + file.path.string() + "': " + text);
    }
    zip_error_fini(&error);
    return source;
  }

  void replace(zip_uint64_t index, const ReportFile& file, zip_uint16_t method) const {
    zip_source_t* source = source_for(file);
    if (zip_file_replace(archive_, index, source, 0) != 0) {
      zip_source_free(source);
      fail("Failed to replace '" + file.member + "' in");
    }
    const zip_int32_t kept = method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive_, index, kept, 0) != 0) fail("Failed to replace '" + file.member + "' in");
  }

  void add(const ReportFile& file) const {
    zip_source_t* source = source_for(file);
    const zip_int64_t index = zip_file_add(archive_, file.member.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      fail("Failed to add '" + file.member + "' to");
    }
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
      fail("Failed to add '" + file.member + "' to");
  }

  // Byte comparison, sizes first: most report files are small, and an
  // unchanged one must keep its entry exactly.
  bool same_content(zip_uint64_t index, const zip_stat_t& st, const ReportFile& file) const {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file.path, ec);
    if (ec || !(st.valid & ZIP_STAT_SIZE) || size != st.size) return false;
    zip_file_t* entry = zip_fopen_index(archive_, index, 0);
    if (entry == nullptr) return false;
    std::string stored;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(entry, buf, sizeof buf)) > 0) stored.append(buf, static_cast<std::size_t>(n));
    zip_fclose(entry);
    if (n < 0) return false;
    return stored == core::read_file_bytes(file.path);
  }

private:
  const fs::path& package_;
  zip_t* archive_;
};

void rebuild(const fs::path& package, const fs::path& temporary, const fs::path& folder, const std::string& prefix,
             const std::vector<ReportFile>& files) {
  // libzip rewrites an opened archive by copying untouched entries verbatim
  // (compressed bytes, local header fields and all), so working on a copy of
  // the package keeps every entry that is not changed exactly as it was.
  try {
    fs::copy_file(package, temporary, fs::copy_options::none);
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  int code = 0;
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_open(temporary.c_str(), 0, &code));
  if (!archive)
    throw ValueError("Cannot read pbix package '" + package.string() + "': " + zip_error_text(code));
  const Rebuild edit(package, archive.get());

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<zip_stat_t> stats(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  std::vector<std::string> names(stats.size());
  std::map<std::string, zip_uint64_t> last_of_name;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    zip_stat_init(&stats[index]);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stats[index]) != 0 ||
        stats[index].name == nullptr)
      throw ValueError("Cannot read pbix package '" + package.string() + "': " + zip_strerror(archive.get()));
    names[index] = strip_leading_slashes(stats[index].name);
    last_of_name[names[index]] = static_cast<zip_uint64_t>(i);
  }

  std::map<std::string, const ReportFile*> wanted;
  for (const ReportFile& file : files) wanted.emplace(file.member, &file);
  std::set<std::string> placed;
  std::set<std::string> carried;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string& name = names[static_cast<std::size_t>(i)];
    if (last_of_name[name] != index) {
      edit.remove(index);
      continue;
    }
    if (!is_report_entry(name, prefix)) {
      carried.insert(name);
      continue;
    }
    // Report entries stay where they are while the folder still holds them
    // unchanged; an edited file takes its entry's place.
    if (name.ends_with("/")) {
      const std::string relative = prefix.empty() ? name : name.substr(std::min(name.size(), prefix.size() + 1));
      std::error_code ec;
      if (relative.empty() || !fs::is_directory(folder / relative, ec)) edit.remove(index);
      continue;
    }
    const auto it = wanted.find(name);
    if (it == wanted.end()) {
      edit.remove(index);
      continue;
    }
    const zip_stat_t& st = stats[static_cast<std::size_t>(i)];
    if (!edit.same_content(index, st, *it->second))
      edit.replace(index, *it->second, (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_DEFLATE);
    placed.insert(name);
  }
  for (const ReportFile& file : files) {
    if (placed.count(file.member)) continue;
    if (prefix.empty() && carried.count(file.member)) continue;
    edit.add(file);
  }
  if (zip_close(archive.get()) != 0) edit.fail("Failed to write");
  archive.release();
  std::error_code ec;
  if (!fs::exists(temporary, ec)) write_empty_archive(temporary);
}

}  // namespace

fs::path PbixWriter::replace_report_definition(const fs::path& source_pbix,
                                               const fs::path& source_report_dir,
                                               const ReplaceReportDefinitionOptions& options) {
  const fs::path folder = core::resolve_path(source_report_dir);
  const std::string prefix = trim_slashes(options.report_prefix);
  const fs::path temporary =
      source_pbix.parent_path() / (source_pbix.filename().string() + ".tmp." + core::random_hex(4));
  std::error_code ec;
  if (!fs::exists(source_pbix, ec))
    throw core::FileNotFoundError("PBIX file not found: " + source_pbix.string(), ENOENT, source_pbix);
  if (!fs::exists(folder, ec))
    throw core::FileNotFoundError("Report directory not found: " + folder.string(), ENOENT, folder);

  const std::vector<ReportFile> files = report_files(folder, prefix);
  try {
    rebuild(source_pbix, temporary, folder, prefix, files);
    if (::rename(temporary.c_str(), source_pbix.c_str()) != 0)
      core::raise_os_error(errno, temporary, source_pbix);
  } catch (...) {
    fs::remove(temporary, ec);
    throw;
  }
  return source_pbix;
}

}  // namespace ravok_object_model::io
