#include "ravok/core/templates/reports.hpp"

#include "ravok/core/json_io.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"

namespace ravok::core::templates::reports {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;

fs::path get_templates_dir() { return user_templates_dir(KIND); }
fs::path get_manifest_path() { return manifest_path(KIND); }
Json load_manifest() { return templates::load_manifest(KIND); }
void save_manifest(const Json& manifest) { templates::save_manifest(KIND, manifest); }

void add_template(const std::string& name, const fs::path& report_dir, const AddOptions& options) {
  auto [stored, metadata] = store_folder_template(KIND, name, report_dir, options.overwrite, options.texts, "report");
  Json theme = nullptr;
  if (const fs::path themes_dir = stored / "definition" / "themes"; rom::is_dir(themes_dir)) {
    const std::vector<fs::path> themes = list_subfolders(themes_dir);
    if (!themes.empty()) theme = themes.front().filename().string();
  }
  metadata["page_count"] = options.page_count ? *options.page_count : count_subfolders(stored / "definition" / "pages");
  metadata["theme"] = theme;
  metadata["updated"] = local_timestamp();
  upsert_manifest_entry(KIND, name, metadata);
}

std::optional<fs::path> get_template(const std::string& name) { return existing_template_path(KIND, name); }

std::vector<Row> list_templates() {
  return list_entries(KIND, {{"description", ""},
                             {"author", "Unknown"},
                             {"category", "general"},
                             {"page_count", 0},
                             {"theme", ""},
                             {"updated", ""}});
}

void apply_template_to_report(const std::string& template_name, const fs::path& target_report_dir,
                              const std::string& new_report_name) {
  copy_template_to(KIND, template_name, target_report_dir);
  const fs::path report_file = target_report_dir / "definition" / "report.json";
  if (!rom::path_exists(report_file)) return;
  Json report = read_json(report_file);
  if (report.is_object() && report.contains("displayName")) report["displayName"] = new_report_name;
  write_json(report_file, report);
}

std::pair<bool, std::vector<std::string>> validate_template(const fs::path& template_dir) {
  const fs::path definition = template_dir / "definition";
  if (!rom::path_exists(definition)) return {false, {"Missing definition directory"}};
  std::vector<std::string> errors;
  const fs::path report_file = definition / "report.json";
  if (!rom::path_exists(report_file)) {
    errors.emplace_back("Missing definition/report.json");
  } else {
    try {
      (void)read_json(report_file);
    } catch (const rom::ValueError& error) {
      errors.push_back(std::string("Invalid JSON in report.json: ") + error.what());
    }
  }
  const fs::path pages_dir = definition / "pages";
  if (!rom::path_exists(pages_dir)) {
    errors.emplace_back("Missing definition/pages directory");
  } else {
    const std::vector<fs::path> pages = list_subfolders(pages_dir);
    if (pages.empty()) errors.emplace_back("No pages found in template");
    for (const fs::path& page : pages)
      if (!rom::path_exists(page / "page.json")) errors.push_back("Missing page.json in " + page.filename().string());
  }
  if (!rom::path_exists(template_dir / "definition.pbir")) errors.emplace_back("Missing definition.pbir");
  return {errors.empty(), errors};
}

}  // namespace ravok::core::templates::reports
