#include "ravok_object_model/io/pbix_writer.hpp"

#include <zip.h>

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/leftovers.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "ravok_object_model/core/files/pbix_writeback_hook.hpp"
#include "ravok_object_model/core/files/zip_support.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/io/connection.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io {

namespace {

using core::OSError;
using core::ValueError;

constexpr std::string_view kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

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

[[noreturn]] void raise_listing_error(const fs::path& folder, std::error_code ec) {
  core::raise_filesystem_error(fs::filesystem_error("cannot list report folder", folder, ec));
}

// A top-down walk: the files of a folder in listing order, then each of its
// sub-folders in listing order. Links to folders are not entered.
void walk_folder(const fs::path& root, const fs::path& dir, const std::string& prefix,
                 std::vector<ReportFile>& files) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) raise_listing_error(dir, ec);
  std::vector<fs::path> folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) raise_listing_error(dir, ec);
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    if (entry.is_symlink(type_ec)) {
      if (!entry.is_regular_file(type_ec)) continue;
    } else if (entry.is_directory(type_ec)) {
      folders.push_back(entry.path());
      continue;
    } else if (!entry.is_regular_file(type_ec)) {
      continue;
    }
    core::ensure_resolved_within(entry.path(), root, "report_file");
    const fs::path relative = entry.path().lexically_relative(root);
    if (skipped(relative)) continue;
    std::string member = relative.generic_string();
    if (!prefix.empty()) member = prefix + "/" + member;
    files.push_back({std::move(member), entry.path()});
  }
  if (ec) raise_listing_error(dir, ec);
  for (const fs::path& folder : folders) walk_folder(root, folder, prefix, files);
}

// Every file is checked against the folder before any archive is touched.
std::vector<ReportFile> report_files(const fs::path& folder, const std::string& prefix) {
  std::vector<ReportFile> files;
  walk_folder(folder, folder, prefix, files);
  return files;
}

bool is_report_entry(const std::string& name, const std::string& prefix) {
  if (prefix.empty())
    return core::starts_with(name, "definition/") || core::starts_with(name, "StaticResources/");
  return name == prefix || core::starts_with(name, prefix + "/");
}

using core::ZipFilePtr;
using core::ZipPtr;
using core::zip_api;
using core::zip_error_text;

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

[[noreturn]] void raise_archive_write(zip_t* archive, const fs::path& package, std::string_view what) {
  throw OSError("Failed to " + std::string(what) + " pbix package '" + package.string() + "': " +
                zip_api().zip_strerror(archive));
}

// Adds `data` as a new deflated member dated now. The bytes are copied: the
// archive reads its sources only when it is closed.
zip_int64_t add_buffer(zip_t* archive, const std::string& name, std::string_view data,
                       const fs::path& package) {
  void* copy = nullptr;
  if (!data.empty()) {
    copy = std::malloc(data.size());
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, data.data(), data.size());
  }
  zip_source_t* source = zip_api().zip_source_buffer(archive, copy, data.size(), 1);
  if (source == nullptr) {
    std::free(copy);
    raise_archive_write(archive, package, "write");
  }
  const zip_int64_t index = zip_api().zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_api().zip_source_free(source);
    raise_archive_write(archive, package, "write");
  }
  if (zip_api().zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
    raise_archive_write(archive, package, "write");
  return index;
}

