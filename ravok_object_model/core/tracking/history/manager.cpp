#include "ravok_object_model/core/tracking/history/manager.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/tracking/history/paths.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"

namespace ravok_object_model::core::history {

// ---- UndoStack ---------------------------------------------------------------

void UndoStack::push(HistoryEntryPtr change) {
  if (const auto* single = std::get_if<Change>(change.get())) {
    if (single->change_type == ChangeType::Property &&
        json_equal(single->old_value, single->new_value)) {
      return;
    }
  }
  changes_.resize(position_);
  changes_.push_back(std::move(change));
  const auto bound = static_cast<std::size_t>(std::max(max_steps, 0));
  if (changes_.size() > bound) {
    changes_.erase(changes_.begin(),
                   changes_.begin() + static_cast<std::ptrdiff_t>(changes_.size() - bound));
  }
  position_ = changes_.size();
}

HistoryEntryPtr UndoStack::pop_for_undo() {
  if (position_ == 0) return nullptr;
  --position_;
  return changes_[position_];
}

HistoryEntryPtr UndoStack::pop_for_redo() {
  if (position_ >= changes_.size()) return nullptr;
  return changes_[position_++];
}

void UndoStack::clear() {
  changes_.clear();
  position_ = 0;
}

// ---- HistoryManager: recording -------------------------------------------------

HistoryManager::HistoryManager(DirtyTracker& report, int max_steps)
    : report_(&report), stack_(max_steps) {}

void HistoryManager::track(std::shared_ptr<HistoryManager>& slot, DirtyTracker& report,
                           int max_steps, const std::function<void()>& body) {
  // Entities reach the manager through the slot only; holding our own
  // reference keeps it alive for frames that still use it after a nested
  // tracking scope replaced the slot.
  auto manager = std::make_shared<HistoryManager>(report, max_steps);
  slot = manager;
  try {
    body();
  } catch (...) {
    slot.reset();
    throw;
  }
  slot.reset();
}

HistoryCheckpoint HistoryManager::checkpoint() const {
  return HistoryCheckpoint{.changes = stack_.changes_,
                           .position = stack_.position_,
                           .batch_depth = batch_depth_,
                           .batch_changes = batch_changes_,
                           .batch_description = batch_description_};
}

void HistoryManager::restore(const HistoryCheckpoint& token) {
  stack_.changes_ = token.changes;
  stack_.position_ = std::min(token.position, stack_.changes_.size());
  batch_depth_ = token.batch_depth;
  batch_changes_ = token.batch_changes;
  batch_description_ = token.batch_description;
}

void HistoryManager::route(Change change) {
  if (batch_depth_ > 0) {
    batch_changes_.push_back(std::move(change));
  } else {
    stack_.push(std::make_shared<const HistoryEntry>(std::move(change)));
  }
}

void HistoryManager::record_change(DirtyTracker& target, std::string_view field,
                                   ChangeValue old_value, ChangeValue new_value) {
  if (!enabled_) return;
  route(Change{.change_type = ChangeType::Property,
               .target_path = _get_target_path(target),
               .field = std::string(field),
               .old_value = std::move(old_value),
               .new_value = std::move(new_value)});
}

void HistoryManager::record_add(DirtyTracker& parent, DirtyTracker& child,
                                std::string_view child_name) {
  if (!enabled_) return;
  auto path = _build_child_path(parent, child, child_name);
  auto snapshot = child._create_snapshot_data();
  route(Change{.change_type = ChangeType::AddChild,
               .target_path = std::move(path),
               .field = std::nullopt,
               .old_value = nullptr,
               .new_value = std::move(snapshot)});
}

void HistoryManager::record_delete(DirtyTracker& parent, DirtyTracker& child,
                                   std::string_view child_name) {
  if (!enabled_) return;
  auto path = _build_child_path(parent, child, child_name);
  auto snapshot = child._create_snapshot_data();
  route(Change{.change_type = ChangeType::DeleteChild,
               .target_path = std::move(path),
               .field = std::nullopt,
               .old_value = std::move(snapshot),
               .new_value = nullptr});
}

// ---- HistoryManager: paths ------------------------------------------------------

std::string HistoryManager::_get_target_path(const DirtyTracker& target) const {
  if (&target == report_) return "report";
  switch (_get_object_type(target)) {
    case ObjectType::Theme: return "theme";
    case ObjectType::Page: return std::string(PAGES_PREFIX) + target.name() + "]";
    case ObjectType::Visual:
      if (auto page = target.parent()) {
        return std::string(PAGES_PREFIX) + page->name() + "]" + std::string(VISUALS_PREFIX) +
               target.name() + "]";
      }
      return "visuals[" + target.name() + "]";
    case ObjectType::Bookmark: return std::string(BOOKMARKS_PREFIX) + target.name() + "]";
    case ObjectType::Report:
    case ObjectType::Unknown: break;
  }
  return "unknown";
}

std::string HistoryManager::_build_child_path(const DirtyTracker& parent, const DirtyTracker& child,
                                              std::string_view child_name) const {
  switch (_get_object_type(child)) {
    case ObjectType::Visual:
      return _get_target_path(parent) + std::string(VISUALS_PREFIX) + std::string(child_name) + "]";
    case ObjectType::Page: return std::string(PAGES_PREFIX) + std::string(child_name) + "]";
    case ObjectType::Bookmark: return std::string(BOOKMARKS_PREFIX) + std::string(child_name) + "]";
    case ObjectType::Report:
    case ObjectType::Theme:
    case ObjectType::Unknown: break;
  }
  throw ValueError("Cannot build path for unknown object type: " + child.class_name());
}

std::shared_ptr<DirtyTracker> HistoryManager::report_ptr() const {
  if (auto owned = report_->weak_from_this().lock()) {
    return std::static_pointer_cast<DirtyTracker>(owned);
  }
  // A report not held by a shared_ptr: hand out a non-owning pointer.
  return std::shared_ptr<DirtyTracker>(std::shared_ptr<void>(), report_);
}

std::shared_ptr<DirtyTracker> HistoryManager::_resolve_target(std::string_view path) {
  const auto parsed = ParsedPath::parse(path);
  switch (parsed.object_type) {
    case ObjectType::Report: return report_ptr();
    case ObjectType::Theme: return report_->_theme_entity();
    case ObjectType::Bookmark:
      if (!parsed.bookmark_name) return nullptr;
      return report_->_get_bookmark(*parsed.bookmark_name);
    case ObjectType::Page:
      if (!parsed.page_name) return nullptr;
      return _find_page(*parsed.page_name);
    case ObjectType::Visual: {
      if (!parsed.page_name || !parsed.visual_name) return nullptr;
      auto page = _find_page(*parsed.page_name);
      if (!page) return nullptr;
      return _find_visual(*page, *parsed.visual_name);
    }
    case ObjectType::Unknown: break;
  }
  return nullptr;
}

std::shared_ptr<DirtyTracker> HistoryManager::_find_page(std::string_view page_name) {
  for (auto& page : report_->_children(ChildKind::Page)) {
    if (page->name() == page_name) return page;
  }
  return nullptr;
}

std::shared_ptr<DirtyTracker> HistoryManager::_find_visual(DirtyTracker& page,
                                                           std::string_view visual_name) {
  for (auto& visual : page._children(ChildKind::Visual)) {
    if (visual->name() == visual_name) return visual;
  }
  return nullptr;
}

// ---- HistoryManager: batches --------------------------------------------------------

void HistoryManager::batch(const std::function<void()>& body,
                           std::optional<std::string> description) {
  ++batch_depth_;
  if (batch_depth_ == 1) {
    batch_description_ = std::move(description);
    batch_changes_.clear();
  }
  auto finish = [this] {
    --batch_depth_;
    if (batch_depth_ == 0 && !batch_changes_.empty()) {
      auto compound = std::make_shared<const HistoryEntry>(
          CompoundChange{.changes = std::move(batch_changes_), .description = batch_description_});
      batch_changes_.clear();
      batch_description_.reset();
      stack_.push(std::move(compound));
    }
  };
  try {
    body();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace ravok_object_model::core::history
