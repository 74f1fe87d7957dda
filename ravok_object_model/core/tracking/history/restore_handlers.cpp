#include "ravok_object_model/core/tracking/history/restore_handlers.hpp"

#include "ravok_object_model/core/tracking/history/apply.hpp"
#include "ravok_object_model/core/tracking/history/manager.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/mixins.hpp"

namespace ravok_object_model::core::history {

namespace {

using Registry = std::map<std::string, RestoreHandler, std::less<>>;

void register_builtins(Registry& registry) {
  registry.clear();
  registry.emplace(HistoryFields::FILTER_CONFIG_FILTERS, &_handle_filter_restore);
  registry.emplace(HistoryFields::ANNOTATIONS, &_handle_annotation_restore);
  registry.emplace(HistoryFields::VISUAL_QUERY_STATE, &_handle_visual_query_state_restore);
  registry.emplace(HistoryFields::PAGES_ORDER, &_handle_pages_order_restore);
  registry.emplace(HistoryFields::ACTIVE_PAGE, &_handle_active_page_restore);
  registry.emplace(HistoryFields::VISUAL_OBJECTS, &_handle_visual_objects_restore);
  registry.emplace(HistoryFields::VISUAL_CONTAINER_OBJECTS,
                   &_handle_visual_container_objects_restore);
  registry.emplace(HistoryFields::PAGE_OBJECTS, &_handle_page_objects_restore);
  registry.emplace(HistoryFields::THEME_VISUAL_STYLES, &_handle_theme_visual_styles_restore);
}

Registry& registry() {
  static Registry instance = [] {
    Registry built;
    register_builtins(built);
    return built;
  }();
  return instance;
}

bool is_string_array(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

}  // namespace

const std::map<std::string, RestoreHandler, std::less<>>& restore_handlers() { return registry(); }

RestoreHandler find_restore_handler(std::string_view field) {
  const auto& handlers = registry();
  auto it = handlers.find(field);
  return it == handlers.end() ? nullptr : it->second;
}

RestoreHandler register_restore_handler(std::string_view field, RestoreHandler handler) {
  registry().insert_or_assign(std::string(field), handler);
  return handler;
}

void reset_restore_handlers_for_testing() { register_builtins(registry()); }

bool _restore_owned_mapping(DirtyTracker& target, Json& owner, std::string_view key,
                            const Json& value, std::string_view dirty_field) {
  if (!value.is_null() && !value.is_object()) return false;
  set_or_remove(owner, key, value);
  target.mark_dirty(dirty_field);
  return true;
}

bool _handle_filter_restore(HistoryManager& hm, DirtyTracker& target, std::string_view,
                            const Json& value) {
  hm._restore_filter_array(target, value);
  return true;
}

bool _handle_annotation_restore(HistoryManager& hm, DirtyTracker& target, std::string_view,
                                const Json& value) {
  hm._restore_annotation_array(target, value);
  return true;
}

bool _handle_visual_query_state_restore(HistoryManager& hm, DirtyTracker& target,
                                        std::string_view, const Json& value) {
  if (!value.is_object()) return false;
  hm._restore_query_state(target, value);
  return true;
}

bool _handle_pages_order_restore(HistoryManager&, DirtyTracker& target, std::string_view,
                                 const Json& value) {
  if (!target.has_settable_attribute("pages_order")) return false;
  if (!is_string_array(value)) return false;
  target.set_attribute("pages_order", value);
  return true;
}

bool _handle_active_page_restore(HistoryManager&, DirtyTracker& target, std::string_view,
                                 const Json& value) {
  if (!target.has_settable_attribute("active_page")) return false;
  if (!value.is_null() && !value.is_string()) return false;
  target.set_attribute("active_page", value);
  return true;
}

bool _handle_visual_objects_restore(HistoryManager&, DirtyTracker& target, std::string_view,
                                    const Json& value) {
  Json* data = target._data_document();
  if (data == nullptr || !data->is_object()) return false;
  Json& visual = object_member(*data, "visual");
  return _restore_owned_mapping(target, visual, "objects", value, "visual.objects");
}

bool _handle_visual_container_objects_restore(HistoryManager&, DirtyTracker& target,
                                              std::string_view, const Json& value) {
  Json* data = target._data_document();
  if (data == nullptr || !data->is_object()) return false;
  if (!value.is_object()) return false;
  const Json* mapping = find(value, "mapping");
  if (mapping == nullptr) return false;
  Json& visual = object_member(*data, "visual");
  if (!_restore_owned_mapping(target, visual, "visualContainerObjects", *mapping,
                              "visualContainerObjects")) {
    return false;
  }
  const Json* overrides = find(value, "overrides");
  auto* override_set = target._visual_override_set();
  if (override_set == nullptr) return true;
  if (overrides == nullptr) {
    override_set->clear();
  } else if (is_string_array(*overrides)) {
    std::set<std::string> replaced;
    for (const auto& path : *overrides) replaced.insert(path.get<std::string>());
    *override_set = std::move(replaced);
  }
  // Other "overrides" values never come from the visual's own records; the
  // mapping is restored and the override set stays as it was.
  return true;
}

bool _handle_page_objects_restore(HistoryManager&, DirtyTracker& target, std::string_view,
                                  const Json& value) {
  Json* json = target._json_document();
  if (json == nullptr || !json->is_object()) return false;
  return _restore_owned_mapping(target, *json, "objects", value, "objects");
}

bool _handle_theme_visual_styles_restore(HistoryManager&, DirtyTracker& target, std::string_view,
                                         const Json& value) {
  Json* json = target._json_document();
  if (json == nullptr || !json->is_object()) return false;
  return _restore_owned_mapping(target, *json, "visualStyles", value, "visualStyles");
}

}  // namespace ravok_object_model::core::history
