#include "ravok_object_model/_page/visual_lifecycle.hpp"

#include <exception>
#include <mutex>
#include <system_error>

#include "ravok_object_model/_page/factory.hpp"
#include "ravok_object_model/_page/query.hpp"
#include "ravok_object_model/_page/spatial.hpp"
#include "ravok_object_model/core/base/critical_section.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/fs_ops.hpp"
#include "ravok_object_model/core/base/id_generation.hpp"
#include "ravok_object_model/core/base/rollback.hpp"
#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/io/copier/copier.hpp"
#include "ravok_object_model/io/writer.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"

namespace fs = std::filesystem;

namespace ravok_object_model::_page::visual_lifecycle {

namespace {

constexpr std::string_view INTERACTIONS = "visualInteractions";
constexpr int STAGING_ATTEMPTS = 100;

std::mutex& seam_mutex() {
  static std::mutex mutex;
  return mutex;
}

DeletionFault& deletion_fault() {
  static DeletionFault fault;
  return fault;
}

StagingSuffixSource& staging_suffix_source() {
  static StagingSuffixSource source;
  return source;
}

std::string staging_suffix() {
  StagingSuffixSource source;
  {
    const std::lock_guard lock(seam_mutex());
    source = staging_suffix_source();
  }
  return source ? source() : core::random_hex(4);
}

VisualCopier& visual_copier() {
  static VisualCopier copier;
  return copier;
}

void run_fault(std::string_view step, const fs::path& path) {
  DeletionFault fault;
  {
    const std::lock_guard lock(seam_mutex());
    fault = deletion_fault();
  }
  if (fault) fault(step, path);
}

bool is_placeholder(const fs::path& path) { return path.empty() || path == fs::path("."); }

fs::path page_folder(const Page& page) { return page.path().value_or(fs::path(".")); }

/// The root every path of a deletion must stay in: the page's report folder.
fs::path report_root(const Page& page) { return page.report_dir().value_or(fs::path(".")); }

/// Whether anything, a dangling link included, is at `path`.
bool occupied(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    core::raise_filesystem_error(fs::filesystem_error("cannot examine path", path, ec));
  }
  return fs::exists(status);
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) core::raise_filesystem_error(fs::filesystem_error("cannot remove folder", path, ec));
}

/// The visual's name in a "source" or "target" of an interaction: only an
/// exact text match counts.
bool names(const Json& entry, std::string_view key, std::string_view visual_name) {
  const Json* value = core::find(entry, key);
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == visual_name;
}

std::shared_ptr<Report> as_report(const std::shared_ptr<core::DirtyTracker>& entity) {
  return std::dynamic_pointer_cast<Report>(entity);
}

void restore_folder(const VisualDeletionPlan& plan) {
  if (core::path_exists(plan.staged_folder) && !core::path_exists(plan.visual_folder)) {
    run_fault("restore", plan.staged_folder);
    core::rename_no_replace(plan.staged_folder, plan.visual_folder);
  } else if (!core::path_exists(plan.visual_folder)) {
    throw core::FileNotFoundError("Staged visual folder disappeared during rollback: " +
                                  plan.staged_folder.string());
  }
}

void restore_page_json(const VisualDeletionPlan& plan) {
  const std::string current = core::read_file_bytes(plan.page_json_path);
  if (current != plan.original_page_bytes) core::atomic_write_text(plan.page_json_path, plan.original_page_bytes);
}

std::string move_description(const VisualMovePlan& plan) {
  return "Move visual '" + plan.visual->name() + "' to page '" + plan.target_page->display_name() + "'";
}

/// The position handed to `add_visual`: with a replaced visual, "auto" was
/// settled while its area counted as free. What is neither text nor a pair
/// of numbers keeps the clone's coordinates.
factory::Placement placement_for_add(const VisualMovePlan& plan) {
  const Json& position = plan.position;
  if (position == Json("auto") && plan.overwrite_name) {
    if (!plan.auto_position) return std::monostate{};
    return *plan.auto_position;
  }
  if (position.is_string()) return position.get<std::string>();
  if (position.is_array() && position.size() == 2 && position[0].is_number() && position[1].is_number()) {
    return std::pair(spatial::position_int(position[0]), spatial::position_int(position[1]));
  }
  return std::monostate{};
}

