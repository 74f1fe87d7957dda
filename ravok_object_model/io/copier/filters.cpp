// Filters copied between report, page and visual files under fresh names.

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/io/copier/checks.hpp"
#include "ravok_object_model/io/copier/copier.hpp"
#include "ravok_object_model/io/copier/staging.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

/// The filter list of `document`: `filterConfig.filters`, else a top-level
/// `filters`, else none. A list of another shape is refused, so that nothing
/// is written over a document the copy does not understand.
std::vector<Json> filter_list(const Json& document, const fs::path& path) {
  const Json* list = nullptr;
  const Json* config = core::find(document, "filterConfig");
  if (config != nullptr && !config->is_object())
    throw core::ValueError("filterConfig must be an object: " + path.string());
  if (config != nullptr) list = core::find(*config, "filters");
  if (list == nullptr) list = core::find(document, "filters");
  if (list == nullptr) return {};
  if (!list->is_array()) throw core::ValueError("filters must be a list: " + path.string());
  std::vector<Json> filters;
  for (std::size_t index = 0; index < list->size(); ++index) {
    if (!(*list)[index].is_object())
      throw core::ValueError("filters[" + std::to_string(index) + "] must be an object: " + path.string());
    filters.push_back((*list)[index]);
  }
  return filters;
}

bool text_in(const Json* value, const std::vector<std::string>& names) {
  return value != nullptr && value->is_string() &&
         std::find(names.begin(), names.end(), value->get_ref<const std::string&>()) != names.end();
}

std::string text_or(const Json* value, const std::string& fallback) {
  if (value == nullptr || value->is_null()) return fallback;
  return value->is_string() ? value->get<std::string>() : value->dump();
}

/// The label a copied filter is reported under.
std::string filter_label(const Json& filter) {
  const Json* display = core::find(filter, "displayName");
  if (display != nullptr && core::py_truthy(*display)) return text_or(display, "");
  const Json* field = core::find(filter, "field");
  if (field == nullptr || !field->is_object()) return "";
  for (const char* kind : {"Column", "Measure"}) {
    if (const Json* source = core::find(*field, kind))
      return text_or(core::find(*source, "Property"), "Unknown");
  }
  return "";
}

}  // namespace

std::vector<Json> ReportCopier::_load_filters_from_json(const fs::path& json_path) {
  if (!fs::exists(json_path)) return {};
  return filter_list(_require_json_object(json_path, "filter file"), json_path);
}

void ReportCopier::_save_filters_to_json(const fs::path& json_path, const std::vector<Json>& filters) {
  if (!fs::exists(json_path)) throw core::FileNotFoundError("Target JSON file does not exist: " + json_path.string());
  Json document = _require_json_object(json_path, "filter file");
  Json* config = core::find(document, "filterConfig");
  if (config != nullptr && !config->is_object())
    throw core::ValueError("filterConfig must be an object: " + json_path.string());
  if (!filters.empty()) {
    core::ensure_object(document, "filterConfig")["filters"] = Json(filters);
  } else if (config != nullptr) {
    config->erase("filters");
    if (config->empty()) document.erase("filterConfig");
  }
  document.erase("filters");
  core::atomic_write_json(json_path, document);
}

std::vector<CopyResult> ReportCopier::copy_filters(const fs::path& source_json_path, const fs::path& target_json_path,
                                                   const std::optional<std::vector<std::string>>& filter_names) {
  const std::vector<Json> source = _load_filters_from_json(source_json_path);
  if (source.empty()) return {};
  std::vector<const Json*> selected;
  for (const Json& filter : source) {
    const bool wanted = !filter_names || filter_names->empty() ||
                        text_in(core::find(filter, "name"), *filter_names) ||
                        text_in(core::find(filter, "displayName"), *filter_names);
    if (wanted) selected.push_back(&filter);
  }

  std::vector<Json> target = _load_filters_from_json(target_json_path);
  std::vector<CopyResult> results;
  for (const Json* filter : selected) {
    Json copy = *filter;
    const std::string new_name = detail::draw(CopyDraw::filter_id);
    copy["name"] = new_name;
    target.push_back(std::move(copy));
    const std::string label = filter_label(*filter);
    results.push_back(CopyResult{.success = true,
                                 .new_id = new_name,
                                 .artifact_type = "filter",
                                 .source_name = label.empty() ? "Unknown" : label});
  }
  _save_filters_to_json(target_json_path, target);
  return results;
}

}  // namespace ravok_object_model::io::copier
