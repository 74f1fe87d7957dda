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

bool is_non_empty_text(const Json* value) {
  return value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty();
}

std::string visual_type_of(const Json& document) {
  const Json* type = core::find_path(document, {"visual", "visualType"});
  return is_non_empty_text(type) ? type->get<std::string>() : "unknown";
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

const Json& custom_visuals_of(const Json& report, const char* message) {
  const Json* list = core::find(report, "publicCustomVisuals");
  if (list == nullptr) return core::empty_json_array();
  if (!list->is_array()) throw core::ValueError(message);
  return *list;
}

/// One visual copy from its first check to its clean-up. The steps run in
/// member order; everything before `publish` only reads.
class VisualCopy {
public:
  VisualCopy(const fs::path& source_page_dir, const fs::path& target_page_dir)
      : source_page_dir_(source_page_dir), target_page_dir_(target_page_dir) {}

  void read_source(std::string_view source_visual_folder);
  void read_reports();
  void scan_target();
  void allocate_identities();
  void choose_target_folder(const CopyVisualOptions& options);
  void plan_report_changes();
  CopyResult publish();

private:
  fs::path source_page_dir_, target_page_dir_, source_report_dir_, target_report_dir_;
  std::string folder_;
  fs::path source_visual_dir_;
  Json document_;
  std::optional<Json> mobile_;
  std::vector<Json*> filters_;  // into document_
  fs::path target_report_json_;
  Json source_report_, target_report_as_read_, target_report_;
  std::string visual_type_;
  std::set<std::string> reserved_filters_, reserved_visuals_;
  std::vector<Json> page_visuals_;
  std::string new_visual_id_, target_folder_;
  fs::path target_visuals_dir_, new_visual_dir_;
  bool target_existed_ = false;
  ResourcePlanning resources_;
  bool metadata_changed_ = false;
};

void VisualCopy::read_source(std::string_view source_visual_folder) {
  source_report_dir_ = _report_root_for_page(source_page_dir_, "source_page_dir");
  target_report_dir_ = _report_root_for_page(target_page_dir_, "target_page_dir");
  if (!core::is_dir(source_page_dir_)) {
    throw core::FileNotFoundError("Source page not found: " + source_page_dir_.string());
  }
  if (!core::is_dir(target_page_dir_)) {
    throw core::FileNotFoundError("Target page not found: " + target_page_dir_.string());
  }
  folder_ = core::validate_filesystem_component(source_visual_folder, "source_visual_folder",
                                                {.strip_suffix = ".Visual"});
  source_visual_dir_ =
      core::ensure_resolved_within(source_page_dir_ / "visuals" / folder_, source_report_dir_, "source_visual_dir");
  if (!core::is_dir(source_visual_dir_)) throw core::FileNotFoundError("Source visual not found: " + folder_);
  detail::check_tree_within(source_visual_dir_, source_report_dir_, "source visual artifact");
  const fs::path visual_json =
      core::ensure_resolved_within(source_visual_dir_ / "visual.json", source_report_dir_, "source_visual_json");
  if (!core::is_file(visual_json)) throw core::FileNotFoundError("visual.json not found in " + folder_);
  document_ = _require_json_object(visual_json, "source visual.json");
  if (!is_non_empty_text(core::find(document_, "name"))) {
    throw core::ValueError("source visual.json name must be a non-empty string");
  }
  filters_ = _identity_filters(document_, "source visual.json");
  const fs::path mobile_json =
      core::ensure_resolved_within(source_visual_dir_ / "mobile.json", source_report_dir_, "source_mobile_json");
  if (core::path_exists(mobile_json)) mobile_ = _require_json_object(mobile_json, "source mobile.json");
}

void VisualCopy::read_reports() {
  const detail::ReportJsonFiles report_files = detail::report_json_files(source_report_dir_, target_report_dir_);
  target_report_json_ = report_files.target;
  source_report_ = _require_json_object(report_files.source, "source report.json");
  target_report_as_read_ = _require_json_object(target_report_json_, "target report.json");
  target_report_ = target_report_as_read_;
  visual_type_ = visual_type_of(document_);
}

void VisualCopy::scan_target() {
  for (std::string& name : detail::identity_filter_names(target_report_, "target report.json")) {
    reserved_filters_.insert(std::move(name));
  }
  const fs::path target_pages_dir = core::ensure_resolved_within(target_report_dir_ / "definition" / "pages",
                                                                 target_report_dir_, "target_pages_dir");
  const fs::path resolved_target_visuals = core::resolve_path(target_page_dir_ / "visuals");
  const detail::PagesFolderDocuments documents = detail::find_pages_folder_documents(target_pages_dir);
  for (const fs::path& file : documents.page_files) {
    core::ensure_resolved_within(file, target_report_dir_, "target page.json");
    Json page = _require_json_object(file, "target page.json");
    for (std::string& name : detail::identity_filter_names(page, "target page.json")) {
      reserved_filters_.insert(std::move(name));
    }
  }
  for (const fs::path& file : documents.visual_files) {
    core::ensure_resolved_within(file, target_report_dir_, "target visual.json");
    Json visual = _require_json_object(file, "target visual.json");
    if (const Json* name = core::find(visual, "name"); is_non_empty_text(name)) {
      reserved_visuals_.insert(name->get<std::string>());
    }
    for (std::string& name : detail::identity_filter_names(visual, "target visual.json")) {
      reserved_filters_.insert(std::move(name));
    }
    if (core::resolve_path(file.parent_path().parent_path()) == resolved_target_visuals) {
      page_visuals_.push_back(std::move(visual));
    }
  }

  // A member of a group may only join the same group on the target page.
  if (const Json* group = core::find(document_, "parentGroupName"); group != nullptr && !group->is_null()) {
    if (!is_exact_group(*group, page_visuals_)) {
      throw core::ValueError("Visual parentGroupName " + core::py_literal(*group) +
                             " is not an exact visual group on the target page; copy the whole page/group instead");
    }
  }
}

void VisualCopy::allocate_identities() {
  reserved_visuals_.insert(core::find(document_, "name")->get<std::string>());
  new_visual_id_ =
      _allocate_copy_identity([] { return detail::draw(CopyDraw::visual_id); }, reserved_visuals_, "visual");
  for (const Json* filter : filters_) reserved_filters_.insert(filter->at("name").get<std::string>());
  for (Json* filter : filters_) {
    (*filter)["name"] =
        _allocate_copy_identity([] { return detail::draw(CopyDraw::filter_id); }, reserved_filters_, "filter");
  }
  *core::find(document_, "name") = new_visual_id_;
}

void VisualCopy::choose_target_folder(const CopyVisualOptions& options) {
  target_folder_ = options.new_folder_name && !options.new_folder_name->empty()
                       ? core::validate_filesystem_component(*options.new_folder_name, "new_folder_name",
                                                             {.strip_suffix = ".Visual"})
                       : core::validate_filesystem_component(visual_type_ + "_" + new_visual_id_.substr(0, 8),
                                                             "target_folder");
  target_visuals_dir_ =
      core::ensure_resolved_within(target_page_dir_ / "visuals", target_report_dir_, "target_visuals_dir");
  new_visual_dir_ =
      core::ensure_resolved_within(target_visuals_dir_ / target_folder_, target_report_dir_, "new_folder_name");
  target_existed_ = detail::exists_at(new_visual_dir_);
  if (target_existed_ && !options.force) {
    throw core::FileExistsError("Target visual directory already exists: " + target_folder_, EEXIST, new_visual_dir_);
  }
}

void VisualCopy::plan_report_changes() {
  std::vector<Json*> refs = _resource_package_refs(document_);
  if (mobile_) {
    for (Json* ref : _resource_package_refs(*mobile_)) refs.push_back(ref);
  }
  resources_ =
      ReportCopier::_plan_page_resources(source_report_dir_, target_report_dir_, source_report_, target_report_, refs);
  detail::rename_resource_references(refs, resources_.name_map);

  const Json& source_custom = custom_visuals_of(source_report_, "source report publicCustomVisuals must be a list");
  const Json& target_custom = custom_visuals_of(target_report_, "target report publicCustomVisuals must be a list");
  const Json type_entry = visual_type_;
  if (std::find(source_custom.begin(), source_custom.end(), type_entry) != source_custom.end() &&
      std::find(target_custom.begin(), target_custom.end(), type_entry) == target_custom.end()) {
    Json extended = target_custom;
    extended.push_back(type_entry);
    target_report_["publicCustomVisuals"] = std::move(extended);
  }
  metadata_changed_ = !core::json_equal(target_report_, target_report_as_read_);
}

CopyResult VisualCopy::publish() {
  const std::string original_report_bytes = core::read_file_bytes(target_report_json_);
  const fs::path stage_root = detail::allocate_stage(target_report_dir_, ".visual-copy-" + new_visual_id_ + "-",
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
  const std::string changed = "Target visual directory changed during copy: " + target_folder_;

  // From the first write to the last clean-up, Ctrl-C waits, so the target
  // page never keeps a half-published copy or loses a replaced visual.
  core::CriticalSection section;
  try {
    detail::create_stage(stage_root);
    stage_created = true;
    core::copy_tree(source_visual_dir_, stage_visual, {.link_field_name = "source visual artifact"});
    core::atomic_write_json(stage_visual / "visual.json", document_);
    if (mobile_) core::atomic_write_json(stage_visual / "mobile.json", *mobile_);
    detail::stage_resources(resources_.plans, stage_resources_dir);

    if (detail::exists_at(new_visual_dir_) != target_existed_) {
      throw core::FileExistsError(changed, EEXIST, new_visual_dir_);
    }
    if (!detail::exists_at(target_visuals_dir_)) {
      core::make_directories(target_visuals_dir_);
      promotion.created_dirs.push_back(target_visuals_dir_);
    }
    if (target_existed_) {
      detail::reach("previous", new_visual_dir_);
      core::rename_no_replace(new_visual_dir_, previous);
      backed_up_visual = true;
    }
    detail::reach("visual", new_visual_dir_);
    detail::rename_into_place(stage_visual, new_visual_dir_, changed);
    promoted_visual = true;
    promotion.promote(resources_.plans, stage_resources_dir, target_report_dir_);
    if (metadata_changed_) {
      metadata_started = true;
      detail::reach("report.json", target_report_json_);
      core::atomic_write_json(target_report_json_, target_report_);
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
           if (promoted_visual) core::remove_tree_quietly(new_visual_dir_);
         },
         noting([&] {
           if (!backed_up_visual || !detail::exists_at(previous)) return;
           detail::reach("restore previous", new_visual_dir_);
           core::rename_no_replace(previous, new_visual_dir_);
         }),
         noting([&] { promotion.delete_promoted(); }),
         noting([&] {
           if (metadata_started) _restore_file_bytes(target_report_json_, original_report_bytes);
         }),
         [&] { promotion.remove_created_dirs(); },
         [&] {
           if (stage_created && !undo_failed) core::remove_tree_quietly(stage_root);
         }});
  }
  // With it goes the folder that `force` replaced.
  core::remove_tree_quietly(stage_root);
  return CopyResult{.success = true,
                    .new_id = new_visual_id_,
                    .artifact_type = "visual",
                    .source_name = visual_type_ + " (" + folder_ + ")",
                    .target_name = target_folder_};
}

}  // namespace

CopyResult ReportCopier::copy_visual(const fs::path& source_page_dir, std::string_view source_visual_folder,
                                     const fs::path& target_page_dir, const CopyVisualOptions& options) {
  VisualCopy copy(source_page_dir, target_page_dir);
  copy.read_source(source_visual_folder);
  copy.read_reports();
  copy.scan_target();
  copy.allocate_identities();
  copy.choose_target_folder(options);
  copy.plan_report_changes();
  return copy.publish();
}

}  // namespace ravok_object_model::io::copier
