#pragma once
// Root keys of visual.json that describe the container rather than its
// formatting: the group a container is (`visualGroup`), the group a visual
// sits in (`parentGroupName`), how it was made (`howCreated`), its name and
// value annotations and, stored as one annotation, the best-practice rules it
// skips. Values are stored exactly as given; nothing here validates them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::metadata {

/// The annotation that holds the ignored rule ids, joined by ", ".
inline constexpr std::string_view BPA_IGNORE_ANNOTATION = "bpa-ignore";
inline constexpr std::string_view DEFAULT_GROUP_MODE = "ScaleMode";

// ---- groups and creation metadata ------------------------------------------------

/// The stored `visualGroup`, or nullptr when absent. A view only: the writers
/// below are the way to change it.
const Json* get_visual_group(const Visual& visual);
/// True when `visualGroup` is present, whatever it holds.
bool is_group(const Visual& visual);
/// `visualGroup.displayName` / `visualGroup.groupMode`, nullopt when absent.
/// TypeError when `visualGroup` is not an object.
std::optional<Json> get_group_name(const Visual& visual);
std::optional<Json> get_group_mode(const Visual& visual);
std::optional<Json> get_parent_group_name(const Visual& visual);
std::optional<Json> get_how_created(const Visual& visual);

/// nullopt removes `visualGroup`; any other value is stored as it is.
/// Marks "visualGroup" dirty; no undo step.
void set_visual_group(Visual& visual, const std::optional<Json>& value);
/// Creates `visualGroup` when absent; TypeError when it is not an object.
void set_group_name(Visual& visual, const Json& value);
void set_group_mode(Visual& visual, const Json& value);
/// Replaces `visualGroup` by {displayName, groupMode} and drops the `visual`
/// object; one dirty field, no undo step.
void make_group(Visual& visual, const Json& display_name, const Json& mode = Json(DEFAULT_GROUP_MODE));
/// A non-empty string sets the key; nullopt or "" removes it. Recorded, also
/// when unchanged.
void set_parent_group_name(Visual& visual, const std::optional<Json>& value);
/// nullopt removes the key; anything else ("" included) is stored. Recorded,
/// also when unchanged.
void set_how_created(Visual& visual, const std::optional<Json>& value);

// ---- annotations and best-practice ignores -----------------------------------------

/// Drops every annotation named `name` and appends {name, value} at the end.
/// TypeError when `annotations` is not a list of objects.
void add_annotation(Visual& visual, std::string_view name, std::string_view value);
/// Drops every annotation named `name`; does nothing without `annotations`.
void remove_annotation(Visual& visual, std::string_view name);
/// The ids of the first "bpa-ignore" annotation with a string value: split at
/// ",", stripped, empty pieces dropped.
std::vector<std::string> list_bpa_ignores(const Visual& visual);
/// Adds the id when missing and always rewrites the annotation.
void add_bpa_ignore(Visual& visual, std::string_view rule_id);
/// Drops every occurrence; removes the annotation when no id is left.
void remove_bpa_ignore(Visual& visual, std::string_view rule_id);

}  // namespace ravok_object_model::_visual::metadata
