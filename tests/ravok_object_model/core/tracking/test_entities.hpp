#pragma once
// Small in-memory entities that keep the contracts of the real report, page,
// visual, bookmark, filter and theme towards change tracking, the undo history
// and the query sets. "Disk" work (immediate writes of added or deleted
// children, saves) is logged on the report instead of touching files.

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ravok_object_model/core/tracking/entity.hpp"
#include "ravok_object_model/errors.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"
#include "ravok_object_model/core/tracking/queryset.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_test::entities {

using ravok_object_model::Json;
namespace core = ravok_object_model::core;
namespace history = ravok_object_model::core::history;
using core::AttributeDef;
using core::AttributeHost;
using core::AttributeValue;
using core::AttributeValues;
using core::ChildKind;
using core::DirtyTracker;
using core::ObjectType;

class TestReport;
class TestPage;

/// Value at `key` of an object, null when absent.
inline Json member_or_null(const Json& obj, std::string_view key) { return core::get_or_null(obj, key); }

/// A tracked setter in the order every entity follows: read old, capture,
/// record, mutate, mark dirty.
template <class Mutate>
void tracked_set(DirtyTracker& self, std::string_view field, const Json& old_value,
                 const Json& new_value, Mutate&& mutate, std::string_view dirty_field) {
  self._capture_original_state_if_needed();
  self._record_change(field, old_value, new_value);
  mutate();
  self.mark_dirty(dirty_field);
}

inline void set_or_erase(Json& obj, const std::string& key, const Json& value) {
  if (value.is_null()) {
    obj.erase(key);
  } else {
    obj[key] = value;
  }
}

// ---- formatting component ----------------------------------------------------------

/// A formatting container of a visual: reads and writes the first entry of
/// "visual" -> "objects" -> container. Holds a raw host pointer; valid while
/// the visual lives, as real components are.
class TestComponent final : public AttributeHost {
public:
  TestComponent(DirtyTracker* host, Json* data, std::string container)
      : host_(host), data_(data), container_(std::move(container)) {}
  std::string class_name() const override { return "SchemaDrivenComponent"; }

protected:
  std::optional<AttributeValue> _dynamic_attribute(std::string_view name) override {
    const Json* props = core::find_path(*data_, {"visual", "objects", container_});
    if (props == nullptr || !props->is_array() || props->empty()) return Json(nullptr);
    const Json* value = core::find_path(props->front(), {"properties", name});
    return value ? *value : Json(nullptr);
  }
  bool _has_settable_dynamic_attribute(std::string_view) override { return true; }
  void _set_dynamic_attribute(std::string_view name, const Json& value) override;

private:
  DirtyTracker* host_;
  Json* data_;
  std::string container_;
};

// ---- visual ---------------------------------------------------------------------------

class TestVisual final : public DirtyTracker {
  struct Key {};

public:
  TestVisual(Key, Json data) : data_(std::move(data)) {}

  static std::shared_ptr<TestVisual> create(const std::string& name, const std::string& type,
                                            Json position = Json::object()) {
    Json data = Json::object();
    data["name"] = name;
    data["position"] = position.empty() ? Json{{"x", 0}, {"y", 0}, {"width", 100}, {"height", 50}}
                                        : std::move(position);
    data["visual"] = Json{{"visualType", type}};
    return std::make_shared<TestVisual>(Key{}, std::move(data));
  }

  static std::shared_ptr<TestVisual> from_snapshot(const Json& snap,
                                                   const std::shared_ptr<DirtyTracker>& page) {
    auto visual = std::make_shared<TestVisual>(Key{}, member_or_null(snap, "data"));
    visual->mobile_data_ = member_or_null(snap, "mobile_data");
    if (const Json* overrides = core::find(snap, "visual_overrides")) {
      for (const auto& path : *overrides) visual->overrides_.insert(path.get<std::string>());
    }
    visual->_restore_from_snapshot_dirty_only(snap);
    visual->set_parent(page);
    return visual;
  }

  std::string class_name() const override { return "Visual"; }
  ObjectType kind() const override { return ObjectType::Visual; }
  std::string name() const override { return core::get_or_null(data_, "name").get<std::string>(); }
  std::string visual_type() const {
    const Json* type = core::find_path(data_, {"visual", "visualType"});
    return type ? type->get<std::string>() : std::string();
  }

  Json& data() { return data_; }
  std::set<std::string>& overrides() { return overrides_; }
  int cache_drops = 0;
  int saves = 0;
  std::vector<std::string> formats;  // conditional formats applied (target:measure)

  Json position_field(const std::string& key) const {
    const Json* position = core::find(data_, "position");
    return position ? member_or_null(*position, key) : Json(nullptr);
  }
  void set_position_field(const std::string& key, const Json& value) {
    tracked_set(*this, key, position_field(key), value,
                [&] { set_or_erase(core::ensure_object(data_, "position"), key, value); },
                "position." + key);
  }

