#pragma once
// A PBIR report folder written in the house JSON layout (the layout every
// save writes), so that loading and saving it again must give the same
// bytes: report, version, page list, pages, visuals (one with a mobile
// layout, one group), bookmarks, a registered image, definition.pbir and
// .platform.

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "support/test_support.hpp"

namespace io_fixture {

namespace fs = std::filesystem;
using ravok_object_model::Json;

inline const std::string kSchemaRoot = "https://developer.microsoft.com/json-schemas/fabric/";
inline const std::string kConnection =
    R"(Data Source="powerbi://api.powerbi.com/v1.0/myorg/Sales";initial catalog="Sales Model";)"
    R"(integrated security=ClaimsToken;semanticmodelid=5f2c0a3e-0000-4000-8000-000000000001)";
/// Bytes that are no text: a PNG header with a NUL and a high byte.
inline const std::string kImage = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\x01", 18);

inline void put(const fs::path& path, const Json& value) {
  ravok_test::write_file(path, ravok_object_model::core::dumps_json(value));
}

inline Json definition_by_connection() {
  Json pbir = Json::object();
  pbir["$schema"] = kSchemaRoot + "item/report/definitionProperties/2.0.0/schema.json";
  pbir["version"] = "4.0";
  pbir["datasetReference"] = Json{{"byConnection", Json{{"connectionString", kConnection}}}};
  return pbir;
}

inline Json definition_by_path(const std::string& model_folder) {
  Json pbir = Json::object();
  pbir["$schema"] = kSchemaRoot + "item/report/definitionProperties/2.0.0/schema.json";
  pbir["version"] = "4.0";
  pbir["datasetReference"] = Json{{"byPath", Json{{"path", "../" + model_folder}}}};
  return pbir;
}

inline void write_report(const fs::path& report, const Json& definition_pbir = definition_by_connection()) {
  const fs::path def = report / "definition";
  put(def / "report.json",
      Json::parse(R"({"$schema": ")" + kSchemaRoot +
                  R"(item/report/definition/report/3.0.0/schema.json", "themeCollection": {"baseTheme": )"
                  R"({"name": "CY24SU10", "reportVersionAtImport": "5.61", "type": "SharedResources"}},)"
                  R"( "resourcePackages": [{"name": "RegisteredResources", "type": "RegisteredResources", "items": )"
                  R"([{"name": "logo.png", "path": "logo.png", "type": "Image"}]}], "settings": {"useStylableVisualContainerHeader": true}})"));
  put(def / "version.json", Json::parse(R"({"$schema": ")" + kSchemaRoot +
                                        R"(item/report/definition/versionMetadata/1.0.0/schema.json", "version": "2.0.0"})"));
  put(def / "pages" / "pages.json",
      Json::parse(R"({"$schema": ")" + kSchemaRoot +
                  R"(item/report/definition/pagesMetadata/1.0.0/schema.json", "pageOrder": ["p2", "p1"], "activePageName": "p2"})"));
  put(def / "pages" / "p1" / "page.json",
      Json::parse(R"({"name": "p1", "displayName": "Übersicht – 2024", "displayOption": "FitToPage", "height": 720, "width": 1280.5})"));
  put(def / "pages" / "p1" / "visuals" / "v1" / "visual.json",
      Json::parse(R"({"name": "v1", "position": {"x": 10.25, "y": 0, "z": 1000, "width": 300, "height": 200},)"
                  R"( "visual": {"visualType": "card", "drillFilterOtherVisuals": true}})"));
  put(def / "pages" / "p1" / "visuals" / "v1" / "mobile.json",
      Json::parse(R"({"position": {"x": 0, "y": 0, "z": 0, "width": 320, "height": 120}})"));
  put(def / "pages" / "p1" / "visuals" / "g1" / "visual.json",
      Json::parse(R"({"name": "g1", "position": {"x": 0, "y": 0, "width": 1, "height": 1},)"
                  R"( "visualGroup": {"displayName": "Group", "groupMode": "ScaleMode"}})"));
  put(def / "pages" / "p2" / "page.json",
      Json::parse(R"({"name": "p2", "displayName": "Details", "displayOption": "FitToPage", "height": 720, "width": 1280})"));
  put(def / "bookmarks" / "bookmarks.json", Json::parse(R"({"items": [{"name": "b1"}]})"));
  put(def / "bookmarks" / "b1.bookmark.json",
      Json::parse(R"({"name": "b1", "displayName": "Start", "explorationState": {"version": "1.3", "activeSection": "p2"}})"));
  ravok_test::write_file(report / "StaticResources" / "RegisteredResources" / "logo.png", kImage);
  put(report / "definition.pbir", definition_pbir);
  put(report / ".platform",
      Json::parse(R"({"$schema": ")" + kSchemaRoot +
                  R"(gitIntegration/platformProperties/2.0.0/schema.json", "metadata": {"type": "Report", "displayName": "Sales"},)"
                  R"( "config": {"version": "2.0", "logicalId": "00000000-0000-0000-0000-000000000000"}})"));
}

/// Every regular file below `root` with its bytes, by relative path, sorted.
inline std::vector<std::pair<std::string, std::string>> files_below(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files.emplace_back(entry.path().lexically_relative(root).generic_string(), ravok_test::read_file(entry.path()));
  std::sort(files.begin(), files.end());
  return files;
}

/// Only the definition files and resources: what a package carries of a report.
inline std::vector<std::pair<std::string, std::string>> report_content(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> kept;
  for (auto& file : files_below(root))
    if (file.first.starts_with("definition/") || file.first.starts_with("StaticResources/")) kept.push_back(file);
  return kept;
}

}  // namespace io_fixture
