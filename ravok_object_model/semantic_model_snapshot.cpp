// Filling the catalogue from a parsed definition, the report's extension
// measures, and the snapshot file of a model.
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/serialization.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/semantic_model.hpp"

namespace ravok_object_model {

namespace fs = std::filesystem;

namespace {

/// A member's text, or nullopt when it is missing or null. Any other kind is
/// a TypeError: names and texts of these files are text.
std::optional<std::string> optional_text(const Json& object, std::string_view key, std::string_view where) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    throw core::TypeError(std::string(where) + " " + std::string(key) + " must be text, not " +
                          core::py_type_name(*found));
  }
  return found->get<std::string>();
}

/// A required text member; a missing one raises KeyError "'<key>'".
std::string required_text(const Json& object, std::string_view key, std::string_view where) {
  if (!object.contains(key)) throw core::KeyError(core::py_repr(key));
  auto text = optional_text(object, key, where);
  if (!text) {
    throw core::TypeError(std::string(where) + " " + std::string(key) + " must be text, not NoneType");
  }
  return *text;
}

/// Whether a JSON value counts as empty the way a name test treats it: null,
/// false, zero, empty text, an empty array or object.
bool is_empty_value(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() == 0;
  if (value.is_number_float()) return value.get<double>() == 0.0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  return value.empty();
}

/// The elements of a member that should hold a list of objects. A missing
/// member, an empty object and empty text give none; any other non-list
/// (a non-empty object or text, a number) is refused with `element_message`,
/// as walking its parts would find no objects.
const Json* list_member(const Json& object, std::string_view key, const std::string& element_message) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  if (found->is_array()) return &*found;
  if ((found->is_object() || found->is_string()) && is_empty_value(*found)) return nullptr;
  throw core::TypeError(element_message);
}

/// A snapshot member that should be a list; an empty object or text gives
/// none.
const Json* snapshot_list(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  if (found->is_array()) return &*found;
  if ((found->is_object() || found->is_string()) && is_empty_value(*found)) return nullptr;
  throw core::TypeError("Semantic-model snapshot " + std::string(key) + " must be a list, not " +
                        core::py_type_name(*found));
}

const Json& snapshot_entry(const Json& entry, std::string_view list_name) {
  if (!entry.is_object()) {
    throw core::TypeError("Semantic-model snapshot " + std::string(list_name) + " must contain JSON objects");
  }
  return entry;
}

