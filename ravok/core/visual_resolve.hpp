#pragma once
// Visual targets typed by a user (an object path, a glob over object paths,
// or a visual folder on disk) resolved to their folders and loaded objects.
// Failures that belong to one target stay in the result with the stage at
// which they arose; errors of any other kind reach the command.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ravok_object_model/core/files/filesystem.hpp"
#include "ravok_object_model/core/paths/parser.hpp"

namespace ravok_object_model {
class Report;
class Page;
class Visual;
}  // namespace ravok_object_model

namespace ravok::core {

/// "parse", "expand", "report", "page", "visual" or "load".
using VisualResolutionStage = std::string;

/// A declared target: an object path or a visual folder as typed.
using VisualTargetSpec = std::variant<ravok_object_model::core::ReportPath, std::filesystem::path>;

/// One selected visual with its folders and its loaded report, page and
/// visual. Targets of one report (page) folder share one Report (Page).
struct ResolvedVisualTarget {
  std::string source;
  ravok_object_model::core::ReportPath report_path;
  std::filesystem::path report_dir;
  std::filesystem::path page_dir;
  std::filesystem::path visual_dir;
  std::shared_ptr<ravok_object_model::Report> report;
  std::shared_ptr<ravok_object_model::Page> page;
  std::shared_ptr<ravok_object_model::Visual> visual;
};

/// An expected failure of one declared or expanded target, or of the whole
/// specification when `target` is absent.
struct VisualResolutionFailure {
  std::string source;
  std::optional<VisualTargetSpec> target;
  VisualResolutionStage stage;
  std::string message;
  std::optional<std::filesystem::path> resolved_path;

  /// The path's visual name (else its text), the folder's last component,
  /// or the whole specification.
  std::string visual_name() const;
};

struct VisualResolutionResult {
  std::string source;
  bool is_glob = false;
  std::vector<ResolvedVisualTarget> targets;
  std::vector<VisualResolutionFailure> failures;
  /// Distinct visuals that the --where predicates dropped.
  int filtered_count = 0;
  /// Declared targets whose visual folder had been reached before.
  int duplicate_count = 0;
  /// Every distinct visual folder reached, in declared order.
  std::vector<std::filesystem::path> resolved_paths;
};

/// The full resolution of one specification. `where` applies to globs only.
VisualResolutionResult resolve_visual_targets(
    std::string_view visual_path, const std::filesystem::path& base_dir,
    ravok_object_model::core::PbixAccessMode pbix_access = ravok_object_model::core::PbixAccessMode::READ,
    const std::optional<std::string>& where = std::nullopt);

/// The visual folders of a specification as a pull sequence: the resolution
/// runs, and its ValueErrors are raised, at the first `next`.
class VisualPathSequence {
public:
  VisualPathSequence(std::string visual_path, std::filesystem::path base_dir,
                     ravok_object_model::core::PbixAccessMode pbix_access);
  std::optional<std::filesystem::path> next();

private:
  std::string visual_path_;
  std::filesystem::path base_dir_;
  ravok_object_model::core::PbixAccessMode pbix_access_;
  std::optional<std::vector<std::filesystem::path>> paths_;
  std::size_t index_ = 0;
};

VisualPathSequence resolve_visual_paths(
    std::string_view visual_path, const std::filesystem::path& base_dir,
    ravok_object_model::core::PbixAccessMode pbix_access = ravok_object_model::core::PbixAccessMode::READ);

/// The visual folder of a parsed visual path; ValueError naming the path as
/// typed when it names no visual or cannot be resolved.
std::filesystem::path resolve_visual_target(
    const ravok_object_model::core::ReportPath& report_path, const ravok_object_model::core::ReportFilesystem& fs,
    ravok_object_model::core::PbixAccessMode pbix_access = ravok_object_model::core::PbixAccessMode::READ);

}  // namespace ravok::core
