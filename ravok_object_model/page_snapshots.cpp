// The page's snapshot records, its change report and its JSON views.

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/page.hpp"

namespace ravok_object_model {

namespace {

const Json& data_of(const Json& snap) {
  const Json* data = core::find(snap, "data");
  if (data == nullptr) throw core::KeyError(core::py_repr("data"));
  return *data;
}

}  // namespace

Json Page::_create_snapshot_data(bool include_children) {
  Json snap = Json::object();
  snap["data"] = json_;
  snap["dirty"] = _dirty_record();
  if (include_children) snap["children"] = _children_records(_children(core::ChildKind::Visual));
  return snap;
}

void Page::_restore_from_snapshot(const Json& snap) {
  json_ = data_of(snap);
  schema_components_.clear();
  _apply_dirty_record(snap);
  _invalidate_dimensions_cache();
  if (core::find(snap, "children") != nullptr) _restore_children(snap, _children(core::ChildKind::Visual));
}

std::shared_ptr<Page> Page::_from_snapshot(const Json& snapshot, const std::shared_ptr<core::DirtyTracker>& parent) {
  std::shared_ptr<Page> page = create(data_of(snapshot), ".", ".", parent);
  page->_apply_dirty_record(snapshot);
  if (const Json* children = core::find(snapshot, "children")) page->pending_visual_snapshots_ = *children;
  return page;
}

Json Page::_compute_value_diffs() { return _top_level_value_diffs(json_); }

Json Page::get_changes(const core::ChangesOptions& options) {
  // Without children the visuals are not loaded.
  return _container_changes(options, options.include_children ? _children(core::ChildKind::Visual)
                                                              : std::vector<std::shared_ptr<core::DirtyTracker>>{});
}

Json Page::to_dict(const core::ToDictOptions& options) {
  Json result = Json::object();
  if (options.skeleton_only) {
    result["name"] = display_name();
    result["dimensions"] = core::py_str(width()) + "x" + core::py_str(height());
    Json types = Json::array();
    for (const auto& visual : visuals()) types.push_back(visual->visual_type());
    result["visual_count"] = types.size();
    result["visual_types"] = std::move(types);
    return result;
  }
  result["name"] = name();
  result["display_name"] = display_name();
  result["width"] = width();
  result["height"] = height();
  result["data"] = json_;
  if (options.include_children) {
    Json visuals_json = Json::array();
    for (const auto& visual : visuals()) {
      visuals_json.push_back(visual->to_dict({.include_children = true,
                                              .include_metadata = options.include_metadata,
                                              .skeleton_only = false}));
    }
    result["visuals"] = std::move(visuals_json);
  }
  if (options.include_metadata) {
    Json meta = Json::object();
    meta["is_dirty"] = is_dirty();
    meta["dirty_fields"] = Json(dirty_fields());
    meta["path"] = path_.empty() ? Json(nullptr) : Json(path_.string());
    result["_meta"] = std::move(meta);
  }
  return result;
}

}  // namespace ravok_object_model
