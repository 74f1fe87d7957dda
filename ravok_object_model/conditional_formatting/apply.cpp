#include "ravok_object_model/conditional_formatting/apply.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "ravok_object_model/_visual/conditional_formatting.hpp"
#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/conditional_formatting/apply_support.hpp"
#include "ravok_object_model/conditional_formatting/capability.hpp"
#include "ravok_object_model/conditional_formatting/detection.hpp"
#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/core_visual_catalog.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::conditional_formatting::apply {

using detection::is_conditional_format_entry;

namespace {

constexpr std::string_view OBJECTS = "objects";
constexpr std::string_view VCO = "visualContainerObjects";
constexpr std::array<std::string_view, 2> READ_ORDER{VCO, OBJECTS};

/// A member, or null when absent.
Json member_or_null(const Json& obj, std::string_view key) {
  const Json* value = core::find(obj, key);
  return value == nullptr ? Json(nullptr) : *value;
}

bool empty_or_null(const Json* value) { return value == nullptr || !core::py_truthy(*value); }

/// The first property name of an entry, or nullopt.
std::optional<std::string> first_property(const Json& entry) {
  const Json* props = core::find(entry, "properties");
  if (props == nullptr || !props->is_object() || props->empty()) return std::nullopt;
  return props->begin().key();
}

/// The visual's store object, created (with "visual") when missing.
Json& store_object(Visual& visual, std::string_view store) {
  Json& vis = core::ensure_object(visual._data(), "visual");
  return core::ensure_object(vis, store);
}

// ---- applying -------------------------------------------------------------------------------

void validate_targets(const Visual& visual, std::string_view container, const Json& objects_entry) {
  std::vector<std::optional<std::string>> targets;
  const Json* props = core::find(objects_entry, "properties");
  if (props != nullptr && props->is_object()) {
    for (const auto& [name, value] : props->items()) targets.emplace_back(name);
  }
  if (targets.empty()) targets.emplace_back(std::nullopt);
  for (const auto& target : targets) {
    auto [is_valid, error] = validators::validate_on(visual.visual_type(), container, target);
    if (!is_valid) throw core::ValueError(error.value_or(""));
    if (target) visual._warn_if_not_cf_capable(container, *target);
  }
}

class ScopeTest {
public:
  ScopeTest(const Visual& visual, std::string_view container, const Json& objects_entry)
      : visual_(visual), new_selector_(member_or_null(objects_entry, "selector")) {
    if (_utils::is_column_scoped(visual, container)) roles_ = _utils::COLUMN_SCOPE_ROLES;
    const Json new_sel = core::py_truthy(new_selector_) ? new_selector_ : Json::object();
    new_data_ = new_sel.is_object() ? member_or_null(new_sel, "data") : Json(nullptr);
    new_meta_norm_ = normalized(new_sel.is_object() ? member_or_null(new_sel, "metadata") : Json(nullptr));
  }

  bool same_scope(const Json& entry) const {
    const Json selector = member_or_null(entry, "selector");
    if (core::json_equal(selector, new_selector_)) return true;
    const Json sel = core::py_truthy(selector) && selector.is_object() ? selector : Json::object();
    if (!core::json_equal(member_or_null(sel, "data"), new_data_)) return false;
    const Json metadata = member_or_null(sel, "metadata");
    if (metadata.is_null() && new_meta_norm_) return true;
    auto norm = normalized(metadata);
    if (!norm || !new_meta_norm_) return !norm && !new_meta_norm_;
    return core::json_equal(*norm, *new_meta_norm_);
  }

private:
  /// The bound query ref of a metadata text; the value itself when it does
  /// not resolve.
  std::optional<Json> normalized(const Json& metadata) const {
    if (metadata.is_null()) return std::nullopt;
    if (!metadata.is_string()) return metadata;
    try {
      return Json(visual_.resolve_query_ref(metadata.get_ref<const std::string&>(), roles_));
    } catch (const core::ValueError&) {
      return metadata;
    }
  }

