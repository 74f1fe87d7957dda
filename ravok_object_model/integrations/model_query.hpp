#pragma once
// Running one DAX query against the model a report folder is bound to: on the
// local engine of the Desktop that has a local (byPath) model open, otherwise
// on the service with the model and workspace of the report's connection.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::integrations {

RAVOK_DECLARE_EXCEPTION(QueryError, core::RuntimeError);

/// The `datasetReference` object of the folder's definition.pbir, or nothing.
std::optional<Json> read_dataset_reference(const std::filesystem::path& report_dir);

/// The rows of the first table of the first result set of a service answer.
std::vector<Json> normalize_rows(const Json& response);

class ModelQueryExecutor {
public:
  explicit ModelQueryExecutor(std::filesystem::path report_dir) : report_dir(std::move(report_dir)) {}

  std::vector<Json> execute(const std::string& dax) const;

  std::filesystem::path report_dir;

private:
  std::vector<Json> execute_local(const std::string& dax) const;
  std::vector<Json> execute_remote(const std::string& dax) const;
};

}  // namespace ravok_object_model::integrations