void add_files(zip_t* archive, const std::vector<ReportFile>& files, const std::set<std::string>& keep,
               const fs::path& package) {
  for (const ReportFile& file : files) {
    if (keep.count(file.member)) continue;
    zip_error_t error;
    zip_api().zip_error_init(&error);
    zip_source_t* source = zip_api().zip_source_file_create(file.path.c_str(), 0, -1, &error);
    if (source == nullptr) {
      std::string text = zip_api().zip_error_strerror(&error);
      zip_api().zip_error_fini(&error);
      throw OSError("Cannot read report file '" + file.path.string() + "': " + text);
    }
    zip_api().zip_error_fini(&error);
    const zip_int64_t index = zip_api().zip_file_add(archive, file.member.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_api().zip_source_free(source);
      throw OSError("Failed to add '" + file.member + "' to pbix package '" + package.string() +
                    "': " + zip_api().zip_strerror(archive));
    }
    if (zip_api().zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
      throw OSError("Failed to add '" + file.member + "' to pbix package '" + package.string() +
                    "': " + zip_api().zip_strerror(archive));
  }
}

std::string read_entry(zip_t* archive, zip_uint64_t index, const fs::path& package) {
  zip_stat_t st;
  zip_api().zip_stat_init(&st);
  if (zip_api().zip_stat_index(archive, index, 0, &st) != 0)
    throw ValueError("Cannot read pbix package '" + package.string() + "': " + zip_api().zip_strerror(archive));
  ZipFilePtr file(zip_api().zip_fopen_index(archive, index, 0));
  if (!file)
    throw ValueError("Cannot read pbix package '" + package.string() + "': " + zip_api().zip_strerror(archive));
  std::string data;
  char buffer[65536];
  for (;;) {
    const zip_int64_t n = zip_api().zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0)
      throw ValueError("Cannot read pbix package '" + package.string() + "': " +
                       zip_api().zip_file_strerror(file.get()));
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// Puts new bytes into a carried-over entry, keeping its place, date and
// compression method.
void replace_entry(zip_t* archive, zip_uint64_t index, const std::string& data, const fs::path& package) {
  zip_stat_t st;
  zip_api().zip_stat_init(&st);
  if (zip_api().zip_stat_index(archive, index, 0, &st) != 0) raise_archive_write(archive, package, "update");
  void* copy = std::malloc(std::max<std::size_t>(data.size(), 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, data.data(), data.size());
  zip_source_t* source = zip_api().zip_source_buffer(archive, copy, data.size(), 1);
  if (source == nullptr) {
    std::free(copy);
    raise_archive_write(archive, package, "update");
  }
  if (zip_api().zip_file_replace(archive, index, source, 0) != 0) {
    zip_api().zip_source_free(source);
    raise_archive_write(archive, package, "update");
  }
  const zip_int32_t method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<zip_int32_t>(st.comp_method)
                                                                : ZIP_CM_DEFLATE;
  if (zip_api().zip_set_file_compression(archive, index, method, 0) != 0) raise_archive_write(archive, package, "update");
  if ((st.valid & ZIP_STAT_MTIME) && zip_api().zip_file_set_mtime(archive, index, st.mtime, 0) != 0)
    raise_archive_write(archive, package, "update");
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

fs::path temporary_beside(const fs::path& target) {
  return target.parent_path() / (target.filename().string() + ".tmp." + core::random_hex(4));
}

// ---- JSON parts -----------------------------------------------------------------

std::string part_json(const Json& value) {
  core::DumpOptions options;
  options.indent = std::nullopt;
  options.ensure_ascii = true;
  options.item_separator = ", ";
  options.key_separator = ": ";
  return core::dumps_json(value, options);
}

Json empty_connections() {
  Json document = Json::object();
  document["Version"] = 4;
  document["Connections"] = Json::array();
  return document;
}

// A member of definition.pbir's binding; a missing, null or empty value is an
// empty object.
const Json* binding_member(const Json& parent, std::string_view key, std::string_view label) {
  const Json* value = core::find(parent, key);
  if (value == nullptr || !core::py_truthy(*value)) return nullptr;
  if (!value->is_object()) throw core::TypeError("definition.pbir " + std::string(label) + " must be a JSON object");
  return value;
}

// ---- content types ----------------------------------------------------------------

std::string escape_xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string escape_xml_attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#09;"; break;
      default: out += c;
    }
  }
  return out;
}

std::pair<std::string, std::string> split_qname(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {"", std::string(name)};
  return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

// pugixml knows no namespaces: the declaration in scope for a prefix is
// looked up on the element and its ancestors by hand.
std::string namespace_for(pugi::xml_node node, const std::string& prefix) {
  const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (; node && node.type() == pugi::node_element; node = node.parent()) {
    if (pugi::xml_attribute attr = node.attribute(declaration.c_str())) return attr.value();
  }
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  return "";
}

bool is_declaration(std::string_view name) { return name == "xmlns" || core::starts_with(name, "xmlns:"); }

std::string element_namespace(pugi::xml_node node) { return namespace_for(node, split_qname(node.name()).first); }

std::string local_name(pugi::xml_node node) { return split_qname(node.name()).second; }

// Writes the tree the way a namespace-aware serialiser would: the
// content-types namespace as the default one, any other namespace under a
// generated "ns<N>" prefix declared on the root.
class ContentTypesSerializer {
public:
  explicit ContentTypesSerializer(pugi::xml_node root) : root_(root) { collect(root); }

  std::string write() {
    std::string out;
    write_element(root_, out);
    return out;
  }

private:
  void note_namespace(const std::string& ns) {
    if (ns.empty()) return;
    if (ns == kContentTypesNamespace) {
      uses_default_ = true;
      return;
    }
    if (!prefixes_.count(ns)) {
      const std::string prefix = "ns" + std::to_string(prefixes_.size());
      prefixes_[ns] = prefix;
      order_.push_back(ns);
    }
  }

  void collect(pugi::xml_node node) {
    note_namespace(element_namespace(node));
    for (pugi::xml_attribute attr : node.attributes()) {
      if (is_declaration(attr.name())) continue;
      const auto [prefix, local] = split_qname(attr.name());
      if (!prefix.empty()) note_namespace(namespace_for(node, prefix));
    }
    for (pugi::xml_node child : node.children())
      if (child.type() == pugi::node_element) collect(child);
  }

  std::string qualified(const std::string& ns, const std::string& local, bool attribute) const {
    if (ns.empty() || (ns == kContentTypesNamespace && !attribute)) return local;
    auto it = prefixes_.find(ns);
    if (it == prefixes_.end()) return local;
    return it->second + ":" + local;
  }

  void write_element(pugi::xml_node node, std::string& out) {
    const std::string name = qualified(element_namespace(node), local_name(node), false);
    out += "<" + name;
    if (node == root_) {
      if (uses_default_) out += " xmlns=\"" + escape_xml_attribute(kContentTypesNamespace) + "\"";
      for (const std::string& ns : order_)
        out += " xmlns:" + prefixes_.at(ns) + "=\"" + escape_xml_attribute(ns) + "\"";
    }
    for (pugi::xml_attribute attr : node.attributes()) {
      if (is_declaration(attr.name())) continue;
      const auto [prefix, local] = split_qname(attr.name());
      const std::string ns = prefix.empty() ? "" : namespace_for(node, prefix);
      out += " " + qualified(ns, local, true) + "=\"" + escape_xml_attribute(attr.value()) + "\"";
    }
    bool has_content = false;
    for (pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element || child.type() == pugi::node_pcdata ||
          child.type() == pugi::node_cdata) {
        has_content = true;
        break;
      }
    }
    if (!has_content) {
      out += " />";
      return;
    }
    out += ">";
    for (pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element)
        write_element(child, out);
      else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
        out += escape_xml_text(child.value());
    }
    out += "</" + name + ">";
  }

  pugi::xml_node root_;
  bool uses_default_ = false;
  std::map<std::string, std::string> prefixes_;
  std::vector<std::string> order_;
};

