#include "ravok_object_model/core/tracking/history/apply.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/tracking/history/paths.hpp"
#include "ravok_object_model/core/tracking/history/restore_handlers.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::core::history {

namespace {

[[noreturn]] void raise_not_object(std::string_view what, const Json& found) {
  throw TypeError("Cannot apply a history value: " + py_repr(what) + " holds " +
                  py_type_name(found) + ", expected dict");
}

void require_object(const Json& value, std::string_view what) {
  if (!value.is_object()) raise_not_object(what, value);
}

Json empty_format_entry() {
  Json entry = Json::object();
  entry["properties"] = Json::object();
  return entry;
}

bool is_position_field(std::string_view field) {
  const auto& fields = HistoryFields::POSITION_FIELDS;
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

}  // namespace

Json& object_member(Json& owner, std::string_view key) {
  require_object(owner, "document");
  Json* member = find(owner, key);
  if (member == nullptr) {
    owner[std::string(key)] = Json::object();
    member = find(owner, key);
  }
  require_object(*member, key);
  return *member;
}

void set_or_remove(Json& owner, std::string_view key, const Json& value) {
  require_object(owner, "document");
  if (value.is_null()) {
    owner.erase(std::string(key));
  } else {
    owner[std::string(key)] = value;
  }
}

// ---- applying one value ---------------------------------------------------------

void HistoryManager::_apply_value(DirtyTracker& target, std::string_view field, const Json& value) {
  if (auto handler = find_restore_handler(field)) {
    if (handler(*this, target, field, value)) return;
  }
  if (starts_with(field, HistoryFields::QUERY_STATE_PREFIX) &&
      field.find(HistoryFields::PROJECTIONS_SUFFIX) != std::string_view::npos) {
    const auto pieces = split(field, '.');
    _restore_projections(target, pieces.at(1), value);
    return;
  }
  _apply_generic_value(target, field, value);
}

void HistoryManager::_apply_generic_value(DirtyTracker& target, std::string_view field,
                                          const Json& value) {
  if (const auto dot = field.find('.'); dot != std::string_view::npos) {
    const auto container = field.substr(0, dot);
    const auto property_name = field.substr(dot + 1);
    if (target._history_set_property(container, property_name, value)) return;
    if (target._json_document() != nullptr) {
      _apply_entity_nested_value(target, container, property_name, value);
      return;
    }
  }

  if (target._history_set_field(field, value)) return;

  if (target.has_settable_attribute(field)) {
    target.set_attribute(field, value);
    return;
  }

  if (Json* json = target._json_document()) {
    require_object(*json, "document");
    if (find(*json, field) != nullptr || !value.is_null()) {
      set_or_remove(*json, field, value);
      target.mark_dirty(field);
      return;
    }
  }

  Json* data = target._data_document();
  if (data == nullptr) return;
  require_object(*data, "document");

  if (is_position_field(field)) {
    Json& position = object_member(*data, "position");
    set_or_remove(position, field, value);
    target.mark_dirty("position");
    return;
  }

  if (value.is_null() && find(*data, field) == nullptr) return;
  set_or_remove(*data, field, value);
  target.mark_dirty(field);
}

void HistoryManager::_apply_entity_nested_value(DirtyTracker& target, std::string_view container,
                                                std::string_view prop_name, const Json& value) {
  Json* json = target._json_document();
  if (json == nullptr) return;
  Json& objects = object_member(*json, "objects");
  if (find(objects, container) == nullptr) {
    objects[std::string(container)] = Json::array({empty_format_entry()});
  }
  Json& entries = *find(objects, container);
  if (!entries.is_array()) {
    throw TypeError("Cannot apply a history value: " + py_repr(container) + " holds " +
                    py_type_name(entries) + ", expected list");
  }
  if (entries.empty()) entries.push_back(empty_format_entry());
  Json& first = entries.front();
  require_object(first, container);
  Json& properties = object_member(first, "properties");
  set_or_remove(properties, prop_name, value);
  target.mark_dirty(container);
}

// ---- whole arrays and states ------------------------------------------------------

void HistoryManager::_restore_projections(DirtyTracker& target, std::string_view role,
                                          const Json& projections) {
  Json* data = target._data_document();
  if (data == nullptr) return;
  Json& visual = object_member(*data, "visual");
  Json& query = object_member(visual, "query");
  Json& query_state = object_member(query, "queryState");
  if (!py_truthy(projections)) {
    if (Json* existing = find(query_state, role)) {
      require_object(*existing, role);
      (*existing)["projections"] = Json::array();
    }
  } else {
    Json& role_state = object_member(query_state, role);
    role_state["projections"] = projections;
  }
  target.mark_dirty("query");
}

void HistoryManager::_restore_query_state(DirtyTracker& target, const Json& query_state) {
  Json* data = target._data_document();
  if (data == nullptr) return;
  Json& visual = object_member(*data, "visual");
  Json& query = object_member(visual, "query");
  query["queryState"] = query_state;
  target.mark_dirty("queryState");
}

void HistoryManager::_restore_filter_array(DirtyTracker& target, const Json& filters) {
  Json* document = target._data_document();
  if (document == nullptr) document = target._json_document();
  if (document == nullptr) return;
  require_object(*document, "document");
  if (!py_truthy(filters)) {
    if (Json* filter_config = find(*document, "filterConfig")) {
      require_object(*filter_config, "filterConfig");
      filter_config->erase("filters");
      if (filter_config->empty()) document->erase("filterConfig");
    }
  } else {
    Json& filter_config = object_member(*document, "filterConfig");
    filter_config["filters"] = filters;
  }
  target.mark_dirty("filterConfig");
}

void HistoryManager::_restore_annotation_array(DirtyTracker& target, const Json& annotations) {
  Json* document = target._json_document();
  if (document == nullptr) document = target._data_document();
  if (document == nullptr) return;
  require_object(*document, "document");
  if (!py_truthy(annotations)) {
    document->erase("annotations");
  } else {
    (*document)["annotations"] = annotations;
  }
  target.mark_dirty("annotations");
}

// ---- undo and redo -------------------------------------------------------------------

bool HistoryManager::undo_one() {
  const auto position = stack_.position_;
  auto step = stack_.pop_for_undo();
  if (!step) return false;
  enabled_ = false;
  try {
    if (const auto* compound = std::get_if<CompoundChange>(step.get())) {
      for (auto it = compound->changes.rbegin(); it != compound->changes.rend(); ++it) {
        _undo_single(*it);
      }
    } else {
      _undo_single(std::get<Change>(*step));
    }
  } catch (...) {
    enabled_ = true;
    // A step that could not be applied stays where it was, so the log keeps
    // telling what is applied.
    stack_.position_ = std::min(position, stack_.changes_.size());
    throw;
  }
  enabled_ = true;
  return true;
}

bool HistoryManager::redo_one() {
  const auto position = stack_.position_;
  auto step = stack_.pop_for_redo();
  if (!step) return false;
  enabled_ = false;
  try {
    if (const auto* compound = std::get_if<CompoundChange>(step.get())) {
      for (const auto& change : compound->changes) _redo_single(change);
    } else {
      _redo_single(std::get<Change>(*step));
    }
  } catch (...) {
    enabled_ = true;
    stack_.position_ = std::min(position, stack_.changes_.size());
    throw;
  }
  enabled_ = true;
  return true;
}

void HistoryManager::_undo_single(const Change& change) {
  switch (change.change_type) {
    case ChangeType::Property:
      if (auto target = _resolve_target(change.target_path); target && change.field) {
        _apply_value(*target, *change.field, change.old_value);
      }
      return;
    case ChangeType::AddChild: _delete_at_path(change.target_path); return;
    case ChangeType::DeleteChild:
      if (change.old_value.is_object()) _recreate_at_path(change.target_path, change.old_value);
      return;
  }
}

void HistoryManager::_redo_single(const Change& change) {
  switch (change.change_type) {
    case ChangeType::Property:
      if (auto target = _resolve_target(change.target_path); target && change.field) {
        _apply_value(*target, *change.field, change.new_value);
      }
      return;
    case ChangeType::AddChild:
      if (change.new_value.is_object()) _recreate_at_path(change.target_path, change.new_value);
      return;
    case ChangeType::DeleteChild: _delete_at_path(change.target_path); return;
  }
}

void HistoryManager::_delete_at_path(std::string_view path) {
  const auto parsed = ParsedPath::parse(path);
  switch (parsed.object_type) {
    case ObjectType::Visual:
      if (parsed.page_name && parsed.visual_name) {
        if (auto page = _find_page(*parsed.page_name)) {
          page->_remove_child(ChildKind::Visual, *parsed.visual_name);
        }
      }
      return;
    case ObjectType::Page:
      if (parsed.page_name) report_->_remove_child(ChildKind::Page, *parsed.page_name);
      return;
    case ObjectType::Bookmark:
      if (parsed.bookmark_name) report_->_remove_child(ChildKind::Bookmark, *parsed.bookmark_name);
      return;
    case ObjectType::Report:
    case ObjectType::Theme:
    case ObjectType::Unknown: return;
  }
}

void HistoryManager::_recreate_at_path(std::string_view path, const Json& snapshot) {
  const auto parsed = ParsedPath::parse(path);
  switch (parsed.object_type) {
    case ObjectType::Visual:
      if (parsed.page_name) {
        if (auto page = _find_page(*parsed.page_name)) {
          page->_recreate_child(ChildKind::Visual, snapshot);
        }
      }
      return;
    case ObjectType::Page: report_->_recreate_child(ChildKind::Page, snapshot); return;
    case ObjectType::Bookmark: report_->_recreate_child(ChildKind::Bookmark, snapshot); return;
    case ObjectType::Report:
    case ObjectType::Theme:
    case ObjectType::Unknown: return;
  }
}

}  // namespace ravok_object_model::core::history
