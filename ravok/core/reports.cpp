#include "ravok/core/reports.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok::core {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;

namespace {

const Json& required(const Json& item, std::string_view key) {
  const Json* value = item.is_object() ? rom::find(item, key) : nullptr;
  if (value == nullptr) throw rom::KeyError(rom::py_repr(key));
  return *value;
}

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : rom::py_str(value); }

}  // namespace

std::vector<Json> find_all_reports(const fs::path& base_dir, bool recursive) {
  std::vector<Json> entries;
  for (const rom::DiscoveredReport& report : rom::find_reports(base_dir, {.recursive = recursive, .include_legacy = false})) {
    Json entry = Json::object();
    entry["name"] = report.name;
    entry["path"] = report.path.string();
    entry["format"] = std::string(rom::report_format_value(report.format));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string detect_report_format(const fs::path& path) {
  return std::string(rom::report_format_value(rom::detect_format(path)));
}

std::string format_report_format(std::string_view report_format, bool include_pbir) {
  if (report_format == "pbir" && !include_pbir) return "";
  return " [red dim](" + std::string(report_format) + ")[/red dim]";
}

fs::path resolve_report_from_item(const Json& report_item, const rom::ReportFilesystem& filesystem,
                                  rom::PbixAccessMode pbix_access) {
  const std::string format = text_of(required(report_item, "format"));
  const fs::path path = text_of(required(report_item, "path"));
  if (format == "pbix") {
    return filesystem.extract_pbix(path, {.track_writeback = pbix_access != rom::PbixAccessMode::READ});
  }
  return path;
}

std::string get_report_location(const Json& report_item, const fs::path& base_dir) {
  const Json* path = report_item.is_object() ? rom::find(report_item, "path") : nullptr;
  if (path == nullptr) return ".";
  const fs::path report_path = text_of(*path);
  // Lexically, as a relative path of the entry's own path: no disk access.
  if (!rom::_is_relative_to(report_path, base_dir)) return ".";
  const fs::path parent = report_path.lexically_relative(base_dir).parent_path();
  if (parent.empty() || parent == ".") return ".";
  return parent.string();
}

}  // namespace ravok::core