std::string name_text(const Json& value, std::string_view where) {
  if (!value.is_string()) throw core::TypeError(std::string(where) + " name must be text");
  return value.get<std::string>();
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

void SemanticModel::_populate_from_schema(Json schema) {
  field_schema_ = std::move(schema);
  for (const auto& [table_name, entries] : field_schema_.items()) {
    Table table(table_name);
    if (entries.is_array()) {
      for (const auto& entry : entries) {
        if (!entry.is_object()) continue;
        const std::string type = entry.contains("type") && entry["type"].is_string()
                                     ? entry["type"].get<std::string>()
                                     : (entry.contains("type") ? std::string() : std::string("column"));
        const std::string name = optional_text(entry, "name", "field").value_or("");
        if (type == "column") {
          table.add_column(name, optional_text(entry, "dataType", "column"),
                           optional_text(entry, "sortByColumn", "column"));
        } else if (type == "measure") {
          table.add_measure(name, optional_text(entry, "formatString", "measure"), false,
                            {.expression = optional_text(entry, "expression", "measure")});
        } else if (type == "hierarchy") {
          std::vector<std::string> levels;
          if (auto found = entry.find("levels"); found != entry.end() && found->is_array()) {
            for (const auto& level : *found) {
              if (!level.is_object()) continue;
              auto level_name = level.find("name");
              if (level_name != level.end() && level_name->is_string() &&
                  !level_name->get_ref<const std::string&>().empty()) {
                levels.push_back(level_name->get<std::string>());
              }
            }
          }
          table.add_hierarchy(name, levels.empty() ? std::nullopt : std::optional(std::move(levels)));
        }
      }
    }
    tables_.put(table_name, std::move(table));
  }
}

void SemanticModel::_load_extension_measures(const fs::path& report_dir) {
  const fs::path path =
      core::ensure_resolved_within(report_dir / "definition" / "reportExtensions.json", report_dir, "extensions_path");
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  const Json document = core::read_json_file(path);
  if (!document.is_object()) throw core::TypeError("reportExtensions.json must contain a JSON object");

  const Json* entities = list_member(document, "entities", "reportExtensions.json entities must contain JSON objects");
  if (!entities) return;
  for (const auto& entity : *entities) {
    if (!entity.is_object()) throw core::TypeError("reportExtensions.json entities must contain JSON objects");
    auto entity_name = entity.find("name");
    if (entity_name == entity.end() || is_empty_value(*entity_name)) continue;
    const std::string table = name_text(*entity_name, "reportExtensions.json entity");
    const Json* measures =
        list_member(entity, "measures", "reportExtensions.json measures must contain JSON objects");
    if (!measures) continue;
    for (const auto& measure : *measures) {
      if (!measure.is_object()) throw core::TypeError("reportExtensions.json measures must contain JSON objects");
      auto measure_name = measure.find("name");
      if (measure_name == measure.end() || is_empty_value(*measure_name)) continue;
      FieldInfo record{.name = name_text(*measure_name, "reportExtensions.json measure"),
                       .table = table,
                       .field_type = std::string(model::kMeasure)};
      record.data_type = optional_text(measure, "dataType", "reportExtensions.json measure");
      record.format_string = optional_text(measure, "formatString", "reportExtensions.json measure");
      record.expression = optional_text(measure, "expression", "reportExtensions.json measure");
      record.data_category = optional_text(measure, "dataCategory", "reportExtensions.json measure");
      record.is_extension = true;
      std::string key = record.qualified_name();
      extension_measures_.put(std::move(key), std::move(record));
    }
  }
}

Json SemanticModel::to_dict() const {
  Json out = Json::object();
  out["name"] = name;
  Json tables = Json::object();
  for (const auto& [table_name, table] : tables_) {
    Json columns = Json::array();
    for (const auto& [column_name, column] : table.column_map()) {
      Json entry = Json::object();
      entry["name"] = column.name;
      entry["data_type"] = text_or_null(column.data_type);
      entry["sort_by_column"] = text_or_null(column.sort_by_column);
      columns.push_back(std::move(entry));
    }
    Json measures = Json::array();
    for (const auto& [measure_name, measure] : table.measure_map()) {
      Json entry = Json::object();
      entry["name"] = measure.name;
      entry["format_string"] = text_or_null(measure.format_string);
      entry["expression"] = text_or_null(measure.expression);
      measures.push_back(std::move(entry));
    }
    Json table_entry = Json::object();
    table_entry["columns"] = std::move(columns);
    table_entry["measures"] = std::move(measures);
    tables[table_name] = std::move(table_entry);
  }
  out["tables"] = std::move(tables);
  Json extensions = Json::array();
  for (const auto& entry : extension_measures_) extensions.push_back(entry.second.to_dict());
  out["extension_measures"] = std::move(extensions);
  return out;
}

void SemanticModel::save_cache(const fs::path& path) const {
  // Written through a temporary file and a rename, so a failed save never
  // leaves half a snapshot behind.
  core::atomic_write_text(path, core::dumps_json(to_dict()));
}

std::shared_ptr<SemanticModel> SemanticModel::from_cache(const fs::path& cache_path) {
  auto model = std::make_shared<SemanticModel>();
  try {
    const Json document = core::read_json_file(cache_path);
    if (!document.is_object()) throw core::TypeError("Semantic-model snapshot must contain a JSON object");
    model->name = optional_text(document, "name", "Semantic-model snapshot").value_or("");

    if (auto tables = document.find("tables"); tables != document.end() && !tables->is_null()) {
      if (!tables->is_object()) {
        throw core::TypeError("Semantic-model snapshot tables must be a JSON object, not " +
                              core::py_type_name(*tables));
      }
      for (const auto& [table_name, table_entry] : tables->items()) {
        if (!table_entry.is_object()) {
          throw core::TypeError("Semantic-model snapshot table '" + table_name + "' must be a JSON object");
        }
        Table table(table_name);
        if (const Json* columns = snapshot_list(table_entry, "columns")) {
          for (const auto& raw : *columns) {
            const Json& column = snapshot_entry(raw, "columns");
            table.add_column(required_text(column, "name", "column"), optional_text(column, "data_type", "column"),
                             optional_text(column, "sort_by_column", "column"));
          }
        }
        if (const Json* measures = snapshot_list(table_entry, "measures")) {
          for (const auto& raw : *measures) {
            const Json& measure = snapshot_entry(raw, "measures");
            table.add_measure(required_text(measure, "name", "measure"),
                              optional_text(measure, "format_string", "measure"), false,
                              {.expression = optional_text(measure, "expression", "measure")});
          }
        }
        model->tables_.put(table_name, std::move(table));
      }
    }
    if (const Json* extensions = snapshot_list(document, "extension_measures")) {
      for (const auto& raw : *extensions) {
        const Json& entry = snapshot_entry(raw, "extension_measures");
        std::string measure_name = required_text(entry, "name", "extension measure");
        FieldInfo record{.name = std::move(measure_name),
                         .table = required_text(entry, "table", "extension measure"),
                         .field_type = std::string(model::kMeasure)};
        record.format_string = optional_text(entry, "format_string", "extension measure");
        record.expression = optional_text(entry, "expression", "extension measure");
        record.is_extension = true;
        std::string key = record.qualified_name();
        model->extension_measures_.put(std::move(key), std::move(record));
      }
    }
    model->_set_loaded();
  } catch (const core::Exception& error) {
    model->_set_load_failed("Failed to load semantic-model snapshot: " + error.message(), std::current_exception());
  }
  return model;
}

}  // namespace ravok_object_model
