#pragma once
// The batch package: the one door through which the rest of the program
// reaches batch processing. The records, and six functions that hand their
// arguments to the module doing the work (parser, planner, executor)
// unchanged. The schema, example and parsing functions are the parser's own
// declarations.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/batch/models.hpp"
#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Report;
}

namespace ravok_object_model::batch {

/// Named arguments of `plan_batch`; exactly one of `base_dir` and `report`.
struct PlanBatchOptions {
  std::optional<std::filesystem::path> base_dir = std::nullopt;
  std::shared_ptr<Report> report = nullptr;
  std::optional<std::string> report_path = std::nullopt;
  std::optional<std::filesystem::path> asset_base_dir = std::nullopt;
  std::optional<std::string> root_override = std::nullopt;
};

/// Named arguments of `run_batch`: those of `plan_batch` and the run's own.
struct RunBatchOptions {
  std::optional<std::filesystem::path> base_dir = std::nullopt;
  std::shared_ptr<Report> report = nullptr;
  std::optional<std::string> report_path = std::nullopt;
  std::optional<std::filesystem::path> asset_base_dir = std::nullopt;
  std::optional<std::string> root_override = std::nullopt;
  std::optional<std::string> plan_digest = std::nullopt;
  bool dry_run = false;
  std::function<std::filesystem::path(const std::string&)> local_path_resolver = nullptr;
};

/// Plans `spec` against the reports of one execution source.
BatchPlan plan_batch(const BatchSpec& spec, const PlanBatchOptions& options = {});
/// Plans and runs `spec`. Raises NotImplementedError until the batch
/// executor is part of the build.
BatchRunResult run_batch(const BatchSpec& spec, const RunBatchOptions& options = {});

}  // namespace ravok_object_model::batch
