#include "ravok_object_model/_visual/conditional_formatting.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <set>
#include <vector>

#include "ravok_object_model/_visual/binding_store.hpp"
#include "ravok_object_model/conditional_formatting/_utils.hpp"
#include "ravok_object_model/_visual/object_store.hpp"
#include "ravok_object_model/conditional_formatting/apply_support.hpp"
#include "ravok_object_model/conditional_formatting/capability.hpp"
#include "ravok_object_model/conditional_formatting/detection.hpp"
#include "ravok_object_model/conditional_formatting/selectors.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::conditional_formatting {

namespace cf = ::ravok_object_model::conditional_formatting;

namespace {

std::vector<std::string> metadata_roles(const Visual& visual, std::string_view container) {
  std::vector<std::string> roles = cf::_utils::COLUMN_SCOPE_ROLES;
  if (!cf::_utils::is_column_scoped(visual, container)) {
    roles.insert(roles.end(), {"Y", "Y2", "X", "Value", "Data"});
  }
  return roles;
}

// The distinct query refs bound in the roles, in query-state order.
std::vector<std::string> bound_candidates(const Visual& visual, const std::vector<std::string>& roles) {
  std::vector<std::string> wanted;
  for (const auto& role : roles) wanted.push_back(core::to_lower(role));
  std::vector<std::string> candidates;
  const Json& query_state = binding_store::_query_state(visual);
  if (!query_state.is_object()) return candidates;
  for (const auto& [role, entry] : query_state.items()) {
    if (std::find(wanted.begin(), wanted.end(), core::to_lower(role)) == wanted.end()) continue;
    const Json* projections = core::find(entry, "projections");
    if (projections == nullptr || !projections->is_array()) continue;
    for (const Json& projection : *projections) {
      const Json* ref = core::find(projection, "queryRef");
      if (ref == nullptr || !ref->is_string()) continue;
      const std::string text = ref->get<std::string>();
      if (std::find(candidates.begin(), candidates.end(), text) == candidates.end()) candidates.push_back(text);
    }
  }
  return candidates;
}

}  // namespace

std::optional<std::string> resolve_cf_metadata(const Visual& visual, std::string_view container,
                                               const std::optional<std::string>& target_field,
                                               const std::optional<std::string>& prop) {
  const std::string visual_type = visual.visual_type();
  std::optional<std::string_view> prop_view;
  if (prop) prop_view = *prop;
  const auto& rule = cf::selectors::rule_for(visual_type, container, prop_view);
  if (!rule.prefers_metadata && rule.kind != "metadata") return std::nullopt;
  const std::vector<std::string> roles = metadata_roles(visual, container);
  if (target_field) {
    try {
      return visual.resolve_query_ref(*target_field, roles);
    } catch (const core::ValueError&) {
      const auto candidates = bound_candidates(visual, roles);
      std::string message = "'" + *target_field + "' is not bound to this visual; ";
      message += candidates.empty() ? "the visual has no value bindings" : "bound fields are " + core::join(candidates, ", ");
      core::ValueError error(message);
      error.set_cause(std::current_exception());
      throw error;
    }
  }
  if (!rule.prefers_metadata) return std::nullopt;
  const auto candidates = bound_candidates(visual, roles);
  if (candidates.size() == 1) return candidates.front();
  std::string message = "'" + visual_type + "." + std::string(container) +
                        "' conditional formatting must name the field it applies to; pass target_field=";
  message += candidates.empty() ? "'Table.Field' (the visual has no value bindings to infer from)"
                                : "one of " + core::join(candidates, ", ");
  throw core::ValueError(message);
}

void warn_if_not_cf_capable(const Visual& visual, std::string_view container, std::string_view prop) {
  const std::string visual_type = visual.visual_type();
  bool capable = false;
  std::vector<std::string> capable_props;
  try {
    capable = cf::capability::supports(visual_type, container, prop);
    if (!capable) capable_props = cf::capability::properties(visual_type, container);
  } catch (const std::exception&) {
    // An unreadable catalog leaves the target unverified; the warning still goes out.
  }
  if (capable) return;
  std::string message = "'" + visual_type + "." + std::string(container) + "." + std::string(prop) +
                        "' is not verified to accept a conditional formatting value.";
  if (!capable_props.empty()) {
    if (capable_props.size() > 8) capable_props.resize(8);
    message += " Capable in '" + std::string(container) + "': " + core::join(capable_props, ", ");
  }
  core::warn(std::move(message));
}

// ---- removal -------------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 2> REMOVAL_STORE_ORDER{"visualContainerObjects", "objects"};