// Removes an element together with the white space that follows it, as a
// tree that keeps such text as the element's tail would.
void remove_with_tail(pugi::xml_node element) {
  pugi::xml_node parent = element.parent();
  for (pugi::xml_node next = element.next_sibling();
       next && (next.type() == pugi::node_pcdata || next.type() == pugi::node_cdata);) {
    pugi::xml_node after = next.next_sibling();
    parent.remove_child(next);
    next = after;
  }
  parent.remove_child(element);
}

std::string fresh_content_types_bytes(bool has_data_model) {
  return std::string(kBom) + PbixWriter::_create_content_types_xml(has_data_model);
}

class Rebuild {
public:
  Rebuild(const fs::path& package, zip_t* archive) : package_(package), archive_(archive) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw OSError(what + " pbix package '" + package_.string() + "': " + zip_api().zip_strerror(archive_));
  }

  void remove(zip_uint64_t index) const {
    if (zip_api().zip_delete(archive_, index) != 0) fail("Failed to update");
  }

  zip_source_t* source_for(const ReportFile& file) const {
    zip_error_t error;
    zip_api().zip_error_init(&error);
    zip_source_t* source = zip_api().zip_source_file_create(file.path.c_str(), 0, -1, &error);
    if (source == nullptr) {
      std::string text = zip_api().zip_error_strerror(&error);
      zip_api().zip_error_fini(&error);
      throw OSError("Cannot read report file '" + file.path.string() + "': " + text);
    }
    zip_api().zip_error_fini(&error);
    return source;
  }

  void replace(zip_uint64_t index, const ReportFile& file, zip_uint16_t method) const {
    zip_source_t* source = source_for(file);
    if (zip_api().zip_file_replace(archive_, index, source, 0) != 0) {
      zip_api().zip_source_free(source);
      fail("Failed to replace '" + file.member + "' in");
    }
    const zip_int32_t kept = method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_api().zip_set_file_compression(archive_, index, kept, 0) != 0) fail("Failed to replace '" + file.member + "' in");
  }

  void add(const ReportFile& file) const {
    zip_source_t* source = source_for(file);
    const zip_int64_t index = zip_api().zip_file_add(archive_, file.member.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_api().zip_source_free(source);
      fail("Failed to add '" + file.member + "' to");
    }
    if (zip_api().zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
      fail("Failed to add '" + file.member + "' to");
  }

  // Byte comparison, sizes first: most report files are small, and an
  // unchanged one must keep its entry exactly.
  bool same_content(zip_uint64_t index, const zip_stat_t& st, const ReportFile& file) const {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file.path, ec);
    if (ec || !(st.valid & ZIP_STAT_SIZE) || size != st.size) return false;
    zip_file_t* entry = zip_api().zip_fopen_index(archive_, index, 0);
    if (entry == nullptr) return false;
    std::string stored;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_api().zip_fread(entry, buf, sizeof buf)) > 0) stored.append(buf, static_cast<std::size_t>(n));
    zip_api().zip_fclose(entry);
    if (n < 0) return false;
    return stored == core::read_file_bytes(file.path);
  }

