// A report's theme, and theme content installed as another report's
// registered custom theme.

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/copier/checks.hpp"
#include "ravok_object_model/io/copier/copier.hpp"
#include "ravok_object_model/io/copier/staging.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

const char* const kCustomThemeType = "CustomTheme";
const char* const kRegisteredResources = "RegisteredResources";

/// The bare theme name of an entry's `name`, or none when the name is
/// missing or counts as false.
std::optional<std::string> bare_theme_name(const Json& entry) {
  const Json* name = core::find(entry, "name");
  if (name == nullptr || !core::py_truthy(*name)) return std::nullopt;
  const std::string text = name->is_string() ? name->get<std::string>() : core::py_str(*name);
  return core::validate_filesystem_component(text, "theme name", {.strip_suffix = ".json"});
}

/// The theme entry `key` of `collection`, which must be an object when present.
const Json* theme_entry(const Json& collection, std::string_view key, std::string_view label) {
  const Json* entry = core::find(collection, key);
  if (entry != nullptr && !entry->is_object())
    throw core::ValueError(std::string(label) + " themeCollection." + std::string(key) + " must be an object");
  return entry;
}

const Json& theme_collection_of(const Json& report, std::string_view label) {
  const Json* collection = core::find(report, "themeCollection");
  if (collection == nullptr) return core::empty_json_object();
  if (!collection->is_object()) throw core::ValueError(std::string(label) + " themeCollection must be an object");
  return *collection;
}

ExtractedTheme theme_file(const fs::path& path, const std::string& bare) {
  return {_require_json_object(path, "theme file"), bare + ".json"};
}

/// `report` with `file_name` registered as its custom theme. Every shape the
/// change relies on is checked before anything is changed.
void register_custom_theme(Json& report, const std::string& file_name, std::string_view label) {
  const std::string prefix(label);
  (void)theme_collection_of(report, label);
  if (const Json* collection = core::find(report, "themeCollection")) {
    theme_entry(*collection, "baseTheme", label);
    theme_entry(*collection, "customTheme", label);
  }
  const Json* packages = core::find(report, "resourcePackages");
  if (packages != nullptr) {
    if (!packages->is_array()) throw core::ValueError(prefix + " resourcePackages must be a list");
    for (std::size_t index = 0; index < packages->size(); ++index)
      if (!(*packages)[index].is_object())
        throw core::ValueError(prefix + " resourcePackages[" + std::to_string(index) + "] must be an object");
  }

  if (core::find(report, "themeCollection") == nullptr) report["themeCollection"] = Json::object();
  const Json version = schemas::get_report_version_at_import(report);
  Json& collection = report["themeCollection"];
  if (core::find(collection, "baseTheme") == nullptr)
    collection["baseTheme"] = {{"name", "CY24SU10"}, {"reportVersionAtImport", version}, {"type", "SharedResources"}};
  collection["customTheme"] = {
      {"name", file_name}, {"reportVersionAtImport", version}, {"type", kRegisteredResources}};

  if (core::find(report, "resourcePackages") == nullptr) report["resourcePackages"] = Json::array();
  Json& list = report["resourcePackages"];
  Json* package = nullptr;
  for (Json& candidate : list) {
    const Json* type = core::find(candidate, "type");
    if (type != nullptr && *type == kRegisteredResources) {
      package = &candidate;
      break;
    }
  }
  if (package == nullptr) {
    list.push_back({{"name", kRegisteredResources}, {"type", kRegisteredResources}, {"items", Json::array()}});
    package = &list.back();
  }
  Json kept = Json::array();
  if (const Json* items = core::find(*package, "items"); items != nullptr && items->is_array()) {
    for (const Json& item : *items) {
      if (!item.is_object()) continue;
      const Json* type = core::find(item, "type");
      if (type != nullptr && *type == kCustomThemeType) continue;
      kept.push_back(item);
    }
  }
  kept.push_back({{"name", file_name}, {"path", file_name}, {"type", kCustomThemeType}});
  (*package)["items"] = std::move(kept);
}

/// The last component of `folder`, also when it is given with a trailing
/// separator.
std::string folder_name(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();
  return name.string();
}

std::string remove_all(std::string text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

}  // namespace