  Json property(const std::string& container, const std::string& prop) const {
    const Json* entries = core::find_path(data_, {"visual", "objects", container});
    if (entries == nullptr || !entries->is_array() || entries->empty()) return nullptr;
    const Json* value = core::find_path(entries->front(), {"properties", prop});
    return value ? *value : Json(nullptr);
  }
  /// The tracked form: records "container.prop".
  void set_property(const std::string& container, const std::string& prop, const Json& value) {
    _capture_original_state_if_needed();
    _record_change(container + "." + prop, property(container, prop), value);
    write_property(container, prop, value);
  }
  /// The untracked form the undo side calls.
  void write_property(const std::string& container, const std::string& prop, const Json& value) {
    Json& visual = core::ensure_object(data_, "visual");
    Json& objects = core::ensure_object(visual, "objects");
    if (!core::find(objects, container)) objects[container] = Json::array({Json::object()});
    Json& entry = objects[container][0];
    set_or_erase(core::ensure_object(entry, "properties"), prop, value);
    mark_dirty("visual.objects");
  }

  void update(const AttributeValues& values) {
    for (const auto& [key, value] : values) {
      if (auto pos = key.find("__"); pos != std::string::npos) {
        set_property(key.substr(0, pos), key.substr(pos + 2), value);
      } else if (has_settable_attribute(key)) {
        set_attribute(key, value);
      } else {
        throw core::ValueError("Unknown property '" + key +
                               "'. Use double-underscore for nested properties (e.g., "
                               "'title__fontSize' not 'titleFontSize')");
      }
    }
  }

  std::span<const AttributeDef> attribute_table() const override {
    static const std::array<AttributeDef, 6> table = {{
        {"name", [](AttributeHost& h) -> AttributeValue { return Json(static_cast<TestVisual&>(h).name()); }},
        {"visual_type",
         [](AttributeHost& h) -> AttributeValue { return Json(static_cast<TestVisual&>(h).visual_type()); }},
        {"x", [](AttributeHost& h) -> AttributeValue { return static_cast<TestVisual&>(h).position_field("x"); },
         [](AttributeHost& h, const Json& v) { static_cast<TestVisual&>(h).set_position_field("x", v); }},
        {"y", [](AttributeHost& h) -> AttributeValue { return static_cast<TestVisual&>(h).position_field("y"); },
         [](AttributeHost& h, const Json& v) { static_cast<TestVisual&>(h).set_position_field("y", v); }},
        {"width",
         [](AttributeHost& h) -> AttributeValue { return static_cast<TestVisual&>(h).position_field("width"); },
         [](AttributeHost& h, const Json& v) { static_cast<TestVisual&>(h).set_position_field("width", v); }},
        {"height",
         [](AttributeHost& h) -> AttributeValue { return static_cast<TestVisual&>(h).position_field("height"); },
         [](AttributeHost& h, const Json& v) { static_cast<TestVisual&>(h).set_position_field("height", v); }},
    }};
    return table;
  }

  Json* _data_document() override { return &data_; }
  std::set<std::string>* _visual_override_set() override { return &overrides_; }
  bool _history_set_property(std::string_view container, std::string_view prop,
                             const Json& value) override {
    write_property(std::string(container), std::string(prop), value);
    return true;
  }

  Json _create_snapshot_data(bool) override {
    Json snap = Json::object();
    snap["data"] = data_;
    snap["mobile_data"] = mobile_data_;
    snap["visual_overrides"] = Json(overrides_);
    snap["dirty"] = _dirty_record();
    return snap;
  }
  void _restore_from_snapshot(const Json& snap) override {
    data_ = member_or_null(snap, "data");
    mobile_data_ = member_or_null(snap, "mobile_data");
    overrides_.clear();
    if (const Json* overrides = core::find(snap, "visual_overrides")) {
      for (const auto& path : *overrides) overrides_.insert(path.get<std::string>());
    }
    _apply_dirty_record(snap);
    components_.clear();
    ++cache_drops;
  }
  std::optional<Json> _capture_original_state() override { return data_; }
  Json _compute_value_diffs() override { return _dotted_value_diffs(data_); }
  Json to_dict(const core::ToDictOptions&) override { return Json{{"name", name()}, {"data", data_}}; }
  void _auto_save() override {
    ++saves;
    mark_clean();
  }
  bool _has_bulk_update() const override { return true; }
  void _bulk_update(const AttributeValues& values) override { update(values); }
  bool _set_conditional_format(std::string_view measure, std::string_view target,
                               const core::ConditionalFormatOptions& options) override {
    if (measure.find('.') == std::string_view::npos) {
      throw ravok_object_model::InvalidFieldReferenceError(std::string(measure));
    }
    formats.push_back(std::string(target) + ":" + std::string(measure) + "@" + options.container);
    mark_dirty("visual.objects");
    return true;
  }

protected:
  std::optional<AttributeValue> _dynamic_attribute(std::string_view name) override {
    static const std::set<std::string, std::less<>> containers = {"title", "background", "legend"};
    if (name.starts_with("_") || !containers.contains(name)) return std::nullopt;
    auto& cached = components_[std::string(name)];
    if (!cached) cached = std::make_shared<TestComponent>(this, &data_, std::string(name));
    return std::shared_ptr<AttributeHost>(cached);
  }

private:
  void _restore_from_snapshot_dirty_only(const Json& snap) { _apply_dirty_record(snap); }

  Json data_;
  Json mobile_data_;
  std::set<std::string> overrides_;
  std::map<std::string, std::shared_ptr<TestComponent>> components_;
};

