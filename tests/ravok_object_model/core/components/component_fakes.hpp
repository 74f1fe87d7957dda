#pragma once
// Owners for the formatting components: a report root that can track undo
// history, plain entities over a JSON document (page, filter, theme,
// bookmark), a visual that keeps own, theme and state values in maps, and a
// theme-layer proxy without state operations. Each visual owner logs what
// the components ask of it.

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ravok_object_model/core/components/schema_component.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"

namespace ravok_test::components {

using ravok_object_model::Json;
namespace core = ravok_object_model::core;
using core::DirtyTracker;
using core::FormattingValue;
using core::ObjectType;

class FakeReport final : public DirtyTracker {
public:
  std::string class_name() const override { return "Report"; }
  ObjectType kind() const override { return ObjectType::Report; }
  Json* _json_document() override { return &json; }
  core::history::HistoryManager* _own_history_manager() override { return manager.get(); }
  void track(const std::function<void()>& body) { core::history::HistoryManager::track(manager, *this, 50, body); }

  Json json = Json::object();
  std::shared_ptr<core::history::HistoryManager> manager;
};

/// A page, filter, theme or bookmark over its own JSON document.
class FakeEntity final : public DirtyTracker {
public:
  FakeEntity(std::string cls, ObjectType object_kind, std::string entity_name, Json document,
             std::weak_ptr<DirtyTracker> parent = {})
      : DirtyTracker(std::move(parent)),
        cls_(std::move(cls)),
        kind_(object_kind),
        name_(std::move(entity_name)),
        json(std::move(document)) {}
  std::string class_name() const override { return cls_; }
  ObjectType kind() const override { return kind_; }
  std::string name() const override { return name_; }
  Json* _json_document() override { return &json; }

private:
  std::string cls_;
  ObjectType kind_;
  std::string name_;

public:
  Json json;
};

struct Recorded {
  std::string field;
  FormattingValue old_value;
  FormattingValue new_value;
};

struct Stored {
  std::string key;  // "container.prop" or "container.prop@state"
  FormattingValue value;
};

/// Values by "container.prop"; state values by "container.prop@state".
class ValueMaps {
public:
  std::map<std::string, FormattingValue> own, theme, states;
  std::vector<Recorded> records;
  std::vector<Stored> stores;

  static std::string key(std::string_view container, std::string_view prop) {
    return std::string(container) + "." + std::string(prop);
  }
  static FormattingValue lookup(const std::map<std::string, FormattingValue>& values, const std::string& k) {
    auto it = values.find(k);
    return it == values.end() ? FormattingValue(Json(nullptr)) : it->second;
  }
  FormattingValue effective(std::string_view container, std::string_view prop, const Json& fallback) const {
    FormattingValue mine = lookup(own, key(container, prop));
    if (!core::is_null_value(mine)) return mine;
    FormattingValue themed = lookup(theme, key(container, prop));
    if (!core::is_null_value(themed)) return themed;
    return fallback;
  }
  void put(std::map<std::string, FormattingValue>& values, const std::string& k, const FormattingValue& value) {
    stores.push_back({k, value});
    if (core::is_null_value(value)) {
      values.erase(k);
    } else {
      values.insert_or_assign(k, value);
    }
  }
};

/// The reads every map-backed owner shares: own value, then theme value,
/// then the default.
class MapBackedOwner : public core::SchemaDrivenVisual, public ValueMaps {
public:
  explicit MapBackedOwner(std::string type) : type_(std::move(type)) {}
  std::string visual_type() const override { return type_; }
  bool _get_effective_bool(std::string_view c, std::string_view p, bool fallback) override {
    FormattingValue value = effective(c, p, Json(fallback));
    const Json* json = std::get_if<Json>(&value);
    return json == nullptr || core::py_truthy(*json);
  }
  FormattingValue _get_effective_number(std::string_view c, std::string_view p, const Json& fallback) override {
    return effective(c, p, fallback);
  }
  FormattingValue _get_effective_string(std::string_view c, std::string_view p, const Json& fallback) override {
    return effective(c, p, fallback);
  }
  FormattingValue _get_effective_color(std::string_view c, std::string_view p) override {
    return effective(c, p, nullptr);
  }
  FormattingValue _get_visual_property(std::string_view c, std::string_view p) override {
    return lookup(own, key(c, p));
  }
  FormattingValue _get_theme_property(std::string_view c, std::string_view p) override {
    return lookup(theme, key(c, p));
  }
  void _set_property(std::string_view c, std::string_view p, const FormattingValue& value) override {
    put(own, key(c, p), value);
  }

private:
  std::string type_;
};

/// A visual: a tracked entity that is also the components' owner.
class FakeVisual final : public DirtyTracker, public MapBackedOwner {
public:
  FakeVisual(std::string type, std::weak_ptr<DirtyTracker> page)
      : DirtyTracker(std::move(page)), MapBackedOwner(std::move(type)) {}

  std::string class_name() const override { return "Visual"; }
  ObjectType kind() const override { return ObjectType::Visual; }
  std::string name() const override { return "V1"; }

  using DirtyTracker::_record_change;
  void _record_change(std::string_view field, const FormattingValue& old_value,
                      const FormattingValue& new_value) override {
    records.push_back({std::string(field), old_value, new_value});
    DirtyTracker::_record_change(field, core::formatting_value_json(old_value), core::formatting_value_json(new_value));
  }
  void _set_property(std::string_view c, std::string_view p, const FormattingValue& value) override {
    MapBackedOwner::_set_property(c, p, value);
    mark_dirty(c);
  }
  FormattingValue _get_state_property(std::string_view c, std::string_view p, std::string_view state) override {
    return lookup(states, key(c, p) + "@" + std::string(state));
  }
  void _set_state_property(std::string_view c, std::string_view p, const FormattingValue& value,
                           std::string_view state) override {
    put(states, key(c, p) + "@" + std::string(state), value);
    mark_dirty("objects");
  }
};

/// A theme layer's owner: no state operations, records nothing.
class FakeThemeProxy final : public MapBackedOwner {
public:
  explicit FakeThemeProxy(std::string type) : MapBackedOwner(std::move(type)) {}
  std::string class_name() const override { return "_ThemeSchemaProxy"; }
  void _record_change(std::string_view, const FormattingValue&, const FormattingValue&) override {}
};

}  // namespace ravok_test::components
