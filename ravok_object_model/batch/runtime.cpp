#include "ravok_object_model/batch/runtime.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "ravok_object_model/_report/bookmarks.hpp"
#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/bookmark.hpp"
#include "ravok_object_model/conditional_formatting/detection.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/wildcard.hpp"
#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/parser.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::batch {

namespace fs = std::filesystem;
using core::PathType;
using core::ReportPath;

namespace {

constexpr std::string_view kReportSuffix = ".Report";

// The member at `key` of an object, or nullptr for anything else.
const Json* member(const Json& value, std::string_view key) {
  return value.is_object() ? core::find(value, key) : nullptr;
}

// The entries of "filterConfig" -> "filters"; a missing or misshapen level
// gives no entries.
std::vector<Json> filter_entries(const Json& document) {
  const Json* config = member(document, "filterConfig");
  const Json* filters = config ? member(*config, "filters") : nullptr;
  if (filters == nullptr || !filters->is_array()) return {};
  return std::vector<Json>(filters->begin(), filters->end());
}

// The first truthy value among `values`, as text.
std::optional<std::string> first_truthy_text(std::initializer_list<const Json*> values) {
  for (const Json* value : values) {
    if (value != nullptr && core::py_truthy(*value)) return core::py_str(*value);
  }
  return std::nullopt;
}

std::optional<std::string> non_empty_string(const Json* value) {
  if (value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty()) {
    return value->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::int64_t> whole_number(const Json& value) {
  if (!core::py_is_number(value)) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(core::py_number_value(value)));
}

bool has_query_state(const Json& data) {
  const Json* visual = member(data, "visual");
  const Json* query = visual ? member(*visual, "query") : nullptr;
  const Json* state = query ? member(*query, "queryState") : nullptr;
  return state != nullptr && core::py_truthy(*state);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The entries directly inside `folder`, sorted as paths.
std::vector<fs::path> sorted_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  _sort_paths(entries, kWindowsPaths);
  return entries;
}

// Every entry below `base_dir`, at any depth, named like "*.Report". Folder
// links are listed but never entered.
std::vector<fs::path> report_folders_below(const fs::path& base_dir) {
  std::vector<fs::path> found;
  const auto options = core::platform_filename_options(kWindowsPaths);
  std::error_code ec;
  fs::recursive_directory_iterator it(base_dir, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (core::wildcard_match("*.Report", it->path().filename().string(), options)) found.push_back(it->path());
  }
  _sort_paths(found, kWindowsPaths);
  return found;
}

// The absolute form of `path` with links resolved as far as it exists.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::weakly_canonical(fs::absolute(path), ec);
  return ec ? fs::absolute(path).lexically_normal() : result;
}

PlannedTarget report_candidate(const std::string& raw, const std::string& report_name) {
  return PlannedTarget{.raw = raw, .path_type = "Report", .report_name = report_name};
}

PlannedTarget visual_candidate(const std::string& raw, const std::string& report_name, const std::string& page_name,
                               const std::string& visual_name, Visual& visual) {
  PlannedTarget target{.raw = raw,
                       .path_type = "Visual",
                       .report_name = report_name,
                       .page_name = page_name,
                       .visual_name = visual_name,
                       .visual_type = visual.visual_type()};
  // The stored values, cut toward zero; the position record rounds instead,
  // so it serves only where nothing usable is stored.
  const Json* stored = member(visual._data(), "position");
  auto fact = [&](std::string_view key, Json (Visual::*read)()) {
    const Json* value = stored ? member(*stored, key) : nullptr;
    if (value != nullptr && core::py_is_number(*value)) return whole_number(*value);
    return whole_number((visual.*read)());
  };
  target.x = fact("x", &Visual::x);
  target.y = fact("y", &Visual::y);
  target.width = fact("width", &Visual::width);
  target.height = fact("height", &Visual::height);
  target.z = fact("z", &Visual::z);
  target.has_bindings = has_query_state(visual._data());
  target.has_conditional_formatting = has_conditional_formatting(visual._data(), visual.visual_type());
  return target;
}

// Names of one filter candidate: the raw segment and `filter_name`.
struct FilterNames {
  std::string segment;
  std::string filter_name;
};

void append_filters(std::vector<PlannedTarget>& out, const std::string& owner_raw, const PlannedTarget& owner,
                    const std::vector<FilterNames>& filters) {
  for (const FilterNames& names : filters) {
    PlannedTarget target{.raw = owner_raw + "/" + names.segment + ".Filter",
                         .path_type = "Filter",
                         .report_name = owner.report_name,
                         .page_name = owner.page_name,
                         .visual_name = owner.visual_name,
                         .filter_name = names.filter_name};
    out.push_back(std::move(target));
  }
}

std::vector<FilterNames> disk_filter_names(const Json& document) {
  std::vector<FilterNames> names;
  for (const Json& entry : filter_entries(document)) {
    if (!entry.is_object()) continue;
    std::optional<std::string> segment = _filter_field_path(entry);
    if (!segment || segment->empty()) continue;
    std::string name = first_truthy_text({member(entry, "displayName"), member(entry, "name")}).value_or(*segment);
    names.push_back({*segment, std::move(name)});
  }
  return names;
}

std::vector<FilterNames> loaded_filter_names(const std::vector<std::shared_ptr<Filter>>& filters) {
  std::vector<FilterNames> names;
  for (const auto& filter : filters) {
    std::optional<std::string> name = _filter_runtime_name(*filter);
    if (!name || name->empty()) continue;
    names.push_back({*name, *name});
  }
  return names;
}

// The "Entity.Property" of a "Column" or "Measure" field, or nullopt.
std::optional<std::string> field_kind_path(const Json& field, std::string_view kind) {
  const Json* ref = member(field, kind);
  if (ref == nullptr) return std::nullopt;
  const Json* expression = member(*ref, "Expression");
  const Json* source = expression ? member(*expression, "SourceRef") : nullptr;
  std::optional<std::string> entity = non_empty_string(source ? member(*source, "Entity") : nullptr);
  std::optional<std::string> property = non_empty_string(member(*ref, "Property"));
  if (!entity || !property) return std::nullopt;
  return *entity + "." + *property;
}

std::string value_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : core::py_str(value);
}

}  // namespace