inline void TestComponent::_set_dynamic_attribute(std::string_view name, const Json& value) {
  static_cast<TestVisual*>(host_)->set_property(container_, std::string(name), value);
}

// ---- filter -----------------------------------------------------------------------------

/// A live wrapper of one entry of its owner's "filterConfig" -> "filters",
/// found again by name at every access.
class TestFilter final : public DirtyTracker {
public:
  TestFilter(std::weak_ptr<DirtyTracker> owner, std::string name)
      : DirtyTracker(owner), owner_(std::move(owner)), name_(std::move(name)) {}

  std::string class_name() const override { return "Filter"; }
  std::string name() const override { return name_; }
  int saves = 0;

  Json* entry() {
    auto owner = owner_.lock();
    if (!owner) return nullptr;
    Json* doc = owner->_json_document();
    if (doc == nullptr) doc = owner->_data_document();
    Json* filters = doc ? const_cast<Json*>(core::find_path(*doc, {"filterConfig", "filters"})) : nullptr;
    if (filters == nullptr) return nullptr;
    for (auto& item : *filters) {
      if (core::get_or_null(item, "name") == Json(name_)) return &item;
    }
    return nullptr;
  }
  Json entry_value(std::string_view key) {
    Json* e = entry();
    return e ? member_or_null(*e, key) : Json(nullptr);
  }
  void set_hidden(const Json& value) {
    Json* e = entry();
    if (e == nullptr) throw core::ValueError("Filter '" + name_ + "' no longer exists");
    tracked_set(*this, "is_hidden", member_or_null(*e, "isHiddenInViewMode"), value,
                [&] { set_or_erase(*e, "isHiddenInViewMode", value); }, "is_hidden");
  }

  std::span<const AttributeDef> attribute_table() const override {
    static const std::array<AttributeDef, 3> table = {{
        {"name", [](AttributeHost& h) -> AttributeValue { return Json(static_cast<TestFilter&>(h).name()); }},
        {"type", [](AttributeHost& h) -> AttributeValue { return static_cast<TestFilter&>(h).entry_value("type"); }},
        {"is_hidden",
         [](AttributeHost& h) -> AttributeValue {
           return Json(core::py_truthy(static_cast<TestFilter&>(h).entry_value("isHiddenInViewMode")));
         },
         [](AttributeHost& h, const Json& v) { static_cast<TestFilter&>(h).set_hidden(v); }},
    }};
    return table;
  }
  void _auto_save() override {
    ++saves;
    mark_clean();
  }

private:
  std::weak_ptr<DirtyTracker> owner_;
  std::string name_;
};

/// Filters of an entity's own JSON, freshly wrapped.
inline std::vector<std::shared_ptr<DirtyTracker>> filters_of(const std::shared_ptr<DirtyTracker>& owner,
                                                             const Json& doc) {
  std::vector<std::shared_ptr<DirtyTracker>> out;
  const Json* filters = core::find_path(doc, {"filterConfig", "filters"});
  if (filters == nullptr) return out;
  for (const auto& item : *filters) {
    out.push_back(std::make_shared<TestFilter>(owner, core::get_or_null(item, "name").get<std::string>()));
  }
  return out;
}

/// `remove_filter` of a page or report: records the list change, drops an
/// emptied list and configuration.
inline bool remove_filter_from(DirtyTracker& owner, Json& doc, const std::string& filter_name) {
  auto get_list = [&doc]() -> Json {
    const Json* filters = core::find_path(doc, {"filterConfig", "filters"});
    return filters ? *filters : Json::array();
  };
  Json current = get_list();
  auto it = std::find_if(current.begin(), current.end(),
                         [&](const Json& item) { return core::get_or_null(item, "name") == Json(filter_name); });
  if (it == current.end()) return false;
  owner._capture_original_state_if_needed();
  auto record = owner._record_list_change("filterConfig.filters", get_list);
  current.erase(it);
  Json& config = doc["filterConfig"];
  if (current.empty()) {
    config.erase("filters");
    if (config.empty()) doc.erase("filterConfig");
  } else {
    config["filters"] = current;
  }
  record();
  owner.mark_dirty("filterConfig");
  return true;
}

// ---- page ------------------------------------------------------------------------------

class TestPage final : public DirtyTracker {
  struct Key {};

public:
  TestPage(Key, Json json) : json_(std::move(json)) {}

  static std::shared_ptr<TestPage> create(const std::string& name, const std::string& display_name,
                                          int width = 1280, int height = 720) {
    return std::make_shared<TestPage>(
        Key{}, Json{{"name", name}, {"displayName", display_name}, {"width", width}, {"height", height}});
  }
  static std::shared_ptr<TestPage> from_snapshot(const Json& snap,
                                                 const std::shared_ptr<DirtyTracker>& report) {
    auto page = std::make_shared<TestPage>(Key{}, member_or_null(snap, "data"));
    page->_apply_dirty_record(snap);
    page->pending_visual_records_ = member_or_null(snap, "children");
    page->set_parent(report);
    return page;
  }

  std::string class_name() const override { return "Page"; }
  ObjectType kind() const override { return ObjectType::Page; }
  std::string name() const override { return core::get_or_null(json_, "name").get<std::string>(); }
  Json& json() { return json_; }
  TestReport* report() const;
  int saves = 0;
  int cache_drops = 0;

