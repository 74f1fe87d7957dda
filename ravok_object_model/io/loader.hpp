#pragma once
// Reading a PBIR report folder: the report's own files, its pages in stored
// order and a page's visuals, each only when asked for. Every file is tested
// against the report folder (and an optional boundary) before it is read.
//
// The loaders fill plain records that hold the documents and the paths the
// writers take back (io/writer.hpp); the entities own them once they wrap
// these records.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/io/writer.hpp"

namespace ravok_object_model::io {

/// The two formatting layers a visual takes from its report's theme.
struct ThemeLayers {
  /// The theme's "*" visual style.
  std::optional<Json> wildcard;
  /// The theme's style for the visual's type.
  std::optional<Json> visual_type;

  bool operator==(const ThemeLayers&) const = default;
};

/// Layers by (report folder as text, visual type), shared by the visuals of
/// one load so that the theme is consulted once per type.
using ThemeLayersCache = std::map<std::pair<std::string, std::string>, ThemeLayers>;

/// Computes the layers of a report's theme for a visual type. The theme
/// subsystem installs the real one; until then visuals get empty layers.
using ThemeLayerProvider =
    std::function<ThemeLayers(const std::filesystem::path& report_folder, std::string_view visual_type)>;
/// Installs `provider` (empty restores the default) and returns the previous one.
ThemeLayerProvider set_theme_layer_provider(ThemeLayerProvider provider);

/// What a report load reads: definition/report.json and .platform.
struct LoadedReport {
  /// report.json, as read (its shape is not checked).
  Json json;
  /// .platform, absent when the file is missing.
  std::optional<Json> platform;
  /// The resolved absolute ".Report" folder.
  std::filesystem::path report_folder;
  /// `report_folder`/definition.
  std::filesystem::path definition_folder;
  /// The normalised boundary, when one was given.
  std::optional<std::filesystem::path> filesystem_boundary;

  /// The writer's view of these documents, borrowing them. Nothing else of
  /// the report was loaded, so nothing else is written.
  ReportDocuments documents() const;
};

/// One page.json.
struct LoadedPage {
  Json json;
  /// The page folder as it was passed in (not resolved).
  std::filesystem::path path;
  /// The owning report's folder.
  std::filesystem::path report_dir;

  /// "name" of page.json, else the folder name with every ".Page" removed;
  /// empty when the value is empty or null.
  std::string name() const;
  /// The writer's view of page.json, borrowing it.
  PageDocument documents() const;
};

/// One visual.json with its mobile.json.
struct LoadedVisual {
  /// "name" of visual.json, empty when missing.
  std::string name;
  /// "visual"."visualType", else "groupVisual" for a "visualGroup"; "unknown"
  /// when neither gives a non-empty type.
  std::string visual_type;
  Json data;
  std::filesystem::path visual_path;
  std::optional<Json> mobile_data;
  /// Set when mobile.json was read.
  std::optional<std::filesystem::path> mobile_path;
  /// Set when the theme was applied.
  std::optional<ThemeLayers> theme_layers;

  /// The writer's view, borrowing the documents; `report_dir` is the owning
  /// page's report folder.
  VisualDocuments documents(const std::optional<std::filesystem::path>& report_dir = std::nullopt) const;
};

struct ReportLoadOptions {
  /// A folder the report must lie in; blank text raises ValueError
  /// "filesystem_boundary cannot be empty".
  std::optional<std::string> filesystem_boundary;
};

class ReportLoader {
public:
  ReportLoader() = delete;
  /// Reads definition/report.json and .platform. Raises FileNotFoundError
  /// "Report not found: <report.json path>", the containment ValueError
  /// ("report_folder", "report_json_path", "platform_path") and the read
  /// errors of read_json_file.
  static LoadedReport load(const std::filesystem::path& report_folder, const ReportLoadOptions& options = {});
};

class PageLoader {
public:
  PageLoader() = delete;
  /// Reads `page_folder`/page.json. Raises FileNotFoundError "Page not found:
  /// <page.json path>" and the containment ValueError ("page_folder",
  /// "page_json_path").
  static LoadedPage load(const std::filesystem::path& page_folder, const LoadedReport& parent);
  /// Every page under `pages_folder`, in the order of pages.json ("pageOrder",
  /// else the names of "pages"), then the others in folder-name order. Folders
  /// without page.json are skipped; of two pages with one name the later
  /// wins, at the earlier one's place. Visuals are not read.
  static std::vector<LoadedPage> load_all(const std::filesystem::path& pages_folder, const LoadedReport& parent);
};

struct VisualLoadOptions {
  bool apply_theme = true;
  /// Shared by the visuals of one load; read and filled.
  ThemeLayersCache* _theme_layers_cache = nullptr;
};

class VisualLoader {
public:
  VisualLoader() = delete;
  /// Reads one visual (a folder or its visual.json). The folder, visual.json
  /// and mobile.json are tested against the nearest ".Report" ancestor of the
  /// path as passed ("visual_folder", "visual_json_path", "mobile_json_path");
  /// without one nothing is tested.
  static LoadedVisual load(const std::filesystem::path& visual_folder, const VisualLoadOptions& options = {});
  /// Every visual under `visuals_folder`, in folder-name order; folders without
  /// visual.json are skipped.
  static std::vector<LoadedVisual> load_all(const std::filesystem::path& visuals_folder, bool apply_theme = true);
};

/// `path` unchanged, after testing it against `report_folder` and, when
/// given, `boundary`, both under `field_name`.
std::filesystem::path _ensure_report_file_within_boundary(const std::filesystem::path& path,
                                                          const std::filesystem::path& report_folder,
                                                          const std::optional<std::filesystem::path>& boundary,
                                                          std::string_view field_name);

}  // namespace ravok_object_model::io
