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

/// One visual of the source page, read and checked. The documents live in a
/// deque so that the filter pointers taken into them stay valid.
struct VisualSource {
  std::string folder_name;
  Json data;
  std::optional<Json> mobile_data;
};

/// A copied visual, rewritten and ready to stage.
struct PageVisualPlan {
  std::string folder_name;
  Json* data;
  Json* mobile_data;
};

/// Everything the checks gathered and the allocation decided; nothing is
/// written before it is complete.
struct PagePlan {
  fs::path source_page_dir;
  fs::path target_report_json;
  fs::path target_pages_dir;
  fs::path target_pages_json;
  Json page;
  Json source_report;
  Json target_report;
  Json target_pages;
  std::string source_display_name;
  std::deque<VisualSource> visuals;
  std::map<std::string, std::string> visual_id_map;
  std::string new_page_id;
  fs::path new_page_dir;
  ResourcePlanning resources;
};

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

PagePlan check_and_allocate(const fs::path& source_report_dir, std::string_view source_page_id_arg,
                            const fs::path& target_report_dir) {
  PagePlan plan;
  const std::string source_page_id = core::validate_filesystem_component(source_page_id_arg, "source_page_id");
  plan.source_page_dir = core::ensure_resolved_within(source_report_dir / "definition" / "pages" / source_page_id,
                                                      source_report_dir, "source_page_dir");
  if (!core::is_dir(plan.source_page_dir)) throw core::FileNotFoundError("Source page not found: " + source_page_id);
  detail::check_tree_within(plan.source_page_dir, source_report_dir, "source page artifact");
  const fs::path page_json =
      core::ensure_resolved_within(plan.source_page_dir / "page.json", source_report_dir, "source_page_json");
  if (!core::is_file(page_json)) throw core::FileNotFoundError("page.json not found in " + source_page_id);
  const fs::path source_report_json = core::ensure_resolved_within(
      source_report_dir / "definition" / "report.json", source_report_dir, "source_report_json");
  plan.target_report_json = core::ensure_resolved_within(target_report_dir / "definition" / "report.json",
                                                         target_report_dir, "target_report_json");
  if (!core::is_file(source_report_json)) {
    throw core::FileNotFoundError("Source report.json not found: " + source_report_json.string());
  }
  if (!core::is_file(plan.target_report_json)) {
    throw core::FileNotFoundError("Target report.json not found: " + plan.target_report_json.string());
  }
  plan.page = _require_json_object(page_json, "page.json");
  plan.source_report = _require_json_object(source_report_json, "source report.json");
  plan.target_report = _require_json_object(plan.target_report_json, "target report.json");
  const Json* display_name = core::find(plan.page, "displayName");
  plan.source_display_name = display_name != nullptr ? core::py_str(*display_name) : source_page_id;

  // Page filters and the page binding.
  const std::vector<Json*> page_filters = _identity_filters(plan.page, "source page.json");
  std::vector<Json*> copied_filters = page_filters;
  std::vector<std::string> page_filter_names;
  for (const Json* filter : page_filters) page_filter_names.push_back(filter->at("name").get<std::string>());
  std::optional<std::string> source_binding_name;
  std::vector<Json*> binding_parameters;
  std::vector<std::string> source_parameter_names;
  Json* binding = core::find(plan.page, "pageBinding");
  if (binding != nullptr && !binding->is_null()) {
    if (!binding->is_object()) throw core::ValueError("pageBinding must be an object");
    const std::string* name = non_empty_text(core::find(*binding, "name"));
    if (name == nullptr) throw core::ValueError("pageBinding.name must be a non-empty string");
    source_binding_name = *name;
    binding_parameters = _binding_parameters(*binding, "pageBinding");
    for (std::size_t index = 0; index < binding_parameters.size(); ++index) {
      const std::string at = "pageBinding parameters[" + std::to_string(index) + "]";
      const std::string* parameter_name = non_empty_text(core::find(*binding_parameters[index], "name"));
      if (parameter_name == nullptr) throw core::ValueError(at + ".name must be a non-empty string");
      source_parameter_names.push_back(*parameter_name);
      const Json* bound = core::find(*binding_parameters[index], "boundFilter");
      if (bound == nullptr) continue;
      const std::string* bound_name = non_empty_text(bound);
      const auto matches =
          bound_name == nullptr ? 0 : std::count(page_filter_names.begin(), page_filter_names.end(), *bound_name);
      if (matches == 0) {
        throw core::ValueError(at + ".boundFilter references unknown page filter: " + core::py_literal(*bound));
      }
      if (matches > 1) {
        throw core::ValueError(at + ".boundFilter references ambiguous page filter: " + core::py_literal(*bound));
      }
    }
  }
  std::set<std::string> target_filter_names;
  for (std::string& name : detail::identity_filter_names(plan.target_report, "target report.json")) {
    target_filter_names.insert(std::move(name));
  }

  // Visuals, in visual order.
  std::vector<std::string> visual_names;  // in visual order
  std::map<std::string, const Json*> visual_data_by_id;
  const fs::path visuals_dir =
      core::ensure_resolved_within(plan.source_page_dir / "visuals", source_report_dir, "source_visuals_dir");
  for (const fs::path& folder : visual_folders_in_order(visuals_dir)) {
    core::ensure_resolved_within(folder, source_report_dir, "source_visual_dir");
    const std::string folder_name = core::validate_filesystem_component(folder.filename().string(), "visual folder");
    const fs::path visual_json =
        core::ensure_resolved_within(folder / "visual.json", source_report_dir, "source_visual_json");
    if (!core::is_file(visual_json)) throw core::FileNotFoundError("visual.json not found in " + folder.string());
    VisualSource& visual = plan.visuals.emplace_back();
    visual.folder_name = folder_name;
    visual.data = _require_json_object(visual_json, "visual " + folder_name);
    const std::string* name = non_empty_text(core::find(visual.data, "name"));
    if (name == nullptr) throw core::ValueError("Visual in " + folder_name + " has no non-empty name");
    if (visual_data_by_id.count(*name)) throw core::ValueError("Duplicate visual name in source page: " + *name);
    visual_data_by_id[*name] = &visual.data;
    visual_names.push_back(*name);
    for (Json* filter : _identity_filters(visual.data, "source visual " + folder_name)) copied_filters.push_back(filter);
    const fs::path mobile_json =
        core::ensure_resolved_within(folder / "mobile.json", source_report_dir, "source_mobile_json");
    if (core::path_exists(mobile_json)) visual.mobile_data = _require_json_object(mobile_json, "mobile " + folder_name);
  }

  // Interactions and groups must stay inside the page.
  if (const Json* interactions = core::find(plan.page, "visualInteractions");
      interactions != nullptr && !interactions->is_null()) {
    if (!interactions->is_array()) throw core::ValueError("page visualInteractions must be a list");
    for (const Json& entry : *interactions) {
      if (!entry.is_object()) throw core::ValueError("page visualInteractions entries must be objects");
      for (const char* endpoint : {"source", "target"}) {
        const Json* value = core::find(entry, endpoint);
        if (value == nullptr || !value->is_string() || !visual_data_by_id.count(value->get<std::string>())) {
          throw core::ValueError(std::string("visualInteractions ") + endpoint +
                                 " references unknown visual: " + literal_or_none(value));
        }
      }
    }
  }
  for (const VisualSource& visual : plan.visuals) {
    const Json* group = core::find(visual.data, "parentGroupName");
    if (group == nullptr || group->is_null()) continue;
    const std::string name = visual.data.at("name").get<std::string>();
    const auto container = group->is_string() ? visual_data_by_id.find(group->get<std::string>())
                                              : visual_data_by_id.end();
    if (container == visual_data_by_id.end()) {
      throw core::ValueError("Visual " + name + " references unknown parentGroupName: " + core::py_literal(*group));
    }
    if (core::find(*container->second, "visualGroup") == nullptr) {
      throw core::ValueError("Visual " + name + " parentGroupName does not reference a visual group: " +
                             core::py_str(*group));
    }
  }

  // Target pages list and the scan of every target document.
  plan.target_pages_dir =
      core::ensure_resolved_within(target_report_dir / "definition" / "pages", target_report_dir, "target_pages_dir");
  plan.target_pages_json =
      core::ensure_resolved_within(plan.target_pages_dir / "pages.json", target_report_dir, "target_pages_json");
  plan.target_pages = load_target_pages(plan.target_pages_json);
  std::set<std::string> target_page_ids;
  for (const Json& entry : plan.target_pages.at("pageOrder")) {
    if (entry.is_string()) target_page_ids.insert(entry.get<std::string>());
  }
  std::set<std::string> target_visual_ids, target_binding_ids, target_parameter_ids;
  const detail::PagesFolderDocuments documents = detail::find_pages_folder_documents(plan.target_pages_dir);
  for (const fs::path& file : documents.visual_files) {
    core::ensure_resolved_within(file, target_report_dir, "target visual.json");
    Json visual = _require_json_object(file, "target visual.json");
    for (std::string& name : detail::identity_filter_names(visual, "target visual.json")) {
      target_filter_names.insert(std::move(name));
    }
    if (const std::string* name = non_empty_text(core::find(visual, "name"))) target_visual_ids.insert(*name);
  }
  for (const fs::path& file : documents.page_files) {
    core::ensure_resolved_within(file, target_report_dir, "target page.json");
    Json page = _require_json_object(file, "target page.json");
    for (std::string& name : detail::identity_filter_names(page, "target page.json")) {
      target_filter_names.insert(std::move(name));
    }
    const Json* target_binding = core::find(page, "pageBinding");
    if (target_binding == nullptr || !target_binding->is_object()) continue;
    if (const std::string* name = non_empty_text(core::find(*target_binding, "name"))) target_binding_ids.insert(*name);
    const Json* parameters = core::find(*target_binding, "parameters");
    if (parameters == nullptr || !parameters->is_array()) continue;
    for (const Json& parameter : *parameters) {
      if (const std::string* name = non_empty_text(core::find(parameter, "name"))) target_parameter_ids.insert(*name);
    }
  }

  // Filter, binding and parameter names share one namespace.
  std::set<std::string> reserved = target_filter_names;
  for (const Json* filter : copied_filters) reserved.insert(filter->at("name").get<std::string>());
  reserved.insert(target_binding_ids.begin(), target_binding_ids.end());
  reserved.insert(target_parameter_ids.begin(), target_parameter_ids.end());
  reserved.insert(source_parameter_names.begin(), source_parameter_names.end());
  if (source_binding_name) reserved.insert(*source_binding_name);
  const auto filter_draw = [] { return detail::draw(CopyDraw::filter_id); };
  std::map<std::string, std::string> page_filter_id_map;
  for (std::size_t index = 0; index < copied_filters.size(); ++index) {
    std::string new_name = _allocate_copy_identity(filter_draw, reserved, "filter");
    if (index < page_filters.size()) page_filter_id_map[page_filter_names[index]] = new_name;
    (*copied_filters[index])["name"] = std::move(new_name);
  }
  std::optional<std::string> new_binding_id;
  if (source_binding_name) new_binding_id = _allocate_copy_identity(filter_draw, reserved, "pageBinding");
  std::vector<std::string> new_parameter_ids;
  for (std::size_t index = 0; index < binding_parameters.size(); ++index) {
    new_parameter_ids.push_back(_allocate_copy_identity(filter_draw, reserved, "pageBinding parameter"));
  }

  bool page_id_found = false;
  for (int attempt = 0; attempt < MAX_ID_DRAWS && !page_id_found; ++attempt) {
    std::string candidate = detail::draw(CopyDraw::page_id);
    const fs::path folder =
        core::ensure_resolved_within(plan.target_pages_dir / candidate, target_report_dir, "new_page_dir");
    if (candidate != source_page_id && !target_page_ids.count(candidate) && !detail::exists_at(folder)) {
      plan.new_page_id = std::move(candidate);
      plan.new_page_dir = folder;
      page_id_found = true;
    }
  }
  if (!page_id_found) throw core::FileExistsError("Unable to generate a unique target page ID");

  const std::set<std::string> source_visual_ids(visual_names.begin(), visual_names.end());
  std::set<std::string> new_visual_ids;
  for (const std::string& old_name : visual_names) {
    std::optional<std::string> taken;
    for (int attempt = 0; attempt < MAX_ID_DRAWS && !taken; ++attempt) {
      std::string candidate = detail::draw(CopyDraw::visual_id);
      if (!new_visual_ids.count(candidate) && !target_visual_ids.count(candidate) &&
          !source_visual_ids.count(candidate)) {
        taken = std::move(candidate);
      }
    }
    if (!taken) throw core::ValueError("Unable to generate unique visual IDs");
    new_visual_ids.insert(*taken);
    plan.visual_id_map[old_name] = *taken;
  }

  // Rewrite the documents in memory. Filters were renamed through their
  // pointers above, before any key is added to a document.
  for (std::size_t index = 0; index < binding_parameters.size(); ++index) {
    Json& parameter = *binding_parameters[index];
    parameter["name"] = new_parameter_ids[index];
    if (Json* bound = core::find(parameter, "boundFilter")) *bound = page_filter_id_map.at(bound->get<std::string>());
  }
  if (binding != nullptr && binding->is_object()) (*binding)["name"] = *new_binding_id;
  if (Json* interactions = core::find(plan.page, "visualInteractions");
      interactions != nullptr && interactions->is_array()) {
    for (Json& entry : *interactions) {
      for (const char* endpoint : {"source", "target"}) {
        Json& value = entry[endpoint];
        value = plan.visual_id_map.at(value.get<std::string>());
      }
    }
  }
  return plan;
}

}  // namespace

