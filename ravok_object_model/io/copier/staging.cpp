#include "ravok_object_model/io/copier/staging.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/copier/checks.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

constexpr int MAX_STAGE_DRAWS = 100;

CopyDrawSource& draw_source_slot() {
  static CopyDrawSource source;
  return source;
}

CopyFault& copy_fault_slot() {
  static CopyFault fault;
  return fault;
}

std::vector<fs::path> sorted_children(const fs::path& folder) {
  std::vector<fs::path> children;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) children.push_back(entry.path());
  } catch (const fs::filesystem_error& error) {
    core::raise_filesystem_error(error);
  }
  std::sort(children.begin(), children.end());
  return children;
}

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

}  // namespace

CopyDrawSource ReportCopier::_set_draw_source(CopyDrawSource source) {
  std::swap(draw_source_slot(), source);
  return source;
}

CopyFault ReportCopier::_set_copy_fault(CopyFault fault) {
  std::swap(copy_fault_slot(), fault);
  return fault;
}

namespace detail {

std::string draw(CopyDraw kind) {
  if (const CopyDrawSource& source = draw_source_slot()) return source(kind);
  switch (kind) {
    case CopyDraw::page_id: return core::generate_page_id();
    case CopyDraw::visual_id: return core::generate_visual_id();
    case CopyDraw::filter_id: return core::generate_filter_id();
    case CopyDraw::theme_suffix: return core::random_hex(8);
    case CopyDraw::bookmark_id: return core::generate_bookmark_id();
    case CopyDraw::marker: break;
  }
  return core::random_hex(4);
}

void reach(std::string_view step, const fs::path& target) {
  if (const CopyFault& fault = copy_fault_slot()) fault(step, target);
}

bool exists_at(const fs::path& path) noexcept {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> sorted_entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  if (!core::is_dir(folder)) return names;
  for (const fs::path& child : sorted_children(folder)) names.push_back(child.filename().string());
  return names;
}

void check_tree_within(const fs::path& folder, const fs::path& root, std::string_view field_name) {
  for (const fs::path& child : sorted_children(folder)) {
    core::ensure_resolved_within(child, root, field_name);
    if (is_real_folder(child)) check_tree_within(child, root, field_name);
  }
}

PagesFolderDocuments find_pages_folder_documents(const fs::path& pages_dir) {
  PagesFolderDocuments found;
  if (!core::is_dir(pages_dir)) return found;
  for (const fs::path& child : sorted_children(pages_dir)) {
    if (core::is_file(child / "page.json")) found.page_files.push_back(child / "page.json");
  }
  // Links to folders are not descended, as the page walk of a report never
  // descends them either.
  std::vector<fs::path> pending{pages_dir};
  while (!pending.empty()) {
    const fs::path folder = pending.back();
    pending.pop_back();
    for (const fs::path& child : sorted_children(folder)) {
      if (is_real_folder(child)) {
        pending.push_back(child);
      } else if (child.filename() == "visual.json" && core::is_file(child)) {
        found.visual_files.push_back(child);
      }
    }
  }
  std::sort(found.visual_files.begin(), found.visual_files.end());
  return found;
}

std::vector<std::string> identity_filter_names(Json& document, std::string_view label) {
  std::vector<std::string> names;
  for (const Json* filter : _identity_filters(document, label)) names.push_back(filter->at("name").get<std::string>());
  return names;
}

ReportJsonFiles report_json_files(const fs::path& source_report_dir, const fs::path& target_report_dir) {
  ReportJsonFiles files{
      core::ensure_resolved_within(source_report_dir / "definition" / "report.json", source_report_dir,
                                   "source_report_json"),
      core::ensure_resolved_within(target_report_dir / "definition" / "report.json", target_report_dir,
                                   "target_report_json")};
  if (!core::is_file(files.source)) throw core::FileNotFoundError("Source report.json not found: " + files.source.string());
  if (!core::is_file(files.target)) throw core::FileNotFoundError("Target report.json not found: " + files.target.string());
  return files;
}

void rename_resource_references(const std::vector<Json*>& refs, const ResourceNameMap& name_map) {
  for (Json* ref : refs) {
    Json& item_name = *core::find(*ref, "ItemName");
    item_name = name_map.at({ref->at("PackageName").get<std::string>(), item_name.get<std::string>()});
  }
}

fs::path allocate_stage(const fs::path& report_dir, const std::string& prefix, std::string_view field_name,
                        const std::string& exhausted_message) {
  for (int attempt = 0; attempt < MAX_STAGE_DRAWS; ++attempt) {
    const fs::path candidate = report_dir / (prefix + draw(CopyDraw::marker));
    core::ensure_resolved_within(candidate, report_dir, field_name);
    if (!exists_at(candidate)) return candidate;
  }
  throw core::FileExistsError(exhausted_message);
}

void create_stage(const fs::path& stage_root) {
  core::make_directories(stage_root.parent_path());
  if (::mkdir(stage_root.c_str(), 0777) != 0) core::raise_os_error(errno, stage_root);
}

void stage_resources(const std::vector<PageResourcePlan>& plans, const fs::path& resources_dir) {
  for (std::size_t index = 0; index < plans.size(); ++index) {
    core::make_directories(resources_dir);
    core::copy_file_preserving(plans[index].source_path, resources_dir / std::to_string(index));
  }
}

void rename_into_place(const fs::path& from, const fs::path& to, const std::string& message) {
  try {
    core::rename_no_replace(from, to);
  } catch (const core::FileExistsError&) {
    throw core::FileExistsError(message, EEXIST, to);
  }
}

void ResourcePromotion::promote(const std::vector<PageResourcePlan>& plans, const fs::path& resources_dir,
                                const fs::path& report_dir) {
  for (std::size_t index = 0; index < plans.size(); ++index) {
    const fs::path& target = plans[index].target_path;
    const std::string appeared = "Target resource appeared during copy: " + target.string();
    if (exists_at(target)) throw core::FileExistsError(appeared, EEXIST, target);
    std::vector<fs::path> missing;  // innermost first
    for (fs::path folder = target.parent_path(); !folder.empty() && folder != report_dir && !exists_at(folder);
         folder = folder.parent_path()) {
      missing.push_back(folder);
      if (folder == folder.parent_path()) break;
    }
    core::make_directories(target.parent_path());
    created_dirs.insert(created_dirs.end(), missing.rbegin(), missing.rend());
    reach("resource", target);
    rename_into_place(resources_dir / std::to_string(index), target, appeared);
    promoted.push_back(target);
  }
}

void ResourcePromotion::delete_promoted() const {
  for (const fs::path& file : promoted) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) core::raise_os_error(ec.value(), file);
  }
}

void ResourcePromotion::remove_created_dirs() const {
  for (auto folder = created_dirs.rbegin(); folder != created_dirs.rend(); ++folder) {
    // Only an empty folder goes; whatever else is refused stays in place.
    (void)::rmdir(folder->c_str());
  }
}

}  // namespace detail

}  // namespace ravok_object_model::io::copier
