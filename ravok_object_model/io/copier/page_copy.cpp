#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/rollback.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/io/copier/checks.hpp"
#include "ravok_object_model/io/copier/copier.hpp"
#include "ravok_object_model/io/copier/resources.hpp"
#include "ravok_object_model/io/copier/staging.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::io::copier {

namespace {

constexpr int MAX_ID_DRAWS = 100;

const std::string* non_empty_text(const Json* value) {
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) return nullptr;
  return &value->get_ref<const std::string&>();
}

std::string literal_or_none(const Json* value) { return value == nullptr ? "None" : core::py_literal(*value); }

std::vector<fs::path> visual_folders_in_order(const fs::path& visuals_dir) {
  std::vector<fs::path> folders;
  for (const std::string& name : detail::sorted_entry_names(visuals_dir)) {
    if (core::is_dir(visuals_dir / name)) folders.push_back(visuals_dir / name);
  }
  // Windows compares paths without regard to case; names equal then keep
  // their byte order.
  std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return core::to_lower(a.filename().string()) < core::to_lower(b.filename().string());
  });
  return folders;
}

Json load_target_pages(const fs::path& pages_json) {
  Json pages;
  if (core::is_file(pages_json)) {
    pages = _require_json_object(pages_json, "target pages.json");
  } else {
    pages = Json::object();
    pages["$schema"] = schemas::get_latest_schema_url_for_type("pagesMetadata");
    pages["pageOrder"] = Json::array();
    pages["activePageName"] = nullptr;
  }
  if (core::find(pages, "$schema") == nullptr) {
    pages["$schema"] = schemas::get_latest_schema_url_for_type("pagesMetadata");
  }
  if (core::find(pages, "pageOrder") == nullptr) {
    if (const Json* listed = core::find(pages, "pages"); listed != nullptr && listed->is_array()) {
      Json order = Json::array();
      for (const Json& entry : *listed) {
        if (const Json* name = core::find(entry, "name"); name != nullptr && name->is_string()) order.push_back(*name);
      }
      pages["pageOrder"] = std::move(order);
    }
  }
  const Json* order = core::find(pages, "pageOrder");
  if (order == nullptr || !order->is_array()) throw core::ValueError("target pages.json pageOrder must be a list");
  return pages;
}

/// One visual of the source page, read and checked.
struct VisualSource {
  std::string folder_name;
  Json data;
  std::optional<Json> mobile_data;
};

/// One page copy from its first check to its clean-up. The steps run in
/// member order; everything up to `rewrite` works in memory only.
class PageCopy {
public:
  PageCopy(const fs::path& source_report_dir, const fs::path& target_report_dir)
      : source_report_dir_(source_report_dir), target_report_dir_(target_report_dir) {}

  void read_source(std::string_view source_page_id);
  void read_binding();
  void read_visuals();
  void check_references_stay_on_page() const;
  void scan_target();
  void allocate();
  void rewrite(const std::optional<std::string>& new_display_name);
  CopyResult stage_and_promote();

private:
  fs::path source_report_dir_, target_report_dir_;
  std::string source_page_id_;
  fs::path source_page_dir_, target_report_json_, target_pages_dir_, target_pages_json_;
  Json page_, source_report_, target_report_, target_pages_;
  std::string source_display_name_;

  // Pointers into page_ and the visual documents: renaming through them
  // renames in place. The deque never moves its documents.
  std::vector<Json*> page_filters_, copied_filters_, binding_parameters_;
  std::vector<std::string> page_filter_names_, source_parameter_names_;
  Json* binding_ = nullptr;
  std::optional<std::string> source_binding_name_;
  std::deque<VisualSource> visuals_;
  std::vector<std::string> visual_names_;  // in visual order
  std::map<std::string, const Json*> visual_data_by_id_;

  std::set<std::string> target_page_ids_, target_visual_ids_, target_filter_names_, target_binding_ids_,
      target_parameter_ids_;

  std::map<std::string, std::string> page_filter_id_map_, visual_id_map_;
  std::optional<std::string> new_binding_id_;
  std::vector<std::string> new_parameter_ids_;
  std::string new_page_id_;
  fs::path new_page_dir_;
  ResourcePlanning resources_;
};