cf::detection::DetectionOptions detection_for(const Visual& visual, std::string_view location_name,
                                              std::string_view container) {
  return cf::apply::support::detection_for(visual, container, location_name == "visualContainerObjects");
}

}  // namespace

bool _remove_properties(const Visual& visual, Json& entry, std::string_view location_name,
                        std::string_view container, const std::optional<std::string>& prop) {
  Json* props = core::find(entry, "properties");
  if (props == nullptr || !props->is_object()) return false;
  if (prop) {
    // Only a present, non-null value counts as a removal.
    const Json* value = core::find(*props, *prop);
    const bool counted = value != nullptr && !value->is_null();
    props->erase(*prop);
    return counted;
  }
  const auto options = detection_for(visual, location_name, container);
  const Json* selector = core::find(entry, "selector");
  std::vector<std::string> names;
  for (const auto& [name, value] : props->items()) names.push_back(name);
  bool removed = false;
  for (const auto& name : names) {
    Json single = Json::object();
    single["properties"] = Json::object();
    single["properties"][name] = (*props)[name];
    single["selector"] = selector == nullptr ? Json::object() : *selector;
    if (cf::detection::is_conditional_format_entry(single, name, options)) {
      props->erase(name);
      removed = true;
    }
  }
  return removed;
}

std::pair<Json, bool> _remove_from_entries(const Visual& visual, Json& entries, std::string_view location_name,
                                           std::string_view container, const std::optional<std::string>& prop,
                                           const Json* selector) {
  const auto options = detection_for(visual, location_name, container);
  Json kept = Json::array();
  bool removed = false;
  for (auto& entry : entries) {
    bool candidate = cf::detection::is_conditional_format_entry(
        entry, prop ? std::optional<std::string_view>(*prop) : std::nullopt, options);
    if (candidate && selector != nullptr) {
      candidate = cf::_utils::cf_selector_matches(core::find(entry, "selector"), selector);
    }
    if (!candidate) {
      kept.push_back(std::move(entry));
      continue;
    }
    removed = _remove_properties(visual, entry, location_name, container, prop) || removed;
    const Json* props = core::find(entry, "properties");
    if (props != nullptr && core::py_truthy(*props)) kept.push_back(std::move(entry));
  }
  return {std::move(kept), removed};
}

namespace {

bool remove_without_record(Visual& visual, std::string_view container, const std::optional<std::string>& prop,
                           const Json* selector) {
  bool removed_any = false;
  for (std::string_view store_name : REMOVAL_STORE_ORDER) {
    Json* visual_object = core::find(visual._data(), "visual");
    if (visual_object == nullptr || !visual_object->is_object()) return removed_any;
    Json* store = core::find(*visual_object, store_name);
    if (store == nullptr || !store->is_object()) continue;
    Json* entries = core::find(*store, container);
    // A container that is no array holds no entries to remove; it is left alone.
    if (entries == nullptr || !entries->is_array()) continue;
    // The pass runs over a copy, so a store is changed only as a whole.
    Json working = *entries;
    auto [kept, removed] = _remove_from_entries(visual, working, store_name, container, prop, selector);
    if (!removed) continue;
    removed_any = true;
    if (kept.empty()) {
      store->erase(std::string(container));
    } else {
      *entries = std::move(kept);
    }
    visual.mark_dirty(store_name);
  }
  return removed_any;
}

}  // namespace

bool remove_cf_entries(Visual& visual, std::string_view container, const std::optional<std::string>& prop,
                       const RemoveCfOptions& options) {
  const Json* selector = options.selector ? &*options.selector : nullptr;
  if (!options.record_change) return remove_without_record(visual, container, prop, selector);
  bool removed = false;
  object_store::with_store_undo(visual, [&] { removed = remove_without_record(visual, container, prop, selector); });
  return removed;
}

int remove_all_cf(Visual& visual, bool record_change) {
  std::set<std::string> names;
  if (const Json* visual_object = core::find(visual._data(), "visual");
      visual_object != nullptr && visual_object->is_object()) {
    for (std::string_view store_name : REMOVAL_STORE_ORDER) {
      const Json* store = core::find(*visual_object, store_name);
      if (store == nullptr || !store->is_object()) continue;
      for (const auto& [name, value] : store->items()) names.insert(name);
    }
  }
  int count = 0;
  auto run = [&] {
    for (const auto& name : names) {
      if (remove_without_record(visual, name, std::nullopt, nullptr)) ++count;
    }
  };
  if (record_change) {
    object_store::with_store_undo(visual, run);
  } else {
    run();
  }
  return count;
}

}  // namespace ravok_object_model::_visual::conditional_formatting
