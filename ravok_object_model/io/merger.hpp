#pragma once
// Merging reports on disk: a thin report and a model folder into one thick
// project, and several report folders into one new report built in a hidden
// staging folder beside the output. Sources are only read.

#include <filesystem>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::io {

struct Conflict {
  /// "binding", "model", "theme", "page_name", "measure_name" or "resource".
  std::string type;
  std::string description;
  std::vector<std::string> sources{};
};

struct MergeResult {
  bool success;
  /// The output folder asked for (for a thick project the folder holding the
  /// `.pbip` file).
  std::filesystem::path output_path;
  std::vector<Conflict> conflicts{};
  /// Page ids taken from the reports after the first, in the order added.
  std::vector<std::string> merged_pages{};
  /// Report-level measure names taken from the reports after the first.
  std::vector<std::string> merged_measures{};
};

/// The lines a thick project's `.gitignore` must hold, in order.
extern const std::vector<std::string> THICK_PROJECT_GITIGNORE_LINES;

/// The folder's name less one trailing ".Report" (the whole name otherwise).
std::string merge_report_name(const std::filesystem::path& report_dir);

class ReportMerger {
public:
  ReportMerger() = delete;

  /// Copies the thin report and the model folder side by side into
  /// `output_dir`, binds the copy by relative path, and writes the `.pbip`
  /// file and the project's `.gitignore` lines. Raises ValueError or
  /// FileExistsError before copying anything when the inputs do not fit;
  /// never returns an unsuccessful result.
  static MergeResult merge_to_thick(const std::filesystem::path& report_dir,
                                    const std::filesystem::path& model_dir,
                                    const std::filesystem::path& output_dir);

  /// Builds a new report at `output_dir` from the first report, adding the
  /// pages, report-level measures and static resources of the others. With
  /// conflicts and without `force` nothing is written and `success` is false.
  /// Either the output exists complete or not at all.
  static MergeResult merge_reports(const std::vector<std::filesystem::path>& report_dirs,
                                   const std::filesystem::path& output_dir, bool force = false);

  /// What stands in the way of merging: bindings, models, themes, page
  /// display names, measure names and static resources that differ. Reads
  /// only; missing files contribute nothing.
  static std::vector<Conflict> detect_conflicts(const std::vector<std::filesystem::path>& report_dirs);

  /// Copies the resource files the target lacks and appends the package
  /// entries it lacks to the target's report.json. Never replaces or removes
  /// what the target has.
  static void _merge_static_resources(const std::filesystem::path& target_report_dir,
                                      const std::filesystem::path& source_report_dir);
};

/// The first object of `packages` whose "name" and "type" equal `name` and
/// `package_type` (absent keys count as null); otherwise a new package
/// {"name", "type", "items": []} appended and returned.
Json& _get_or_create_resource_package(Json& packages, const Json& name, const Json& package_type);

}  // namespace ravok_object_model::io
