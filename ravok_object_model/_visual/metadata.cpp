#include "ravok_object_model/_visual/metadata.hpp"

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/tracking/history/records.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::metadata {

namespace {

using core::history::HistoryFields;

constexpr std::string_view VISUAL_GROUP = "visualGroup";
constexpr std::string_view PARENT_GROUP_NAME = "parentGroupName";
constexpr std::string_view HOW_CREATED = "howCreated";
constexpr std::string_view ANNOTATIONS = HistoryFields::ANNOTATIONS;

std::optional<Json> optional_member(const Json& owner, std::string_view key) {
  if (const Json* found = core::find(owner, key)) return *found;
  return std::nullopt;
}

const Json& group_object(const Json& group) {
  if (!group.is_object()) {
    throw core::TypeError("visualGroup must be an object, got " + core::py_type_name(group));
  }
  return group;
}

std::optional<Json> group_member(const Visual& visual, std::string_view key) {
  const Json* group = get_visual_group(visual);
  if (group == nullptr) return std::nullopt;
  return optional_member(group_object(*group), key);
}

void finish_write(Visual& visual, std::string_view key) {
  visual._visual_overrides().insert(std::string(key));
  visual.mark_dirty(key);
}

void set_group_member(Visual& visual, std::string_view key, const Json& value) {
  visual._capture_original_state_if_needed();
  Json& data = visual._data();
  Json* group = core::find(data, VISUAL_GROUP);
  if (group == nullptr) {
    data[std::string(VISUAL_GROUP)] = Json::object();
    group = core::find(data, VISUAL_GROUP);
  }
  group_object(*group);
  (*group)[std::string(key)] = value;
  finish_write(visual, VISUAL_GROUP);
}

/// Records the key's value before and the value given, then stores or
/// removes it.
void set_recorded_key(Visual& visual, std::string_view key, const Json& recorded, bool remove) {
  visual._capture_original_state_if_needed();
  Json& data = visual._data();
  const Json* current = core::find(data, key);
  visual._record_change(key, current != nullptr ? *current : Json(nullptr), recorded);
  if (remove) {
    data.erase(std::string(key));
  } else {
    data[std::string(key)] = recorded;
  }
  finish_write(visual, key);
}

// ---- annotations --------------------------------------------------------------------

const Json& annotation_array(const Json& annotations) {
  if (!annotations.is_array()) {
    throw core::TypeError("annotations must be a list, got " + core::py_type_name(annotations));
  }
  for (const auto& entry : annotations) {
    if (!entry.is_object()) {
      throw core::TypeError("annotations entries must be objects, got " + core::py_type_name(entry));
    }
  }
  return annotations;
}

Json current_annotations(const Visual& visual) {
  const Json* found = core::find(visual._data(), ANNOTATIONS);
  return found != nullptr ? *found : Json::array();
}

Json without_name(const Json& annotations, std::string_view name) {
  Json kept = Json::array();
  for (const auto& entry : annotations) {
    const Json* entry_name = core::find(entry, "name");
    if (entry_name != nullptr && entry_name->is_string() && entry_name->get_ref<const std::string&>() == name) {
      continue;
    }
    kept.push_back(entry);
  }
  return kept;
}

/// Runs `change` on the `annotations` array between the capture and the
/// undo record; the array is checked before anything changes.
template <typename Change>
void edit_annotations(Visual& visual, Change&& change) {
  visual._capture_original_state_if_needed();
  if (const Json* existing = core::find(visual._data(), ANNOTATIONS)) annotation_array(*existing);
  auto record = visual._record_list_change(std::string(ANNOTATIONS), [&visual] { return current_annotations(visual); });
  Json& data = visual._data();
  if (core::find(data, ANNOTATIONS) == nullptr) data[std::string(ANNOTATIONS)] = Json::array();
  Json& annotations = *core::find(data, ANNOTATIONS);
  change(annotations);
  record();
  visual.mark_dirty(ANNOTATIONS);
}

std::string joined_ids(const std::vector<std::string>& ids) { return core::join(ids, ", "); }

}  // namespace

// ---- groups and creation metadata ------------------------------------------------

const Json* get_visual_group(const Visual& visual) { return core::find(visual._data(), VISUAL_GROUP); }

bool is_group(const Visual& visual) { return get_visual_group(visual) != nullptr; }

std::optional<Json> get_group_name(const Visual& visual) { return group_member(visual, "displayName"); }

std::optional<Json> get_group_mode(const Visual& visual) { return group_member(visual, "groupMode"); }

std::optional<Json> get_parent_group_name(const Visual& visual) {
  return optional_member(visual._data(), PARENT_GROUP_NAME);
}

std::optional<Json> get_how_created(const Visual& visual) { return optional_member(visual._data(), HOW_CREATED); }

void set_visual_group(Visual& visual, const std::optional<Json>& value) {
  visual._capture_original_state_if_needed();
  if (value) {
    visual._data()[std::string(VISUAL_GROUP)] = *value;
  } else {
    visual._data().erase(std::string(VISUAL_GROUP));
  }
  finish_write(visual, VISUAL_GROUP);
}

void set_group_name(Visual& visual, const Json& value) { set_group_member(visual, "displayName", value); }

void set_group_mode(Visual& visual, const Json& value) { set_group_member(visual, "groupMode", value); }

void make_group(Visual& visual, const Json& display_name, const Json& mode) {
  visual._capture_original_state_if_needed();
  Json group = Json::object();
  group["displayName"] = display_name;
  group["groupMode"] = mode;
  Json& data = visual._data();
  data[std::string(VISUAL_GROUP)] = std::move(group);
  data.erase("visual");
  finish_write(visual, VISUAL_GROUP);
}

void set_parent_group_name(Visual& visual, const std::optional<Json>& value) {
  const Json recorded = value.value_or(Json(nullptr));
  const bool remove = !value || (value->is_string() && value->get_ref<const std::string&>().empty());
  set_recorded_key(visual, PARENT_GROUP_NAME, recorded, remove);
}

void set_how_created(Visual& visual, const std::optional<Json>& value) {
  set_recorded_key(visual, HOW_CREATED, value.value_or(Json(nullptr)), !value.has_value());
}

// ---- annotations and best-practice ignores -----------------------------------------

void add_annotation(Visual& visual, std::string_view name, std::string_view value) {
  edit_annotations(visual, [&](Json& annotations) {
    Json kept = without_name(annotations, name);
    Json entry = Json::object();
    entry["name"] = std::string(name);
    entry["value"] = std::string(value);
    kept.push_back(std::move(entry));
    annotations = std::move(kept);
  });
}

void remove_annotation(Visual& visual, std::string_view name) {
  if (core::find(visual._data(), ANNOTATIONS) == nullptr) return;
  edit_annotations(visual, [&](Json& annotations) { annotations = without_name(annotations, name); });
}

std::vector<std::string> list_bpa_ignores(const Visual& visual) {
  const Json annotations = current_annotations(visual);
  if (!annotations.is_array()) return {};
  for (const auto& entry : annotations) {
    if (!entry.is_object()) continue;
    const Json* name = core::find(entry, "name");
    if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>() != BPA_IGNORE_ANNOTATION) continue;
    const Json* value = core::find(entry, "value");
    if (value != nullptr && !value->is_string()) continue;
    std::vector<std::string> ids;
    if (value == nullptr) return ids;
    for (const auto& piece : core::split(value->get_ref<const std::string&>(), ',')) {
      std::string id = core::strip(piece);
      if (!id.empty()) ids.push_back(std::move(id));
    }
    return ids;
  }
  return {};
}

void add_bpa_ignore(Visual& visual, std::string_view rule_id) {
  auto ids = list_bpa_ignores(visual);
  if (std::find(ids.begin(), ids.end(), rule_id) == ids.end()) ids.emplace_back(rule_id);
  add_annotation(visual, BPA_IGNORE_ANNOTATION, joined_ids(ids));
}

void remove_bpa_ignore(Visual& visual, std::string_view rule_id) {
  auto ids = list_bpa_ignores(visual);
  std::erase(ids, std::string(rule_id));
  if (!ids.empty()) {
    add_annotation(visual, BPA_IGNORE_ANNOTATION, joined_ids(ids));
  } else {
    remove_annotation(visual, BPA_IGNORE_ANNOTATION);
  }
}

}  // namespace ravok_object_model::_visual::metadata
