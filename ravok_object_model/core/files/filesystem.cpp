#include "ravok_object_model/core/files/filesystem.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <sys/stat.h>

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/pbix_writeback_hook.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/files/legacy_converter.hpp"
#include "ravok_object_model/core/paths/parser.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/files/pbix_cache.hpp"
#include "ravok_object_model/core/files/platform_utils.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::core {

// Reference text reads the way the rest of the program reads paths: a
// trailing "/" must not hide a ".Report" suffix.
fs::path path_from_text(std::string_view text) {
  std::string root;
  if (starts_with(text, "//") && !starts_with(text, "///")) root = "//";
  else if (starts_with(text, "/")) root = "/";
  std::vector<std::string> parts;
  for (const std::string& part : split(text, '/'))
    if (!part.empty() && part != ".") parts.push_back(part);
  if (parts.empty()) return root.empty() ? fs::path(".") : fs::path(root);
  return fs::path(root + join(parts, "/"));
}

namespace {

fs::path text_path(std::string_view text) { return path_from_text(text); }

fs::path normalised(const fs::path& path) { return text_path(path.string()); }

std::string path_text(const fs::path& path) {
  std::string text = path.string();
  return text.empty() ? "." : text;
}

std::string suffix_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot);
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  std::string name = path.filename().string();
  const std::string old = suffix_of(path);
  name = name.substr(0, name.size() - old.size()) + std::string(suffix);
  return path.parent_path() / name;
}

std::vector<fs::directory_entry> list_dir(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  return entries;
}

bool entry_is_dir(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec);
}

// Depth first, a folder's own matches before those of its sub-folders, links
// to folders not entered (they could loop).
void search_below(const fs::path& dir, const std::string& name, std::vector<fs::path>& out) {
  const std::vector<fs::directory_entry> entries = list_dir(dir);
  for (const fs::directory_entry& entry : entries)
    if (entry.path().filename() == name) out.push_back(entry.path());
  for (const fs::directory_entry& entry : entries) {
    std::error_code ec;
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) search_below(entry.path(), name, out);
  }
}

std::vector<fs::path> search(const fs::path& base_dir, const std::string& name) {
  std::vector<fs::path> out;
  search_below(base_dir, name, out);
  return out;
}

std::string remove_suffix_once(const std::string& text, std::string_view suffix) {
  if (ends_with(text, suffix)) return text.substr(0, text.size() - suffix.size());
  return text;
}

std::string erase_all(std::string text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.erase(at, what.size());
  return text;
}

std::string visual_folder_key(const std::string& folder_name) {
  return erase_all(erase_all(folder_name, ".Visual"), "-Visual");
}

std::string quoted_list(std::vector<std::string> names, std::size_t limit) {
  std::sort(names.begin(), names.end());
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < names.size() && i < limit; ++i) shown.push_back("'" + names[i] + "'");
  return join(shown, ", ");
}

std::string unreadable_note(std::string_view kind, const std::vector<std::string>& files) {
  if (files.empty()) return "";
  std::vector<std::string> shown(files.begin(), files.begin() + std::min<std::size_t>(files.size(), 3));
  std::string note = "\n\nSome " + std::string(kind) +
                     " metadata files could not be read (invalid/corrupt JSON):\n  " + join(shown, "\n  ");
  if (files.size() > 3) note += "\n  ... (" + std::to_string(files.size()) + " total)";
  return note;
}

std::string string_member(const Json& data, std::string_view key) {
  const Json* value = find(data, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string strip_quotes(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == '\'' || text[begin] == '"')) ++begin;
  while (end > begin && (text[end - 1] == '\'' || text[end - 1] == '"')) --end;
  return text.substr(begin, end - begin);
}

std::string visual_title(const Json& data) {
  const Json* objects = find_path(data, {"visual", "visualContainerObjects"});
  if (objects == nullptr || !objects->is_object()) return "";
  const Json* title = find(*objects, "title");
  if (title == nullptr || !title->is_array() || title->empty()) return "";
  const Json* value = find_path(title->front(), {"properties", "text", "expr", "Literal", "Value"});
  if (value == nullptr || !value->is_string()) return "";
  return strip_quotes(value->get<std::string>());
}