void PageCopy::read_source(std::string_view source_page_id) {
  source_page_id_ = core::validate_filesystem_component(source_page_id, "source_page_id");
  source_page_dir_ = core::ensure_resolved_within(source_report_dir_ / "definition" / "pages" / source_page_id_,
                                                  source_report_dir_, "source_page_dir");
  if (!core::is_dir(source_page_dir_)) throw core::FileNotFoundError("Source page not found: " + source_page_id_);
  detail::check_tree_within(source_page_dir_, source_report_dir_, "source page artifact");
  const fs::path page_json =
      core::ensure_resolved_within(source_page_dir_ / "page.json", source_report_dir_, "source_page_json");
  if (!core::is_file(page_json)) throw core::FileNotFoundError("page.json not found in " + source_page_id_);
  const detail::ReportJsonFiles report_files = detail::report_json_files(source_report_dir_, target_report_dir_);
  target_report_json_ = report_files.target;
  page_ = _require_json_object(page_json, "page.json");
  source_report_ = _require_json_object(report_files.source, "source report.json");
  target_report_ = _require_json_object(target_report_json_, "target report.json");
  const Json* display_name = core::find(page_, "displayName");
  source_display_name_ = display_name != nullptr ? core::py_str(*display_name) : source_page_id_;

  page_filters_ = _identity_filters(page_, "source page.json");
  copied_filters_ = page_filters_;
  for (const Json* filter : page_filters_) page_filter_names_.push_back(filter->at("name").get<std::string>());
}

void PageCopy::read_binding() {
  binding_ = core::find(page_, "pageBinding");
  if (binding_ == nullptr || binding_->is_null()) return;
  if (!binding_->is_object()) throw core::ValueError("pageBinding must be an object");
  const std::string* name = non_empty_text(core::find(*binding_, "name"));
  if (name == nullptr) throw core::ValueError("pageBinding.name must be a non-empty string");
  source_binding_name_ = *name;
  binding_parameters_ = _binding_parameters(*binding_, "pageBinding");
  for (std::size_t index = 0; index < binding_parameters_.size(); ++index) {
    const std::string at = "pageBinding parameters[" + std::to_string(index) + "]";
    const std::string* parameter_name = non_empty_text(core::find(*binding_parameters_[index], "name"));
    if (parameter_name == nullptr) throw core::ValueError(at + ".name must be a non-empty string");
    source_parameter_names_.push_back(*parameter_name);
    const Json* bound = core::find(*binding_parameters_[index], "boundFilter");
    if (bound == nullptr) continue;
    // Only page filters count: a visual's filter does not leave with a
    // drillthrough binding.
    const std::string* bound_name = non_empty_text(bound);
    const auto matches =
        bound_name == nullptr ? 0 : std::count(page_filter_names_.begin(), page_filter_names_.end(), *bound_name);
    if (matches == 0) {
      throw core::ValueError(at + ".boundFilter references unknown page filter: " + core::py_literal(*bound));
    }
    if (matches > 1) {
      throw core::ValueError(at + ".boundFilter references ambiguous page filter: " + core::py_literal(*bound));
    }
  }
}

void PageCopy::read_visuals() {
  for (std::string& name : detail::identity_filter_names(target_report_, "target report.json")) {
    target_filter_names_.insert(std::move(name));
  }
  const fs::path visuals_dir =
      core::ensure_resolved_within(source_page_dir_ / "visuals", source_report_dir_, "source_visuals_dir");
  for (const fs::path& folder : visual_folders_in_order(visuals_dir)) {
    core::ensure_resolved_within(folder, source_report_dir_, "source_visual_dir");
    const std::string folder_name = core::validate_filesystem_component(folder.filename().string(), "visual folder");
    const fs::path visual_json =
        core::ensure_resolved_within(folder / "visual.json", source_report_dir_, "source_visual_json");
    if (!core::is_file(visual_json)) throw core::FileNotFoundError("visual.json not found in " + folder.string());
    VisualSource& visual = visuals_.emplace_back();
    visual.folder_name = folder_name;
    visual.data = _require_json_object(visual_json, "visual " + folder_name);
    const std::string* name = non_empty_text(core::find(visual.data, "name"));
    if (name == nullptr) throw core::ValueError("Visual in " + folder_name + " has no non-empty name");
    if (visual_data_by_id_.count(*name)) throw core::ValueError("Duplicate visual name in source page: " + *name);
    visual_data_by_id_[*name] = &visual.data;
    visual_names_.push_back(*name);
    for (Json* filter : _identity_filters(visual.data, "source visual " + folder_name)) copied_filters_.push_back(filter);
    const fs::path mobile_json =
        core::ensure_resolved_within(folder / "mobile.json", source_report_dir_, "source_mobile_json");
    if (core::path_exists(mobile_json)) visual.mobile_data = _require_json_object(mobile_json, "mobile " + folder_name);
  }
}

