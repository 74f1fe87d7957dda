#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/files/discovery.hpp"

#include <algorithm>
#include <map>

#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/files/legacy_converter.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::core {

namespace {

// The lexical parent the way path text reads it: "x" has the parent ".".
fs::path parent_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Joining onto "." gives the bare name, as path text reads it.
fs::path child(const fs::path& dir, const fs::path& name) { return dir == "." ? name : dir / name; }

fs::path base_path(const fs::path& base_dir) { return path_from_text(base_dir.string()); }

std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  if (path == ".") return parts;
  for (const fs::path& part : path) parts.push_back(part.string());
  return parts;
}

std::string last_extension_lower(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return to_lower(name.substr(dot));
}

std::string erase_all(std::string text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.erase(at, what.size());
  return text;
}

std::vector<fs::directory_entry> list_dir(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  return entries;
}

bool names_folder(const fs::path& pbip, const std::string& folder_name) {
  Json project;
  try {
    project = read_json_file(pbip);
  } catch (const Exception&) {
    return false;
  }
  if (!project.is_object()) return false;
  const Json* artifacts = find(project, "artifacts");
  if (artifacts == nullptr) return false;
  if (!artifacts->is_array()) return false;
  for (const Json& artifact : *artifacts) {
    if (!artifact.is_object()) return false;
    const Json* report = find(artifact, "report");
    if (report == nullptr) continue;
    if (!report->is_object()) return false;
    const Json* path = find(*report, "path");
    if (path != nullptr && path->is_string() && path->get_ref<const std::string&>() == folder_name) return true;
  }
  return false;
}

void scan(const fs::path& dir, bool recursive, ReportCandidates& out) {
  std::vector<fs::path> descend;
  std::vector<fs::path> others;
  for (const fs::directory_entry& entry : list_dir(dir)) {
    std::error_code ec;
    if (entry.is_directory(ec)) descend.push_back(entry.path());
    else others.push_back(entry.path());
  }
  std::vector<fs::path> remaining;
  for (const fs::path& listed : descend) {
    const fs::path sub = child(dir, listed.filename());
    if (ends_with(sub.filename().string(), ".Report")) out.report_dirs.push_back(child(dir, sub.filename()));
    else remaining.push_back(sub);
  }
  for (const fs::path& other : others)
    if (ends_with(other.filename().string(), ".pbix")) out.pbix_files.push_back(child(dir, other.filename()));
  if (!recursive) return;
  for (const fs::path& sub : remaining) {
    std::error_code ec;
    if (fs::is_symlink(sub, ec)) continue;
    scan(sub, true, out);
  }
}

// Every entry whose name ends with `suffix`, a folder's own before those of
// its sub-folders (entered whatever their names, but not through links).
void walk_matching(const fs::path& dir, std::string_view suffix, bool recursive, std::vector<fs::path>& out) {
  const std::vector<fs::directory_entry> entries = list_dir(dir);
  for (const fs::directory_entry& entry : entries)
    if (ends_with(entry.path().filename().string(), suffix)) out.push_back(child(dir, entry.path().filename()));
  if (!recursive) return;
  for (const fs::directory_entry& entry : entries) {
    std::error_code ec;
    if (entry.is_directory(ec) && !entry.is_symlink(ec))
      walk_matching(child(dir, entry.path().filename()), suffix, true, out);
  }
}

bool folder_beside(const fs::path& package) {
  return is_dir(package.parent_path() / (package.stem().string() + ".Report"));
}

void sort_by_name(std::vector<DiscoveredReport>& reports) {
  std::vector<std::pair<std::string, DiscoveredReport>> keyed;
  keyed.reserve(reports.size());
  for (DiscoveredReport& report : reports) keyed.emplace_back(to_lower(report.name), std::move(report));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  reports.clear();
  for (auto& [key, report] : keyed) reports.push_back(std::move(report));
}

std::string folder_report_name(const fs::path& folder) { return erase_all(folder.filename().string(), ".Report"); }

}  // namespace

std::string_view report_format_value(ReportFormat format) noexcept {
  switch (format) {
    case ReportFormat::PBIR: return "pbir";
    case ReportFormat::PBIP: return "pbip";
    case ReportFormat::PBIX: return "pbix";
  }
  return "pbir";
}

Json DiscoveredReport::to_dict() const {
  Json out = Json::object();
  out["name"] = name;
  out["path"] = path.string();
  out["format"] = std::string(report_format_value(format));
  out["location"] = location;
  return out;
}

bool _is_relative_to(const fs::path& path, const fs::path& root) {
  return path_is_within(path.string(), root.string(), current_path_platform());
}