Json visual_z(const Json& data) {
  const Json* z = find_path(data, {"position", "z"});
  if (z == nullptr || !is_number(*z)) return 0;
  return *z;
}

std::string ambiguity_message(const std::string& heading, const std::string& name,
                              const std::vector<fs::path>& candidates, const fs::path& base_dir) {
  std::vector<std::string> lines;
  for (const fs::path& candidate : candidates)
    lines.push_back("  " + path_text(candidate.lexically_relative(base_dir)));
  std::sort(lines.begin(), lines.end());
  return heading + "\nUse path prefix to disambiguate:\n" + join(lines, "\n") + "\n\nExample: \"parent-folder/" +
         name + ".Report\"";
}

std::vector<fs::path> narrowed(const std::vector<fs::path>& candidates,
                               const std::optional<std::string>& prefix, const fs::path& base_dir,
                               std::optional<fs::path>& single) {
  if (!prefix || prefix->empty() || candidates.size() <= 1) return candidates;
  std::vector<fs::path> kept;
  for (const fs::path& candidate : candidates)
    if (_path_matches_prefix(candidate, *prefix, base_dir)) kept.push_back(candidate);
  if (kept.size() == 1) single = kept.front();
  if (kept.size() > 1) return kept;
  return candidates;
}

std::string failure_note(const fs::path& package, std::string_view reason) {
  return package.string() + ": " + std::string(reason);
}

}  // namespace

// ---- access modes and errors --------------------------------------------------

std::string_view pbix_access_mode_value(PbixAccessMode mode) noexcept {
  switch (mode) {
    case PbixAccessMode::READ: return "read";
    case PbixAccessMode::WRITE: return "write";
    case PbixAccessMode::CONNECT: return "connect";
  }
  return "read";
}

PbixAccessMode pbix_access_mode_from_value(std::string_view value) {
  for (PbixAccessMode mode : {PbixAccessMode::READ, PbixAccessMode::WRITE, PbixAccessMode::CONNECT})
    if (pbix_access_mode_value(mode) == value) return mode;
  throw ValueError(py_repr(value) + " is not a valid PbixAccessMode");
}

PbixWriteBlockedError::PbixWriteBlockedError(std::optional<std::string> name, PbixAccessMode access)
    : ValueError([&] {
        const bool named = name && !name->empty();
        const std::string subject = named ? *name + ".pbix" : "PBIX files";
        const std::string action = access == PbixAccessMode::CONNECT ? "connected" : "modified";
        return subject + " cannot be " + action +
               " in this context. PBIX write-back is supported for extracted PBIR metadata; convert to "
               "PBIP or .Report if this operation requires direct filesystem semantics: ravok convert \"" +
               (named ? *name : std::string("Report")) + ".pbix\" --format pbip";
      }()),
      report_name(std::move(name)),
      mode(access) {}

PbixWritebackError::PbixWritebackError(std::vector<fs::path> failed_packages)
    : RuntimeError([&] {
        std::vector<std::string> texts;
        for (const fs::path& package : failed_packages) texts.push_back(package.string());
        return "Failed to write changes back to pbix package(s): " + join(texts, ", ");
      }()),
      failed(std::move(failed_packages)) {}

// ---- ReportFilesystem: construction and packages ------------------------------

ReportFilesystem::ReportFilesystem(fs::path base_dir)
    : base_dir_(normalised(base_dir)), cache_dir_(get_cache_dir() / "pbix") {
  make_directories(cache_dir_, 0700);
}

fs::path ReportFilesystem::_get_pbix_cache_path(const fs::path& pbix_path) const {
  return pbix_cache_path(cache_dir_, pbix_path);
}

void ReportFilesystem::_write_pbix_source_marker(const fs::path& cache_path, const fs::path& pbix_path,
                                                 const fs::path& report_dir, const std::string& report_prefix,
                                                 bool track_writeback) const {
  write_pbix_source_marker(cache_path, pbix_path, report_dir, report_prefix, track_writeback);
}

