#include <algorithm>
#include <optional>
#include <set>

#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/rollback.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/copier/checks.hpp"
#include "ravok_object_model/io/copier/copier.hpp"
#include "ravok_object_model/io/copier/resources.hpp"
#include "ravok_object_model/io/copier/staging.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

std::string visual_type_of(const Json& document) {
  const Json* type = core::find_path(document, {"visual", "visualType"});
  if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>().empty()) return "unknown";
  return type->get<std::string>();
}

/// Whether `parent_group` names exactly one group container among the
/// target page's visuals.
bool is_exact_group(const Json& parent_group, const std::vector<Json>& page_visuals) {
  if (!parent_group.is_string()) return false;
  const Json* match = nullptr;
  int matches = 0;
  for (const Json& visual : page_visuals) {
    const Json* name = core::find(visual, "name");
    if (name != nullptr && *name == parent_group) {
      match = &visual;
      ++matches;
    }
  }
  return matches == 1 && core::find(*match, "visualGroup") != nullptr;
}

const Json& list_or_empty(const Json& report, const char* message) {
  const Json* list = core::find(report, "publicCustomVisuals");
  if (list == nullptr) return core::empty_json_array();
  if (!list->is_array()) throw core::ValueError(message);
  return *list;
}

}  // namespace

CopyResult ReportCopier::copy_visual(const fs::path& source_page_dir, std::string_view source_visual_folder,
                                     const fs::path& target_page_dir, const CopyVisualOptions& options) {
  // Deciding: reads only.
  const fs::path source_report_dir = _report_root_for_page(source_page_dir, "source_page_dir");
  const fs::path target_report_dir = _report_root_for_page(target_page_dir, "target_page_dir");
  if (!core::is_dir(source_page_dir)) throw core::FileNotFoundError("Source page not found: " + source_page_dir.string());
  if (!core::is_dir(target_page_dir)) throw core::FileNotFoundError("Target page not found: " + target_page_dir.string());
  const std::string folder = core::validate_filesystem_component(source_visual_folder, "source_visual_folder",
                                                                 {.strip_suffix = ".Visual"});
  const fs::path source_visual_dir =
      core::ensure_resolved_within(source_page_dir / "visuals" / folder, source_report_dir, "source_visual_dir");
  if (!core::is_dir(source_visual_dir)) throw core::FileNotFoundError("Source visual not found: " + folder);
  detail::check_tree_within(source_visual_dir, source_report_dir, "source visual artifact");
  const fs::path visual_json =
      core::ensure_resolved_within(source_visual_dir / "visual.json", source_report_dir, "source_visual_json");
  if (!core::is_file(visual_json)) throw core::FileNotFoundError("visual.json not found in " + folder);
  Json document = _require_json_object(visual_json, "source visual.json");
  const Json* source_name = core::find(document, "name");
  if (source_name == nullptr || !source_name->is_string() || source_name->get_ref<const std::string&>().empty()) {
    throw core::ValueError("source visual.json name must be a non-empty string");
  }
  const std::string source_visual_id = source_name->get<std::string>();
  const std::vector<Json*> filters = _identity_filters(document, "source visual.json");
  const fs::path mobile_json =
      core::ensure_resolved_within(source_visual_dir / "mobile.json", source_report_dir, "source_mobile_json");
  std::optional<Json> mobile;
  if (core::path_exists(mobile_json)) mobile = _require_json_object(mobile_json, "source mobile.json");

  const fs::path source_report_json = core::ensure_resolved_within(
      source_report_dir / "definition" / "report.json", source_report_dir, "source_report_json");
  const fs::path target_report_json = core::ensure_resolved_within(
      target_report_dir / "definition" / "report.json", target_report_dir, "target_report_json");
  if (!core::is_file(source_report_json)) {
    throw core::FileNotFoundError("Source report.json not found: " + source_report_json.string());
  }
  if (!core::is_file(target_report_json)) {
    throw core::FileNotFoundError("Target report.json not found: " + target_report_json.string());
  }
  const Json source_report = _require_json_object(source_report_json, "source report.json");
  const Json target_report_as_read = _require_json_object(target_report_json, "target report.json");
  Json target_report = target_report_as_read;
  const std::string visual_type = visual_type_of(document);

  // Every identity already taken in the target report.
  std::set<std::string> reserved_filters;
  for (std::string& name : detail::identity_filter_names(target_report, "target report.json")) {
    reserved_filters.insert(std::move(name));
  }
  std::set<std::string> reserved_visuals;
  std::vector<Json> page_visuals;
  const fs::path target_pages_dir =
      core::ensure_resolved_within(target_report_dir / "definition" / "pages", target_report_dir, "target_pages_dir");
  const fs::path resolved_target_visuals = core::resolve_path(target_page_dir / "visuals");
  const detail::PagesFolderDocuments documents = detail::find_pages_folder_documents(target_pages_dir);
  for (const fs::path& file : documents.page_files) {
    core::ensure_resolved_within(file, target_report_dir, "target page.json");
    Json page = _require_json_object(file, "target page.json");
    for (std::string& name : detail::identity_filter_names(page, "target page.json")) {
      reserved_filters.insert(std::move(name));
    }
  }
  for (const fs::path& file : documents.visual_files) {
    core::ensure_resolved_within(file, target_report_dir, "target visual.json");
    Json visual = _require_json_object(file, "target visual.json");
    if (const Json* name = core::find(visual, "name");
        name != nullptr && name->is_string() && !name->get_ref<const std::string&>().empty()) {
      reserved_visuals.insert(name->get<std::string>());
    }
    for (std::string& name : detail::identity_filter_names(visual, "target visual.json")) {
      reserved_filters.insert(std::move(name));
    }
    if (core::resolve_path(file.parent_path().parent_path()) == resolved_target_visuals) {
      page_visuals.push_back(std::move(visual));
    }
  }

  // A member of a group may only join the same group on the target page.
  if (const Json* group = core::find(document, "parentGroupName"); group != nullptr && !group->is_null()) {
    if (!is_exact_group(*group, page_visuals)) {
      throw core::ValueError("Visual parentGroupName " + core::py_literal(*group) +
                             " is not an exact visual group on the target page; copy the whole page/group instead");
    }
  }

  reserved_visuals.insert(source_visual_id);
  const std::string new_visual_id =
      _allocate_copy_identity([] { return detail::draw(CopyDraw::visual_id); }, reserved_visuals, "visual");
  for (const Json* filter : filters) reserved_filters.insert(filter->at("name").get<std::string>());
  for (Json* filter : filters) {
    (*filter)["name"] =
        _allocate_copy_identity([] { return detail::draw(CopyDraw::filter_id); }, reserved_filters, "filter");
  }
  *core::find(document, "name") = new_visual_id;

  const std::string target_folder =
      options.new_folder_name && !options.new_folder_name->empty()
          ? core::validate_filesystem_component(*options.new_folder_name, "new_folder_name",
                                                {.strip_suffix = ".Visual"})
          : core::validate_filesystem_component(visual_type + "_" + new_visual_id.substr(0, 8), "target_folder");
  const fs::path target_visuals_dir =
      core::ensure_resolved_within(target_page_dir / "visuals", target_report_dir, "target_visuals_dir");
  const fs::path new_visual_dir =
      core::ensure_resolved_within(target_visuals_dir / target_folder, target_report_dir, "new_folder_name");
  const bool target_existed = detail::exists_at(new_visual_dir);
  if (target_existed && !options.force) {
    throw core::FileExistsError("Target visual directory already exists: " + target_folder, EEXIST, new_visual_dir);
  }

  std::vector<Json*> refs = _resource_package_refs(document);
  if (mobile) {
    for (Json* ref : _resource_package_refs(*mobile)) refs.push_back(ref);
  }
  const ResourcePlanning resources =
      ReportCopier::_plan_page_resources(source_report_dir, target_report_dir, source_report, target_report, refs);
  for (Json* ref : refs) {
    Json& item_name = (*ref)["ItemName"];
    item_name = resources.name_map.at({ref->at("PackageName").get<std::string>(), item_name.get<std::string>()});
  }

  const Json& source_custom = list_or_empty(source_report, "source report publicCustomVisuals must be a list");
  const Json& target_custom = list_or_empty(target_report, "target report publicCustomVisuals must be a list");
  const Json type_entry = visual_type;
  if (std::find(source_custom.begin(), source_custom.end(), type_entry) != source_custom.end() &&
      std::find(target_custom.begin(), target_custom.end(), type_entry) == target_custom.end()) {
    Json extended = target_custom;
    extended.push_back(type_entry);
    target_report["publicCustomVisuals"] = std::move(extended);
  }
  const bool metadata_changed = !core::json_equal(target_report, target_report_as_read);
  const std::string original_report_bytes = core::read_file_bytes(target_report_json);

  // Staging, then publishing by renames with report.json last.
  const fs::path stage_root = detail::allocate_stage(target_report_dir, ".visual-copy-" + new_visual_id + "-",
                                                     "visual_copy_stage",
                                                     "Unable to allocate visual copy staging directory");
  const fs::path stage_visual = stage_root / "visual";
  const fs::path stage_resources_dir = stage_root / "resources";
  const fs::path previous = stage_root / "previous";
  bool stage_created = false;
  bool promoted_visual = false;
  bool backed_up_visual = false;
  bool metadata_started = false;
  detail::ResourcePromotion promotion;
  const std::string changed = "Target visual directory changed during copy: " + target_folder;

  // From the first write to the last clean-up, Ctrl-C waits, so the target
  // page never keeps a half-published copy or loses a replaced visual.
  core::CriticalSection section;
  try {
    detail::create_stage(stage_root);
    stage_created = true;
    core::copy_tree(source_visual_dir, stage_visual, {.link_field_name = "source visual artifact"});
    core::atomic_write_json(stage_visual / "visual.json", document);
    if (mobile) core::atomic_write_json(stage_visual / "mobile.json", *mobile);
    detail::stage_resources(resources.plans, stage_resources_dir);

    if (detail::exists_at(new_visual_dir) != target_existed) throw core::FileExistsError(changed, EEXIST, new_visual_dir);
    if (!detail::exists_at(target_visuals_dir)) {
      core::make_directories(target_visuals_dir);
      promotion.created_dirs.push_back(target_visuals_dir);
    }
    if (target_existed) {
      detail::reach("previous", new_visual_dir);
      core::rename_no_replace(new_visual_dir, previous);
      backed_up_visual = true;
    }
    detail::reach("visual", new_visual_dir);
    detail::rename_into_place(stage_visual, new_visual_dir, changed);
    promoted_visual = true;
    promotion.promote(resources.plans, stage_resources_dir, target_report_dir);
    if (metadata_changed) {
      metadata_started = true;
      detail::reach("report.json", target_report_json);
      core::atomic_write_json(target_report_json, target_report);
    }
  } catch (...) {
    // When an undo step fails, the staging folder stays: it may hold the
    // replaced visual that could not go back.
    bool undo_failed = false;
    const auto noting = [&undo_failed](core::RollbackStep step) -> core::RollbackStep {
      return [&undo_failed, step = std::move(step)] {
        try {
          step();
        } catch (...) {
          undo_failed = true;
          throw;
        }
      };
    };
    core::rethrow_after_rollback(
        std::current_exception(),
        {[&] {
           if (promoted_visual) core::remove_tree_quietly(new_visual_dir);
         },
         noting([&] {
           if (!backed_up_visual || !detail::exists_at(previous)) return;
           detail::reach("restore previous", new_visual_dir);
           core::rename_no_replace(previous, new_visual_dir);
         }),
         noting([&] { promotion.delete_promoted(); }),
         noting([&] {
           if (metadata_started) _restore_file_bytes(target_report_json, original_report_bytes);
         }),
         [&] { promotion.remove_created_dirs(); },
         [&] {
           if (stage_created && !undo_failed) core::remove_tree_quietly(stage_root);
         }});
  }
  core::remove_tree_quietly(stage_root);
  return CopyResult{.success = true,
                    .new_id = new_visual_id,
                    .artifact_type = "visual",
                    .source_name = visual_type + " (" + folder + ")",
                    .target_name = target_folder};
}

}  // namespace ravok_object_model::io::copier