bool same_folder(const std::optional<fs::path>& first, const std::optional<fs::path>& second) {
  if (!first || !second) return false;
  return core::resolve_path(first->parent_path()) == core::resolve_path(second->parent_path());
}

/// The last step of a same-report move that replaces a visual. A second page
/// entity over the source's own folder can name the source itself, which the
/// move has just deleted.
void delete_replaced(const VisualMovePlan& plan) {
  const std::shared_ptr<Visual> replaced = plan.target_page->get_visual(*plan.overwrite_name);
  if (replaced == plan.visual || same_folder(replaced->_visual_path(), plan.visual->_visual_path())) return;
  plan.target_page->delete_visual(replaced->name());
}

}  // namespace

// ---- dirty state ----------------------------------------------------------------------------------

DirtyState _dirty_state(const core::DirtyTracker& owner) { return owner._dirty_state(); }

void _restore_dirty_state(core::DirtyTracker& owner, const DirtyState& state) { owner._set_dirty_state(state); }

DeletionFault _set_deletion_fault(DeletionFault fault) {
  const std::lock_guard lock(seam_mutex());
  std::swap(deletion_fault(), fault);
  return fault;
}

StagingSuffixSource _set_staging_suffix_source(StagingSuffixSource source) {
  const std::lock_guard lock(seam_mutex());
  std::swap(staging_suffix_source(), source);
  return source;
}

// ---- deletion ----------------------------------------------------------------------------------

std::pair<Json, Json> _validated_interactions(const Page& page, std::string_view visual_name) {
  const Json* stored = core::find(page._json(), INTERACTIONS);
  if (stored != nullptr && !stored->is_null() && !stored->is_array()) {
    throw core::ValueError("page visualInteractions must be a list");
  }
  Json entries = stored != nullptr && stored->is_array() ? *stored : Json::array();
  Json remaining = Json::array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Json& entry = entries[i];
    if (!entry.is_object()) {
      throw core::ValueError("page visualInteractions[" + std::to_string(i) + "] must be an object");
    }
    if (!names(entry, "source", visual_name) && !names(entry, "target", visual_name)) remaining.push_back(entry);
  }
  return {std::move(entries), std::move(remaining)};
}

fs::path _allocate_staging_folder(const Page& page, std::string_view visual_name) {
  const fs::path folder = page_folder(page);
  const fs::path root = report_root(page);
  for (int attempt = 0; attempt < STAGING_ATTEMPTS; ++attempt) {
    const fs::path candidate =
        folder / (".visual-delete-" + std::string(visual_name) + "-" + staging_suffix());
    core::ensure_resolved_within(candidate, root, "staged_visual_folder");
    if (!occupied(candidate)) return candidate;
  }
  throw core::FileExistsError("Unable to allocate visual deletion staging directory");
}

VisualDeletionPlan _prepare_deletion(Page& page, std::string_view name) {
  std::optional<std::vector<std::shared_ptr<Visual>>> original_cache = page._visuals_cache();
  const auto refuse = [&page, &original_cache](const auto& error) {
    page._visuals_cache() = original_cache;
    throw error;
  };
  std::shared_ptr<Visual> visual = page.get_visual(name);
  const std::string visual_name = visual->name();

  for (const auto& other : page.visuals()) {
    if (other->name() == visual_name) continue;
    const std::optional<Json> group = other->parent_group_name();
    if (group && group->is_string() && group->get_ref<const std::string&>() == visual_name) {
      refuse(core::ValueError("Cannot delete visual '" + visual_name +
                              "' while it has child visuals; ungroup or move the children first"));
    }
  }
  if (!visual->_visual_path()) refuse(core::FileNotFoundError("Visual has no persisted folder: " + visual_name));

  const fs::path root = report_root(page);
  fs::path visual_folder = core::ensure_resolved_within(visual->_visual_path()->parent_path(), root, "visual_folder");
  if (!core::is_dir(visual_folder)) refuse(core::FileNotFoundError("Visual folder not found: " + visual_folder.string()));

  std::pair<Json, Json> interactions;
  fs::path staged_folder;
  try {
    interactions = _validated_interactions(page, visual_name);
    staged_folder = _allocate_staging_folder(page, visual_name);
  } catch (...) {
    page._visuals_cache() = original_cache;
    throw;
  }

  fs::path page_json_path = core::ensure_resolved_within(page_folder(page) / "page.json", root, "page_json_path");
  std::shared_ptr<core::DirtyTracker> parent = page.parent();

  VisualDeletionPlan plan{.page = &page,
                          .visual = std::move(visual),
                          .original_cache = std::move(original_cache),
                          .visual_folder = std::move(visual_folder),
                          .staged_folder = std::move(staged_folder),
                          .page_json_path = std::move(page_json_path),
                          .original_page_bytes = {},
                          .original_json = nullptr,
                          .page_dirty = {},
                          .parent = std::move(parent),
                          .parent_dirty = std::nullopt,
                          .interactions = std::move(interactions.first),
                          .remaining_interactions = std::move(interactions.second)};
  plan.original_page_bytes = core::read_file_bytes(plan.page_json_path);
  plan.original_json = page._json();
  plan.page_dirty = _dirty_state(page);
  if (plan.parent) plan.parent_dirty = _dirty_state(*plan.parent);
  return plan;
}