  const Visual& visual_;
  Json new_selector_;
  std::optional<std::vector<std::string>> roles_;
  Json new_data_;
  std::optional<Json> new_meta_norm_;
};

void write_entry(Visual& visual, std::string_view container, const Json& objects_entry) {
  const auto first_target = first_property(objects_entry);
  const std::string store_name =
      _visual::object_store::resolve_objects_location(visual, container, first_target.value_or(""));
  Json& store = store_object(visual, store_name);
  Json* existing = core::find(store, container);
  if (existing == nullptr) {
    store[std::string(container)] = Json::array();
    existing = core::find(store, container);
  } else if (!existing->is_array()) {
    throw core::TypeError("Container '" + std::string(container) + "' of " + store_name + " is not a list");
  }
  Json& container_list = *existing;

  const Json* new_selector = core::find(objects_entry, "selector");
  if (container_list.empty() && !empty_or_null(new_selector)) {
    container_list.push_back(Json{{"properties", Json::object()}});
  }

  std::set<std::string> new_props;
  const Json* props = core::find(objects_entry, "properties");
  if (props != nullptr && props->is_object()) {
    for (const auto& [name, value] : props->items()) new_props.insert(name);
  }
  const ScopeTest scope(visual, container, objects_entry);
  const detection::DetectionOptions detect{.visual_type = visual.visual_type(), .container = std::string(container)};

  Json replaced = Json::array();
  for (auto& entry : container_list) {
    const Json* entry_props = core::find(entry, "properties");
    bool superseded = false;
    if (entry_props != nullptr && entry_props->is_object()) {
      bool shared_conditional = false;
      for (const auto& [name, value] : entry_props->items()) {
        if (new_props.count(name) != 0 && is_conditional_format_entry(entry, name, detect)) {
          shared_conditional = true;
          break;
        }
      }
      superseded = shared_conditional && scope.same_scope(entry);
    }
    if (!superseded) {
      replaced.push_back(std::move(entry));
      continue;
    }
    Json& kept_props = entry["properties"];
    for (const auto& name : new_props) kept_props.erase(name);
    if (!kept_props.empty()) replaced.push_back(std::move(entry));
  }
  // Entries were moved out whether or not anything changed.
  container_list = std::move(replaced);

  Json* unscoped = nullptr;
  if (empty_or_null(new_selector)) {
    for (auto& entry : container_list) {
      if (entry.is_object() && empty_or_null(core::find(entry, "selector"))) {
        unscoped = &entry;
        break;
      }
    }
  }
  if (unscoped != nullptr) {
    Json& target_props = core::ensure_object(*unscoped, "properties");
    if (props != nullptr && props->is_object()) {
      for (const auto& [name, value] : props->items()) target_props[name] = value;
    }
  } else {
    container_list.push_back(objects_entry);
  }
  visual.mark_dirty();
}

}  // namespace

void apply_conditional_format(Visual& visual, std::string_view container, const Json& objects_entry,
                              const ApplyOptions& options) {
  if (!objects_entry.is_object()) throw core::TypeError("A conditional-format entry must be a JSON object");
  if (options.validate) validate_targets(visual, container, objects_entry);
  _visual::object_store::with_store_undo(visual, [&] { write_entry(visual, container, objects_entry); });
}

// ---- listing and removing -----------------------------------------------------------------

std::vector<EntryPair> _entries_in_both_stores(Visual& visual, std::string_view container) {
  std::vector<EntryPair> pairs;
  Json* vis = core::find(visual._data(), "visual");
  if (vis == nullptr || !vis->is_object()) return pairs;
  for (std::string_view store_name : READ_ORDER) {
    Json* store = core::find(*vis, store_name);
    if (store == nullptr || !store->is_object()) continue;
    Json* entries = core::find(*store, container);
    if (entries == nullptr || !entries->is_array()) continue;
    for (auto& entry : *entries) {
      if (entry.is_object()) pairs.push_back({&entry, store_name == VCO});
    }
  }
  return pairs;
}

