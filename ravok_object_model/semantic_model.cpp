#include "ravok_object_model/semantic_model.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model {

SemanticModel::SemanticModel(std::string name)
    : name(std::move(name)), definition_cache_(std::make_shared<ModelDefinitionCache>()) {}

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