  const std::vector<std::shared_ptr<TestVisual>>& visuals() {
    if (!visuals_) visuals_.emplace();  // nothing on "disk" to load in memory
    return *visuals_;
  }
  void drop_visuals_cache() { visuals_.reset(); }

  Json key(const std::string& k) const { return member_or_null(json_, k); }
  void set_key(const std::string& field, const std::string& k, const Json& value) {
    tracked_set(*this, field, key(k), value, [&] { set_or_erase(json_, k, value); }, k);
  }

  std::shared_ptr<TestVisual> add_visual(std::shared_ptr<TestVisual> visual);
  bool delete_visual(const std::string& name);
  void add_visual_from_snapshot(const std::shared_ptr<TestVisual>& visual);
  bool remove_filter(const std::string& name) { return remove_filter_from(*this, json_, name); }

  core::VisualQuerySet query_visuals() {
    auto self = std::static_pointer_cast<DirtyTracker>(shared_from_this());
    return core::VisualQuerySet(_children(ChildKind::Visual), self);
  }
  core::FilterQuerySet query_filters() {
    auto self = std::static_pointer_cast<DirtyTracker>(shared_from_this());
    return core::FilterQuerySet(_children(ChildKind::Filter), self);
  }

  void update(const AttributeValues& values) {
    for (const auto& [k, value] : values) {
      if (auto pos = k.find("__"); pos != std::string::npos) {
        const auto container = k.substr(0, pos);
        if (container != "background") throw core::ValueError("Unknown component: " + container);
        set_format(container, k.substr(pos + 2), value);
      } else if (has_settable_attribute(k)) {
        set_attribute(k, value);
      } else {
        throw core::ValueError("Unknown property path: " + k);
      }
    }
  }
  void set_format(const std::string& container, const std::string& prop, const Json& value) {
    _capture_original_state_if_needed();
    const Json* old = core::find_path(json_, {"objects", container});
    Json old_value = old && old->is_array() && !old->empty()
                         ? core::get_or_null(core::get_or_null(old->front(), "properties"), prop)
                         : Json(nullptr);
    _record_change(container + "." + prop, old_value, value);
    Json& objects = core::ensure_object(json_, "objects");
    if (!core::find(objects, container)) objects[container] = Json::array({Json{{"properties", Json::object()}}});
    set_or_erase(objects[container][0]["properties"], prop, value);
    mark_dirty(container);
  }

  std::span<const AttributeDef> attribute_table() const override {
    static const std::array<AttributeDef, 4> table = {{
        {"name", [](AttributeHost& h) -> AttributeValue { return Json(static_cast<TestPage&>(h).name()); }},
        {"display_name",
         [](AttributeHost& h) -> AttributeValue { return static_cast<TestPage&>(h).key("displayName"); },
         [](AttributeHost& h, const Json& v) { static_cast<TestPage&>(h).set_key("display_name", "displayName", v); }},
        {"width", [](AttributeHost& h) -> AttributeValue { return static_cast<TestPage&>(h).key("width"); },
         [](AttributeHost& h, const Json& v) { static_cast<TestPage&>(h).set_key("width", "width", v); }},
        {"height", [](AttributeHost& h) -> AttributeValue { return static_cast<TestPage&>(h).key("height"); },
         [](AttributeHost& h, const Json& v) { static_cast<TestPage&>(h).set_key("height", "height", v); }},
    }};
    return table;
  }

  Json* _json_document() override { return &json_; }
  std::vector<std::shared_ptr<DirtyTracker>> _children(ChildKind kind) override {
    std::vector<std::shared_ptr<DirtyTracker>> out;
    if (kind == ChildKind::Visual) {
      for (const auto& v : visuals()) out.push_back(v);
    } else if (kind == ChildKind::Filter) {
      out = filters_of(std::static_pointer_cast<DirtyTracker>(shared_from_this()), json_);
    }
    return out;
  }
  bool _remove_child(ChildKind kind, std::string_view name) override {
    if (kind == ChildKind::Visual) return delete_visual(std::string(name));
    if (kind == ChildKind::Filter) return remove_filter(std::string(name));
    return DirtyTracker::_remove_child(kind, name);
  }
  void _check_child_removals(ChildKind kind, const std::vector<std::string>& names) override {
    if (kind != ChildKind::Visual) return;
    std::vector<std::string> remaining;
    for (const auto& v : visuals()) remaining.push_back(v->name());
    for (const auto& name : names) {
      auto it = std::find(remaining.begin(), remaining.end(), name);
      if (it == remaining.end()) throw ravok_object_model::VisualNotFoundError(name, this->name());
      if (has_children(name, remaining)) throw_group_refusal(name);
      remaining.erase(it);
    }
  }
  void _recreate_child(ChildKind kind, const Json& snapshot) override {
    if (kind != ChildKind::Visual) return DirtyTracker::_recreate_child(kind, snapshot);
    add_visual_from_snapshot(
        TestVisual::from_snapshot(snapshot, std::static_pointer_cast<DirtyTracker>(shared_from_this())));
  }
  bool _has_bulk_update() const override { return true; }
  void _bulk_update(const AttributeValues& values) override { update(values); }

