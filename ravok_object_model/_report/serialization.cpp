// The report as plain data, its change report, raw access, text forms and
// its snapshots.

#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model {

namespace {

// A copy of `document`, or null when it is absent or an empty object.
Json copy_or_null(const std::optional<Json>& document) {
  if (!document || document->is_null() || (document->is_object() && document->empty())) return nullptr;
  return *document;
}

// The snapshot's copy of one document, or none when it holds nothing.
std::optional<Json> restored_document(const Json& snap, std::string_view key) {
  const Json* value = core::find(snap, key);
  if (value == nullptr || value->is_null() || ((value->is_object() || value->is_array()) && value->empty())) {
    return std::nullopt;
  }
  return *value;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json Report::to_dict(const core::ToDictOptions& options) {
  Json out = Json::object();
  out["name"] = name();
  out["display_name"] = text_or_null(display_name());
  if (options.skeleton_only) {
    out["page_count"] = pages().size();
    Json list = Json::array();
    for (const auto& page : pages()) list.push_back(page->to_dict({.skeleton_only = true}));
    out["pages"] = std::move(list);
    return out;
  }
  out["data"] = json_;
  if (platform_ && platform_->is_object() && !platform_->empty()) out["platform"] = *platform_;
  if (options.include_children) {
    Json list = Json::array();
    for (const auto& page : pages()) {
      list.push_back(page->to_dict(
          {.include_children = true, .include_metadata = options.include_metadata, .skeleton_only = false}));
    }
    out["pages"] = std::move(list);
  }
  if (options.include_metadata) {
    Json fields = Json::array();
    for (const std::string& field : dirty_fields()) fields.push_back(field);
    out["_meta"] = Json{{"is_dirty", is_dirty()}, {"dirty_fields", std::move(fields)},
                        {"path", report_folder_.string()}};
  }
  return out;
}

Json Report::get_changes(const core::ChangesOptions& options) {
  std::vector<std::shared_ptr<core::DirtyTracker>> children;
  if (options.include_children) children = _children(core::ChildKind::Page);
  Json changes = _container_changes(options, children);
  if (const Json* kids = core::find(changes, "children"); kids != nullptr && kids->empty()) changes.erase("children");
  if (auto current = theme()) {
    Json theme_changes = current->get_changes({.include_values = options.include_values, .include_children = false});
    if (const Json* dirty = core::find(theme_changes, "is_dirty"); dirty != nullptr && *dirty == true) {
      changes["theme"] = std::move(theme_changes);
      changes["is_dirty"] = true;
    }
  }
  return changes;
}

Json Report::_compute_value_diffs() { return _top_level_value_diffs(json_); }

void Report::unsafe(const std::function<void(Json&)>& body, core::source_location where) {
  core::warn(core::DeprecationWarning,
             "unsafe() provides unvalidated access to internal data. Prefer API methods like get_setting(), "
             "set_annotation(), etc. See documentation for available methods.",
             where);
  try {
    body(json_);
  } catch (...) {
    mark_dirty("unsafe_access");
    throw;
  }
  mark_dirty("unsafe_access");
}

std::string Report::repr() { return "Report('" + name() + "', " + std::to_string(pages().size()) + " pages)"; }

std::string Report::str() const {
  const std::optional<std::string> shown = display_name();
  return shown && !shown->empty() ? *shown : name();
}

Json Report::_create_snapshot_data(bool include_children) {
  Json snap = Json::object();
  snap["json"] = json_;
  snap["platform"] = copy_or_null(platform_);
  snap["extensions"] = copy_or_null(extensions_);
  snap["pbir_data"] = copy_or_null(pbir_data_);
  snap["pages_data"] = copy_or_null(pages_data_);
  snap["theme_cache_loaded"] = theme_cache_loaded_;
  snap["theme"] = theme_cache_ ? theme_cache_->_create_snapshot_data(false) : Json(nullptr);
  snap["dirty"] = _dirty_record();
  if (include_children) snap["children"] = _children_records(_children(core::ChildKind::Page));
  return snap;
}

void Report::_restore_from_snapshot(const Json& snap) {
  const Json* data = core::find(snap, "json");
  if (data == nullptr) throw core::KeyError("'json'");
  json_ = *data;
  platform_ = restored_document(snap, "platform");
  extensions_ = restored_document(snap, "extensions");
  pbir_data_ = restored_document(snap, "pbir_data");
  pages_data_ = restored_document(snap, "pages_data");
  _reset_settings_caches();

  theme_cache_.reset();
  theme_cache_loaded_ = false;
  const Json* theme_record = core::find(snap, "theme");
  const Json* theme_loaded = core::find(snap, "theme_cache_loaded");
  if (theme_record != nullptr && !theme_record->is_null()) {
    if (auto current = theme()) current->_restore_from_snapshot(*theme_record);
  } else if (theme_loaded != nullptr && *theme_loaded == true) {
    theme_cache_loaded_ = true;
  }
  _apply_dirty_record(snap);
  if (core::find(snap, "children") != nullptr) _restore_children(snap, _children(core::ChildKind::Page));
}

}  // namespace ravok_object_model
