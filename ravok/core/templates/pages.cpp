#include "ravok/core/templates/pages.hpp"

#include "ravok/core/json_io.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"

namespace ravok::core::templates::pages {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;

namespace {

constexpr std::string_view kPlaceholder = "Page Title";

/// The member `key` of an object when it is there, else `fallback`.
Json* member_or(Json& holder, const char* key, Json& fallback) {
  if (!holder.is_object()) throw rom::TypeError("expected an object");
  const auto found = holder.find(key);
  return found == holder.end() ? &fallback : &*found;
}

void retitle_textbox(const fs::path& visual_file, const std::string& new_page_name) {
  Json data = read_json(visual_file);
  Json empty_object = Json::object();
  Json* visual = member_or(data, "visual", empty_object);
  const auto type = visual->find("visualType");
  if (type == visual->end() || *type != "textbox") return;
  Json empty_list = Json::array();
  Json* objects = member_or(*visual, "objects", empty_object);
  for (Json& general : *member_or(*objects, "general", empty_list)) {
    Json* properties = member_or(general, "properties", empty_object);
    for (Json& paragraph : *member_or(*properties, "paragraphs", empty_list)) {
      for (Json& run : *member_or(paragraph, "textRuns", empty_list)) {
        if (!run.is_object()) continue;
        const auto value = run.find("value");
        if (value != run.end() && *value == kPlaceholder) *value = new_page_name;
      }
    }
  }
  write_json(visual_file, data);
}

}  // namespace

fs::path get_bundled_templates_dir() { return bundled_templates_dir(KIND); }
fs::path get_templates_dir() { return user_templates_dir(KIND); }
fs::path get_manifest_path() { return manifest_path(KIND); }
Json load_manifest() { return templates::load_manifest(KIND); }
void save_manifest(const Json& manifest) { templates::save_manifest(KIND, manifest); }

int _count_visuals(const fs::path& template_path) { return count_subfolders(template_path / "visuals"); }

void add_template(const std::string& name, const fs::path& page_dir, const AddOptions& options) {
  auto [stored, metadata] = store_folder_template(KIND, name, page_dir, options.overwrite, options.texts, "page");
  metadata["visual_count"] = options.visual_count ? *options.visual_count : _count_visuals(stored);
  metadata["updated"] = local_timestamp();
  upsert_manifest_entry(KIND, name, metadata);
}

std::optional<fs::path> get_template(const std::string& name) { return existing_template_path(KIND, name); }

std::vector<Row> list_templates() {
  return list_entries(KIND, {{"description", ""},
                             {"author", "Unknown"},
                             {"category", "general"},
                             {"visual_count", 0},
                             {"updated", ""}});
}

void apply_template_to_page(const std::string& template_name, const fs::path& target_page_dir,
                            const std::string& new_page_name) {
  copy_template_to(KIND, template_name, target_page_dir);

  const fs::path page_file = target_page_dir / "page.json";
  if (rom::path_exists(page_file)) {
    Json page = read_json(page_file);
    page["displayName"] = new_page_name;
    page["name"] = last_component(target_page_dir);
    write_json(page_file, page);
  }

  const fs::path visuals_dir = target_page_dir / "visuals";
  if (!rom::is_dir(visuals_dir)) return;
  for (const fs::path& visual_dir : list_subfolders(visuals_dir)) {
    const fs::path visual_file = visual_dir / "visual.json";
    if (!rom::path_exists(visual_file)) continue;
    try {
      retitle_textbox(visual_file, new_page_name);
    } catch (const rom::ValueError&) {
    } catch (const rom::KeyError&) {
    }
  }
}

std::pair<bool, std::vector<std::string>> validate_template(const fs::path& template_dir) {
  std::vector<std::string> errors;
  if (!rom::path_exists(template_dir / "page.json")) errors.emplace_back("Missing page.json");
  const fs::path visuals_dir = template_dir / "visuals";
  if (!rom::path_exists(visuals_dir)) {
    errors.emplace_back("Missing visuals directory");
  } else {
    const std::vector<fs::path> visuals = list_subfolders(visuals_dir);
    if (visuals.empty()) errors.emplace_back("No visuals found in template");
    for (const fs::path& visual : visuals)
      if (!rom::path_exists(visual / "visual.json"))
        errors.push_back("Missing visual.json in " + visual.filename().string());
  }
  return {errors.empty(), errors};
}

Json default_metadata(const std::string& name, const fs::path& dest_path) {
  Json metadata = Json::object();
  metadata["description"] = name + " page template";
  metadata["author"] = "Unknown";
  metadata["category"] = "general";
  metadata["visual_count"] = _count_visuals(dest_path);
  metadata["updated"] = local_date();
  return metadata;
}

void initialize_builtin_templates(term::Console& console, bool force) {
  templates::initialize_builtin_templates(
      KIND, console, {.default_metadata = default_metadata, .force = force, .label = "page templates"});
}

}  // namespace ravok::core::templates::pages