void PageCopy::check_references_stay_on_page() const {
  if (const Json* interactions = core::find(page_, "visualInteractions");
      interactions != nullptr && !interactions->is_null()) {
    if (!interactions->is_array()) throw core::ValueError("page visualInteractions must be a list");
    for (const Json& entry : *interactions) {
      if (!entry.is_object()) throw core::ValueError("page visualInteractions entries must be objects");
      for (const char* endpoint : {"source", "target"}) {
        const Json* value = core::find(entry, endpoint);
        if (value == nullptr || !value->is_string() || !visual_data_by_id_.count(value->get<std::string>())) {
          throw core::ValueError(std::string("visualInteractions ") + endpoint +
                                 " references unknown visual: " + literal_or_none(value));
        }
      }
    }
  }
  for (const VisualSource& visual : visuals_) {
    const Json* group = core::find(visual.data, "parentGroupName");
    if (group == nullptr || group->is_null()) continue;
    const std::string name = visual.data.at("name").get<std::string>();
    const auto container =
        group->is_string() ? visual_data_by_id_.find(group->get<std::string>()) : visual_data_by_id_.end();
    if (container == visual_data_by_id_.end()) {
      throw core::ValueError("Visual " + name + " references unknown parentGroupName: " + core::py_literal(*group));
    }
    if (core::find(*container->second, "visualGroup") == nullptr) {
      throw core::ValueError("Visual " + name + " parentGroupName does not reference a visual group: " +
                             core::py_str(*group));
    }
  }
}

void PageCopy::scan_target() {
  target_pages_dir_ = core::ensure_resolved_within(target_report_dir_ / "definition" / "pages", target_report_dir_,
                                                   "target_pages_dir");
  target_pages_json_ =
      core::ensure_resolved_within(target_pages_dir_ / "pages.json", target_report_dir_, "target_pages_json");
  target_pages_ = load_target_pages(target_pages_json_);
  for (const Json& entry : target_pages_.at("pageOrder")) {
    if (entry.is_string()) target_page_ids_.insert(entry.get<std::string>());
  }
  // A copy never lands in a target whose documents the scan could not read.
  const detail::PagesFolderDocuments documents = detail::find_pages_folder_documents(target_pages_dir_);
  for (const fs::path& file : documents.visual_files) {
    core::ensure_resolved_within(file, target_report_dir_, "target visual.json");
    Json visual = _require_json_object(file, "target visual.json");
    for (std::string& name : detail::identity_filter_names(visual, "target visual.json")) {
      target_filter_names_.insert(std::move(name));
    }
    if (const std::string* name = non_empty_text(core::find(visual, "name"))) target_visual_ids_.insert(*name);
  }
  for (const fs::path& file : documents.page_files) {
    core::ensure_resolved_within(file, target_report_dir_, "target page.json");
    Json page = _require_json_object(file, "target page.json");
    for (std::string& name : detail::identity_filter_names(page, "target page.json")) {
      target_filter_names_.insert(std::move(name));
    }
    const Json* binding = core::find(page, "pageBinding");
    if (binding == nullptr || !binding->is_object()) continue;
    if (const std::string* name = non_empty_text(core::find(*binding, "name"))) target_binding_ids_.insert(*name);
    const Json* parameters = core::find(*binding, "parameters");
    if (parameters == nullptr || !parameters->is_array()) continue;
    for (const Json& parameter : *parameters) {
      if (const std::string* name = non_empty_text(core::find(parameter, "name"))) target_parameter_ids_.insert(*name);
    }
  }
}