ReportFormat detect_format(const fs::path& path, const std::optional<fs::path>& allowed_root) {
  const std::string extension = last_extension_lower(path);
  if (extension == ".pbix") return ReportFormat::PBIX;
  if (extension == ".pbip") return ReportFormat::PBIP;
  const std::string folder_name = path.filename().string();
  if (!is_dir(path) || !ends_with(folder_name, ".Report")) return ReportFormat::PBIR;
  const fs::path parent_dir = parent_of(path);
  if (allowed_root && !_is_relative_to(resolve_path(parent_dir), resolve_path(*allowed_root)))
    return ReportFormat::PBIR;
  for (const fs::directory_entry& entry : list_dir(parent_dir)) {
    if (!ends_with(entry.path().filename().string(), ".pbip")) continue;
    if (names_folder(entry.path(), folder_name)) return ReportFormat::PBIP;
  }
  return ReportFormat::PBIR;
}

ReportCandidates _scan_report_candidates(const fs::path& base_dir, bool recursive) {
  ReportCandidates out;
  scan(base_dir, recursive, out);
  return out;
}

std::string get_report_location(const DiscoveredReport& report, const fs::path& base_dir) {
  const std::vector<std::string> base = components(base_path(base_dir));
  const std::vector<std::string> full = components(base_path(report.path));
  if (full.size() < base.size() || !std::equal(base.begin(), base.end(), full.begin())) return ".";
  const std::vector<std::string> rest(full.begin() + static_cast<std::ptrdiff_t>(base.size()), full.end());
  if (rest.size() <= 1) return ".";
  fs::path location;
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) location /= rest[i];
  return location.string();
}

bool is_nested_report(const fs::path& report_dir, const fs::path& base_dir) {
  const fs::path base = base_path(base_dir);
  fs::path current = parent_of(base_path(report_dir));
  while (current != base && current != parent_of(current)) {
    if (ends_with(current.filename().string(), ".Report")) return true;
    current = parent_of(current);
  }
  return false;
}

std::vector<DiscoveredReport> find_reports(const fs::path& given_base, const FindReportsOptions& options) {
  const fs::path base_dir = base_path(given_base);
  const fs::path allowed_root = resolve_path(base_dir);
  std::vector<DiscoveredReport> records;
  std::map<std::string, std::size_t> slot_of_key;
  const auto store = [&](std::string key, DiscoveredReport report) {
    report.location = get_report_location(report, base_dir);
    auto [it, inserted] = slot_of_key.emplace(std::move(key), records.size());
    if (inserted) records.push_back(std::move(report));
    else records[it->second] = std::move(report);
  };

  const ReportCandidates candidates = _scan_report_candidates(base_dir, options.recursive);
  for (const fs::path& folder : candidates.report_dirs) {
    if (!is_dir(folder)) continue;
    const fs::path resolved = resolve_path(folder);
    if (!_is_relative_to(resolved, allowed_root)) continue;
    if (detect_legacy_report_dir(folder) && !options.include_legacy) continue;
    store(resolved.string(), {folder_report_name(folder), folder, detect_format(folder, allowed_root)});
  }
  for (const fs::path& package : candidates.pbix_files) {
    if (!is_file(package)) continue;
    const fs::path resolved = resolve_path(package);
    if (!_is_relative_to(resolved, allowed_root)) continue;
    if (folder_beside(package)) continue;
    if (detect_legacy_pbix(package) && !options.include_legacy) continue;
    store(resolved.string(), {package.stem().string(), package, ReportFormat::PBIX});
  }
  sort_by_name(records);
  return records;
}

std::vector<DiscoveredReport> find_legacy_reports(const fs::path& given_base, bool recursive) {
  const fs::path base_dir = base_path(given_base);
  const fs::path allowed_root = resolve_path(base_dir);
  std::vector<DiscoveredReport> records;

  std::vector<fs::path> folders;
  walk_matching(base_dir, ".Report", recursive, folders);
  for (const fs::path& folder : folders) {
    if (!is_dir(folder) || !_is_relative_to(resolve_path(folder), allowed_root)) continue;
    if (is_nested_report(folder, base_dir) || !detect_legacy_report_dir(folder)) continue;
    DiscoveredReport report{folder_report_name(folder), folder, ReportFormat::PBIR};
    report.location = get_report_location(report, base_dir);
    records.push_back(std::move(report));
  }

  std::vector<fs::path> packages;
  walk_matching(base_dir, ".pbix", recursive, packages);
  for (const fs::path& package : packages) {
    if (!is_file(package) || !_is_relative_to(resolve_path(package), allowed_root)) continue;
    if (folder_beside(package) || !detect_legacy_pbix(package)) continue;
    DiscoveredReport report{package.stem().string(), package, ReportFormat::PBIX};
    report.location = get_report_location(report, base_dir);
    records.push_back(std::move(report));
  }
  sort_by_name(records);
  return records;
}

}  // namespace ravok_object_model::core