std::optional<fs::path> ReportFilesystem::_reuse_cached_extraction(const fs::path& cache_path,
                                                                   const fs::path& pbix_path,
                                                                   bool track_writeback) const {
  return reuse_cached_extraction(cache_path, pbix_path, track_writeback);
}

fs::path ReportFilesystem::_extract_pbix_to_cache(const fs::path& pbix_path,
                                                  const ExtractPbixOptions& options) const {
  return extract_pbix_to_cache(cache_dir_, pbix_path, options.track_writeback);
}

fs::path ReportFilesystem::extract_pbix(const fs::path& pbix_path, const ExtractPbixOptions& options) const {
  return _extract_pbix_to_cache(pbix_path, options);
}

bool ReportFilesystem::_is_pbix_report(const fs::path& path) {
  return ascii_lower(suffix_of(path)) == ".pbix" && is_file(path);
}

void ReportFilesystem::_ensure_pbix_access(const std::optional<std::string>&, PbixAccessMode) const {}

bool ReportFilesystem::_track_pbix_writeback(PbixAccessMode access) noexcept {
  return access != PbixAccessMode::READ;
}

// ---- ReportFilesystem: resolution ---------------------------------------------

namespace {

struct Resolution {
  const ReportFilesystem& filesystem;
  const ReportPath& report_path;
  bool check_legacy;
  PbixAccessMode access;

  fs::path legacy_checked(const fs::path& folder) const {
    if (check_legacy) check_pbir_format(folder, report_path.report_name);
    return folder;
  }

  fs::path extract(const fs::path& package, const std::string& name) const;
};

fs::path extract_tracked(const ReportFilesystem& filesystem, const fs::path& package,
                         const std::string& name, PbixAccessMode access) {
  filesystem._ensure_pbix_access(name, access);
  return filesystem._extract_pbix_to_cache(
      package, {.track_writeback = ReportFilesystem::_track_pbix_writeback(access)});
}

fs::path Resolution::extract(const fs::path& package, const std::string& name) const {
  return extract_tracked(filesystem, package, name, access);
}

}  // namespace