// ---- anchoring -----------------------------------------------------------------------

AnchoredRoot anchor_batch_root(const std::optional<std::string>& root, const std::optional<fs::path>& base_dir,
                               const std::optional<fs::path>& asset_base_dir) {
  if (!root || !base_dir) return AnchoredRoot{root, base_dir, asset_base_dir, std::nullopt};
  const fs::path base = *base_dir;
  fs::path candidate(*root);
  if (candidate.is_relative()) candidate = base / candidate;
  if (candidate.extension() != kReportSuffix || !is_folder(candidate)) {
    return AnchoredRoot{root, base, asset_base_dir, std::nullopt};
  }
  const fs::path folder = fs::canonical(candidate);
  return AnchoredRoot{folder.filename().string(), folder.parent_path(), asset_base_dir ? *asset_base_dir : base,
                      folder};
}

// ---- construction --------------------------------------------------------------------

BatchRuntime::BatchRuntime(BatchRuntimeArgs args) {
  if (args.base_dir.has_value() == (args.report != nullptr)) {
    throw BatchValidationError("Provide exactly one execution source: base_dir or report");
  }
  if (args.report && (!args.report_path || args.report_path->empty())) {
    throw BatchValidationError("report execution source requires report_path");
  }
  base_dir_ = std::move(args.base_dir);
  report_ = std::move(args.report);
  asset_base_dir_ = std::move(args.asset_base_dir);
  local_path_resolver_ = std::move(args.local_path_resolver);
  report_dir_ = std::move(args.report_dir);
  if (!report_) return;
  ReportPath parsed = ReportPath::parse(*args.report_path);
  if (parsed.path_type != PathType::REPORT) throw BatchValidationError("report_path must reference a .Report path");
  report_path_ = parsed.full_path();
  report_name_ = parsed.report_name.value_or("");
  if (!asset_base_dir_) {
    // The folder the report path is relative to: one level up per component.
    fs::path base = report_->_report_folder().value_or(fs::path());
    const fs::path relative(*report_path_);
    for (auto it = relative.begin(); it != relative.end(); ++it) base = base.parent_path();
    asset_base_dir_ = base;
  }
}