std::vector<Json*> get_conditional_formats(Visual& visual, std::string_view container) {
  std::vector<Json*> found;
  for (const auto& pair : _entries_in_both_stores(visual, container)) {
    if (is_conditional_format_entry(*pair.entry, std::nullopt, support::detection_for(visual, container, pair.is_universal))) {
      found.push_back(pair.entry);
    }
  }
  return found;
}

bool has_conditional_format(Visual& visual, std::string_view container) {
  return !get_conditional_formats(visual, container).empty();
}

std::vector<std::pair<std::string, std::string>> list_cf_targets(const Visual& visual,
                                                                 const std::optional<std::string>& container) {
  std::set<std::pair<std::string, std::string>> targets;
  const Json* vis = core::find(visual._data(), "visual");
  if (vis != nullptr && vis->is_object()) {
    for (std::string_view store_name : READ_ORDER) {
      const Json* store = core::find(*vis, store_name);
      if (store == nullptr || !store->is_object()) continue;
      for (const auto& [name, entries] : store->items()) {
        if (container && name != *container) continue;
        if (!entries.is_array()) continue;
        const auto detect = support::detection_for(visual, name, store_name == VCO);
        for (const auto& entry : entries) {
          const Json* props = core::find(entry, "properties");
          if (props == nullptr || !props->is_object()) continue;
          for (const auto& [prop, value] : props->items()) {
            if (is_conditional_format_entry(entry, prop, detect)) targets.emplace(name, prop);
          }
        }
      }
    }
  }
  return {targets.begin(), targets.end()};
}

bool remove_conditional_format(Visual& visual, std::string_view container, const std::optional<std::string>& prop,
                               const RemoveOptions& options) {
  return visual.remove_cf_entries(container, prop, {.selector = options.selector});
}

int remove_all_conditional_formats(Visual& visual) { return visual.remove_all_cf(); }

// ---- copying between visuals ----------------------------------------------------------------

bool _valid_in_both_stores(const Visual& target, std::string_view container, const std::optional<std::string>& prop) {
  if (!prop) return false;
  const auto own = core::core_visual_catalog::list_object_properties(target.visual_type(), container);
  if (std::find(own.begin(), own.end(), *prop) == own.end()) return false;
  const auto shared = core::core_visual_catalog::list_vco_properties(container);
  return std::find(shared.begin(), shared.end(), *prop) != shared.end();
}

std::string _copy_destination(Visual& target, std::string_view container, const std::optional<std::string>& prop,
                              std::string_view source_store) {
  std::optional<std::string> owner = _visual::object_store::owner_of_property(
      target, container, prop ? std::optional<std::string_view>(*prop) : std::nullopt);
  if (!owner && _valid_in_both_stores(target, container, prop)) owner = std::string(source_store);
  if (owner) {
    store_object(target, *owner);
    return *owner;
  }
  return _visual::object_store::resolve_objects_location(target, container, prop.value_or(""));
}