fs::path ReportFilesystem::resolve_report(const ReportPath& report_path,
                                          const ResolveReportOptions& options) const {
  const Resolution step{*this, report_path, options.check_legacy, options.pbix_access};
  const std::string report_name = report_path.report_name.value_or("");

  if (!report_path.raw.empty()) {
    const fs::path raw = text_path(report_path.raw);
    if (raw.is_absolute() || path_exists(raw)) {
      const std::string suffix = suffix_of(raw);
      if (suffix == ".pbix" && is_file(raw)) return step.legacy_checked(step.extract(raw, raw.stem().string()));
      if (suffix == ".Report" && is_dir(raw)) return step.legacy_checked(raw);
    }
  }

  const std::optional<std::string>& explicit_format = report_path.report_format;

  if (!report_name.empty()) {
    fs::path ref = text_path(report_path._full_report_ref());
    if (!ref.is_absolute() && !report_path.raw.empty()) {
      const fs::path raw = text_path(report_path.raw);
      const fs::path anchor = raw.root_name() / raw.root_directory();
      if (!anchor.empty() && raw.is_absolute()) ref = anchor / ref;
    }
    if (ref.is_absolute())
      return step.legacy_checked(_resolve_absolute_ref(ref, report_path, explicit_format, options.pbix_access));
  }

  if (!report_name.empty() && explicit_format != "pbix" && !report_path.raw.empty()) {
    std::string_view raw = report_path.raw;
    while (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    const std::string full_ref = report_path._full_report_ref();
    if (raw != full_ref) {
      const fs::path relative = text_path(full_ref);
      if (relative.is_relative()) {
        const fs::path candidate = fs::current_path() / relative;
        if (is_dir(candidate) && suffix_of(candidate) == ".Report") return step.legacy_checked(candidate);
      }
    }
  }

  if (report_name.empty()) {
    std::vector<fs::path> folders;
    std::vector<fs::path> packages;
    for (const fs::directory_entry& entry : list_dir(base_dir_)) {
      const std::string name = entry.path().filename().string();
      if (ends_with(name, ".Report")) folders.push_back(base_dir_ / name);
      if (ends_with(name, ".pbix")) packages.push_back(base_dir_ / name);
    }
    if (folders.size() == 1) return step.legacy_checked(folders.front());
    if (packages.size() == 1)
      return step.legacy_checked(step.extract(packages.front(), packages.front().stem().string()));
    throw ValueError("Ambiguous report in " + path_text(base_dir_) + ". Specify report name.");
  }

  const std::optional<std::string>& prefix = report_path.report_path_prefix;
  fs::path folder;
  if (explicit_format == "pbix") folder = _resolve_pbix_only(report_name, options.pbix_access);
  else if (explicit_format == "report") folder = _resolve_report_dir_only(report_name, prefix);
  else folder = _resolve_any_format(report_name, prefix, options.pbix_access);
  return step.legacy_checked(folder);
}

fs::path ReportFilesystem::_resolve_absolute_ref(const fs::path& ref, const ReportPath& report_path,
                                                 const std::optional<std::string>& explicit_format,
                                                 PbixAccessMode pbix_access) const {
  const std::string name = report_path.report_name.value_or("");
  const std::string suffix = suffix_of(ref);
  if (suffix == ".Report" && is_dir(ref)) return ref;
  if (suffix == ".pbix" && is_file(ref) && _is_pbix_report(ref))
    return extract_tracked(*this, ref, name, pbix_access);
  const fs::path alt = with_suffix(ref, ".pbix");
  if (!explicit_format && is_file(alt) && _is_pbix_report(alt))
    return extract_tracked(*this, alt, name, pbix_access);
  if (explicit_format == "report" && is_file(alt))
    throw ValueError("Report not found at '" + ref.string() + "'.\nA .pbix file exists at '" + alt.string() +
                     "' -- pass that path to use it.");
  throw ValueError("Report not found at '" + ref.string() +
                   "'.\nCheck that the path exists and points to a .Report folder or a .pbix file.");
}

fs::path ReportFilesystem::_resolve_pbix_only(const std::string& report_name, PbixAccessMode pbix_access) const {
  const std::string file_name = report_name + ".pbix";
  const fs::path direct = base_dir_ / file_name;
  if (path_exists(direct) && _is_pbix_report(direct)) return extract_tracked(*this, direct, report_name, pbix_access);
  const std::vector<fs::path> matches = search(base_dir_, file_name);
  if (matches.size() == 1) return extract_tracked(*this, matches.front(), report_name, pbix_access);
  if (matches.size() > 1) throw ValueError("Multiple .pbix files found for '" + report_name + "'");
  throw ValueError("'" + report_name + ".pbix' not found");
}

fs::path ReportFilesystem::_resolve_report_dir_only(const std::string& report_name,
                                                    const std::optional<std::string>& path_prefix) const {
  const std::string folder_name = report_name + ".Report";
  if (path_prefix && !path_prefix->empty()) {
    const fs::path under_prefix = base_dir_ / *path_prefix / folder_name;
    if (path_exists(under_prefix)) return under_prefix;
  }
  if (path_exists(base_dir_ / folder_name)) return base_dir_ / folder_name;
  std::optional<fs::path> single;
  const std::vector<fs::path> candidates = narrowed(search(base_dir_, folder_name), path_prefix, base_dir_, single);
  if (single) return *single;
  if (candidates.size() == 1) return candidates.front();
  if (candidates.size() > 1)
    throw ValueError(ambiguity_message("Multiple .Report directories found for '" + report_name + "'.",
                                       report_name, candidates, base_dir_));
  throw ValueError("'" + report_name + ".Report' not found");
}

fs::path ReportFilesystem::_resolve_any_format(const std::string& report_name,
                                               const std::optional<std::string>& path_prefix,
                                               PbixAccessMode pbix_access) const {
  const std::string folder_name = report_name + ".Report";
  const std::string package_name = report_name + ".pbix";
  if (path_prefix && !path_prefix->empty()) {
    const fs::path dir = base_dir_ / *path_prefix;
    if (path_exists(dir / folder_name)) return dir / folder_name;
    if (path_exists(dir / package_name) && _is_pbix_report(dir / package_name))
      return extract_tracked(*this, dir / package_name, report_name, pbix_access);
  }
  if (path_exists(base_dir_ / folder_name)) return base_dir_ / folder_name;
  if (path_exists(base_dir_ / package_name) && _is_pbix_report(base_dir_ / package_name))
    return extract_tracked(*this, base_dir_ / package_name, report_name, pbix_access);
  std::optional<fs::path> single;
  const std::vector<fs::path> candidates = narrowed(search(base_dir_, folder_name), path_prefix, base_dir_, single);
  if (single) return *single;
  if (candidates.size() == 1) return candidates.front();
  if (candidates.size() > 1)
    throw ValueError(ambiguity_message("Multiple reports found for '" + report_name + "'.", report_name,
                                       candidates, base_dir_));
  const std::vector<fs::path> packages = search(base_dir_, package_name);
  if (packages.size() == 1) return extract_tracked(*this, packages.front(), report_name, pbix_access);
  throw ValueError("Report '" + report_name + "' not found");
}

// ---- ReportFilesystem: pages, visuals, bookmarks ------------------------------

std::optional<fs::path> ReportFilesystem::resolve_page(const ReportPath& report_path,
                                                       const ResolvePageOptions& options) const {
  const std::string page_name = report_path.page_name.value_or("");
  if (page_name.empty()) return std::nullopt;
  const fs::path report_dir =
      options.report_dir ? *options.report_dir
                         : resolve_report(report_path, {.pbix_access = options.pbix_access});
  const fs::path pages_dir = report_dir / "definition" / "pages";
  if (!path_exists(pages_dir)) throw ValueError("Report has no pages directory: " + pages_dir.string());

  const std::string search_name = remove_suffix_once(page_name, ".Page");
  std::vector<std::string> available;
  std::vector<std::string> unreadable;
  for (const fs::directory_entry& entry : list_dir(pages_dir)) {
    if (!entry_is_dir(entry)) continue;
    const std::string folder = entry.path().filename().string();
    if (folder == search_name || remove_suffix_once(folder, ".Page") == search_name) return entry.path();
    const fs::path page_json = entry.path() / "page.json";
    if (!path_exists(page_json)) continue;
    const std::optional<Json> data = _try_read_json(page_json);
    if (!data) {
      unreadable.push_back(page_json.string());
      available.push_back(folder);
      continue;
    }
    const std::string id = string_member(*data, "name");
    const Json* display_value = find(*data, "displayName");
    const std::string display =
        display_value != nullptr && display_value->is_string() ? display_value->get<std::string>() : folder;
    available.push_back(display);
    if (id == search_name || id == page_name) return entry.path();
    if (display == search_name || display == page_name) return entry.path();
  }
  if (!available.empty())
    throw ValueError("Page '" + page_name + "' not found. Available: " + quoted_list(available, available.size()) +
                     unreadable_note("page", unreadable));
  throw ValueError("Page '" + page_name + "' not found (report has no pages)");
}

std::optional<fs::path> ReportFilesystem::resolve_visual(const ReportPath& report_path,
                                                         const ResolveVisualOptions& options) const {
  const std::string visual_name = report_path.visual_name.value_or("");
  if (visual_name.empty()) return std::nullopt;
  std::optional<fs::path> page_dir = options.page_dir;
  if (!page_dir) page_dir = resolve_page(report_path, {.pbix_access = options.pbix_access});
  if (!page_dir) throw ValueError("Cannot resolve visual without a page");
  const fs::path visuals_dir = *page_dir / "visuals";
  if (!path_exists(visuals_dir)) throw ValueError("Page has no visuals directory: " + visuals_dir.string());

  const std::string search_name = remove_suffix_once(visual_name, ".Visual");
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : list_dir(visuals_dir))
    if (entry_is_dir(entry)) folders.push_back(entry.path());
  for (const fs::path& folder : folders) {
    const std::string name = folder.filename().string();
    if (name == search_name || name == search_name + ".Visual" || name == search_name + "-Visual" ||
        visual_folder_key(name) == search_name)
      return folder;
  }
  std::vector<std::string> available;
  std::vector<std::string> unreadable;
  for (const fs::path& folder : folders) {
    available.push_back(visual_folder_key(folder.filename().string()));
    const fs::path visual_json = folder / "visual.json";
    if (!path_exists(visual_json)) continue;
    const std::optional<Json> data = _try_read_json(visual_json);
    if (!data) {
      unreadable.push_back(visual_json.string());
      continue;
    }
    if (string_member(*data, "name") == search_name) return folder;
    if (visual_title(*data) == search_name) return folder;
  }
  if (!available.empty()) {
    std::string message = "Visual '" + visual_name + "' not found. Available: " + quoted_list(available, 10);
    if (available.size() > 10) message += " ... (" + std::to_string(available.size()) + " total)";
    throw ValueError(message + unreadable_note("visual", unreadable));
  }
  throw ValueError("Visual '" + visual_name + "' not found (page has no visuals)");
}