// ---- loading -------------------------------------------------------------------------

std::shared_ptr<Report> BatchRuntime::load_report(const PlannedTarget& target) const {
  ReportPath report_level = ReportPath::parse(target.raw).report_only();
  if (report_) {
    if (report_level.full_path() != *report_path_) {
      throw core::ValueError("Target '" + target.raw + "' does not belong to loaded report '" + *report_path_ + "'");
    }
    return report_;
  }
  core::ReportFilesystem filesystem(*base_dir_);
  return Report::load_from_dir(filesystem.resolve_report(report_level));
}

std::pair<std::shared_ptr<Report>, std::shared_ptr<Page>> BatchRuntime::load_page(const PlannedTarget& target) const {
  std::shared_ptr<Report> report = load_report(target);
  if (!target.page_name) throw core::ValueError("Target '" + target.raw + "' is not a page");
  return {report, report->get_page(*target.page_name)};
}

std::tuple<std::shared_ptr<Report>, std::shared_ptr<Page>, std::shared_ptr<Visual>> BatchRuntime::load_visual(
    const PlannedTarget& target) const {
  auto [report, page] = load_page(target);
  if (!target.visual_name) throw core::ValueError("Target '" + target.raw + "' is not a visual");
  return {report, page, page->get_visual(*target.visual_name)};
}

std::shared_ptr<core::DirtyTracker> BatchRuntime::load_target_object(const PlannedTarget& target) const {
  if (target.path_type == "Report") return load_report(target);
  if (target.path_type == "Page") return load_page(target).second;
  if (target.path_type == "Visual") return std::get<2>(load_visual(target));
  throw core::ValueError("Unsupported target type: " + target.path_type);
}

fs::path BatchRuntime::resolve_local_path(const std::string& path_value) const {
  if (local_path_resolver_) return local_path_resolver_(path_value);
  const fs::path path(path_value);
  if (path.is_absolute()) return path;
  const std::optional<fs::path>& base = asset_base_dir_ ? asset_base_dir_ : base_dir_;
  if (!base) throw core::ValueError("Relative asset paths require base_dir or asset_base_dir");
  return resolved(*base / path);
}

// ---- candidates ----------------------------------------------------------------------

std::vector<PlannedTarget> BatchRuntime::list_candidates() const {
  if (report_) return _iter_loaded_report_candidates();
  return _iter_filesystem_candidates(*base_dir_);
}