  Json _create_snapshot_data(bool include_children) override {
    Json snap = Json::object();
    snap["data"] = json_;
    snap["dirty"] = _dirty_record();
    if (include_children) snap["children"] = _children_records(_children(ChildKind::Visual));
    return snap;
  }
  void _restore_from_snapshot(const Json& snap) override {
    json_ = member_or_null(snap, "data");
    _apply_dirty_record(snap);
    ++cache_drops;
    _restore_children(snap, _children(ChildKind::Visual));
  }
  std::optional<Json> _capture_original_state() override { return json_; }
  Json _compute_value_diffs() override { return _top_level_value_diffs(json_); }
  Json get_changes(const core::ChangesOptions& options = {}) override {
    return _container_changes(options, _children(ChildKind::Visual));
  }
  Json to_dict(const core::ToDictOptions&) override { return Json{{"name", name()}}; }
  void _auto_save() override;

  Json pending_visual_records_;

private:
  bool has_children(const std::string& name, const std::vector<std::string>& remaining) {
    for (const auto& v : visuals()) {
      if (core::get_or_null(v->data(), "parentGroupName") == Json(name) &&
          std::find(remaining.begin(), remaining.end(), v->name()) != remaining.end()) {
        return true;
      }
    }
    return false;
  }
  [[noreturn]] static void throw_group_refusal(const std::string& name) {
    throw core::ValueError("Cannot delete visual '" + name +
                           "' while it has child visuals; ungroup or move the children first");
  }

  Json json_;
  std::optional<std::vector<std::shared_ptr<TestVisual>>> visuals_;
};

// ---- bookmark and theme ------------------------------------------------------------

class TestBookmark final : public DirtyTracker {
  struct Key {};

public:
  TestBookmark(Key, Json json) : json_(std::move(json)) {}
  static std::shared_ptr<TestBookmark> create(const std::string& id, const std::string& display_name) {
    return std::make_shared<TestBookmark>(
        Key{}, Json{{"name", id}, {"displayName", display_name}, {"explorationState", Json::object()}});
  }
  static std::shared_ptr<TestBookmark> from_snapshot(const Json& snap,
                                                     const std::shared_ptr<DirtyTracker>& report) {
    auto bookmark = std::make_shared<TestBookmark>(Key{}, member_or_null(snap, "json"));
    bookmark->path = member_or_null(snap, "path").get<std::string>();
    bookmark->_apply_dirty_record(snap);
    bookmark->set_parent(report);
    return bookmark;
  }

  std::string class_name() const override { return "Bookmark"; }
  ObjectType kind() const override { return ObjectType::Bookmark; }
  std::string name() const override { return core::get_or_null(json_, "name").get<std::string>(); }
  std::string display_name() const { return core::get_or_null(json_, "displayName").get<std::string>(); }
  Json& json() { return json_; }
  std::string path = "bookmarks/x.bookmark.json";

  std::span<const AttributeDef> attribute_table() const override {
    static const std::array<AttributeDef, 2> table = {{
        {"name", [](AttributeHost& h) -> AttributeValue { return Json(static_cast<TestBookmark&>(h).name()); }},
        {"display_name",
         [](AttributeHost& h) -> AttributeValue { return Json(static_cast<TestBookmark&>(h).display_name()); },
         [](AttributeHost& h, const Json& v) {
           auto& b = static_cast<TestBookmark&>(h);
           tracked_set(b, "display_name", Json(b.display_name()), v, [&] { b.json_["displayName"] = v; },
                       "displayName");
         }},
    }};
    return table;
  }
  Json* _json_document() override { return &json_; }
  Json _create_snapshot_data(bool) override {
    return Json{{"json", json_}, {"path", path}, {"dirty", _dirty_record()}};
  }
  void _restore_from_snapshot(const Json& snap) override {
    json_ = member_or_null(snap, "json");
    _apply_dirty_record(snap);
  }

private:
  Json json_;
};

class TestTheme final : public DirtyTracker {
public:
  explicit TestTheme(Json json) : json_(std::move(json)) {}
  std::string class_name() const override { return "Theme"; }
  ObjectType kind() const override { return ObjectType::Theme; }
  Json& json() { return json_; }
  int colour_cache_drops = 0;

  void mark_dirty(std::optional<std::string_view> field = std::nullopt) override {
    if (field && *field == "colors") ++colour_cache_drops;
    DirtyTracker::mark_dirty(field);
  }
  Json* _json_document() override { return &json_; }
  bool _history_set_property(std::string_view container, std::string_view prop,
                             const Json& value) override {
    const auto dot = prop.find('.');
    if (dot == std::string_view::npos) {
      throw core::ValueError("Theme visual formatting history requires '<container>.<property>' paths");
    }
    Json& styles = core::ensure_object(json_, "visualStyles");
    Json& visual = core::ensure_object(styles, container);
    Json& all = core::ensure_object(visual, "*");
    Json& entries = all[std::string(prop.substr(0, dot))];
    if (!entries.is_array() || entries.empty()) entries = Json::array({Json::object()});
    set_or_erase(entries[0], std::string(prop.substr(dot + 1)), value);
    mark_dirty("visualStyles");
    return true;
  }
  Json _create_snapshot_data(bool) override { return Json{{"json", json_}, {"dirty", _dirty_record()}}; }
  void _restore_from_snapshot(const Json& snap) override {
    json_ = member_or_null(snap, "json");
    _apply_dirty_record(snap);
  }
  std::optional<Json> _capture_original_state() override { return json_; }
  Json _compute_value_diffs() override { return _top_level_value_diffs(json_); }

private:
  Json json_;
};