std::optional<PageListEntry> ReportFilesystem::find_page_info(const ReportPath& report_path,
                                                              const FindPageInfoOptions& options) const {
  const std::string page_name = report_path.page_name.value_or("");
  if (page_name.empty()) return std::nullopt;
  std::vector<PageListEntry> pages;
  if (options.pages_list) {
    pages = *options.pages_list;
  } else {
    const fs::path report_dir = options.report_dir ? *options.report_dir : resolve_report(report_path);
    pages = list_pages(report_path, {._report_dir = report_dir});
  }
  const std::string search_name = remove_suffix_once(page_name, ".Page");
  for (const PageListEntry& entry : pages) {
    if (entry.id == search_name || remove_suffix_once(entry.id, ".Page") == search_name) return entry;
    if (entry.displayName == search_name) return entry;
    const fs::path page_json = fs::path(entry.path) / "page.json";
    if (!path_exists(page_json)) continue;
    const std::optional<Json> data = _try_read_json(page_json);
    if (data && string_member(*data, "name") == search_name) return entry;
  }
  return std::nullopt;
}

std::vector<PageListEntry> ReportFilesystem::list_pages(const ReportPath& report_path,
                                                        const ListPagesOptions& options) const {
  const fs::path report_dir = options._report_dir ? *options._report_dir : resolve_report(report_path);
  const fs::path pages_dir = report_dir / "definition" / "pages";
  std::vector<PageListEntry> pages;
  if (!path_exists(pages_dir)) return pages;
  for (const fs::directory_entry& entry : list_dir(pages_dir)) {
    if (!entry_is_dir(entry)) continue;
    const fs::path page_json = entry.path() / "page.json";
    if (!path_exists(page_json)) continue;
    const std::string folder = entry.path().filename().string();
    const std::optional<Json> data = _try_read_json(page_json);
    std::string display = folder;
    if (data) {
      const Json* value = find(*data, "displayName");
      display = value == nullptr ? "" : value->is_string() ? value->get<std::string>() : py_str(*value);
    }
    pages.push_back({folder, display, entry.path().string()});
  }

  const auto by_display = [&] {
    std::stable_sort(pages.begin(), pages.end(),
                     [](const PageListEntry& a, const PageListEntry& b) { return a.displayName < b.displayName; });
  };
  if (options.alphabetical) {
    by_display();
    return pages;
  }
  const fs::path pages_json = pages_dir / "pages.json";
  if (!path_exists(pages_json)) {
    by_display();
    return pages;
  }
  std::map<std::string, std::size_t> position;
  std::size_t unordered = 0;
  try {
    const Json data = _read_json_or_raise(pages_json);
    if (!data.is_object()) throw TypeError("pages.json is not an object");
    const Json* order = find(data, "pageOrder");
    if (order != nullptr && !order->is_array()) throw TypeError("pageOrder is not a list");
    if (order != nullptr) {
      for (std::size_t i = 0; i < order->size(); ++i)
        if ((*order)[i].is_string()) position[(*order)[i].get<std::string>()] = i;
      unordered = order->size();
    }
  } catch (const Exception&) {
    // An unusable page order is no reason to fail a listing.
    by_display();
    return pages;
  }
  const auto key = [&](const PageListEntry& entry) {
    auto it = position.find(entry.id);
    return it == position.end() ? unordered : it->second;
  };
  std::stable_sort(pages.begin(), pages.end(),
                   [&](const PageListEntry& a, const PageListEntry& b) { return key(a) < key(b); });
  return pages;
}

