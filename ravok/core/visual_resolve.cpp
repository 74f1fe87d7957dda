#include "ravok/core/visual_resolve.hpp"

#include <map>
#include <set>
#include <utility>

#include "ravok/core/expected_error.hpp"
#include "ravok/core/glob_expand.hpp"
#include "ravok/core/where.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok::core {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using ravok_object_model::Page;
using ravok_object_model::Report;
using ravok_object_model::Visual;
using rom::PathType;
using rom::ReportPath;

namespace {

/// One target's failure on its way to the resolution loop.
struct VisualResolutionError {
  VisualResolutionStage stage;
  std::string message;
  std::optional<fs::path> resolved_path;
};

template <class Body>
void at_stage(const VisualResolutionStage& stage, const std::optional<fs::path>& folder, Body&& body) {
  if (auto error = expected_error(std::forward<Body>(body), true)) throw VisualResolutionError{stage, *error, folder};
}

/// The path as typed without trailing separators (the root stays).
fs::path without_trailing_slash(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

fs::path lexical_parent(const fs::path& path) {
  auto parent = without_trailing_slash(path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::string folder_key(const fs::path& path) { return fs::weakly_canonical(fs::absolute(path)).string(); }

ReportPath canonical_direct_path(const fs::path& report_dir, const Page& page, const fs::path& visual_dir) {
  std::string label = page.name();
  if (label.empty()) label = page.display_name();
  if (label.empty()) label = without_trailing_slash(lexical_parent(lexical_parent(visual_dir))).filename().string();
  const auto text = report_dir.generic_string() + "/" + label + ".Page/" +
                    without_trailing_slash(visual_dir).filename().string() + ".Visual";
  return ReportPath::parse(text);
}

struct Caches {
  std::map<std::string, std::shared_ptr<Report>> reports;
  std::map<std::string, std::shared_ptr<Page>> pages;
};

ResolvedVisualTarget resolve_one(const std::string& source, const VisualTargetSpec& target,
                                 const rom::ReportFilesystem& fs, rom::PbixAccessMode pbix_access, Caches& caches) {
  fs::path report_dir;
  fs::path page_dir;
  fs::path visual_dir;
  if (const auto* folder = std::get_if<fs::path>(&target)) {
    visual_dir = *folder;
    at_stage("report", std::nullopt, [&] {
      if (pbix_access != rom::PbixAccessMode::READ) rom::ensure_not_pbix_cache_path(*folder);
      report_dir = rom::find_report_root(*folder);
    });
    page_dir = lexical_parent(lexical_parent(*folder));
  } else {
    const auto& path = std::get<ReportPath>(target);
    if (path.path_type != PathType::VISUAL) throw VisualResolutionError{"parse", "Path must be a visual path", {}};
    at_stage("report", std::nullopt,
             [&] { report_dir = fs.resolve_report(path, rom::ResolveReportOptions{true, pbix_access}); });
    std::optional<fs::path> found_page;
    at_stage("page", std::nullopt, [&] { found_page = fs.resolve_page(path, rom::ResolvePageOptions{report_dir}); });
    if (!found_page) {
      throw VisualResolutionError{"page", "Unable to resolve page for visual target '" + path.raw + "'", {}};
    }
    page_dir = *found_page;
    std::optional<fs::path> found_visual;
    at_stage("visual", std::nullopt,
             [&] { found_visual = fs.resolve_visual(path, rom::ResolveVisualOptions{page_dir}); });
    if (!found_visual) throw VisualResolutionError{"visual", "Unable to resolve visual target '" + path.raw + "'", {}};
    visual_dir = *found_visual;
  }

  const auto report_key = folder_key(report_dir);
  auto report_it = caches.reports.find(report_key);
  if (report_it == caches.reports.end()) {
    std::shared_ptr<Report> loaded;
    at_stage("load", visual_dir, [&] { loaded = Report::load_from_dir(report_dir); });
    report_it = caches.reports.emplace(report_key, loaded).first;
  }
  const auto report = report_it->second;

  const auto page_key = folder_key(page_dir);
  auto page_it = caches.pages.find(page_key);
  if (page_it == caches.pages.end()) {
    std::shared_ptr<Page> loaded;
    at_stage("page", visual_dir, [&] { loaded = report->load_page_from_dir(page_dir); });
    page_it = caches.pages.emplace(page_key, loaded).first;
  }
  const auto page = page_it->second;

  const auto report_path = std::holds_alternative<ReportPath>(target)
                               ? std::get<ReportPath>(target)
                               : canonical_direct_path(report_dir, *page, visual_dir);
  std::shared_ptr<Visual> visual;
  at_stage("load", visual_dir, [&] {
    ravok_object_model::_visual::persistence::LoadOptions options;
    options.apply_theme = false;
    visual = Visual::load(visual_dir, options);
  });
  return ResolvedVisualTarget{source, report_path, report_dir, page_dir, visual_dir, report, page, visual};
}

VisualResolutionResult early_return(std::string_view source, bool is_glob,
                                    std::vector<VisualResolutionFailure> failures = {}) {
  VisualResolutionResult result;
  result.source = std::string(source);
  result.is_glob = is_glob;
  result.failures = std::move(failures);
  return result;
}

}  // namespace

std::string VisualResolutionFailure::visual_name() const {
  if (!target) return source;
  if (const auto* path = std::get_if<ReportPath>(&*target)) {
    if (path->visual_name && !path->visual_name->empty()) return *path->visual_name;
    return path->raw;
  }
  return without_trailing_slash(std::get<fs::path>(*target)).filename().string();
}

VisualResolutionResult resolve_visual_targets(std::string_view visual_path, const fs::path& base_dir,
                                              rom::PbixAccessMode pbix_access, const std::optional<std::string>& where) {
  const std::string source(visual_path);
  const bool glob_mode = has_glob(visual_path);
  std::vector<VisualResolutionFailure> failures;
  std::vector<VisualTargetSpec> declared;

  if (glob_mode) {
    GlobExpansionResult expansion;
    if (auto error = expected_error(
            [&] { expansion = expand_glob_result(visual_path, base_dir, PathType::VISUAL, pbix_access); }, true)) {
      return early_return(source, true, {VisualResolutionFailure{source, std::nullopt, "expand", *error, {}}});
    }
    for (auto& match : expansion.matches) declared.emplace_back(std::move(match));
    for (const auto& failure : expansion.failures) {
      failures.push_back(VisualResolutionFailure{source, VisualTargetSpec(failure.target), "expand", failure.message, {}});
    }
  } else {
    const fs::path folder(source);
    if (fs::is_directory(folder) && fs::exists(folder / "visual.json")) {
      declared.emplace_back(folder);
    } else {
      std::optional<ReportPath> parsed;
      if (auto error = expected_error([&] { parsed = ReportPath::parse(visual_path); }, true)) {
        return early_return(source, false, {VisualResolutionFailure{source, std::nullopt, "parse", *error, {}}});
      }
      declared.emplace_back(std::move(*parsed));
    }
  }
  if (declared.empty()) return early_return(source, glob_mode);

  std::vector<WherePredicate> predicates;
  if (glob_mode && where && !where->empty()) {
    try {
      predicates = parse_where(*where);
    } catch (const rom::ValueError& error) {
      failures.push_back(VisualResolutionFailure{source, std::nullopt, "parse", error.message(), {}});
      return early_return(source, glob_mode, std::move(failures));
    }
  }

  const rom::ReportFilesystem fs(base_dir);
  Caches caches;
  std::set<std::string> seen;
  VisualResolutionResult result;
  result.source = source;
  result.is_glob = glob_mode;
  for (const auto& target : declared) {
    try {
      auto resolved = resolve_one(source, target, fs, pbix_access, caches);
      if (!seen.insert(folder_key(resolved.visual_dir)).second) {
        ++result.duplicate_count;
        continue;
      }
      result.resolved_paths.push_back(resolved.visual_dir);
      if (!predicates.empty() &&
          !matches_where(std::static_pointer_cast<rom::AttributeHost>(resolved.visual), predicates)) {
        ++result.filtered_count;
        continue;
      }
      result.targets.push_back(std::move(resolved));
    } catch (const VisualResolutionError& error) {
      if (error.resolved_path) {
        if (!seen.insert(folder_key(*error.resolved_path)).second) {
          ++result.duplicate_count;
          continue;
        }
        result.resolved_paths.push_back(*error.resolved_path);
      }
      failures.push_back(VisualResolutionFailure{source, target, error.stage, error.message, error.resolved_path});
    }
  }
  result.failures = std::move(failures);
  return result;
}

VisualPathSequence::VisualPathSequence(std::string visual_path, fs::path base_dir, rom::PbixAccessMode pbix_access)
    : visual_path_(std::move(visual_path)), base_dir_(std::move(base_dir)), pbix_access_(pbix_access) {}

std::optional<fs::path> VisualPathSequence::next() {
  if (!paths_) {
    auto result = resolve_visual_targets(visual_path_, base_dir_, pbix_access_);
    for (const auto& failure : result.failures) {
      if (!failure.resolved_path && (!result.is_glob || !failure.target)) throw rom::ValueError(failure.message);
    }
    if (result.resolved_paths.empty()) {
      throw rom::ValueError(result.is_glob ? "No visuals match pattern: " + visual_path_ : "Path must be a visual path");
    }
    paths_ = std::move(result.resolved_paths);
  }
  if (index_ >= paths_->size()) return std::nullopt;
  return (*paths_)[index_++];
}

VisualPathSequence resolve_visual_paths(std::string_view visual_path, const fs::path& base_dir,
                                        rom::PbixAccessMode pbix_access) {
  return VisualPathSequence(std::string(visual_path), base_dir, pbix_access);
}

fs::path resolve_visual_target(const ReportPath& report_path, const rom::ReportFilesystem& fs,
                               rom::PbixAccessMode pbix_access) {
  if (report_path.path_type != PathType::VISUAL) {
    throw rom::ValueError("Path must be a visual target: " + report_path.raw);
  }
  std::optional<fs::path> visual_dir;
  std::exception_ptr cause;
  const auto text = expected_error(
      [&] {
        try {
          visual_dir = fs.resolve_visual(report_path, rom::ResolveVisualOptions{std::nullopt, pbix_access});
        } catch (...) {
          cause = std::current_exception();
          throw;
        }
      },
      true);
  if (text) {
    rom::ValueError error("Unable to resolve visual target '" + report_path.raw + "': " + *text);
    error.set_cause(cause);
    throw error;
  }
  if (!visual_dir) throw rom::ValueError("Unable to resolve visual target '" + report_path.raw + "'");
  return *visual_dir;
}

}  // namespace ravok::core