private:
  const fs::path& package_;
  zip_t* archive_;
};

struct ReplacePlan {
  std::string prefix;
  /// The new Connections text, when the folder has a definition.pbir.
  std::optional<std::string> connections;
  bool preserve_datamodel = false;
};

void rebuild(const fs::path& package, const fs::path& temporary, const fs::path& folder, const ReplacePlan& plan,
             const std::vector<ReportFile>& files) {
  const std::string& prefix = plan.prefix;
  // libzip rewrites an opened archive by copying untouched entries verbatim
  // (compressed bytes, local header fields and all), so working on a copy of
  // the package keeps every entry that is not changed exactly as it was.
  try {
    fs::copy_file(package, temporary, fs::copy_options::none);
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  int code = 0;
  ZipPtr archive(zip_api().zip_open(temporary.c_str(), 0, &code));
  if (!archive)
    throw ValueError("Cannot read pbix package '" + package.string() + "': " + zip_error_text(code));
  const Rebuild edit(package, archive.get());

  const zip_int64_t count = zip_api().zip_get_num_entries(archive.get(), 0);
  std::vector<zip_stat_t> stats(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  std::vector<std::string> names(stats.size());
  std::map<std::string, zip_uint64_t> last_of_name;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    zip_api().zip_stat_init(&stats[index]);
    if (zip_api().zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stats[index]) != 0 ||
        stats[index].name == nullptr)
      throw ValueError("Cannot read pbix package '" + package.string() + "': " + zip_api().zip_strerror(archive.get()));
    names[index] = strip_leading_slashes(stats[index].name);
    last_of_name[names[index]] = static_cast<zip_uint64_t>(i);
  }

  const bool regenerate = plan.connections.has_value();
  // A regenerated connection replaces whatever model the package embedded,
  // unless the caller keeps it; the content types then lose its override.
  const bool drop_datamodel = regenerate && !plan.preserve_datamodel && last_of_name.count("DataModel") > 0;
  bool content_types_written = false;

  std::map<std::string, const ReportFile*> wanted;
  for (const ReportFile& file : files) wanted.emplace(file.member, &file);
  std::set<std::string> placed;
  // Every part outside the report, kept or not: with the empty prefix the
  // folder holds copies of them, and they are the package's to decide.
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
      if ((regenerate && name == "Connections") || (drop_datamodel && name == "DataModel")) {
        edit.remove(index);
      } else if (drop_datamodel && name == "[Content_Types].xml") {
        replace_entry(archive.get(), index,
                      PbixWriter::_patch_content_types_data_model(read_entry(archive.get(), index, package), false),
                      package);
        content_types_written = true;
      }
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
  if (drop_datamodel && !content_types_written)
    add_buffer(archive.get(), "[Content_Types].xml", fresh_content_types_bytes(false), package);
  if (regenerate) add_buffer(archive.get(), "Connections", *plan.connections, package);
  for (const ReportFile& file : files) {
    if (placed.count(file.member)) continue;
    if (prefix.empty() && carried.count(file.member)) continue;
    edit.add(file);
  }
  if (zip_api().zip_close(archive.get()) != 0) edit.fail("Failed to write");
  archive.release();
  std::error_code ec;
  if (!fs::exists(temporary, ec)) write_empty_archive(temporary);
}

}  // namespace