namespace {

struct SourceKey {
  std::string store;
  std::string container;
  const Json* entries;
};

std::vector<SourceKey> gather_source(const Visual& source) {
  std::vector<SourceKey> keys;
  const Json* vis = core::find(source._data(), "visual");
  if (vis == nullptr || !vis->is_object()) return keys;
  for (std::string_view store_name : {OBJECTS, VCO}) {
    const Json* store = core::find(*vis, store_name);
    if (store == nullptr || !store->is_object()) continue;
    for (const auto& [name, entries] : store->items()) {
      // A container value that is no array holds nothing to copy.
      if (entries.is_array()) keys.push_back({std::string(store_name), name, &entries});
    }
  }
  return keys;
}

/// The copied entries of one source container; empty when it holds no
/// conditional formatting.
Json copied_entries(const Visual& source, const SourceKey& key, std::set<std::string>& companions) {
  const auto detect = support::detection_for(source, key.container, key.store == VCO);
  auto cf_properties = [&](const Json& entry) {
    Json out = Json::object();
    const Json* props = core::find(entry, "properties");
    if (props == nullptr || !props->is_object()) return out;
    for (const auto& [name, value] : props->items()) {
      if (is_conditional_format_entry(entry, name, detect)) out[name] = value;
    }
    return out;
  };
  std::vector<std::string> retained;
  for (const auto& entry : *key.entries) {
    if (!entry.is_object()) continue;
    const Json conditional = cf_properties(entry);
    for (const auto& [name, value] : conditional.items()) {
      if (std::find(retained.begin(), retained.end(), name) == retained.end()) retained.push_back(name);
    }
  }
  companions = capability::companion_properties(source.visual_type(), key.container, retained);
  Json result = Json::array();
  for (const auto& entry : *key.entries) {
    if (!entry.is_object()) continue;
    Json props = cf_properties(entry);
    if (const Json* all = core::find(entry, "properties"); all != nullptr && all->is_object()) {
      for (const auto& [name, value] : all->items()) {
        if (companions.count(name) != 0) props[name] = value;
      }
    }
    if (props.empty()) continue;
    Json copy = entry;
    copy["properties"] = std::move(props);
    result.push_back(std::move(copy));
  }
  return result;
}

/// Strips the companion properties from the target's existing entries;
/// entries left with none go, entries that had none stay.
void strip_companions(Json& list, const std::set<std::string>& companions) {
  Json survivors = Json::array();
  if (list.is_array()) {
    for (auto& entry : list) {
      Json* props = core::find(entry, "properties");
      if (empty_or_null(props) || !props->is_object()) {
        survivors.push_back(std::move(entry));
        continue;
      }
      Json kept = Json::object();
      for (const auto& [name, value] : props->items()) {
        if (companions.count(name) == 0) kept[name] = value;
      }
      if (kept.empty()) continue;
      *props = std::move(kept);
      survivors.push_back(std::move(entry));
    }
  }
  list = std::move(survivors);
}

}  // namespace

std::vector<std::string> copy_cf_entries(const Visual& source, Visual& target, const CopyOptions& options) {
  std::vector<std::string> copied;
  const auto keys = gather_source(source);
  if (keys.empty()) return copied;
  std::set<std::string> cleared;
  std::set<std::string> touched_stores;
  _visual::object_store::with_store_undo(target, [&] {
    for (const auto& key : keys) {
      if (options.containers && std::find(options.containers->begin(), options.containers->end(), key.container) ==
                                    options.containers->end()) {
        continue;
      }
      std::set<std::string> companions;
      Json cf_entries = copied_entries(source, key, companions);
      if (cf_entries.empty()) continue;
      if (cleared.insert(key.container).second) {
        target.remove_cf_entries(key.container, std::nullopt, {.record_change = false});
      }
      const auto first_target = first_property(cf_entries.front());
      const std::string target_store = _copy_destination(target, key.container, first_target, key.store);
      Json& target_objects = store_object(target, target_store);
      if (!companions.empty()) {
        Json& list = target_objects[key.container];
        strip_companions(list, companions);
      }
      Json* list = core::find(target_objects, key.container);
      if (list == nullptr || !list->is_array() || list->empty()) {
        target_objects[key.container] = Json::array({Json{{"properties", Json::object()}}});
        list = core::find(target_objects, key.container);
      }
      for (auto& entry : cf_entries) list->push_back(std::move(entry));
      touched_stores.insert(target_store);
      if (std::find(copied.begin(), copied.end(), key.container) == copied.end()) copied.push_back(key.container);
    }
  });
  for (const auto& store : touched_stores) target.mark_dirty(store);
  return copied;
}

}  // namespace ravok_object_model::conditional_formatting::apply
