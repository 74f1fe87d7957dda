#include "ravok_object_model/core/tracking/mixins.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core {

namespace {

constexpr std::string_view kTransactionSnapshot = "_transaction_";
constexpr std::string_view kChildPrefix = "child.";

std::string_view removal_operation(ChildKind kind) {
  switch (kind) {
    case ChildKind::Page: return "delete_page";
    case ChildKind::Visual: return "delete_visual";
    case ChildKind::Filter: return "remove_filter";
    case ChildKind::Bookmark: break;
  }
  return "remove_bookmark";
}

std::string_view recreate_operation(ChildKind kind) {
  switch (kind) {
    case ChildKind::Page: return "_add_page_from_snapshot";
    case ChildKind::Visual: return "_add_visual_from_snapshot";
    case ChildKind::Filter: return "_add_filter_from_snapshot";
    case ChildKind::Bookmark: break;
  }
  return "_add_bookmark_from_snapshot";
}

// Decrements the transaction depth on every exit, normal or not.
class DepthGuard {
public:
  explicit DepthGuard(int& depth) : depth_(depth) {}
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

private:
  int& depth_;
};

}  // namespace

DirtyTracker::DirtyTracker(std::weak_ptr<DirtyTracker> parent) : parent_(std::move(parent)) {}

DirtyTracker::~DirtyTracker() = default;

void DirtyTracker::mark_dirty(std::optional<std::string_view> field) {
  _capture_original_state_if_needed();
  is_dirty_ = true;
  const bool named = field.has_value() && !field->empty();
  if (named) dirty_fields_.emplace(*field);
  if (auto parent = parent_.lock()) {
    if (named) {
      std::string child_field(kChildPrefix);
      child_field += *field;
      parent->mark_dirty(child_field);
    } else {
      parent->mark_dirty("child");
    }
  }
}

void DirtyTracker::_capture_original_state_if_needed() {
  if (!is_dirty_ && !original_state_) original_state_ = _capture_original_state();
}

void DirtyTracker::mark_clean() {
  is_dirty_ = false;
  dirty_fields_.clear();
  original_state_.reset();
}

history::HistoryManager* DirtyTracker::_get_history_manager() {
  DirtyTracker* current = this;
  // Holding each ancestor keeps it alive while we step past it.
  std::shared_ptr<DirtyTracker> hold;
  while (auto next = current->parent_.lock()) {
    hold = std::move(next);
    current = hold.get();
  }
  return current->_own_history_manager();
}

void DirtyTracker::_record_change(std::string_view field, const Json& old_value,
                                  const Json& new_value) {
  if (auto* manager = _get_history_manager()) {
    manager->record_change(*this, field, old_value, new_value);
  }
}

std::function<void()> DirtyTracker::_record_list_change(std::string field,
                                                        std::function<Json()> get_list_func) {
  Json old_value = get_list_func();
  return [this, field = std::move(field), get_list_func = std::move(get_list_func),
          old_value = std::move(old_value)]() {
    _record_change(field, old_value, get_list_func());
  };
}

Json DirtyTracker::snapshot(std::optional<std::string> name, bool include_children) {
  Json snap = _create_snapshot_data(include_children);
  if (!name) {
    snapshot_ = snap;
  } else {
    if (!named_snapshots_) named_snapshots_.emplace();
    (*named_snapshots_)[*name] = snap;
  }
  return snap;
}

bool DirtyTracker::restore(std::optional<std::string_view> name) {
  if (!name) {
    if (!snapshot_) return false;
    _restore_from_snapshot(*snapshot_);
    return true;
  }
  if (named_snapshots_) {
    auto it = named_snapshots_->find(*name);
    if (it != named_snapshots_->end()) {
      _restore_from_snapshot(it->second);
      return true;
    }
  }
  throw ValueError("Snapshot '" + std::string(*name) + "' not found");
}

bool DirtyTracker::has_snapshot(std::optional<std::string_view> name) const {
  if (!name) return snapshot_.has_value();
  return named_snapshots_ && named_snapshots_->find(*name) != named_snapshots_->end();
}

void DirtyTracker::clear_snapshot(std::optional<std::string_view> name) {
  if (!name) {
    snapshot_.reset();
    return;
  }
  if (!named_snapshots_) return;
  if (auto it = named_snapshots_->find(*name); it != named_snapshots_->end()) {
    named_snapshots_->erase(it);
  }
}

void DirtyTracker::transaction(const std::function<void()>& body, bool auto_save) {
  ++transaction_depth_;
  const bool outermost = transaction_depth_ == 1;
  if (outermost) {
    try {
      snapshot(std::string(kTransactionSnapshot), true);
    } catch (...) {
      --transaction_depth_;
      throw;
    }
  }
  DepthGuard guard(transaction_depth_);
  try {
    body();
  } catch (const std::exception& error) {
    // Only errors roll back; anything else (an interruption, an exit
    // request) passes through untouched.
    if (!outermost) throw;
    try {
      restore(kTransactionSnapshot);
    } catch (const std::exception& rollback_error) {
      RuntimeError failure(std::string("Transaction failed: ") + error.what() +
                           " (rollback also failed: " + rollback_error.what() + ")");
      failure.set_cause(std::current_exception());
      throw failure;
    }
    throw;
  }
  if (!outermost) return;
  clear_snapshot(kTransactionSnapshot);
  // A failing save reaches the caller as itself; the changes stay in memory.
  if (auto_save) _auto_save();
}

