// Counting a report folder without loading it.

#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/report.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model {

namespace {

// The folders directly inside `folder`, each checked against `root`.
std::vector<fs::path> checked_subfolders(const fs::path& folder, const fs::path& root, std::string_view field) {
  std::vector<fs::path> out;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      std::error_code ec;
      if (!entry.is_directory(ec)) continue;
      core::ensure_resolved_within(entry.path(), root, field);
      out.push_back(entry.path());
    }
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  return out;
}

// The number of "filterConfig"."filters" of one file; 0 when it is missing,
// unreadable or no JSON. A document or filterConfig that is no object is
// refused; a "filters" that is no list counts 0.
std::int64_t filters_in(const fs::path& file, const fs::path& root, std::string_view field) {
  core::ensure_resolved_within(file, root, field);
  if (!core::path_exists(file)) return 0;
  Json document;
  try {
    document = core::read_json_file(file);
  } catch (const core::UnicodeDecodeError&) {
    throw;
  } catch (const core::OSError&) {
    return 0;
  } catch (const core::ValueError&) {
    return 0;
  }
  if (!document.is_object()) throw core::TypeError("Expected a JSON object in " + file.string());
  const Json* config = core::find(document, "filterConfig");
  if (config == nullptr) return 0;
  if (!config->is_object()) throw core::TypeError("Expected \"filterConfig\" to be an object in " + file.string());
  const Json* filters = core::find(*config, "filters");
  return filters != nullptr && filters->is_array() ? static_cast<std::int64_t>(filters->size()) : 0;
}

}  // namespace

ReportSummary ReportSummary::from_path(const fs::path& report_dir) {
  const fs::path root = core::resolve_path(report_dir);
  const fs::path definition = core::ensure_resolved_within(root / "definition", root, "definition_dir");
  const fs::path pages = core::ensure_resolved_within(definition / "pages", root, "pages_dir");
  const fs::path bookmarks = core::ensure_resolved_within(definition / "bookmarks", root, "bookmarks_dir");

  ReportSummary summary;
  if (core::is_dir(pages)) {
    for (const fs::path& page : checked_subfolders(pages, root, "page_dir")) {
      ++summary.page_count;
      summary.page_filter_count += filters_in(page / "page.json", root, "page_json_path");
      const fs::path visuals = core::ensure_resolved_within(page / "visuals", root, "visuals_dir");
      if (!core::is_dir(visuals)) continue;
      for (const fs::path& visual : checked_subfolders(visuals, root, "visual_folder")) {
        ++summary.visual_count;
        summary.visual_filter_count += filters_in(visual / "visual.json", root, "visual_json_path");
      }
    }
  }
  if (core::is_dir(bookmarks)) {
    try {
      for (const fs::directory_entry& entry : fs::directory_iterator(bookmarks)) {
        if (entry.path().filename().string().ends_with(".bookmark.json")) ++summary.bookmark_count;
      }
    } catch (const fs::filesystem_error& error) {
      core::raise_filesystem_error(error);
    }
  }
  summary.report_filter_count = filters_in(definition / "report.json", root, "report_json_path");
  summary.filter_count = summary.report_filter_count + summary.page_filter_count + summary.visual_filter_count;
  return summary;
}

}  // namespace ravok_object_model
