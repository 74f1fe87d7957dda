// The report's theme: the file its theme collection names, found once and
// cached, "no theme" included.

#include <array>

#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/report.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model {

namespace {

bool empty_entry(const Json* entry) {
  return entry == nullptr || entry->is_null() || (entry->is_object() && entry->empty());
}

// The theme file's name, or none when the entry names no theme.
std::optional<std::string> theme_file_name(const Json& report_json) {
  const Json* collection = report_json.is_object() ? core::find(report_json, "themeCollection") : nullptr;
  if (collection == nullptr || !collection->is_object()) return std::nullopt;
  const Json* custom = core::find(*collection, "customTheme");
  // A custom entry wins whenever it is there, even when its file is missing.
  const Json* chosen = empty_entry(custom) ? core::find(*collection, "baseTheme") : custom;
  if (empty_entry(chosen) || !chosen->is_object()) return std::nullopt;
  const Json* name = core::find(*chosen, "name");
  if (name == nullptr || name->is_null() || (name->is_string() && name->get<std::string>().empty())) {
    return std::nullopt;
  }
  const std::string text = name->is_string() ? name->get<std::string>() : core::py_str(*name);
  return core::validate_filesystem_component(text, "theme name", core::FilesystemComponentOptions{".json"}) +
         ".json";
}

}  // namespace

std::shared_ptr<Theme> Report::theme() {
  if (theme_cache_loaded_) return theme_cache_;
  std::shared_ptr<Theme> found;
  if (const std::optional<std::string> file_name = theme_file_name(json_)) {
    const fs::path resources = report_folder_ / "StaticResources";
    const std::array<fs::path, 4> candidates = {
        resources / "RegisteredResources" / *file_name,
        resources / "SharedResources" / "BaseThemes" / *file_name,
        resources / "SharedResources" / "BuiltInThemes" / *file_name,
        definition_folder_ / *file_name,
    };
    for (const fs::path& candidate : candidates) {
      core::ensure_resolved_within(candidate, report_folder_, "theme name");
      if (!core::path_exists(candidate)) continue;
      found = Theme::from_document(std::make_shared<Json>(core::read_json_file(candidate)), candidate,
                                   std::static_pointer_cast<core::DirtyTracker>(_as_report()));
      break;
    }
  }
  theme_cache_ = std::move(found);
  theme_cache_loaded_ = true;
  return theme_cache_;
}

void Report::invalidate_theme_cache() {
  theme_cache_.reset();
  theme_cache_loaded_ = false;
}

std::shared_ptr<core::DirtyTracker> Report::_theme_entity() { return theme(); }

}  // namespace ravok_object_model