std::vector<VisualListEntry> ReportFilesystem::list_visuals(const ReportPath& report_path,
                                                            const ListVisualsOptions& options) const {
  std::vector<VisualListEntry> visuals;
  const std::optional<fs::path> page_dir = options._page_dir ? options._page_dir : resolve_page(report_path);
  if (!page_dir) return visuals;
  const fs::path visuals_dir = *page_dir / "visuals";
  if (!path_exists(visuals_dir)) return visuals;
  for (const fs::directory_entry& entry : list_dir(visuals_dir)) {
    if (!entry_is_dir(entry)) continue;
    const fs::path visual_json = entry.path() / "visual.json";
    if (!path_exists(visual_json)) continue;
    const std::string folder = entry.path().filename().string();
    const std::optional<Json> data = _try_read_json(visual_json);
    if (!data) {
      visuals.push_back({folder, "(unreadable visual.json)", "", entry.path().string(), 0});
      continue;
    }
    const std::string title = visual_title(*data);
    const Json* type = find_path(*data, {"visual", "visualType"});
    visuals.push_back({folder, title.empty() ? "(untitled)" : title,
                       type != nullptr && type->is_string() ? type->get<std::string>() : "",
                       entry.path().string(), visual_z(*data)});
  }
  if (options.alphabetical) {
    std::stable_sort(visuals.begin(), visuals.end(),
                     [](const VisualListEntry& a, const VisualListEntry& b) { return a.id < b.id; });
  } else {
    std::stable_sort(visuals.begin(), visuals.end(), [](const VisualListEntry& a, const VisualListEntry& b) {
      return as_double(a.z) < as_double(b.z);
    });
  }
  return visuals;
}