void _apply_interaction_deletion(const VisualDeletionPlan& plan) {
  if (!plan.interactions_changed()) return;
  Page& page = *plan.page;
  if (plan.remaining_interactions.empty()) {
    page._json().erase(std::string(INTERACTIONS));
  } else {
    page._json()[std::string(INTERACTIONS)] = plan.remaining_interactions;
  }
  page.mark_dirty(INTERACTIONS);
  const fs::path root = report_root(page);
  io::PageWriter::save(io::PageDocument{.path = page_folder(page),
                                        .report_dir = is_placeholder(root) ? std::nullopt : std::optional(root),
                                        .json = page._json()});
  page.mark_clean();
}

void _rollback_deletion(const VisualDeletionPlan& plan, std::exception_ptr original) {
  // Both disk steps are tried whatever the first one does; the memory is put
  // back even when neither worked.
  const std::exception_ptr failure = core::run_rollback_steps(
      {[&plan] { restore_folder(plan); }, [&plan] { restore_page_json(plan); }}, original);
  Page& page = *plan.page;
  page._json() = plan.original_json;
  _restore_dirty_state(page, plan.page_dirty);
  if (plan.parent && plan.parent_dirty) _restore_dirty_state(*plan.parent, *plan.parent_dirty);
  page._visuals_cache() = plan.original_cache;
  if (failure) {
    core::RuntimeError error("Visual deletion failed and rollback could not restore all artifacts");
    error.set_cause(failure);
    error.set_context(original);
    throw error;
  }
}

void _record_deletion(const VisualDeletionPlan& plan) {
  Page& page = *plan.page;
  core::history::HistoryManager* manager = page._get_history_manager();
  if (manager == nullptr) return;
  manager->batch(
      [&] {
        if (plan.interactions_changed()) {
          manager->record_change(page, INTERACTIONS, plan.interactions,
                                 plan.remaining_interactions.empty() ? Json(nullptr) : plan.remaining_interactions);
        }
        manager->record_delete(page, *plan.visual, plan.visual->name());
      },
      "Delete visual");
}

bool delete_visual(Page& page, std::string_view name) {
  const VisualDeletionPlan plan = _prepare_deletion(page, name);
  {
    // Ctrl-C waits until the folder is gone or back in place.
    const core::CriticalSection section;
    try {
      run_fault("rename", plan.visual_folder);
      core::rename_no_replace(plan.visual_folder, plan.staged_folder);
      _apply_interaction_deletion(plan);
      run_fault("remove", plan.staged_folder);
      remove_tree(plan.staged_folder);
    } catch (...) {
      const std::exception_ptr original = std::current_exception();
      _rollback_deletion(plan, original);
      std::rethrow_exception(original);
    }
  }
  if (auto& cache = page._visuals_cache()) {
    std::vector<std::shared_ptr<Visual>> kept;
    kept.reserve(cache->size());
    for (const auto& visual : *cache) {
      if (visual->name() != plan.visual->name()) kept.push_back(visual);
    }
    cache = std::move(kept);
  }
  _record_deletion(plan);
  return true;
}

// ---- move ----------------------------------------------------------------------------------------

bool same_report_folder(std::string_view first, std::string_view second, core::PathPlatform platform) {
  return core::path_is_within(first, second, platform) && core::path_is_within(second, first, platform);
}

std::optional<std::string> _visual_title(Visual& visual) { return query::readable_title(visual); }