const std::string PBIX_CONTENT_TYPES_XML = PbixWriter::_create_content_types_xml(false);

PbixModelEmbeddingError::PbixModelEmbeddingError(const std::optional<std::string>& model_path)
    : core::ValueError("Cannot create a PBIX from a local semantic model binding" +
                       (model_path && !model_path->empty() ? " (" + *model_path + ")" : std::string()) +
                       ". ravok cannot embed a .SemanticModel into the PBIX binary DataModel; open the PBIP in "
                       "Power BI Desktop and Save As .pbix, or publish the model and rebind with byConnection "
                       "first.") {}

// ---- generated parts ----------------------------------------------------------------

std::string PbixWriter::_encode_utf16le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto unit = [&out](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = core::utf8_next(text, pos);
    if (cp == core::kInvalidCodePoint) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string PbixWriter::_create_settings_json() {
  Json queries = Json::object();
  queries["TypeDetectionEnabled"] = true;
  queries["RelationshipImportEnabled"] = true;
  queries["Version"] = "2.147.503.0";
  Json document = Json::object();
  document["Version"] = 4;
  document["ReportSettings"] = Json::object();
  document["QueriesSettings"] = std::move(queries);
  return part_json(document);
}

std::string PbixWriter::_create_metadata_json() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return _create_metadata_json(local);
}

std::string PbixWriter::_create_metadata_json(const std::tm& local_time) {
  char release[32];
  std::snprintf(release, sizeof release, "%d.%02d", local_time.tm_year + 1900, local_time.tm_mon + 1);
  Json document = Json::object();
  document["Version"] = 5;
  document["AutoCreatedRelationships"] = Json::array();
  document["CreatedFrom"] = "Cloud";
  document["CreatedFromRelease"] = release;
  return part_json(document);
}

std::string PbixWriter::_create_connections_json(const fs::path& folder) {
  const fs::path definition = folder / "definition.pbir";
  core::ensure_resolved_within(definition, folder, "definition_pbir");
  std::error_code ec;
  if (!fs::exists(definition, ec)) return part_json(empty_connections());
  Json data;
  try {
    data = core::read_json_file(definition);
  } catch (const core::JSONDecodeError&) {
    return part_json(empty_connections());
  } catch (const core::OSError&) {
    return part_json(empty_connections());
  }
  if (!data.is_object()) throw core::TypeError("definition.pbir must contain a JSON object");
  const Json* reference = binding_member(data, "datasetReference", "datasetReference");
  if (reference == nullptr) return part_json(empty_connections());
  if (const Json* by_path = binding_member(*reference, "byPath", "byPath")) {
    std::optional<std::string> model_path;
    if (const Json* path = core::find(*by_path, "path"); path != nullptr && core::py_truthy(*path))
      model_path = path->is_string() ? path->get<std::string>() : core::py_str(*path);
    throw PbixModelEmbeddingError(model_path);
  }
  const Json* by_connection = binding_member(*reference, "byConnection", "byConnection");
  if (by_connection == nullptr) return part_json(empty_connections());
  const Json* conn = core::find(*by_connection, "connectionString");
  if (conn == nullptr || conn->is_null()) return part_json(empty_connections());
  if (!conn->is_string()) throw core::TypeError("definition.pbir connectionString must be text");
  const std::string conn_str = conn->get<std::string>();
  if (conn_str.empty()) return part_json(empty_connections());

  const ConnectionInfo info = parse_connection_string(conn_str);
  Json entry = Json::object();
  entry["Name"] = "EntityDataSource";
  entry["ConnectionString"] = conn_str;
  entry["ConnectionType"] = "pbiServiceXmlaStyleLive";
  entry["PbiModelVirtualServerName"] = "sobe_wowvirtualserver";
  entry["PbiModelDatabaseName"] = info.model_id.value_or("");
  Json document = Json::object();
  document["Version"] = 4;
  document["Connections"] = Json::array({std::move(entry)});
  return part_json(document);
}