std::vector<BookmarkListEntry> ReportFilesystem::list_bookmarks(const ReportPath& report_path) const {
  std::vector<BookmarkListEntry> bookmarks;
  const fs::path bookmarks_dir = resolve_report(report_path) / "definition" / "bookmarks";
  if (!path_exists(bookmarks_dir)) return bookmarks;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : list_dir(bookmarks_dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
  for (const fs::path& file : files) {
    if (!ends_with(file.filename().string(), ".bookmark.json")) continue;
    const std::optional<Json> data = _try_read_json(file);
    if (!data) continue;
    const Json* id = find(*data, "name");
    const Json* display = find(*data, "displayName");
    bookmarks.push_back({id != nullptr ? *id : Json(""), display != nullptr ? *display : Json(""), file.string()});
  }
  return bookmarks;
}

std::optional<fs::path> ReportFilesystem::resolve_bookmark(const ReportPath& report_path) const {
  const std::string bookmark_name = report_path.bookmark_name.value_or("");
  if (bookmark_name.empty()) return std::nullopt;
  const fs::path bookmarks_dir = resolve_report(report_path) / "definition" / "bookmarks";
  if (!path_exists(bookmarks_dir)) throw ValueError("No bookmarks found in report");
  for (const fs::directory_entry& entry : list_dir(bookmarks_dir)) {
    if (!ends_with(entry.path().filename().string(), ".bookmark.json")) continue;
    const std::optional<Json> data = _try_read_json(entry.path());
    if (!data) continue;
    const Json* name = find(*data, "name");
    if (name != nullptr && *name == bookmark_name) return entry.path();
    const Json* display = find(*data, "displayName");
    if (display != nullptr && *display == bookmark_name) return entry.path();
  }
  throw ValueError("Bookmark '" + bookmark_name + "' not found");
}

// ---- ReportFilesystem: single files -------------------------------------------

Json ReportFilesystem::read_json(const fs::path& file_path) const { return _read_json_or_raise(file_path); }

void ReportFilesystem::write_json(const fs::path& file_path, const Json& data) const {
  atomic_write_json(file_path, data);
}

std::optional<Json> ReportFilesystem::_try_read_json(const fs::path& file_path) const {
  try {
    Json data = read_json_file(file_path);
    if (data.is_null()) return std::nullopt;
    return data;
  } catch (const UnicodeDecodeError&) {
    throw;
  } catch (const JSONDecodeError&) {
    return std::nullopt;
  } catch (const OSError&) {
    return std::nullopt;
  }
}

Json ReportFilesystem::_read_json_or_raise(const fs::path& file_path) const {
  try {
    return read_json_file(file_path);
  } catch (const FileNotFoundError&) {
    ValueError error("JSON file not found: " + file_path.string());
    error.set_cause(std::current_exception());
    throw error;
  } catch (const JSONDecodeError& decode) {
    ValueError error("Invalid JSON in " + file_path.string() + " (line " + std::to_string(decode.lineno()) +
                     " column " + std::to_string(decode.colno()) + "): " + decode.message());
    error.set_cause(std::current_exception());
    throw error;
  } catch (const OSError& os) {
    ValueError error("Failed to read JSON file " + file_path.string() + ": " + os.message());
    error.set_cause(std::current_exception());
    throw error;
  }
}

// ---- free functions ------------------------------------------------------------

fs::path find_report_root(const fs::path& path) {
  fs::path current = resolve_path(path);
  while (current != current.parent_path()) {
    if (is_dir(current / "definition")) return current;
    current = current.parent_path();
  }
  throw ValueError("Could not find report root for path: " + path.string());
}

bool _path_matches_prefix(const fs::path& candidate, std::string_view prefix, const fs::path& base_dir) {
  if (is_blank(prefix)) return false;
  while (!prefix.empty() && (prefix.back() == '/' || prefix.back() == '\\')) prefix.remove_suffix(1);
  const fs::path relative = candidate.lexically_relative(base_dir);
  const fs::path wanted = text_path(prefix);
  auto r = relative.begin();
  for (auto p = wanted.begin(); p != wanted.end(); ++p, ++r)
    if (r == relative.end() || *r != *p) return false;
  return true;
}

void ensure_not_pbix_cache_path(const fs::path& path) { track_pbix_writeback_for_path(path); }

std::vector<fs::path> flush_pbix_writebacks() {
  std::vector<PbixWriteback>& registry = _pbix_writebacks_mut();
  std::vector<fs::path> updated;
  if (registry.empty()) return updated;
  std::vector<fs::path> failed;
  std::vector<std::string> notes;
  const auto drop = [&](const fs::path& report_dir) {
    std::erase_if(registry, [&](const PbixWriteback& entry) { return entry.report_dir == report_dir; });
  };

  const std::vector<PbixWriteback> entries = registry;
  for (const PbixWriteback& entry : entries) {
    const bool package_there = path_exists(entry.source_pbix);
    const bool folder_there = is_dir(entry.report_dir);
    if (!package_there || !folder_there) {
      drop(entry.report_dir);
      // Edits that can no longer reach their package are lost: say so. An
      // untouched extraction of a package that is gone loses nothing.
      if (folder_there && _report_tree_snapshot(entry.report_dir) == entry.baseline) continue;
      failed.push_back(entry.source_pbix);
      notes.push_back(failure_note(entry.source_pbix, package_there ? "the extracted report folder no longer exists"
                                                                    : "the package no longer exists"));
      continue;
    }
    if (_report_tree_snapshot(entry.report_dir) == entry.baseline) continue;
    try {
      write_back_report_definition(entry.source_pbix, entry.report_dir, entry.report_prefix);
    } catch (const std::exception& error) {
      failed.push_back(entry.source_pbix);
      notes.push_back(failure_note(entry.source_pbix, error.what()));
      continue;
    }
    for (PbixWriteback& live : registry)
      if (live.report_dir == entry.report_dir) live.baseline = _report_tree_snapshot(entry.report_dir);
    updated.push_back(entry.source_pbix);
  }
  if (!failed.empty()) {
    PbixWritebackError error(failed);
    for (std::string& note : notes) error.add_note(std::move(note));
    throw error;
  }
  return updated;
}

}  // namespace ravok_object_model::core