ExtractedTheme ReportCopier::extract_theme(const fs::path& report_dir) {
  const fs::path report_json = report_dir / "definition" / "report.json";
  if (!fs::is_regular_file(report_json)) return {};
  const Json report = _require_json_object(report_json, "report.json");
  const Json& collection = theme_collection_of(report, "report.json");
  const fs::path registered = report_dir / "StaticResources" / kRegisteredResources;
  const fs::path shared = report_dir / "StaticResources" / "SharedResources";

  if (const Json* custom = theme_entry(collection, "customTheme", "report.json")) {
    const std::optional<std::string> bare = bare_theme_name(*custom);
    if (!bare) return {};
    if (fs::is_regular_file(registered / (*bare + ".json"))) return theme_file(registered / (*bare + ".json"), *bare);
    const Json* type = core::find(*custom, "type");
    const fs::path built_in = shared / "BuiltInThemes" / (*bare + ".json");
    if (type != nullptr && *type == "SharedResources" && fs::is_regular_file(built_in))
      return theme_file(built_in, *bare);
  }
  if (const Json* base = theme_entry(collection, "baseTheme", "report.json")) {
    const std::optional<std::string> bare = bare_theme_name(*base);
    if (!bare) return {};
    for (const char* folder : {"BaseThemes", "BuiltInThemes"}) {
      const fs::path file = shared / folder / (*bare + ".json");
      if (fs::is_regular_file(file)) return theme_file(file, *bare);
    }
  }
  return {};
}

Json& ReportCopier::_clean_theme_content(Json& theme_content) {
  if (!theme_content.is_object()) return theme_content;
  if (const Json* schema = core::find(theme_content, "$schema")) {
    const bool web = schema->is_string() && schema->get_ref<const std::string&>().starts_with("http");
    if (!web) theme_content.erase("$schema");
  }
  return theme_content;
}

CopyResult ReportCopier::apply_theme(const Json& theme_content, const fs::path& target_report_dir,
                                     std::string_view theme_name) {
  if (!theme_content.is_object()) throw core::ValueError("theme content must be a JSON object");
  Json content = theme_content;
  _clean_theme_content(content);

  const fs::path theme_dir = target_report_dir / "StaticResources" / kRegisteredResources;
  core::ensure_resolved_within(theme_dir, target_report_dir, "theme_dir");
  const std::string name = core::sanitize_registered_resource_filename(theme_name, "theme_name");
  const std::string file_name = name + detail::draw(CopyDraw::theme_suffix) + ".json";
  const fs::path theme_path = theme_dir / file_name;
  core::ensure_resolved_within(theme_path, target_report_dir, "theme_name");

  // The report is read and changed in memory before the theme file exists,
  // so that a report that cannot take the theme leaves no stray file.
  const fs::path report_json = target_report_dir / "definition" / "report.json";
  core::ensure_resolved_within(report_json, target_report_dir, "report_json_path");
  if (!fs::exists(report_json))
    throw core::FileNotFoundError("report.json not found in " + target_report_dir.string());
  Json report = _require_json_object(report_json, "target report.json");
  register_custom_theme(report, file_name, "target report.json");

  fs::create_directories(theme_dir);
  core::atomic_write_json(theme_path, content);
  try {
    core::atomic_write_json(report_json, report);
  } catch (...) {
    std::error_code ignored;
    fs::remove(theme_path, ignored);
    throw;
  }
  return CopyResult{.success = true, .new_id = file_name, .artifact_type = "theme", .source_name = name};
}

CopyResult ReportCopier::copy_theme(const fs::path& source_report_dir, const fs::path& target_report_dir,
                                    const std::optional<std::string>& theme_name) {
  auto [content, file_name] = extract_theme(source_report_dir);
  if (!content || content->empty()) throw core::FileNotFoundError("No theme found in source report");
  std::string name = theme_name.value_or("");
  if (name.empty()) name = remove_all(remove_all(folder_name(source_report_dir), ".Report"), " ");
  if (core::find(*content, "name") == nullptr) (*content)["name"] = name;
  return apply_theme(*content, target_report_dir, name);
}

}  // namespace ravok_object_model::io::copier
