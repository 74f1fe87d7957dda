#include "ravok_object_model/io/loader.hpp"

#include <algorithm>

#include <cerrno>
#include <unordered_map>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io {

namespace {

ThemeLayerProvider& theme_layer_provider() {
  static ThemeLayerProvider provider;
  return provider;
}

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The nearest ancestor of the path as given (not resolved) whose name ends
// with ".Report", case-sensitively.
std::optional<fs::path> report_root_of(const fs::path& path) {
  fs::path current = path;
  for (;;) {
    fs::path parent = current.parent_path();
    if (parent.empty() || parent == current) return std::nullopt;
    if (core::ends_with(parent.filename().string(), ".Report")) return parent;
    current = std::move(parent);
  }
}

// Sub-folders in name order (byte order of the names), so that every file
// system gives the same order; plain files are no concern of the callers.
std::vector<fs::path> folders_in(const fs::path& dir) {
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot list folder", dir, ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot list folder", dir, ec));
    std::error_code type_ec;
    if (it->is_directory(type_ec)) folders.push_back(it->path());
  }
  if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot list folder", dir, ec));
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return folders;
}

std::string text_of(const Json& value) {
  return value.is_string() ? value.get<std::string>() : core::py_str(value);
}

std::vector<Json> stored_page_order(const fs::path& pages_json) {
  if (!exists_at(pages_json)) return {};
  const Json data = core::read_json_file(pages_json);
  if (!data.is_object()) return {};
  if (const Json* order = core::find(data, "pageOrder")) {
    if (!order->is_array()) throw core::TypeError("pages.json pageOrder must be a list");
    return std::vector<Json>(order->begin(), order->end());
  }
  if (const Json* pages = core::find(data, "pages")) {
    if (!pages->is_array()) throw core::TypeError("pages.json pages must be a list");
    std::vector<Json> names;
    for (const Json& page : *pages) {
      if (!page.is_object()) throw core::TypeError("pages.json pages entries must be JSON objects");
      const Json* name = core::find(page, "name");
      names.push_back(name != nullptr ? *name : Json());
    }
    return names;
  }
  return {};
}

// Stands in for the visual entity's own load until it wraps these records.
// The two files are guarded as well as the folder: either may be a link.
LoadedVisual read_visual(const fs::path& path, const std::optional<fs::path>& report_root,
                         const VisualLoadOptions& options) {
  const bool given_file = path.filename() == "visual.json";
  const fs::path visual_json = given_file ? path : path / "visual.json";
  const fs::path folder = given_file ? path.parent_path() : path;
  const fs::path mobile = folder / "mobile.json";
  if (report_root) {
    core::ensure_resolved_within(visual_json, *report_root, "visual_json_path");
    core::ensure_resolved_within(mobile, *report_root, "mobile_json_path");
  }

  LoadedVisual visual;
  visual.data = core::read_json_file(visual_json);
  visual.visual_path = visual_json;
  if (const Json* name = core::find(visual.data, "name"); name != nullptr && !name->is_null())
    visual.name = text_of(*name);
  const Json* type = core::find_path(visual.data, {"visual", "visualType"});
  if (type != nullptr && !type->is_null()) {
    visual.visual_type = text_of(*type);
  } else if (visual.data.is_object() && visual.data.contains("visualGroup")) {
    visual.visual_type = "groupVisual";
  }
  if (visual.visual_type.empty()) visual.visual_type = "unknown";
  if (exists_at(mobile)) {
    visual.mobile_data = core::read_json_file(mobile);
    visual.mobile_path = mobile;
  }
  if (options.apply_theme) {
    // <Name>.Report/definition/pages/<page>/visuals/<visual>
    fs::path report_folder = folder;
    for (int i = 0; i < 5; ++i) report_folder = report_folder.parent_path();
    const std::pair<std::string, std::string> key{report_folder.string(), visual.visual_type};
    ThemeLayersCache* cache = options._theme_layers_cache;
    if (cache != nullptr) {
      if (auto it = cache->find(key); it != cache->end()) {
        visual.theme_layers = it->second;
        return visual;
      }
    }
    ThemeLayers layers;
    if (theme_layer_provider()) layers = theme_layer_provider()(report_folder, visual.visual_type);
    if (cache != nullptr) cache->emplace(key, layers);
    visual.theme_layers = std::move(layers);
  }
  return visual;
}

}  // namespace

ThemeLayerProvider set_theme_layer_provider(ThemeLayerProvider provider) {
  ThemeLayerProvider previous = std::move(theme_layer_provider());
  theme_layer_provider() = std::move(provider);
  return previous;
}

fs::path _ensure_report_file_within_boundary(const fs::path& path, const fs::path& report_folder,
                                             const std::optional<fs::path>& boundary, std::string_view field_name) {
  core::ensure_resolved_within(path, report_folder, field_name);
  if (boundary) core::ensure_resolved_within(path, *boundary, field_name);
  return path;
}

std::string LoadedPage::name() const {
  if (const Json* value = core::find(json, "name")) return value->is_null() ? std::string() : text_of(*value);
  std::string folder = path.filename().string();
  for (std::size_t at = folder.find(".Page"); at != std::string::npos; at = folder.find(".Page")) folder.erase(at, 5);
  return folder;
}

