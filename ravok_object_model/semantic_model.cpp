#include "ravok_object_model/semantic_model.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/model/tmdl_model.hpp"
#include "ravok_object_model/model/tmdl_relationships.hpp"

namespace ravok_object_model {

SemanticModel::SemanticModel(std::string name) : name(std::move(name)) {}

const std::shared_ptr<ModelDefinitionCache>& SemanticModel::definition_cache() const {
  if (!definition_cache_) definition_cache_ = std::make_shared<ModelDefinitionCache>();
  return definition_cache_;
}

std::shared_ptr<SemanticModel> SemanticModel::permissive() {
  auto model = std::make_shared<SemanticModel>("__permissive__");
  model->is_permissive_ = true;
  model->_set_loaded();
  return model;
}

void SemanticModel::_set_loaded() {
  load_status_ = ModelLoadStatus::LOADED;
  load_error_.reset();
  load_diagnostic_.reset();
}

void SemanticModel::_set_no_model(std::string message) {
  load_status_ = ModelLoadStatus::NO_MODEL;
  load_error_ = message;
  load_diagnostic_ = ModelLoadDiagnostic{.message = std::move(message)};
}

void SemanticModel::_set_load_failed(std::string message, std::exception_ptr cause) {
  load_status_ = ModelLoadStatus::LOAD_FAILED;
  load_error_ = message;
  load_diagnostic_ = ModelLoadDiagnostic{.message = std::move(message), .cause = std::move(cause)};
}

const Table& SemanticModel::table(std::string_view table_name) const {
  if (const Table* found = tables_.find(table_name)) return *found;
  throw core::KeyError("Table '" + std::string(table_name) + "' not found in model");
}

std::string SemanticModel::to_string() const {
  if (is_permissive_) return "SemanticModel(permissive=True)";
  return "SemanticModel(" + core::py_repr(name) + ", tables=" + std::to_string(tables_.size()) +
         ", status=" + std::string(model::value(load_status_)) + ")";
}

std::vector<std::string> SemanticModel::list_tables() const {
  std::vector<std::string> names = tables_.keys();
  std::sort(names.begin(), names.end());
  return names;
}

Json SemanticModel::get_definition_schema() const { return field_schema_; }

}  // namespace ravok_object_model

// ---- summaries ------------------------------------------------------------------

namespace ravok_object_model {

std::string SemanticModel::get_summary(int max_fields_per_table) const {
  if (is_permissive_) return "Model: __permissive__ (accepts any field)";
  if (!is_loaded()) {
    return "Model: " + (name.empty() ? std::string("Unknown") : name) + " (not loaded: " +
           (load_error_ ? *load_error_ : std::string(model::value(load_status_))) + ")";
  }
  std::vector<std::string> lines{"Model: " + name, "Tables (" + std::to_string(tables_.size()) + "):"};
  for (const auto& table_name : list_tables()) {
    const Table& table = *tables_.find(table_name);
    const std::vector<FieldInfo> fields = table.fields();
    std::string text;
    if (fields.empty()) {
      text = "(empty)";
    } else {
      const std::size_t shown =
          max_fields_per_table < 0 ? 0 : std::min(fields.size(), static_cast<std::size_t>(max_fields_per_table));
      for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += fields[i].name;
      }
      if (fields.size() > shown) text += ", ... (+" + std::to_string(fields.size() - shown) + " more)";
    }
    lines.push_back("- " + table_name + ": [" + text + "] (" + std::to_string(fields.size()) + " fields)");
  }
  if (!extension_measures_.empty()) {
    lines.push_back("Extension Measures: " + std::to_string(extension_measures_.size()));
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += lines[i];
  }
  return out;
}