// ---- report ----------------------------------------------------------------------------

class TestReport final : public DirtyTracker {
public:
  explicit TestReport(std::string name = "Sales") : name_(std::move(name)) {
    json_ = Json{{"themeCollection", Json::object()}};
    pages_data_ = Json{{"pageOrder", Json::array()}};
  }
  static std::shared_ptr<TestReport> create(const std::string& name = "Sales") {
    return std::make_shared<TestReport>(name);
  }

  std::string class_name() const override { return "Report"; }
  ObjectType kind() const override { return ObjectType::Report; }
  std::string name() const override { return name_; }
  Json& json() { return json_; }
  Json& pages_data() { return pages_data_; }
  std::shared_ptr<TestTheme> theme;
  std::vector<std::string> disk_log;  // immediate child writes and deletes
  int saves = 0;
  int cache_drops = 0;

  std::shared_ptr<history::HistoryManager> history_manager;
  void track_history(const std::function<void()>& body, int max_steps = 50) {
    history::HistoryManager::track(history_manager, *this, max_steps, body);
  }
  history::HistoryManager& hm() { return *history_manager; }
  int undo(int steps = 1) {
    int done = 0;
    while (done < steps && history_manager && history_manager->undo_one()) ++done;
    return done;
  }
  int redo(int steps = 1) {
    int done = 0;
    while (done < steps && history_manager && history_manager->redo_one()) ++done;
    return done;
  }
  void batch(const std::function<void()>& body, std::optional<std::string> description = std::nullopt) {
    if (history_manager) {
      history_manager->batch(body, std::move(description));
    } else {
      body();
    }
  }

  const std::vector<std::shared_ptr<TestPage>>& pages() {
    if (!pages_) pages_.emplace();
    return *pages_;
  }
  void drop_pages_cache() { pages_.reset(); }
  std::shared_ptr<TestPage> page(const std::string& name) {
    for (const auto& p : pages()) {
      if (p->name() == name) return p;
    }
    return nullptr;
  }
  std::shared_ptr<TestReport> self() { return std::static_pointer_cast<TestReport>(shared_from_this()); }

  void add_page(const std::shared_ptr<TestPage>& page) {
    pages();
    page->set_parent(self());
    pages_->push_back(page);
    pages_data_["pageOrder"].push_back(page->name());
    disk_log.push_back("write page " + page->name());
    if (auto* hm = _get_history_manager()) hm->record_add(*this, *page, page->name());
    mark_dirty("pages_data");
  }
  bool delete_page(const std::string& name) {
    auto found = page(name);
    if (!found) throw ravok_object_model::PageNotFoundError(name, name_);
    if (pages().size() <= 1) {
      throw core::ValueError("Cannot delete the final page '" +
                             found->key("displayName").get<std::string>() + "' from report '" + name_ +
                             "'; Power BI reports must contain at least one page");
    }
    if (auto* hm = _get_history_manager()) hm->record_delete(*this, *found, name);
    std::vector<std::shared_ptr<TestPage>> kept;
    for (const auto& p : *pages_) {
      if (p != found) kept.push_back(p);
    }
    pages_ = std::move(kept);
    Json order = Json::array();
    for (const auto& n : pages_data_["pageOrder"]) {
      if (n != Json(name)) order.push_back(n);
    }
    pages_data_["pageOrder"] = order;
    disk_log.push_back("delete page " + name);
    return true;
  }
  void add_page_from_snapshot(const std::shared_ptr<TestPage>& page) {
    pages();
    page->set_parent(self());
    disk_log.push_back("write page " + page->name());
    pages_->push_back(page);
    if (page->pending_visual_records_.is_object()) {
      for (const auto& [vname, record] : page->pending_visual_records_.items()) {
        page->add_visual_from_snapshot(
            TestVisual::from_snapshot(record, std::static_pointer_cast<DirtyTracker>(page)));
      }
    }
    page->pending_visual_records_ = nullptr;
    pages_data_["pageOrder"].push_back(page->name());
  }

  const std::vector<std::shared_ptr<TestBookmark>>& bookmarks() { return bookmarks_; }
  void add_bookmark(const std::shared_ptr<TestBookmark>& bookmark) {
    bookmark->set_parent(self());
    bookmarks_.push_back(bookmark);
    disk_log.push_back("write bookmark " + bookmark->name());
    if (auto* hm = _get_history_manager()) hm->record_add(*this, *bookmark, bookmark->name());
    mark_dirty("bookmarks");
  }
  bool remove_bookmark(const std::string& name) {
    std::vector<std::shared_ptr<TestBookmark>> kept;
    std::vector<std::shared_ptr<TestBookmark>> removed;
    for (const auto& b : bookmarks_) {
      (b->name() == name || b->display_name() == name ? removed : kept).push_back(b);
    }
    if (removed.empty()) return false;
    bookmarks_ = std::move(kept);
    for (const auto& b : removed) {
      disk_log.push_back("delete bookmark " + b->name());
      if (auto* hm = _get_history_manager()) hm->record_delete(*this, *b, b->name());
    }
    mark_dirty("bookmarks");
    return true;
  }