Json DirtyTracker::to_dict(const ToDictOptions&) {
  throw NotImplementedError("Subclasses must implement to_dict()");
}

Json DirtyTracker::get_changes(const ChangesOptions& options) {
  Json report = Json::object();
  report["is_dirty"] = is_dirty_;
  report["fields"] = Json(dirty_fields_);
  if (options.include_values && is_dirty_ && original_state_) {
    report["values"] = _compute_value_diffs();
  }
  return report;
}

Json DirtyTracker::_dirty_record() const {
  Json dirty = Json::object();
  dirty["is_dirty"] = is_dirty_;
  dirty["fields"] = Json(dirty_fields_);
  return dirty;
}

Json DirtyTracker::_create_snapshot_data(bool) {
  Json snap = Json::object();
  snap["dirty"] = _dirty_record();
  return snap;
}

void DirtyTracker::_apply_dirty_record(const Json& snap) {
  const Json* dirty = find(snap, "dirty");
  const Json* flag = dirty ? find(*dirty, "is_dirty") : nullptr;
  const Json* fields = dirty ? find(*dirty, "fields") : nullptr;
  is_dirty_ = flag != nullptr && py_truthy(*flag);
  dirty_fields_.clear();
  if (fields != nullptr && fields->is_array()) {
    for (const auto& name : *fields) {
      if (name.is_string()) dirty_fields_.insert(name.get<std::string>());
    }
  }
}

void DirtyTracker::_restore_from_snapshot(const Json& snap) { _apply_dirty_record(snap); }

std::optional<Json> DirtyTracker::_capture_original_state() { return std::nullopt; }

Json DirtyTracker::_compute_value_diffs() { return Json::object(); }

void DirtyTracker::_restore_children(const Json& snap,
                                     const std::vector<std::shared_ptr<DirtyTracker>>& children) {
  const Json* records = find(snap, "children");
  if (records == nullptr || !records->is_object()) return;
  for (const auto& child : children) {
    if (const Json* record = find(*records, child->name())) child->_restore_from_snapshot(*record);
  }
}

Json DirtyTracker::_children_records(const std::vector<std::shared_ptr<DirtyTracker>>& children) {
  Json records = Json::object();
  for (const auto& child : children) records[child->name()] = child->_create_snapshot_data(true);
  return records;
}

Json DirtyTracker::_container_changes(const ChangesOptions& options,
                                      const std::vector<std::shared_ptr<DirtyTracker>>& children) {
  Json report = Json::object();
  report["is_dirty"] = is_dirty_;
  Json fields = Json::array();
  for (const auto& name : dirty_fields_) {
    if (!starts_with(name, kChildPrefix)) fields.push_back(name);
  }
  report["fields"] = std::move(fields);
  if (options.include_values && is_dirty_ && original_state_) {
    report["values"] = _compute_value_diffs();
  }
  if (options.include_children) {
    Json child_reports = Json::object();
    for (const auto& child : children) {
      if (!child->is_dirty()) continue;
      child_reports[child->name()] =
          child->get_changes({.include_values = options.include_values, .include_children = true});
    }
    if (!child_reports.empty()) report["children"] = std::move(child_reports);
  }
  return report;
}

Json DirtyTracker::_top_level_value_diffs(const Json& current) const {
  Json diffs = Json::object();
  if (!original_state_) return diffs;
  for (const auto& name : dirty_fields_) {
    if (starts_with(name, kChildPrefix)) continue;
    Json entry = Json::object();
    entry["old"] = get_or_null(*original_state_, name);
    entry["new"] = get_or_null(current, name);
    diffs[name] = std::move(entry);
  }
  return diffs;
}

Json DirtyTracker::_dotted_value_diffs(const Json& current) const {
  Json diffs = Json::object();
  if (!original_state_) return diffs;
  for (const auto& name : dirty_fields_) {
    Json entry = Json::object();
    entry["old"] = get_dotted_or_null(*original_state_, name);
    entry["new"] = get_dotted_or_null(current, name);
    diffs[name] = std::move(entry);
  }
  return diffs;
}

bool DirtyTracker::_history_set_field(std::string_view, const Json&) { return false; }

bool DirtyTracker::_history_set_property(std::string_view, std::string_view, const Json&) {
  return false;
}

std::vector<std::shared_ptr<DirtyTracker>> DirtyTracker::_children(ChildKind) { return {}; }

std::shared_ptr<DirtyTracker> DirtyTracker::_get_bookmark(std::string_view) { return nullptr; }

bool DirtyTracker::_remove_child(ChildKind kind, std::string_view) {
  throw AttributeError("'" + class_name() + "' object has no attribute '" +
                       std::string(removal_operation(kind)) + "'");
}

void DirtyTracker::_check_child_removals(ChildKind, const std::vector<std::string>&) {}

void DirtyTracker::_recreate_child(ChildKind kind, const Json&) {
  throw AttributeError("'" + class_name() + "' object has no attribute '" +
                       std::string(recreate_operation(kind)) + "'");
}

void DirtyTracker::_bulk_update(const AttributeValues&) {
  throw AttributeError("'" + class_name() + "' object has no attribute 'update'");
}

bool DirtyTracker::_set_conditional_format(std::string_view, std::string_view,
                                           const ConditionalFormatOptions&) {
  return false;
}

}  // namespace ravok_object_model::core