void PageCopy::allocate() {
  // Filter, binding and parameter names share one namespace.
  std::set<std::string> reserved = target_filter_names_;
  for (const Json* filter : copied_filters_) reserved.insert(filter->at("name").get<std::string>());
  reserved.insert(target_binding_ids_.begin(), target_binding_ids_.end());
  reserved.insert(target_parameter_ids_.begin(), target_parameter_ids_.end());
  reserved.insert(source_parameter_names_.begin(), source_parameter_names_.end());
  if (source_binding_name_) reserved.insert(*source_binding_name_);
  const auto filter_draw = [] { return detail::draw(CopyDraw::filter_id); };
  for (std::size_t index = 0; index < copied_filters_.size(); ++index) {
    std::string new_name = _allocate_copy_identity(filter_draw, reserved, "filter");
    if (index < page_filters_.size()) page_filter_id_map_[page_filter_names_[index]] = new_name;
    (*copied_filters_[index])["name"] = std::move(new_name);
  }
  if (source_binding_name_) new_binding_id_ = _allocate_copy_identity(filter_draw, reserved, "pageBinding");
  for (std::size_t index = 0; index < binding_parameters_.size(); ++index) {
    new_parameter_ids_.push_back(_allocate_copy_identity(filter_draw, reserved, "pageBinding parameter"));
  }

  for (int attempt = 0; attempt < MAX_ID_DRAWS && new_page_id_.empty(); ++attempt) {
    std::string candidate = detail::draw(CopyDraw::page_id);
    const fs::path folder =
        core::ensure_resolved_within(target_pages_dir_ / candidate, target_report_dir_, "new_page_dir");
    if (candidate != source_page_id_ && !target_page_ids_.count(candidate) && !detail::exists_at(folder)) {
      new_page_id_ = std::move(candidate);
      new_page_dir_ = folder;
    }
  }
  if (new_page_id_.empty()) throw core::FileExistsError("Unable to generate a unique target page ID");

  const std::set<std::string> source_visual_ids(visual_names_.begin(), visual_names_.end());
  std::set<std::string> new_visual_ids;
  for (const std::string& old_name : visual_names_) {
    std::optional<std::string> taken;
    for (int attempt = 0; attempt < MAX_ID_DRAWS && !taken; ++attempt) {
      std::string candidate = detail::draw(CopyDraw::visual_id);
      if (!new_visual_ids.count(candidate) && !target_visual_ids_.count(candidate) &&
          !source_visual_ids.count(candidate)) {
        taken = std::move(candidate);
      }
    }
    if (!taken) throw core::ValueError("Unable to generate unique visual IDs");
    new_visual_ids.insert(*taken);
    visual_id_map_[old_name] = *taken;
  }
}

void PageCopy::rewrite(const std::optional<std::string>& new_display_name) {
  // Keys that exist are replaced before any key is added, so the pointers
  // into the documents stay where they point.
  for (std::size_t index = 0; index < binding_parameters_.size(); ++index) {
    Json& parameter = *binding_parameters_[index];
    parameter["name"] = new_parameter_ids_[index];
    if (Json* bound = core::find(parameter, "boundFilter")) *bound = page_filter_id_map_.at(bound->get<std::string>());
  }
  if (new_binding_id_) (*binding_)["name"] = *new_binding_id_;
  if (Json* interactions = core::find(page_, "visualInteractions"); interactions != nullptr && interactions->is_array()) {
    for (Json& entry : *interactions) {
      for (const char* endpoint : {"source", "target"}) {
        Json& value = *core::find(entry, endpoint);
        value = visual_id_map_.at(value.get<std::string>());
      }
    }
  }
  page_["name"] = new_page_id_;
  if (new_display_name && !new_display_name->empty()) page_["displayName"] = *new_display_name;

  std::set<std::string> copied_visual_types;
  for (VisualSource& visual : visuals_) {
    Json* name = core::find(visual.data, "name");
    *name = visual_id_map_.at(name->get<std::string>());
    if (Json* group = core::find(visual.data, "parentGroupName"); group != nullptr && group->is_string()) {
      *group = visual_id_map_.at(group->get<std::string>());
    }
    if (const std::string* type = non_empty_text(core::find_path(visual.data, {"visual", "visualType"}))) {
      copied_visual_types.insert(*type);
    }
  }

  // The custom visual types the copied visuals use join the target's list.
  const Json* source_custom = core::find(source_report_, "publicCustomVisuals");
  if (source_custom != nullptr && !source_custom->is_array()) {
    throw core::ValueError("source report publicCustomVisuals must be a list");
  }
  const Json* target_custom = core::find(target_report_, "publicCustomVisuals");
  if (target_custom != nullptr && !target_custom->is_array()) {
    throw core::ValueError("target report publicCustomVisuals must be a list");
  }
  Json merged = target_custom != nullptr ? *target_custom : Json::array();
  if (source_custom != nullptr) {
    for (const Json& entry : *source_custom) {
      if (entry.is_string() && copied_visual_types.count(entry.get<std::string>()) &&
          std::find(merged.begin(), merged.end(), entry) == merged.end()) {
        merged.push_back(entry);
      }
    }
  }
  if (!merged.empty()) target_report_["publicCustomVisuals"] = std::move(merged);

  std::vector<Json*> refs = _resource_package_refs(page_);
  for (VisualSource& visual : visuals_) {
    for (Json* ref : _resource_package_refs(visual.data)) refs.push_back(ref);
    if (visual.mobile_data) {
      for (Json* ref : _resource_package_refs(*visual.mobile_data)) refs.push_back(ref);
    }
  }
  resources_ =
      ReportCopier::_plan_page_resources(source_report_dir_, target_report_dir_, source_report_, target_report_, refs);
  detail::rename_resource_references(refs, resources_.name_map);

  Json& page_order = *core::find(target_pages_, "pageOrder");
  page_order.push_back(new_page_id_);
  if (page_order.size() == 1) target_pages_["activePageName"] = new_page_id_;
}