std::vector<PlannedTarget> BatchRuntime::_iter_filesystem_candidates(const fs::path& base_dir) const {
  std::vector<PlannedTarget> out;
  core::ReportFilesystem filesystem(base_dir);
  const std::vector<fs::path> folders =
      report_dir_ ? std::vector<fs::path>{*report_dir_} : report_folders_below(base_dir);
  const auto name_options = core::platform_filename_options(kWindowsPaths);
  for (const fs::path& folder : folders) {
    const fs::path report_json_path = folder / "definition" / "report.json";
    if (!is_file(report_json_path)) continue;
    std::optional<ReportPath> parsed;
    try {
      // Only folders that their object path reaches again are candidates.
      std::string relative = folder.lexically_relative(base_dir).generic_string();
      std::replace(relative.begin(), relative.end(), '\\', '/');
      if (relative.empty() || core::starts_with(relative, "..")) continue;
      parsed = ReportPath::parse(relative);
      if (resolved(filesystem.resolve_report(*parsed)) != resolved(folder)) continue;
    } catch (const std::exception&) {
      continue;
    }
    const std::string report_raw = parsed->full_path();
    const std::string report_name = parsed->report_name.value_or("");
    const Json report_json = _read_json(report_json_path);
    PlannedTarget report = report_candidate(report_raw, report_name);
    out.push_back(report);
    append_filters(out, report_raw, report, disk_filter_names(report_json));

    const fs::path bookmarks_dir = folder / "definition" / "bookmarks";
    if (path_exists(bookmarks_dir)) {
      for (const fs::path& file : sorted_entries(bookmarks_dir)) {
        if (!is_file(file) || !core::wildcard_match("*.bookmark.json", file.filename().string(), name_options)) {
          continue;
        }
        const Json bookmark = _read_json(file);
        const std::string name =
            first_truthy_text({member(bookmark, "displayName"), member(bookmark, "name")}).value_or(file.stem().string());
        out.push_back(PlannedTarget{.raw = report_raw + "/bookmark:" + name,
                                    .path_type = "Bookmark",
                                    .report_name = report_name,
                                    .bookmark_name = name});
      }
    }

    const fs::path pages_dir = folder / "definition" / "pages";
    if (!path_exists(pages_dir)) continue;
    for (const fs::path& page_dir : sorted_entries(pages_dir)) {
      if (!is_folder(page_dir) || !is_file(page_dir / "page.json")) continue;
      const Json page_json = _read_json(page_dir / "page.json");
      const Json* display_name = member(page_json, "displayName");
      const std::string page_name = display_name ? value_text(*display_name) : page_dir.filename().string();
      const std::string page_raw = report_raw + "/" + page_name + ".Page";
      PlannedTarget page{.raw = page_raw, .path_type = "Page", .report_name = report_name, .page_name = page_name};
      out.push_back(page);
      append_filters(out, page_raw, page, disk_filter_names(page_json));

      const fs::path visuals_dir = page_dir / "visuals";
      if (!path_exists(visuals_dir)) continue;
      for (const fs::path& visual_dir : sorted_entries(visuals_dir)) {
        if (!is_folder(visual_dir) || !is_file(visual_dir / "visual.json")) continue;
        std::shared_ptr<Visual> visual;
        try {
          visual = Visual::load(visual_dir, {.apply_theme = false});
        } catch (const std::exception&) {
          continue;
        }
        const std::string visual_name = visual_dir.filename().string();
        const std::string visual_raw = page_raw + "/" + visual_name + ".Visual";
        PlannedTarget candidate = visual_candidate(visual_raw, report_name, page_name, visual_name, *visual);
        out.push_back(candidate);
        append_filters(out, visual_raw, candidate, disk_filter_names(visual->_data()));
      }
    }
  }
  return out;
}

std::vector<PlannedTarget> BatchRuntime::_iter_loaded_report_candidates() const {
  std::vector<PlannedTarget> out;
  const std::string& report_raw = *report_path_;
  const std::string& report_name = *report_name_;
  PlannedTarget report = report_candidate(report_raw, report_name);
  out.push_back(report);
  append_filters(out, report_raw, report, loaded_filter_names(report_->filters()));
  for (const auto& bookmark : _report::bookmarks(*report_)) {
    std::string name = bookmark->display_name();
    if (name.empty()) name = bookmark->name();
    out.push_back(PlannedTarget{.raw = report_raw + "/bookmark:" + name,
                                .path_type = "Bookmark",
                                .report_name = report_name,
                                .bookmark_name = name});
  }
  for (const auto& page_obj : report_->pages()) {
    const std::string page_name = page_obj->display_name();
    const std::string page_raw = report_raw + "/" + page_name + ".Page";
    PlannedTarget page{.raw = page_raw, .path_type = "Page", .report_name = report_name, .page_name = page_name};
    out.push_back(page);
    append_filters(out, page_raw, page, loaded_filter_names(page_obj->filters()));
    for (const auto& visual : page_obj->visuals()) {
      const std::string visual_name = visual->name();
      const std::string visual_raw = page_raw + "/" + visual_name + ".Visual";
      PlannedTarget candidate = visual_candidate(visual_raw, report_name, page_name, visual_name, *visual);
      out.push_back(candidate);
      append_filters(out, visual_raw, candidate, loaded_filter_names(visual->filters()));
    }
  }
  return out;
}

// ---- module functions ----------------------------------------------------------------

Json _read_json(const fs::path& path) { return core::read_json_file(path); }

std::optional<std::string> _filter_field_path(const Json& filter_json) {
  static const Json kEmpty = Json::object();
  const Json* field = member(filter_json, "field");
  const Json& field_value = field ? *field : kEmpty;
  if (auto column = field_kind_path(field_value, "Column")) return column;
  if (auto measure = field_kind_path(field_value, "Measure")) return measure;
  if (auto display = non_empty_string(member(filter_json, "displayName"))) return display;
  return non_empty_string(member(filter_json, "name"));
}

