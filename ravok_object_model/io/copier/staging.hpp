#pragma once
// What page copy and visual copy share beyond the checks: the random draws
// and faults tests script, the walk that keeps every source entry inside its
// report, the scan of a target report's documents, the staging folder, and
// the promotion of planned resource files with what undoes it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/io/copier/copier.hpp"

namespace ravok_object_model::io::copier::detail {

std::string draw(CopyDraw kind);
/// Runs the installed fault, if any, for `step`.
void reach(std::string_view step, const std::filesystem::path& target);

/// Whether anything, a dangling link included, is at `path`.
bool exists_at(const std::filesystem::path& path) noexcept;

/// Names of the entries of `folder`, sorted; none when it is no folder.
std::vector<std::string> sorted_entry_names(const std::filesystem::path& folder);

/// Holds every entry below `folder`, at any depth, inside `root` (links are
/// tested, not descended), so that a link out of the report stops a copy.
void check_tree_within(const std::filesystem::path& folder, const std::filesystem::path& root,
                       std::string_view field_name);

/// The documents of a target report's `definition/pages` folder, each sorted
/// by path: `page.json` one level down and `visual.json` at any depth.
struct PagesFolderDocuments {
  std::vector<std::filesystem::path> page_files;
  std::vector<std::filesystem::path> visual_files;
};
PagesFolderDocuments find_pages_folder_documents(const std::filesystem::path& pages_dir);

/// The identity-filter names of a document, in order.
std::vector<std::string> identity_filter_names(Json& document, std::string_view label);

/// The `definition/report.json` of both reports, each held inside its
/// report; FileNotFoundError "Source report.json not found: <path>" (then
/// "Target ...") when one is no file.
struct ReportJsonFiles {
  std::filesystem::path source;
  std::filesystem::path target;
};
ReportJsonFiles report_json_files(const std::filesystem::path& source_report_dir,
                                  const std::filesystem::path& target_report_dir);

/// Points every reference in `refs` at the item name the target holds its
/// file under.
void rename_resource_references(const std::vector<Json*>& refs, const ResourceNameMap& name_map);

/// Draws "<prefix><8 hex>" in `report_dir` until a name is free (at most 100
/// times, else FileExistsError `exhausted_message`); each name is held inside
/// the report under `field_name`.
std::filesystem::path allocate_stage(const std::filesystem::path& report_dir, const std::string& prefix,
                                     std::string_view field_name, const std::string& exhausted_message);
/// Creates the staging folder, which must not exist yet.
void create_stage(const std::filesystem::path& stage_root);

/// Copies each planned source file to `<resources_dir>/<position>`.
void stage_resources(const std::vector<PageResourcePlan>& plans, const std::filesystem::path& resources_dir);

/// `rename_no_replace`, raising FileExistsError `message` when something
/// is at `to`.
void rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to,
                       const std::string& message);

/// How far the resource promotion got, and how to undo it.
struct ResourcePromotion {
  std::vector<std::filesystem::path> promoted;
  std::vector<std::filesystem::path> created_dirs;  // outermost first

  /// Creates each target's missing folders (never above `report_dir`) and
  /// renames the staged file into place; a target that appeared meanwhile
  /// raises FileExistsError "Target resource appeared during copy: <path>".
  void promote(const std::vector<PageResourcePlan>& plans, const std::filesystem::path& resources_dir,
               const std::filesystem::path& report_dir);
  /// Deletes the promoted files; missing ones are no error.
  void delete_promoted() const;
  /// Removes the created folders that are empty, innermost first; the
  /// others stay without complaint.
  void remove_created_dirs() const;
};

}  // namespace ravok_object_model::io::copier::detail