CopyResult PageCopy::stage_and_promote() {
  const std::string original_report_bytes = core::read_file_bytes(target_report_json_);
  const std::optional<std::string> original_pages_bytes =
      core::path_exists(target_pages_json_) ? std::optional(core::read_file_bytes(target_pages_json_)) : std::nullopt;

  const fs::path stage_root = detail::allocate_stage(target_report_dir_, ".page-copy-" + new_page_id_ + "-",
                                                     "page_copy_stage", "Unable to allocate page copy staging directory");
  const fs::path stage_page_dir = stage_root / "page";
  const fs::path stage_resources_dir = stage_root / "resources";
  bool stage_created = false;
  bool promoted_page = false;
  bool metadata_started = false;
  detail::ResourcePromotion promotion;

  // From the first write to the last clean-up, Ctrl-C waits: an interrupted
  // promotion would leave a half-copied page in the target.
  core::CriticalSection section;
  try {
    detail::create_stage(stage_root);
    stage_created = true;
    core::copy_tree(source_page_dir_, stage_page_dir, {.link_field_name = "source page artifact"});
    core::atomic_write_json(stage_page_dir / "page.json", page_);
    for (const VisualSource& visual : visuals_) {
      const fs::path folder = stage_page_dir / "visuals" / visual.folder_name;
      core::atomic_write_json(folder / "visual.json", visual.data);
      if (visual.mobile_data) core::atomic_write_json(folder / "mobile.json", *visual.mobile_data);
    }
    detail::stage_resources(resources_.plans, stage_resources_dir);

    const std::string page_exists = "Target page directory already exists: " + new_page_id_;
    if (detail::exists_at(new_page_dir_)) throw core::FileExistsError(page_exists, EEXIST, new_page_dir_);
    if (!core::is_dir(target_pages_dir_)) {
      core::make_directories(target_pages_dir_);
      promotion.created_dirs.push_back(target_pages_dir_);
    }
    detail::reach("page", new_page_dir_);
    detail::rename_into_place(stage_page_dir, new_page_dir_, page_exists);
    promoted_page = true;
    promotion.promote(resources_.plans, stage_resources_dir, target_report_dir_);
    metadata_started = true;
    detail::reach("report.json", target_report_json_);
    core::atomic_write_json(target_report_json_, target_report_);
    detail::reach("pages.json", target_pages_json_);
    core::atomic_write_json(target_pages_json_, target_pages_);
  } catch (...) {
    core::rethrow_after_rollback(
        std::current_exception(),
        {[&] {
           if (promoted_page) core::remove_tree_quietly(new_page_dir_);
         },
         [&] { promotion.delete_promoted(); },
         [&] {
           if (metadata_started) _restore_file_bytes(target_report_json_, original_report_bytes);
         },
         [&] {
           if (metadata_started) _restore_file_bytes(target_pages_json_, original_pages_bytes);
         },
         [&] { promotion.remove_created_dirs(); },
         [&] {
           // A staging name someone else created meanwhile is not ours.
           if (stage_created) core::remove_tree_quietly(stage_root);
         }});
  }
  core::remove_tree_quietly(stage_root);
  return CopyResult{
      .success = true, .new_id = new_page_id_, .artifact_type = "page", .source_name = source_display_name_};
}

}  // namespace

CopyResult ReportCopier::copy_page(const fs::path& source_report_dir, std::string_view source_page_id,
                                   const fs::path& target_report_dir,
                                   const std::optional<std::string>& new_display_name) {
  PageCopy copy(source_report_dir, target_report_dir);
  copy.read_source(source_page_id);
  copy.read_binding();
  copy.read_visuals();
  copy.check_references_stay_on_page();
  copy.scan_target();
  copy.allocate();
  copy.rewrite(new_display_name);
  return copy.stage_and_promote();
}

}  // namespace ravok_object_model::io::copier
