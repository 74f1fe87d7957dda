#pragma once
// The change-tracking base of every editable entity (report, page, visual,
// filter, bookmark, theme): dirty state propagated to the parent, snapshots,
// transactions, change reports, and the services that the undo history and the
// query sets ask of entities.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/tracking/entity.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

namespace history {
class HistoryManager;
}

/// Options of `to_dict`.
struct ToDictOptions {
  bool include_children = true;
  bool include_metadata = false;
  bool skeleton_only = false;
};

/// Options of `get_changes`.
struct ChangesOptions {
  bool include_values = false;
  bool include_children = true;
};

/// The named options of a conditional format applied to many visuals; the
/// formatted property itself is passed apart.
struct ConditionalFormatOptions {
  std::string container = "dataPoint";
  Json selector;                            ///< null: none
  std::optional<std::string> target_field;
};

/// Base of every editable entity. Entities are non-copyable, held in
/// `std::shared_ptr`, and link to their parent without owning it.
class DirtyTracker : public AttributeHost {
public:
  ~DirtyTracker() override;

  // ---- dirty state -------------------------------------------------------

  bool is_dirty() const noexcept { return is_dirty_; }
  /// A copy of the dirty-field names.
  std::set<std::string> dirty_fields() const { return dirty_fields_; }

  /// Captures the original state when clean, sets the flag, adds `field`
  /// (unless none or empty) and marks the parent with "child." + field, or
  /// "child" without a field.
  virtual void mark_dirty(std::optional<std::string_view> field = std::nullopt);
  /// Captures the original state when the entity is clean and has none yet;
  /// setters call it before they mutate.
  void _capture_original_state_if_needed();
  /// Clears the flag, the names and the original state; local to the entity.
  void mark_clean();
  void reset_dirty_state() { mark_clean(); }

  /// The flag, the names and the original state together, for operations
  /// that must put an entity back exactly as they found it.
  struct DirtyState {
    bool is_dirty = false;
    std::set<std::string> fields;
    std::optional<Json> original_state;
  };
  DirtyState _dirty_state() const { return {is_dirty_, dirty_fields_, original_state_}; }
  /// Local to the entity: the parent is not told.
  void _set_dirty_state(DirtyState state) {
    is_dirty_ = state.is_dirty;
    dirty_fields_ = std::move(state.fields);
    original_state_ = std::move(state.original_state);
  }

  // ---- parent chain ------------------------------------------------------

  /// Re-links the entity; nothing is propagated to the new parent.
  void set_parent(std::weak_ptr<DirtyTracker> parent) { parent_ = std::move(parent); }
  /// The parent, or nullptr when there is none (or it no longer exists).
  std::shared_ptr<DirtyTracker> parent() const { return parent_.lock(); }

  // ---- history forwarding ------------------------------------------------

  /// The history manager of the root entity, or nullptr outside tracking.
  history::HistoryManager* _get_history_manager();
  /// Reports a property change to the history, when it is tracked.
  void _record_change(std::string_view field, const Json& old_value, const Json& new_value);
  /// Keeps a copy of the list now; the returned function, called after the
  /// mutation and while the entity lives, records the change from that copy
  /// to the list then current.
  [[nodiscard]] std::function<void()> _record_list_change(std::string field,
                                                          std::function<Json()> get_list_func);

  // ---- snapshots and transactions ---------------------------------------

  /// Takes a snapshot and stores it anonymously (no name) or under `name`.
  Json snapshot(std::optional<std::string> name = std::nullopt, bool include_children = true);
  /// Restores a stored snapshot. False when no anonymous one exists; a
  /// missing named one raises ValueError "Snapshot '<name>' not found".
  bool restore(std::optional<std::string_view> name = std::nullopt);
  bool has_snapshot(std::optional<std::string_view> name = std::nullopt) const;
  void clear_snapshot(std::optional<std::string_view> name = std::nullopt);

  /// Runs `body`; the outermost transaction on this entity restores its entry
  /// state when `body` raises, and clears its entry snapshot (then saves, when
  /// `auto_save`) when it ends normally. A failed rollback raises RuntimeError
  /// "Transaction failed: <error> (rollback also failed: <error>)".
  void transaction(const std::function<void()>& body, bool auto_save = false);
  int _transaction_depth() const noexcept { return transaction_depth_; }

  // ---- reports -----------------------------------------------------------

  /// Serialisable form; the base raises NotImplementedError.
  virtual Json to_dict(const ToDictOptions& options = {});
  /// "is_dirty", sorted "fields" and, when asked and known, "values".
  virtual Json get_changes(const ChangesOptions& options = {});

  // ---- hooks -------------------------------------------------------------