std::string PbixWriter::_create_content_types_xml(bool has_data_model) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Types xmlns=\"";
  xml += kContentTypesNamespace;
  xml += "\"><Default Extension=\"json\" ContentType=\"\" />";
  xml += "<Override PartName=\"/Version\" ContentType=\"\" />";
  xml += "<Override PartName=\"/Settings\" ContentType=\"application/json\" />";
  xml += "<Override PartName=\"/Metadata\" ContentType=\"application/json\" />";
  xml += "<Override PartName=\"/Connections\" ContentType=\"\" />";
  xml += "<Override PartName=\"/SecurityBindings\" ContentType=\"\" />";
  if (has_data_model) xml += "<Override PartName=\"/DataModel\" ContentType=\"\" />";
  xml += "</Types>";
  return xml;
}

std::string PbixWriter::_patch_content_types_data_model(std::string_view content_types, bool has_data_model) {
  if (core::starts_with(content_types, kBom)) content_types.remove_prefix(kBom.size());
  if (!core::utf8_valid(content_types)) return fresh_content_types_bytes(has_data_model);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(content_types.data(), content_types.size(),
                           pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  pugi::xml_node root = document.document_element();
  if (!parsed || !root) return fresh_content_types_bytes(has_data_model);

  std::vector<pugi::xml_node> overrides;
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    if (local_name(child) != "Override" || element_namespace(child) != kContentTypesNamespace) continue;
    if (std::string_view(child.attribute("PartName").value()) != "/DataModel") continue;
    overrides.push_back(child);
  }
  if (has_data_model) {
    if (overrides.empty()) {
      // Named so that it lands in the content-types namespace whatever prefix
      // the root uses for it.
      std::string name = "Override";
      const std::string root_prefix = split_qname(root.name()).first;
      if (namespace_for(root, "") != kContentTypesNamespace) {
        if (namespace_for(root, root_prefix) == kContentTypesNamespace && !root_prefix.empty())
          name = root_prefix + ":Override";
      }
      pugi::xml_node added = root.append_child(name.c_str());
      if (namespace_for(added, split_qname(name).first) != kContentTypesNamespace)
        added.append_attribute("xmlns") = std::string(kContentTypesNamespace).c_str();
      added.append_attribute("PartName") = "/DataModel";
      added.append_attribute("ContentType") = "";
    } else {
      if (!overrides.front().attribute("ContentType")) overrides.front().append_attribute("ContentType") = "";
      for (std::size_t i = 1; i < overrides.size(); ++i) remove_with_tail(overrides[i]);
    }
  } else {
    for (pugi::xml_node element : overrides) remove_with_tail(element);
  }
  return std::string(kBom) + "<?xml version='1.0' encoding='utf-8'?>\n" + ContentTypesSerializer(root).write();
}

PbixContent PbixWriter::_generate_content(const fs::path& folder, std::string_view version) {
  PbixContent content;
  content.version = _encode_utf16le(version);
  content.content_types = fresh_content_types_bytes(false);
  content.settings = _encode_utf16le(_create_settings_json());
  content.metadata = _encode_utf16le(_create_metadata_json());
  content.connections = _create_connections_json(folder);
  content.security_bindings.clear();
  return content;
}

// ---- writing ----------------------------------------------------------------------------