Json SemanticModel::get_context(const std::optional<std::string>& focus) const {
  const bool focused = focus && !focus->empty();
  Json out = Json::object();
  out["model"] = name;
  out["load_status"] = std::string(model::value(load_status_));
  out["table_count"] = tables_.size();
  out["tables"] = Json::object();
  if (load_error_ && !load_error_->empty()) out["load_error"] = *load_error_;
  Json& tables = out["tables"];
  for (const auto& [table_name, table] : tables_) {
    Json entry = Json::object();
    if (focused && table_name == *focus) {
      Json columns = Json::array();
      for (const auto& column : table.columns()) columns.push_back(column.to_dict());
      Json measures = Json::array();
      for (const auto& measure : table.measures()) measures.push_back(measure.to_dict());
      entry["columns"] = std::move(columns);
      entry["measures"] = std::move(measures);
    } else {
      entry["column_count"] = table.column_map().size();
      entry["measure_count"] = table.measure_map().size();
    }
    tables[table_name] = std::move(entry);
  }
  if (!extension_measures_.empty()) {
    if (focused) {
      Json measures = Json::array();
      for (const auto& entry : extension_measures_) {
        if (entry.second.table == *focus) measures.push_back(entry.second.to_dict());
      }
      out["extension_measures"] = std::move(measures);
    } else {
      out["extension_measure_count"] = extension_measures_.size();
    }
  }
  return out;
}

// ---- relationships ------------------------------------------------------------------

void SemanticModel::_ensure_relationships_loaded() {
  if (relationships_loaded_) return;
  relationships_loaded_ = true;
  std::optional<std::filesystem::path> folder = semantic_model_path_;
  if (!folder && report_dir_) folder = model::get_semantic_model_path(*report_dir_, filesystem_boundary_);
  if (!folder) return;
  const Json records = model::parse_tmdl_relationships(*folder, filesystem_boundary_);
  model::RelationshipGraph graph;
  std::size_t added = 0;
  for (const auto& record : records) {
    graph.add_relationship(model::Relationship::from_record(record));
    ++added;
  }
  if (added > 0) relationship_graph_ = std::move(graph);
}

const model::RelationshipGraph* SemanticModel::relationship_graph() {
  _ensure_relationships_loaded();
  return relationship_graph_ ? &*relationship_graph_ : nullptr;
}

bool SemanticModel::has_relationship_path(std::string_view table_a, std::string_view table_b) {
  const auto* graph = relationship_graph();
  return graph ? graph->has_path(table_a, table_b) : true;
}

std::optional<std::vector<std::string>> SemanticModel::get_relationship_path(std::string_view table_a,
                                                                             std::string_view table_b) {
  const auto* graph = relationship_graph();
  if (!graph) return std::nullopt;
  return graph->find_path(table_a, table_b);
}

std::pair<bool, bool> SemanticModel::check_relationship_status(std::string_view table_a, std::string_view table_b) {
  const auto* graph = relationship_graph();
  return graph ? graph->check_path_status(table_a, table_b) : std::pair<bool, bool>{true, false};
}

ValidationResult SemanticModel::validate_table_relationships(const std::vector<std::string>& tables) {
  std::vector<std::string> unique;
  for (const auto& table_name : tables) {
    if (std::find(unique.begin(), unique.end(), table_name) == unique.end()) unique.push_back(table_name);
  }
  const auto* graph = relationship_graph();
  if (!graph || unique.size() <= 1) return ValidationResult::success(std::nullopt, "No relationships to validate");
  const auto pairs = graph->get_unrelated_tables(unique);
  if (pairs.empty()) return ValidationResult::success(std::nullopt, "All tables can be joined");

  std::string message = "Cannot determine relationships between tables: ";
  std::vector<std::string> suggestions;
  for (std::size_t i = 0; i < pairs.size() && i < 3; ++i) {
    if (i > 0) message += ", ";
    message += "'" + pairs[i].first + "' and '" + pairs[i].second + "'";
    suggestions.push_back("Add relationship between " + pairs[i].first + " and " + pairs[i].second);
  }
  if (pairs.size() > 3) message += " ... and " + std::to_string(pairs.size() - 3) + " more pairs";
  return ValidationResult::error(ValidationCode::NO_RELATIONSHIP_PATH, std::move(message), std::move(suggestions));
}

std::vector<model::Relationship> SemanticModel::list_relationships() {
  const auto* graph = relationship_graph();
  return graph ? graph->relationships() : std::vector<model::Relationship>{};
}

std::vector<model::Relationship> SemanticModel::list_active_relationships() {
  const auto* graph = relationship_graph();
  return graph ? graph->active_relationships() : std::vector<model::Relationship>{};
}

}  // namespace ravok_object_model