void _save_cross_report_state(Page& page, Page& target, Visual& visual,
                              const std::shared_ptr<core::DirtyTracker>& source_report,
                              const std::shared_ptr<core::DirtyTracker>& target_report) {
  if (const auto report = as_report(source_report)) {
    report->_save_pending_composition_state();
  } else if (page.is_dirty() || visual.is_dirty()) {
    page.save();
  }
  if (const auto report = as_report(target_report)) {
    report->_save_pending_composition_state();
  } else if (target.is_dirty()) {
    target.save();
  }
}

std::shared_ptr<Visual> _resolve_overwrite(Page& target, const std::optional<std::string>& target_title,
                                           bool overwrite) {
  if (!target_title || target_title->empty()) return nullptr;
  for (const auto& visual : target.visuals()) {
    const std::optional<std::string> title = _visual_title(*visual);
    if (!title || *title != *target_title) continue;
    if (!overwrite) {
      throw core::ValueError("Visual with title '" + *target_title +
                             "' already exists on target page. Use overwrite=True to replace it, or specify "
                             "new_title.");
    }
    return visual;
  }
  return nullptr;
}

std::optional<std::pair<std::int64_t, std::int64_t>> _auto_position(
    Page& target, Visual& visual, const std::optional<std::string>& overwrite_name) {
  const std::optional<std::vector<std::shared_ptr<Visual>>> remembered = target._visuals_cache();
  if (overwrite_name && remembered) {
    std::vector<std::shared_ptr<Visual>> others;
    for (const auto& candidate : *remembered) {
      if (candidate->name() != *overwrite_name) others.push_back(candidate);
    }
    target._visuals_cache() = std::move(others);
  }
  std::optional<std::pair<std::int64_t, std::int64_t>> found;
  try {
    found = target.find_empty_region(spatial::position_int(visual.width()), spatial::position_int(visual.height()));
  } catch (...) {
    target._visuals_cache() = remembered;
    throw;
  }
  target._visuals_cache() = remembered;
  return found;
}

VisualMovePlan _prepare_move(Page& page, const MoveVisualRef& visual, Page& to_page,
                             const MoveVisualOptions& options) {
  if (&page == &to_page) {
    throw core::ValueError("Cannot move visual to the same page. Use x, y properties to reposition.");
  }
  std::shared_ptr<Visual> source =
      std::holds_alternative<std::string>(visual) ? page.get_visual(std::get<std::string>(visual)) : std::get<0>(visual);
  if (!source) throw core::TypeError("move_visual() requires a Visual or a visual name, got None");

  const fs::path source_root = core::resolve_path(page.report_dir().value_or(fs::path(".")));
  const fs::path target_root = core::resolve_path(to_page.report_dir().value_or(fs::path(".")));
  const bool cross_report =
      !same_report_folder(source_root.string(), target_root.string(), core::current_path_platform());

  std::shared_ptr<core::DirtyTracker> source_report = page.parent();
  std::shared_ptr<core::DirtyTracker> target_report = to_page.parent();
  if (cross_report) _save_cross_report_state(page, to_page, *source, source_report, target_report);

  const bool has_new_title = options.new_title && !options.new_title->empty();
  const std::optional<std::string> sought = has_new_title ? options.new_title : _visual_title(*source);
  std::optional<std::string> overwrite_name;
  if (const auto replaced = _resolve_overwrite(to_page, sought, options.overwrite)) overwrite_name = replaced->name();

  // Within one report "auto" is left to add_visual unless a replaced visual's
  // area must count as free; across reports it is settled here.
  std::optional<std::pair<std::int64_t, std::int64_t>> auto_position;
  if (options.position == Json("auto") && (cross_report || overwrite_name)) {
    auto_position = _auto_position(to_page, *source, overwrite_name);
  }
  return VisualMovePlan{.source_page = &page,
                        .target_page = &to_page,
                        .visual = std::move(source),
                        .cross_report = cross_report,
                        .source_report = std::move(source_report),
                        .target_report = std::move(target_report),
                        .overwrite_name = std::move(overwrite_name),
                        .new_title = has_new_title ? options.new_title : std::nullopt,
                        .position = options.position,
                        .auto_position = auto_position};
}

