#pragma once
// Deleting a persisted visual together with the interactions that name it,
// as one step that either completes or puts folder, page.json and the
// page's memory back; and moving a visual to another page of the same report
// or of another report (a copy under a new id, then the deletion of the
// source).

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/core/paths/path_validation.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"

namespace ravok_object_model {
class Page;
class Report;
class Visual;
}  // namespace ravok_object_model

namespace ravok_object_model::_page::visual_lifecycle {

using DirtyState = core::DirtyTracker::DirtyState;

// ---- deletion ----------------------------------------------------------------------------------

/// The checked inputs of one deletion and what its rollback puts back.
struct VisualDeletionPlan {
  Page* page = nullptr;
  std::shared_ptr<Visual> visual;
  /// The visuals cache as found on entry; none when it was not loaded.
  std::optional<std::vector<std::shared_ptr<Visual>>> original_cache;
  std::filesystem::path visual_folder;
  /// Free when the plan was made; the visual folder is renamed to it.
  std::filesystem::path staged_folder;
  std::filesystem::path page_json_path;
  /// page.json byte for byte.
  std::string original_page_bytes;
  Json original_json;
  DirtyState page_dirty;
  std::shared_ptr<core::DirtyTracker> parent;
  std::optional<DirtyState> parent_dirty;
  /// The entries of "visualInteractions" (an array, empty when there are none).
  Json interactions = Json::array();
  /// Those entries whose "source" and "target" both differ from the visual's name.
  Json remaining_interactions = Json::array();

