#pragma once
// The in-memory undo log of one report: a bounded stack of steps with a
// position, and the manager that turns entity notifications into steps,
// groups them into batches and plays them back.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {
class DirtyTracker;
}

namespace ravok_object_model::core::history {

/// A bounded log with a position: entries before the position can be undone,
/// entries from it on can be redone.
class UndoStack {
public:
  explicit UndoStack(int max_steps = 50) : max_steps(max_steps) {}

  /// Appends a step, dropping the redo tail and the oldest steps beyond the
  /// bound. A property change whose old and new values are equal is ignored.
  void push(HistoryEntryPtr change);
  /// The step to undo, moving the position left; nullptr when none.
  HistoryEntryPtr pop_for_undo();
  /// The step to redo, moving the position right; nullptr when none.
  HistoryEntryPtr pop_for_redo();

  bool can_undo() const noexcept { return position_ > 0; }
  bool can_redo() const noexcept { return position_ < changes_.size(); }
  /// Every step, oldest first, the undone ones included.
  std::vector<HistoryEntryPtr> history() const { return changes_; }
  std::size_t undo_count() const noexcept { return position_; }
  std::size_t redo_count() const noexcept { return changes_.size() - position_; }
  void clear();

  int max_steps;

private:
  friend class HistoryManager;
  std::vector<HistoryEntryPtr> changes_;
  std::size_t position_ = 0;
};

/// The recording state saved by `HistoryManager::checkpoint`; opaque to
/// callers.
struct HistoryCheckpoint {
  std::vector<HistoryEntryPtr> changes;
  std::size_t position = 0;
  int batch_depth = 0;
  std::vector<Change> batch_changes;
  std::optional<std::string> batch_description;
};

/// The undo history of one report, alive while the report tracks history.
/// It refers to the report and never owns an entity.
class HistoryManager {
public:
  explicit HistoryManager(DirtyTracker& report, int max_steps = 50);
  HistoryManager(const HistoryManager&) = delete;
  HistoryManager& operator=(const HistoryManager&) = delete;

  /// Runs `body` with a new manager in `slot` (the report's history field)
  /// and empties the slot when the body ends, however it ends. The manager
  /// stays alive until then even when the body replaces the slot.
  static void track(std::shared_ptr<HistoryManager>& slot, DirtyTracker& report, int max_steps,
                    const std::function<void()>& body);

  HistoryCheckpoint checkpoint() const;
  /// Puts log, position and batch state back to `token`; can be repeated.
  void restore(const HistoryCheckpoint& token);

  void record_change(DirtyTracker& target, std::string_view field, ChangeValue old_value,
                     ChangeValue new_value);
  /// Records an added page, visual or bookmark under `child_name`.
  void record_add(DirtyTracker& parent, DirtyTracker& child, std::string_view child_name);
  void record_delete(DirtyTracker& parent, DirtyTracker& child, std::string_view child_name);

  std::string _get_target_path(const DirtyTracker& target) const;
  /// Raises ValueError "Cannot build path for unknown object type: <Class>".
  std::string _build_child_path(const DirtyTracker& parent, const DirtyTracker& child,
                                std::string_view child_name) const;
  /// The entity at a path of the tracked report, or nullptr.
  std::shared_ptr<DirtyTracker> _resolve_target(std::string_view path);
  std::shared_ptr<DirtyTracker> _find_page(std::string_view page_name);
  std::shared_ptr<DirtyTracker> _find_visual(DirtyTracker& page, std::string_view visual_name);

  // Playback (apply.cpp).
  void _apply_value(DirtyTracker& target, std::string_view field, const Json& value);
  void _apply_generic_value(DirtyTracker& target, std::string_view field, const Json& value);
  void _restore_filter_array(DirtyTracker& target, const Json& filters);
  void _restore_annotation_array(DirtyTracker& target, const Json& annotations);
  void _restore_projections(DirtyTracker& target, std::string_view role, const Json& projections);
  void _restore_query_state(DirtyTracker& target, const Json& query_state);
  void _apply_entity_nested_value(DirtyTracker& target, std::string_view container,
                                  std::string_view prop_name, const Json& value);
  /// Undoes one step; false when there is nothing to undo. When applying
  /// fails the step stays undoable and the error reaches the caller.
  bool undo_one();
  void _undo_single(const Change& change);
  /// Redoes one step; false when there is nothing to redo. When applying
  /// fails the step stays redoable and the error reaches the caller.
  bool redo_one();
  void _redo_single(const Change& change);
  void _delete_at_path(std::string_view path);
  void _recreate_at_path(std::string_view path, const Json& snapshot);

  /// Groups what `body` records into one step, pushed when the outermost
  /// batch ends (also by an error, which then continues).
  void batch(const std::function<void()>& body,
             std::optional<std::string> description = std::nullopt);

  bool can_undo() const noexcept { return stack_.can_undo(); }
  bool can_redo() const noexcept { return stack_.can_redo(); }
  std::vector<HistoryEntryPtr> history() const { return stack_.history(); }
  std::size_t undo_count() const noexcept { return stack_.undo_count(); }
  std::size_t redo_count() const noexcept { return stack_.redo_count(); }

  DirtyTracker& report() const noexcept { return *report_; }
  const UndoStack& stack() const noexcept { return stack_; }
  UndoStack& stack() noexcept { return stack_; }
  bool enabled() const noexcept { return enabled_; }
  int batch_depth() const noexcept { return batch_depth_; }
  const std::vector<Change>& batch_changes() const noexcept { return batch_changes_; }

private:
  void route(Change change);
  std::shared_ptr<DirtyTracker> report_ptr() const;

  DirtyTracker* report_;
  UndoStack stack_;
  bool enabled_ = true;
  int batch_depth_ = 0;
  std::vector<Change> batch_changes_;
  std::optional<std::string> batch_description_;
};

}  // namespace ravok_object_model::core::history