ReportDocuments LoadedReport::documents() const {
  static const Json kNoPlatform;
  return ReportDocuments{.report_folder = report_folder,
                         .definition_folder = definition_folder,
                         .json = json,
                         .platform = platform ? *platform : kNoPlatform};
}

PageDocument LoadedPage::documents() const {
  return PageDocument{.path = path, .report_dir = report_dir, .json = json};
}

VisualDocuments LoadedVisual::documents(const std::optional<fs::path>& report_dir) const {
  return VisualDocuments{.data = data,
                         .visual_path = visual_path,
                         .mobile_data = mobile_data ? &*mobile_data : nullptr,
                         .report_dir = report_dir};
}

LoadedReport ReportLoader::load(const fs::path& report_folder, const ReportLoadOptions& options) {
  LoadedReport report;
  report.report_folder = core::resolve_path(report_folder);
  report.definition_folder = report.report_folder / "definition";
  report.filesystem_boundary = core::normalize_filesystem_boundary(options.filesystem_boundary);
  if (report.filesystem_boundary)
    core::ensure_resolved_within(report.report_folder, *report.filesystem_boundary, "report_folder");

  const fs::path report_json = report.definition_folder / "report.json";
  _ensure_report_file_within_boundary(report_json, report.report_folder, report.filesystem_boundary,
                                      "report_json_path");
  if (!exists_at(report_json))
    throw core::FileNotFoundError("Report not found: " + report_json.string(), ENOENT, report_json);
  report.json = core::read_json_file(report_json);

  const fs::path platform = report.report_folder / ".platform";
  _ensure_report_file_within_boundary(platform, report.report_folder, report.filesystem_boundary,
                                      "platform_path");
  if (exists_at(platform)) report.platform = core::read_json_file(platform);
  return report;
}

LoadedPage PageLoader::load(const fs::path& page_folder, const LoadedReport& parent) {
  core::ensure_resolved_within(page_folder, parent.report_folder, "page_folder");
  const fs::path page_json = page_folder / "page.json";
  core::ensure_resolved_within(page_json, parent.report_folder, "page_json_path");
  if (!exists_at(page_json)) throw core::FileNotFoundError("Page not found: " + page_json.string(), ENOENT, page_json);
  return LoadedPage{core::read_json_file(page_json), page_folder, parent.report_folder};
}

std::vector<LoadedPage> PageLoader::load_all(const fs::path& pages_folder, const LoadedReport& parent) {
  if (!exists_at(pages_folder)) return {};
  core::ensure_resolved_within(pages_folder, parent.report_folder, "pages_folder");
  const fs::path pages_json = pages_folder / "pages.json";
  core::ensure_resolved_within(pages_json, parent.report_folder, "pages_json_path");
  const std::vector<Json> order = stored_page_order(pages_json);

  // Every page is read before any is placed; a later page of the same name
  // takes the earlier one's place in the listing order.
  std::vector<std::optional<LoadedPage>> by_position;
  std::unordered_map<std::string, std::size_t> position_of;
  for (const fs::path& folder : folders_in(pages_folder)) {
    if (!exists_at(folder / "page.json")) continue;
    LoadedPage page = load(folder, parent);
    std::string name = page.name();
    if (auto it = position_of.find(name); it != position_of.end()) {
      by_position[it->second] = std::move(page);
    } else {
      position_of.emplace(std::move(name), by_position.size());
      by_position.push_back(std::move(page));
    }
  }

  std::vector<LoadedPage> result;
  result.reserve(by_position.size());
  for (const Json& entry : order) {
    if (!entry.is_string()) continue;
    auto it = position_of.find(entry.get<std::string>());
    if (it == position_of.end() || !by_position[it->second]) continue;
    result.push_back(std::move(*by_position[it->second]));
    by_position[it->second].reset();
  }
  for (std::optional<LoadedPage>& page : by_position)
    if (page) result.push_back(std::move(*page));
  return result;
}

LoadedVisual VisualLoader::load(const fs::path& visual_folder, const VisualLoadOptions& options) {
  const std::optional<fs::path> root = report_root_of(visual_folder);
  if (root) core::ensure_resolved_within(visual_folder, *root, "visual_folder");
  return read_visual(visual_folder, root, options);
}

std::vector<LoadedVisual> VisualLoader::load_all(const fs::path& visuals_folder, bool apply_theme) {
  std::vector<LoadedVisual> visuals;
  if (!exists_at(visuals_folder)) return visuals;
  if (std::optional<fs::path> root = report_root_of(visuals_folder))
    core::ensure_resolved_within(visuals_folder, *root, "visuals_folder");
  ThemeLayersCache cache;
  const VisualLoadOptions options{.apply_theme = apply_theme, ._theme_layers_cache = &cache};
  for (const fs::path& folder : folders_in(visuals_folder)) {
    if (!exists_at(folder / "visual.json")) continue;
    visuals.push_back(load(folder, options));
  }
  return visuals;
}

}  // namespace ravok_object_model::io