void PbixWriter::_add_report_content(zip* archive, const fs::path& folder) {
  _add_report_content_with_prefix(archive, folder, "Report");
}

void PbixWriter::_add_report_content_with_prefix(zip* archive, const fs::path& folder,
                                                 std::string_view report_prefix) {
  add_files(archive, report_files(folder, trim_slashes(report_prefix)), {}, folder);
}

void PbixWriter::_write_package(const fs::path& folder, const fs::path& target, const PbixContent& content) {
  fs::path parent = target.parent_path();
  if (!parent.empty()) core::make_directories(parent);
  const fs::path temporary = temporary_beside(target);
  try {
    int code = 0;
    ZipPtr archive(zip_api().zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!archive) throw OSError("Failed to write pbix package '" + target.string() + "': " + zip_error_text(code));
    add_buffer(archive.get(), "Version", content.version, target);
    add_buffer(archive.get(), "[Content_Types].xml", content.content_types, target);
    add_buffer(archive.get(), "Settings", content.settings, target);
    add_buffer(archive.get(), "Metadata", content.metadata, target);
    add_buffer(archive.get(), "Connections", content.connections, target);
    add_buffer(archive.get(), "SecurityBindings", content.security_bindings, target);
    _add_report_content(archive.get(), folder);
    if (zip_api().zip_close(archive.get()) != 0) raise_archive_write(archive.get(), target, "write");
    archive.release();
    core::publish_file(temporary, target);
  } catch (...) {
    remove_quietly(temporary);
    throw;
  }
}

fs::path PbixWriter::save(const fs::path& source_report_dir, const fs::path& target_path,
                          const PbixSaveOptions& options) {
  const fs::path folder = core::resolve_path(source_report_dir);
  std::error_code ec;
  if (!fs::exists(folder, ec))
    throw core::FileNotFoundError("Report directory not found: " + folder.string(), ENOENT, folder);
  const PbixContent content = _generate_content(folder, options.version);
  _write_package(folder, target_path, content);
  return target_path;
}

// ---- in-place replacement ----------------------------------------------------------------

fs::path PbixWriter::replace_report_definition(const fs::path& source_pbix,
                                               const fs::path& source_report_dir,
                                               const ReplaceReportDefinitionOptions& options) {
  const fs::path folder = core::resolve_path(source_report_dir);
  if (!core::is_plain_report_prefix(options.report_prefix))
    throw ValueError("Report prefix must be a folder inside the package: " + core::py_repr(options.report_prefix));
  ReplacePlan plan;
  plan.prefix = trim_slashes(options.report_prefix);
  plan.preserve_datamodel = options.preserve_existing_datamodel;
  const fs::path temporary = temporary_beside(source_pbix);
  std::error_code ec;
  if (!fs::exists(source_pbix, ec))
    throw core::FileNotFoundError("PBIX file not found: " + source_pbix.string(), ENOENT, source_pbix);
  if (!fs::exists(folder, ec))
    throw core::FileNotFoundError("Report directory not found: " + folder.string(), ENOENT, folder);

  if (fs::exists(folder / "definition.pbir", ec)) {
    try {
      plan.connections = _create_connections_json(folder);
    } catch (const PbixModelEmbeddingError&) {
      if (!options.preserve_existing_datamodel) throw;
      plan.connections = part_json(empty_connections());
    }
  }

  const std::vector<ReportFile> files = report_files(folder, plan.prefix);
  core::remove_stale_temporaries(source_pbix.parent_path(), source_pbix.filename().string());
  try {
    rebuild(source_pbix, temporary, folder, plan, files);
    core::publish_file(temporary, source_pbix);
  } catch (...) {
    remove_quietly(temporary);
    throw;
  }
  return source_pbix;
}

}  // namespace ravok_object_model::io

namespace ravok_object_model::core {

void write_back_report_definition(const std::filesystem::path& source_pbix,
                                  const std::filesystem::path& report_dir, const std::string& report_prefix) {
  io::PbixWriter::replace_report_definition(
      source_pbix, report_dir, {.report_prefix = report_prefix, .preserve_existing_datamodel = true});
}

}  // namespace ravok_object_model::core