  Json pages_order() const { return core::get_or_null(pages_data_, "pageOrder"); }
  void set_pages_order(const Json& order) {
    _capture_original_state_if_needed();
    _record_change("pages_order", pages_order(), order);
    pages_data_["pageOrder"] = order;
    mark_dirty("pages_data");
  }
  Json active_page() const { return core::get_or_null(pages_data_, "activePageName"); }
  void set_active_page(const Json& name) {
    _capture_original_state_if_needed();
    _record_change("active_page", active_page(), name);
    set_or_erase(pages_data_, "activePageName", name);
    mark_dirty("pages_data");
  }
  bool remove_filter(const std::string& name) { return remove_filter_from(*this, json_, name); }

  core::PageQuerySet query_pages() { return core::PageQuerySet(_children(ChildKind::Page), self()); }
  core::FilterQuerySet query_filters() { return core::FilterQuerySet(_children(ChildKind::Filter), self()); }
  core::BookmarkQuerySet query_bookmarks() {
    return core::BookmarkQuerySet(_children(ChildKind::Bookmark), self());
  }

  std::span<const AttributeDef> attribute_table() const override {
    static const std::array<AttributeDef, 3> table = {{
        {"name", [](AttributeHost& h) -> AttributeValue { return Json(static_cast<TestReport&>(h).name()); }},
        {"pages_order", [](AttributeHost& h) -> AttributeValue { return static_cast<TestReport&>(h).pages_order(); },
         [](AttributeHost& h, const Json& v) { static_cast<TestReport&>(h).set_pages_order(v); }},
        {"active_page", [](AttributeHost& h) -> AttributeValue { return static_cast<TestReport&>(h).active_page(); },
         [](AttributeHost& h, const Json& v) { static_cast<TestReport&>(h).set_active_page(v); }},
    }};
    return table;
  }

  history::HistoryManager* _own_history_manager() override { return history_manager.get(); }
  Json* _json_document() override { return &json_; }
  std::shared_ptr<DirtyTracker> _theme_entity() override { return theme; }
  std::shared_ptr<DirtyTracker> _get_bookmark(std::string_view name) override {
    for (const auto& b : bookmarks_) {
      if (b->name() == name || b->display_name() == name) return b;
    }
    return nullptr;
  }
  std::vector<std::shared_ptr<DirtyTracker>> _children(ChildKind kind) override {
    std::vector<std::shared_ptr<DirtyTracker>> out;
    if (kind == ChildKind::Page) {
      for (const auto& p : pages()) out.push_back(p);
    } else if (kind == ChildKind::Bookmark) {
      for (const auto& b : bookmarks_) out.push_back(b);
    } else if (kind == ChildKind::Filter) {
      out = filters_of(self(), json_);
    }
    return out;
  }
  bool _remove_child(ChildKind kind, std::string_view name) override {
    switch (kind) {
      case ChildKind::Page: return delete_page(std::string(name));
      case ChildKind::Bookmark: return remove_bookmark(std::string(name));
      case ChildKind::Filter: return remove_filter(std::string(name));
      case ChildKind::Visual: break;
    }
    return DirtyTracker::_remove_child(kind, name);
  }
  void _check_child_removals(ChildKind kind, const std::vector<std::string>& names) override {
    if (kind != ChildKind::Page) return;
    std::vector<std::string> remaining;
    for (const auto& p : pages()) remaining.push_back(p->name());
    for (const auto& name : names) {
      auto it = std::find(remaining.begin(), remaining.end(), name);
      if (it == remaining.end()) throw ravok_object_model::PageNotFoundError(name, name_);
      if (remaining.size() <= 1) {
        throw core::ValueError("Cannot delete the final page '" +
                               page(name)->key("displayName").get<std::string>() + "' from report '" +
                               name_ + "'; Power BI reports must contain at least one page");
      }
      remaining.erase(it);
    }
  }
  void _recreate_child(ChildKind kind, const Json& snapshot) override {
    if (kind == ChildKind::Page) return add_page_from_snapshot(TestPage::from_snapshot(snapshot, self()));
    if (kind == ChildKind::Bookmark) {
      auto bookmark = TestBookmark::from_snapshot(snapshot, self());
      bookmarks_.push_back(bookmark);
      disk_log.push_back("write bookmark " + bookmark->name());
      mark_dirty("bookmarks");
      return;
    }
    DirtyTracker::_recreate_child(kind, snapshot);
  }

