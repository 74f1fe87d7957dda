// Report-level measures copied between reports through the report entity,
// whose save validates and writes the extension document.

#include <algorithm>
#include <set>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/io/copier/artifacts.hpp"
#include "ravok_object_model/report.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

std::string name_of(const Json& object) {
  const Json* name = core::find(object, "name");
  if (name == nullptr || name->is_null()) return "";
  return name->is_string() ? name->get<std::string>() : name->dump();
}

/// The list member `key` of `object`, stored as a new empty list when it is
/// missing or of another type.
Json& list_slot(Json& object, std::string_view key) {
  Json* value = core::find(object, key);
  if (value == nullptr || !value->is_array()) return object[std::string(key)] = Json::array();
  return *value;
}

bool selected(const std::optional<std::vector<std::string>>& names, const std::string& name) {
  return !names || names->empty() || std::find(names->begin(), names->end(), name) != names->end();
}

}  // namespace

Json& _get_or_create_extension_entity(Json& extensions, std::string_view entity_name) {
  Json& entities = list_slot(extensions, "entities");
  for (Json& entity : entities) {
    if (!entity.is_object()) continue;
    const Json* name = core::find(entity, "name");
    if (name != nullptr && name->is_string() && name->get_ref<const std::string&>() == entity_name) return entity;
  }
  entities.push_back(Json{{"name", std::string(entity_name)}, {"measures", Json::array()}});
  return entities.back();
}

std::vector<CopyResult> ReportCopier::copy_extension_measures(
    const fs::path& source_report_dir, const fs::path& target_report_dir, const std::optional<std::string>& table_name,
    const std::optional<std::vector<std::string>>& measure_names) {
  const std::shared_ptr<Report> source = Report::load(source_report_dir.string());
  const std::shared_ptr<Report> target = Report::load(target_report_dir.string());

  const Json source_extensions = source->report_extensions();
  const Json* entities = core::find(source_extensions, "entities");
  if (entities == nullptr || entities->is_null() || entities->empty()) return {};
  if (!entities->is_array()) throw core::ValueError("source reportExtensions.json entities must be a list");

  Json& extensions = target->_load_extensions_canonical();
  std::vector<CopyResult> results;
  bool copied = false;
  for (const Json& entity : *entities) {
    if (!entity.is_object()) continue;
    const std::string table = name_of(entity);
    if (table_name && !table_name->empty() && *table_name != table) continue;
    const Json* measures = core::find(entity, "measures");
    if (measures != nullptr && !measures->is_array()) continue;

    Json& target_measures = list_slot(_get_or_create_extension_entity(extensions, table), "measures");
    std::set<std::string> existing;
    for (const Json& measure : target_measures)
      if (measure.is_object()) existing.insert(name_of(measure));

    for (const Json& measure : measures == nullptr ? core::empty_json_array() : *measures) {
      if (!measure.is_object()) continue;
      const std::string name = name_of(measure);
      if (!selected(measure_names, name)) continue;
      const std::string reference = table + "." + name;
      if (existing.contains(name)) {
        results.push_back(CopyResult{.success = false,
                                     .new_id = "",
                                     .artifact_type = "measure",
                                     .source_name = reference + " (skipped: already exists)"});
        continue;
      }
      target_measures.push_back(measure);
      existing.insert(name);
      copied = true;
      results.push_back(
          CopyResult{.success = true, .new_id = reference, .artifact_type = "measure", .source_name = reference});
    }
  }
  if (copied) {
    // The document may be the uncached default of a report without the file:
    // it becomes the report's own before the save.
    std::optional<Json>& held = target->_extensions();
    if (!held || &*held != &extensions) held = std::move(extensions);
    target->mark_dirty("extensions");
    target->save();
  }
  return results;
}

}  // namespace ravok_object_model::io::copier