CopyResult ReportCopier::copy_page(const fs::path& source_report_dir, std::string_view source_page_id,
                                   const fs::path& target_report_dir,
                                   const std::optional<std::string>& new_display_name) {
  PagePlan plan = check_and_allocate(source_report_dir, source_page_id, target_report_dir);

  plan.page["name"] = plan.new_page_id;
  if (new_display_name && !new_display_name->empty()) plan.page["displayName"] = *new_display_name;
  std::vector<PageVisualPlan> visual_plans;
  std::set<std::string> copied_visual_types;
  for (VisualSource& visual : plan.visuals) {
    Json* name = core::find(visual.data, "name");
    *name = plan.visual_id_map.at(name->get<std::string>());
    if (Json* group = core::find(visual.data, "parentGroupName"); group != nullptr && group->is_string()) {
      *group = plan.visual_id_map.at(group->get<std::string>());
    }
    if (const Json* type = core::find_path(visual.data, {"visual", "visualType"})) {
      if (const std::string* text = non_empty_text(type)) copied_visual_types.insert(*text);
    }
    visual_plans.push_back({visual.folder_name, &visual.data, visual.mobile_data ? &*visual.mobile_data : nullptr});
  }

  // Custom visual types the copied visuals use.
  const Json* source_custom = core::find(plan.source_report, "publicCustomVisuals");
  if (source_custom != nullptr && !source_custom->is_array()) {
    throw core::ValueError("source report publicCustomVisuals must be a list");
  }
  const Json* target_custom = core::find(plan.target_report, "publicCustomVisuals");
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
  if (!merged.empty()) plan.target_report["publicCustomVisuals"] = std::move(merged);

  // Resources: plan, then point every reference at the target's item.
  std::vector<Json*> refs = _resource_package_refs(plan.page);
  for (const PageVisualPlan& visual : visual_plans) {
    for (Json* ref : _resource_package_refs(*visual.data)) refs.push_back(ref);
    if (visual.mobile_data != nullptr) {
      for (Json* ref : _resource_package_refs(*visual.mobile_data)) refs.push_back(ref);
    }
  }
  plan.resources =
      ReportCopier::_plan_page_resources(source_report_dir, target_report_dir, plan.source_report, plan.target_report, refs);
  for (Json* ref : refs) {
    Json& item_name = (*ref)["ItemName"];
    item_name = plan.resources.name_map.at({ref->at("PackageName").get<std::string>(), item_name.get<std::string>()});
  }

  Json& page_order = plan.target_pages["pageOrder"];
  page_order.push_back(plan.new_page_id);
  if (page_order.size() == 1) plan.target_pages["activePageName"] = plan.new_page_id;

  const std::string original_report_bytes = core::read_file_bytes(plan.target_report_json);
  const std::optional<std::string> original_pages_bytes =
      core::path_exists(plan.target_pages_json) ? std::optional(core::read_file_bytes(plan.target_pages_json))
                                                : std::nullopt;

  const fs::path stage_root =
      detail::allocate_stage(target_report_dir, ".page-copy-" + plan.new_page_id + "-", "page_copy_stage",
                             "Unable to allocate page copy staging directory");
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
    core::copy_tree(plan.source_page_dir, stage_page_dir, {.link_field_name = "source page artifact"});
    core::atomic_write_json(stage_page_dir / "page.json", plan.page);
    for (const PageVisualPlan& visual : visual_plans) {
      const fs::path folder = stage_page_dir / "visuals" / visual.folder_name;
      core::atomic_write_json(folder / "visual.json", *visual.data);
      if (visual.mobile_data != nullptr) core::atomic_write_json(folder / "mobile.json", *visual.mobile_data);
    }
    detail::stage_resources(plan.resources.plans, stage_resources_dir);

    const std::string page_exists = "Target page directory already exists: " + plan.new_page_id;
    if (detail::exists_at(plan.new_page_dir)) throw core::FileExistsError(page_exists);
    if (!core::is_dir(plan.target_pages_dir)) {
      core::make_directories(plan.target_pages_dir);
      promotion.created_dirs.push_back(plan.target_pages_dir);
    }
    detail::reach("page", plan.new_page_dir);
    detail::rename_into_place(stage_page_dir, plan.new_page_dir, page_exists);
    promoted_page = true;
    promotion.promote(plan.resources.plans, stage_resources_dir, target_report_dir);
    metadata_started = true;
    detail::reach("report.json", plan.target_report_json);
    core::atomic_write_json(plan.target_report_json, plan.target_report);
    detail::reach("pages.json", plan.target_pages_json);
    core::atomic_write_json(plan.target_pages_json, plan.target_pages);
  } catch (...) {
    core::rethrow_after_rollback(
        std::current_exception(),
        {[&] {
           if (promoted_page) core::remove_tree_quietly(plan.new_page_dir);
         },
         [&] { promotion.delete_promoted(); },
         [&] {
           if (metadata_started) _restore_file_bytes(plan.target_report_json, original_report_bytes);
         },
         [&] {
           if (metadata_started) _restore_file_bytes(plan.target_pages_json, original_pages_bytes);
         },
         [&] { promotion.remove_created_dirs(); },
         [&] {
           if (stage_created) core::remove_tree_quietly(stage_root);
         }});
  }
  core::remove_tree_quietly(stage_root);
  return CopyResult{.success = true,
                    .new_id = plan.new_page_id,
                    .artifact_type = "page",
                    .source_name = plan.source_display_name};
}

}  // namespace ravok_object_model::io::copier