std::optional<std::string> _filter_runtime_name(Filter& filter_obj) {
  std::optional<std::string> display = filter_obj.display_name();
  if (display && !display->empty()) return display;
  std::string name = filter_obj.name();
  if (!name.empty()) return name;
  std::optional<Field> field = filter_obj.field();
  if (field && !field->entity.empty() && !field->property.empty()) return field->entity + "." + field->property;
  return std::nullopt;
}

bool has_conditional_formatting(const Json& visual_data, std::string_view visual_type) {
  const Json* visual = member(visual_data, "visual");
  const Json* objects = visual ? member(*visual, "objects") : nullptr;
  if (objects == nullptr || !objects->is_object()) return false;
  for (const auto& [container, entries] : objects->items()) {
    if (!entries.is_array()) continue;
    for (const Json& entry : entries) {
      if (!entry.is_object()) continue;
      conditional_formatting::detection::DetectionOptions options;
      options.visual_type = std::string(visual_type);
      options.container = container;
      if (conditional_formatting::detection::is_conditional_format_entry(entry, std::nullopt, options)) return true;
    }
  }
  return false;
}

std::vector<std::string> _path_sort_key(const fs::path& path, bool windows) {
  std::vector<std::string> key;
  std::string text = path.generic_string();
  if (windows) {
    std::replace(text.begin(), text.end(), '\\', '/');
    text = core::to_lower(text);
  }
  for (const auto& part : fs::path(text)) key.push_back(part.string());
  return key;
}

void _sort_paths(std::vector<fs::path>& paths, bool windows) {
  std::vector<std::pair<std::vector<std::string>, fs::path>> keyed;
  keyed.reserve(paths.size());
  for (auto& path : paths) keyed.emplace_back(_path_sort_key(path, windows), std::move(path));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  paths.clear();
  for (auto& [key, path] : keyed) paths.push_back(std::move(path));
}

// ---- isolated dry runs ---------------------------------------------------------------

namespace {

fs::path make_workspace() {
  std::string pattern = (fs::temp_directory_path() / "ravok-batch-runtime-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) core::raise_os_error(errno, pattern);
  return fs::path(pattern);
}

bool lies_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing empty part of "dir/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

void isolated_report_runtime(const std::shared_ptr<Report>& report, const std::string& report_path,
                             const std::function<void(BatchRuntime&)>& body, const IsolatedRuntimeOptions& options) {
  BatchRuntime source(BatchRuntimeArgs{.report = report,
                                       .report_path = report_path,
                                       .asset_base_dir = options.asset_base_dir,
                                       .local_path_resolver = options.local_path_resolver});
  const std::string source_path = source.report_path().value_or(report_path);
  const ReportPath report_level = ReportPath::parse(source_path.empty() ? report_path : source_path).report_only();
  const fs::path workspace = make_workspace();
  try {
    const fs::path root = fs::absolute(workspace).lexically_normal();
    const fs::path copy_dir = (root / report_level.full_path()).lexically_normal();
    if (!lies_within(copy_dir, root)) {
      BatchValidationError error("report_path must stay within the isolated dry-run workspace");
      error.set_cause(std::make_exception_ptr(
          core::ValueError("'" + copy_dir.string() + "' is not in the subpath of '" + root.string() + "'")));
      throw error;
    }
    fs::create_directories(copy_dir.parent_path());
    core::copy_tree(report->_report_folder().value_or(fs::path()), copy_dir);
    BatchRuntime runtime(BatchRuntimeArgs{.report = Report::load_from_dir(copy_dir),
                                          .report_path = source.report_path(),
                                          .asset_base_dir = source.asset_base_dir(),
                                          .local_path_resolver = options.local_path_resolver});
    body(runtime);
  } catch (...) {
    core::remove_tree_quietly(workspace);
    throw;
  }
  core::remove_tree_quietly(workspace);
}

}  // namespace ravok_object_model::batch