std::shared_ptr<Visual> _move_within_report(const VisualMovePlan& plan) {
  std::shared_ptr<Visual> cloned = plan.visual->clone();
  if (plan.new_title) cloned->_set_property("title", "text", Json(*plan.new_title));
  const auto body = [&] {
    plan.target_page->add_visual(cloned, placement_for_add(plan));
    plan.source_page->delete_visual(plan.visual->name());
    if (plan.overwrite_name) delete_replaced(plan);
  };
  if (core::history::HistoryManager* manager = plan.source_page->_get_history_manager()) {
    manager->batch(body, move_description(plan));
  } else {
    body();
  }
  return cloned;
}

void _reload_target(const VisualMovePlan& plan) {
  plan.target_page->invalidate_visuals_cache();
  if (const auto report = as_report(plan.target_report)) {
    report->_json() = core::read_json_file(report->definition_folder() / "report.json");
  }
}

void _finalize_copied_visual(const VisualMovePlan& plan, Visual& moved) {
  const std::shared_ptr<core::DirtyTracker> parent = moved.parent();
  // Detached, the title and position changes neither mark the target page
  // and report dirty nor meet the page-size test.
  moved.set_parent({});
  try {
    if (plan.new_title) moved._set_property("title", "text", Json(*plan.new_title));
    if (plan.position == Json("auto") && plan.auto_position) {
      moved.set_x(plan.auto_position->first);
      moved.set_y(plan.auto_position->second);
    } else if (plan.position.is_array() && plan.position.size() == 2) {
      moved.set_x(plan.position[0]);
      moved.set_y(plan.position[1]);
    }
  } catch (...) {
    moved.set_parent(parent);
    throw;
  }
  moved.set_parent(parent);
  if (moved.is_dirty()) moved.save();
  if (plan.overwrite_name) plan.target_page->delete_visual(*plan.overwrite_name);
}

std::shared_ptr<Visual> _move_across_reports(const VisualMovePlan& plan) {
  const std::optional<fs::path>& visual_path = plan.visual->_visual_path();
  if (!visual_path) throw core::FileNotFoundError("Visual has no persisted folder: " + plan.visual->name());
  const VisualCopyResult copied = copy_visual(page_folder(*plan.source_page),
                                              visual_path->parent_path().filename().string(),
                                              page_folder(*plan.target_page));
  _reload_target(plan);
  const std::shared_ptr<Visual> moved = plan.target_page->get_visual(copied.new_id);

  const auto partial = [&plan](const std::string& message) {
    const std::exception_ptr cause = std::current_exception();
    _reload_target(plan);
    core::RuntimeError error(message);
    error.set_cause(cause);
    throw error;
  };
  try {
    _finalize_copied_visual(plan, *moved);
  } catch (const std::exception&) {
    partial("Visual copy completed, but target finalization failed; the source and copied visual were kept as a "
            "safe duplicate (partial move)");
  }
  try {
    plan.source_page->delete_visual(plan.visual->name());
  } catch (const std::exception&) {
    partial("Visual copy completed, but source deletion failed; the source and copied visual were kept as a safe "
            "duplicate (partial move)");
  }
  plan.source_page->invalidate_visuals_cache();
  _reload_target(plan);
  return plan.target_page->get_visual(copied.new_id);
}

std::shared_ptr<Visual> move_visual(Page& page, const MoveVisualRef& visual, Page& to_page,
                                    const MoveVisualOptions& options) {
  const VisualMovePlan plan = _prepare_move(page, visual, to_page, options);
  return plan.cross_report ? _move_across_reports(plan) : _move_within_report(plan);
}

// ---- the cross-report copy ------------------------------------------------------------------------

VisualCopyResult copy_visual(const fs::path& source_page_dir, const std::string& source_visual_folder,
                             const fs::path& target_page_dir) {
  VisualCopier copier;
  {
    const std::lock_guard lock(seam_mutex());
    copier = visual_copier();
  }
  if (!copier) {
    return VisualCopyResult{io::copier::ReportCopier::copy_visual(source_page_dir, source_visual_folder,
                                                                  target_page_dir)
                                .new_id};
  }
  return copier(source_page_dir, source_visual_folder, target_page_dir);
}

VisualCopier _set_visual_copier(VisualCopier copier) {
  const std::lock_guard lock(seam_mutex());
  std::swap(visual_copier(), copier);
  return copier;
}

}  // namespace ravok_object_model::_page::visual_lifecycle