  /// The "dirty" record alone; entities add copies of their data.
  virtual Json _create_snapshot_data(bool include_children = true);
  /// Takes the dirty state back from the record.
  virtual void _restore_from_snapshot(const Json& snap);
  /// The state before the first change; nullopt for entities that do not
  /// report values.
  virtual std::optional<Json> _capture_original_state();
  /// Field name to {"old", "new"}; empty by default.
  virtual Json _compute_value_diffs();
  /// The entity's kind; loads nothing.
  virtual ObjectType kind() const { return ObjectType::Unknown; }
  /// The history manager this entity owns (only the report does).
  virtual history::HistoryManager* _own_history_manager() { return nullptr; }
  /// What a transaction with auto-save calls: `save_all` on the report,
  /// `save` elsewhere.
  virtual void _auto_save() {}

  // ---- services of the undo history and the query sets -------------------
  // Defaults mean "not offered"; each entity overrides what it has.

  /// The internal name (page folder name, visual name, bookmark id, filter
  /// name); empty when the entity has none.
  virtual std::string name() const { return {}; }
  /// The entity's own JSON document (`_json`: report, page, bookmark, theme).
  virtual Json* _json_document() { return nullptr; }
  /// The visual's override paths.
  virtual std::set<std::string>* _visual_override_set() { return nullptr; }
  /// `_set_property(container, property_name, value)` of the visual and the
  /// theme; false when the entity does not offer it.
  /// Puts back a recorded value of a plain field the entity applies itself
  /// (so that derived state follows); false hands it to the general rules.
  virtual bool _history_set_field(std::string_view field, const Json& value);
  virtual bool _history_set_property(std::string_view container, std::string_view property_name,
                                     const Json& value);
  /// The children of a kind, loading them when needed (report: pages,
  /// filters, bookmarks; page: visuals, filters).
  virtual std::vector<std::shared_ptr<DirtyTracker>> _children(ChildKind kind);
  /// The report's theme, or nullptr.
  virtual std::shared_ptr<DirtyTracker> _theme_entity() { return nullptr; }
  /// The report's `get_bookmark(name)`: by id or display name, or nullptr.
  virtual std::shared_ptr<DirtyTracker> _get_bookmark(std::string_view name);
  /// The entity's own removal of a child by name: `delete_page`,
  /// `delete_visual`, `remove_filter`, `remove_bookmark`. Their failures reach
  /// the caller.
  virtual bool _remove_child(ChildKind kind, std::string_view name);
  /// Raises the error that removing these children one after another would
  /// raise, before anything is removed. Does nothing by default.
  virtual void _check_child_removals(ChildKind kind, const std::vector<std::string>& names);
  /// Rebuilds a child from a snapshot made by its `_create_snapshot_data`
  /// (`_from_snapshot` plus `_add_*_from_snapshot`).
  virtual void _recreate_child(ChildKind kind, const Json& snapshot);
  /// Whether the entity has a bulk `update(values)` of its own (visual, page).
  virtual bool _has_bulk_update() const { return false; }
  /// The entity's own bulk `update(values)`; its failures reach the caller.
  virtual void _bulk_update(const AttributeValues& values);
  /// The visual's `set_conditional_format` with a field reference parsed from
  /// `measure`; false when the entity has none.
  virtual bool _set_conditional_format(std::string_view measure, std::string_view target,
                                       const ConditionalFormatOptions& options);

protected:
  explicit DirtyTracker(std::weak_ptr<DirtyTracker> parent = {});

  /// The original state captured at the first change, if any.
  const std::optional<Json>& _original_state() const noexcept { return original_state_; }

  /// The base "dirty" entry of a snapshot record.
  Json _dirty_record() const;
  /// Sets the flag and names from the record's "dirty" entry.
  void _apply_dirty_record(const Json& snap);
  /// Hands each child its entry of the record's "children" by name.
  static void _restore_children(const Json& snap,
                                const std::vector<std::shared_ptr<DirtyTracker>>& children);
  /// "children": each child's record by name, for container snapshots.
  static Json _children_records(const std::vector<std::shared_ptr<DirtyTracker>>& children);
  /// The change report of a container: own names only and, when asked, the
  /// reports of dirty children by name.
  Json _container_changes(const ChangesOptions& options,
                          const std::vector<std::shared_ptr<DirtyTracker>>& children);
  /// Diffs by top-level key of `current` against the original state, for
  /// names that do not begin with "child." (page, report).
  Json _top_level_value_diffs(const Json& current) const;
  /// Diffs by dot-separated path into `current` (visual).
  Json _dotted_value_diffs(const Json& current) const;

private:
  bool is_dirty_ = false;
  std::set<std::string> dirty_fields_;
  std::weak_ptr<DirtyTracker> parent_;
  std::optional<Json> snapshot_;
  std::optional<std::map<std::string, Json, std::less<>>> named_snapshots_;
  std::optional<Json> original_state_;
  int transaction_depth_ = 0;
};

}  // namespace ravok_object_model::core