  /// True when at least one interaction names the visual.
  bool interactions_changed() const { return remaining_interactions.size() != interactions.size(); }
};

/// Deletes the visual named `name` (its name or its folder name) from disk
/// with every interaction whose "source" or "target" is it. Either the
/// deletion completes, is recorded as one "Delete visual" undo step and
/// answers true, or the folder, page.json, the page document, the dirty
/// states of page and parent and the visuals cache are put back and the
/// error raised. When putting back the folder or page.json fails:
/// RuntimeError "Visual deletion failed and rollback could not restore all
/// artifacts", caused by the first such failure.
bool delete_visual(Page& page, std::string_view name);

/// Reads and checks; writes nothing. A refused visual leaves the visuals
/// cache as found.
VisualDeletionPlan _prepare_deletion(Page& page, std::string_view name);
/// (entries, entries not naming `visual_name`); ValueError for a
/// "visualInteractions" that is not a list or holds a non-object.
std::pair<Json, Json> _validated_interactions(const Page& page, std::string_view visual_name);
/// A free ".visual-delete-<name>-<8 hex>" path directly in the page folder;
/// not created. FileExistsError after 100 taken candidates.
std::filesystem::path _allocate_staging_folder(const Page& page, std::string_view visual_name);
/// Writes the remaining interactions into the page and page.json (strict
/// validation), leaving the page clean and its parent dirty; nothing when no
/// interaction names the visual.
void _apply_interaction_deletion(const VisualDeletionPlan& plan);
/// Puts everything back; raises the RuntimeError above when the folder or
/// page.json could not be restored (the memory is restored all the same),
/// with `original`, the failure that started the rollback, as its context.
void _rollback_deletion(const VisualDeletionPlan& plan, std::exception_ptr original = nullptr);
void _record_deletion(const VisualDeletionPlan& plan);

DirtyState _dirty_state(const core::DirtyTracker& owner);
/// Plain assignment: no mark_dirty or mark_clean and nothing told to the parent.
void _restore_dirty_state(core::DirtyTracker& owner, const DirtyState& state);

/// Called with a step name ("rename", "remove", "restore") and its path
/// just before that file-system step of a deletion; what it raises fails the
/// step. Tests install one to fail a chosen step.
using DeletionFault = std::function<void(std::string_view step, const std::filesystem::path& path)>;
/// Installs `fault` (empty removes it) and returns the previous one.
DeletionFault _set_deletion_fault(DeletionFault fault);
/// Gives the 8 hex characters of staging names; empty restores the secure
/// random source. Returns the previous one.
using StagingSuffixSource = std::function<std::string()>;
StagingSuffixSource _set_staging_suffix_source(StagingSuffixSource source);

// ---- move ----------------------------------------------------------------------------------------

/// A visual given as the object itself or as its name or folder name.
using MoveVisualRef = std::variant<std::shared_ptr<Visual>, std::string>;

struct MoveVisualOptions {
  /// Replace the first visual of the target page that has the sought title.
  bool overwrite = false;
  /// The moved visual's title, and the title sought on the target page; an
  /// empty one counts as none.
  std::optional<std::string> new_title = std::nullopt;
  /// Null keeps the coordinates, "auto" asks for free space, [x, y] sets
  /// them; anything else keeps them.
  Json position = nullptr;
};

/// The resolved request shared by both move paths.
struct VisualMovePlan {
  Page* source_page = nullptr;
  Page* target_page = nullptr;
  std::shared_ptr<Visual> visual;
  bool cross_report = false;
  std::shared_ptr<core::DirtyTracker> source_report;
  std::shared_ptr<core::DirtyTracker> target_report;
  /// The same-titled target visual that the move replaces as its last step.
  std::optional<std::string> overwrite_name;
  std::optional<std::string> new_title;
  Json position = nullptr;
  /// The free place found for "auto" with the replaced visual's area free;
  /// none when nothing fits or no such search was made.
  std::optional<std::pair<std::int64_t, std::int64_t>> auto_position;
};

/// Moves the visual to `to_page` under a new id and answers it as it stands
/// there: the added clone within one report, a fresh entity read from disk
/// across reports.
std::shared_ptr<Visual> move_visual(Page& page, const MoveVisualRef& visual, Page& to_page,
                                    const MoveVisualOptions& options = {});

/// True when two resolved report folders are one folder: whole components
/// compared, on Windows with "/" and "\" alike and letter case ignored.
bool same_report_folder(std::string_view first, std::string_view second, core::PathPlatform platform);

VisualMovePlan _prepare_move(Page& page, const MoveVisualRef& visual, Page& to_page,
                             const MoveVisualOptions& options = {});
void _save_cross_report_state(Page& page, Page& target, Visual& visual,
                              const std::shared_ptr<core::DirtyTracker>& source_report,
                              const std::shared_ptr<core::DirtyTracker>& target_report);
/// "title.text", or none when empty or unreadable.
std::optional<std::string> _visual_title(Visual& visual);
/// The first target visual titled `target_title`; ValueError without
/// `overwrite`. None when the title is absent or empty or nobody has it.
std::shared_ptr<Visual> _resolve_overwrite(Page& target, const std::optional<std::string>& target_title,
                                           bool overwrite);
std::optional<std::pair<std::int64_t, std::int64_t>> _auto_position(Page& target, Visual& visual,
                                                                    const std::optional<std::string>& overwrite_name);
std::shared_ptr<Visual> _move_within_report(const VisualMovePlan& plan);
std::shared_ptr<Visual> _move_across_reports(const VisualMovePlan& plan);
void _reload_target(const VisualMovePlan& plan);
void _finalize_copied_visual(const VisualMovePlan& plan, Visual& moved);

// ---- the cross-report copy ------------------------------------------------------------------------

struct VisualCopyResult {
  /// The copy's visual name on the target page.
  std::string new_id;
};

/// Copies the visual folder `source_visual_folder` of the source page's
/// `visuals` folder into the target page's under a new visual id.
using VisualCopier = std::function<VisualCopyResult(const std::filesystem::path& source_page_dir,
                                                    const std::string& source_visual_folder,
                                                    const std::filesystem::path& target_page_dir)>;

/// Runs the installed copier; without one, NotImplementedError.
VisualCopyResult copy_visual(const std::filesystem::path& source_page_dir, const std::string& source_visual_folder,
                             const std::filesystem::path& target_page_dir);
/// Installs the report copier's visual copy (empty removes it) and returns
/// the previous one.
VisualCopier _set_visual_copier(VisualCopier copier);

}  // namespace ravok_object_model::_page::visual_lifecycle
