#include "support/legacy_comparison.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/zip_support.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/json/serialization.hpp"

namespace ravok_test {

namespace core = ravok_object_model::core;

namespace {

std::string utf16le_to_utf8(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    core::utf8_append(out, unit);
  }
  if (out.starts_with("\xEF\xBB\xBF")) out.erase(0, 3);
  return out;
}

std::string compact(const Json& value) { return core::dumps_json(value, {.indent = std::nullopt}); }

std::string escape_token(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

void compare(const Json& a, const Json& b, const std::string& path, const ComparisonOptions& options,
             std::vector<std::string>& out) {
  if (a.is_object() && b.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (options.ignored_members.contains(it.key())) continue;
      const std::string child = path + "/" + escape_token(it.key());
      const Json* other = core::find(b, it.key());
      if (other == nullptr) out.push_back(child + ": only converted");
      else compare(it.value(), *other, child, options, out);
    }
    for (auto it = b.begin(); it != b.end(); ++it)
      if (!options.ignored_members.contains(it.key()) && core::find(a, it.key()) == nullptr)
        out.push_back(path + "/" + escape_token(it.key()) + ": only Desktop's");
    return;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) {
      out.push_back(path + ": " + std::to_string(a.size()) + " elements vs " + std::to_string(b.size()));
      return;
    }
    for (std::size_t i = 0; i < a.size(); ++i) compare(a[i], b[i], path + "/" + std::to_string(i), options, out);
    return;
  }
  if (core::is_number(a) && core::is_number(b)) {
    if (core::as_double(a) != core::as_double(b)) out.push_back(path + ": " + compact(a) + " vs " + compact(b));
    return;
  }
  if (a != b) out.push_back(path + ": " + compact(a) + " vs " + compact(b));
}

}  // namespace

std::vector<LegacyContainer> legacy_visual_containers(const Json& report) {
  std::vector<LegacyContainer> result;
  const Json* sections = core::find(report, "sections");
  if (sections == nullptr || !sections->is_array()) return result;
  for (const Json& section : *sections) {
    const Json* containers = core::find(section, "visualContainers");
    if (containers == nullptr || !containers->is_array()) continue;
    const Json* name = core::find(section, "name");
    for (const Json& container : *containers)
      if (container.is_object())
        result.push_back({name != nullptr && name->is_string() ? name->get<std::string>() : "", container});
  }
  return result;
}

Json read_pbix_layout(const fs::path& package) {
  int error = 0;
  core::ZipPtr archive(zip_open(package.c_str(), ZIP_RDONLY, &error));
  if (!archive) throw std::runtime_error("cannot open " + package.string() + ": " + core::zip_error_text(error));
  const zip_int64_t index = zip_name_locate(archive.get(), "Report/Layout", 0);
  if (index < 0) throw std::runtime_error(package.string() + " has no Report/Layout");
  core::ZipFilePtr file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) throw std::runtime_error("cannot read Report/Layout of " + package.string());
  std::string bytes;
  char buffer[65536];
  zip_int64_t n = 0;
  while ((n = zip_fread(file.get(), buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  if (n < 0) throw std::runtime_error("cannot read Report/Layout of " + package.string());
  return core::parse_json(utf16le_to_utf8(bytes));
}

std::map<std::string, Json> pbir_visuals_by_name(const std::vector<fs::path>& report_folders) {
  std::map<std::string, Json> result;
  for (const fs::path& folder : report_folders) {
    const fs::path pages = folder / "definition" / "pages";
    for (const auto& entry : fs::recursive_directory_iterator(pages)) {
      if (entry.path().filename() != "visual.json") continue;
      Json visual = core::read_json_file(entry.path());
      const std::string name = visual.at("name").get<std::string>();
      if (result.contains(name)) ADD_FAILURE() << "two Desktop visuals named " << name;
      result.emplace(name, std::move(visual));
    }
  }
  return result;
}

std::vector<std::string> json_differences(const Json& converted, const Json& desktop,
                                          const ComparisonOptions& options) {
  std::vector<std::string> out;
  compare(converted, desktop, "", options, out);
  return out;
}

}  // namespace ravok_test