  Json _create_snapshot_data(bool include_children) override {
    Json snap = Json::object();
    snap["json"] = json_;
    snap["pages_data"] = pages_data_;
    snap["theme"] = theme ? theme->_create_snapshot_data(false) : Json(nullptr);
    snap["dirty"] = _dirty_record();
    if (include_children) snap["children"] = _children_records(_children(ChildKind::Page));
    return snap;
  }
  void _restore_from_snapshot(const Json& snap) override {
    json_ = member_or_null(snap, "json");
    pages_data_ = member_or_null(snap, "pages_data");
    if (const Json* theme_record = core::find(snap, "theme"); theme && theme_record && theme_record->is_object()) {
      theme->_restore_from_snapshot(*theme_record);
    }
    _apply_dirty_record(snap);
    ++cache_drops;
    _restore_children(snap, _children(ChildKind::Page));
  }
  std::optional<Json> _capture_original_state() override { return json_; }
  Json _compute_value_diffs() override { return _top_level_value_diffs(json_); }
  Json get_changes(const core::ChangesOptions& options = {}) override {
    Json changes = _container_changes(options, _children(ChildKind::Page));
    if (theme && theme->is_dirty()) {
      changes["theme"] = theme->get_changes({.include_values = options.include_values, .include_children = false});
      changes["is_dirty"] = true;
    }
    return changes;
  }
  int save_all() {
    int count = 0;
    if (is_dirty()) {
      ++count;
      for (const auto& p : pages()) {
        if (p->is_dirty()) ++count;
        for (const auto& v : p->visuals()) count += v->is_dirty() ? 1 : 0;
      }
      if (theme && theme->is_dirty()) ++count;
    }
    ++saves;
    mark_clean();
    return count;
  }
  void _auto_save() override { save_all(); }

private:
  std::string name_;
  Json json_;
  Json pages_data_;
  std::optional<std::vector<std::shared_ptr<TestPage>>> pages_;
  std::vector<std::shared_ptr<TestBookmark>> bookmarks_;
};

// ---- page operations that need the report -----------------------------------------

inline TestReport* TestPage::report() const { return static_cast<TestReport*>(parent().get()); }

inline std::shared_ptr<TestVisual> TestPage::add_visual(std::shared_ptr<TestVisual> visual) {
  visuals();
  visual->set_parent(std::static_pointer_cast<DirtyTracker>(shared_from_this()));
  visuals_->push_back(visual);
  if (auto* r = report()) r->disk_log.push_back("write visual " + visual->name());
  if (auto* hm = _get_history_manager()) hm->record_add(*this, *visual, visual->name());
  return visual;
}

inline bool TestPage::delete_visual(const std::string& name) {
  auto all = visuals();
  auto it = std::find_if(all.begin(), all.end(), [&](const auto& v) { return v->name() == name; });
  if (it == all.end()) throw ravok_object_model::VisualNotFoundError(name, this->name());
  std::vector<std::string> remaining;
  for (const auto& v : all) remaining.push_back(v->name());
  if (has_children(name, remaining)) throw_group_refusal(name);
  auto visual = *it;
  Json old_interactions = key("visualInteractions");
  Json new_interactions = Json::array();
  if (old_interactions.is_array()) {
    for (const auto& entry : old_interactions) {
      if (core::get_or_null(entry, "source") != Json(name) && core::get_or_null(entry, "target") != Json(name)) {
        new_interactions.push_back(entry);
      }
    }
  }
  auto record = [&] {
    if (auto* hm = _get_history_manager()) {
      if (old_interactions.is_array() && old_interactions.size() != new_interactions.size()) {
        hm->record_change(*this, "visualInteractions", old_interactions, new_interactions);
      }
      hm->record_delete(*this, *visual, name);
    }
  };
  if (auto* hm = _get_history_manager()) {
    hm->batch(record, "Delete visual");
  } else {
    record();
  }
  if (old_interactions.is_array() && old_interactions.size() != new_interactions.size()) {
    json_["visualInteractions"] = new_interactions;
  }
  std::vector<std::shared_ptr<TestVisual>> kept;
  for (const auto& v : all) {
    if (v != visual) kept.push_back(v);
  }
  visuals_ = std::move(kept);
  if (auto* r = report()) r->disk_log.push_back("delete visual " + name);
  return true;
}

inline void TestPage::add_visual_from_snapshot(const std::shared_ptr<TestVisual>& visual) {
  visuals();
  visual->set_parent(std::static_pointer_cast<DirtyTracker>(shared_from_this()));
  if (auto* r = report()) r->disk_log.push_back("write visual " + visual->name());
  visuals_->push_back(visual);
}

inline void TestPage::_auto_save() {
  ++saves;
  for (const auto& v : visuals()) {
    if (v->is_dirty()) v->_auto_save();
  }
  mark_clean();
}

/// A report with pages P1 (two visuals V1, V2) and P2 (one visual V3).
inline std::shared_ptr<TestReport> sample_report() {
  auto report = TestReport::create();
  auto p1 = TestPage::create("P1", "Overview");
  auto p2 = TestPage::create("P2", "Details");
  report->add_page(p1);
  report->add_page(p2);
  p1->add_visual(TestVisual::create("V1", "card", Json{{"x", 10}, {"y", 20}, {"width", 300}, {"height", 200}}));
  p1->add_visual(TestVisual::create("V2", "clusteredBarChart",
                                    Json{{"x", 400}, {"y", 20}, {"width", 500}, {"height", 300}}));
  p2->add_visual(TestVisual::create("V3", "tableEx", Json{{"x", 0}, {"y", 0}, {"width", 600}, {"height", 400}}));
  report->disk_log.clear();
  report->mark_clean();
  for (const auto& p : report->pages()) {
    p->mark_clean();
    for (const auto& v : p->visuals()) v->mark_clean();
  }
  return report;
}

}  // namespace ravok_test::entities
