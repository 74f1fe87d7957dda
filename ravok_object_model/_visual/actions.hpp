#pragma once
// The click action of a visual (the "visualLink" container of its
// "visualContainerObjects" store): writing, clearing and reading it. Every
// change records one undo step with the whole container store and the
// override index before and after.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/enums.hpp"

namespace ravok_object_model {
class Visual;
}

namespace ravok_object_model::_visual::actions {

/// The action of a visual as its three readers answer it.
struct ActionDetails {
  std::optional<ActionType> type;
  std::optional<std::string> target;
  std::optional<std::string> tooltip;
  bool operator==(const ActionDetails&) const = default;
};

/// Writes the action, replacing any earlier one whole. ValueError for a type
/// text no action has, or a missing target of a type that needs one; both are
/// checked before anything changes.
void set_action(Visual& visual, const ActionTypeValue& action_type,
                const std::optional<std::string>& target = std::nullopt,
                const std::optional<std::string>& tooltip = std::nullopt);
void set_action_navigate_to_page(Visual& visual, const std::string& page_name,
                                 const std::optional<std::string>& tooltip = std::nullopt);
void set_action_apply_bookmark(Visual& visual, const std::string& bookmark_name,
                               const std::optional<std::string>& tooltip = std::nullopt);
void set_action_drillthrough(Visual& visual, const std::string& target_page,
                             const std::optional<std::string>& tooltip = std::nullopt);
void set_action_web_url(Visual& visual, const std::string& url,
                        const std::optional<std::string>& tooltip = std::nullopt);
void set_action_back(Visual& visual, const std::optional<std::string>& tooltip = std::nullopt);
void set_action_qna(Visual& visual, const std::optional<std::string>& tooltip = std::nullopt);
void set_action_apply_all_slicers(Visual& visual, const std::optional<std::string>& tooltip = std::nullopt);
void set_action_clear_all_slicers(Visual& visual, const std::optional<std::string>& tooltip = std::nullopt);

/// Removes "visualLink"; false (and nothing recorded) when there was none.
bool clear_action(Visual& visual);

/// The readers look at the first element of "visualLink" only. A type text
/// that is no action type gives nullopt.
std::optional<ActionType> get_action_type(const Visual& visual);
/// The first target key (navigationSection, bookmark, drillthroughSection,
/// webUrl) holding a value, whatever the action's type.
std::optional<std::string> get_action_target(const Visual& visual);
std::optional<std::string> get_action_tooltip(const Visual& visual);
bool has_action(const Visual& visual);
std::optional<ActionDetails> get_action_details(const Visual& visual);

// ---- payloads of special visuals ---------------------------------------------------

/// The picture of an "image" visual from a registered resource ("file"), an
/// address ("url") or a measure returning one ("measure", "Table.Measure").
/// Marks "objects" dirty; records no undo step. ValueError, checked before
/// anything changes, for another visual type, another source type or a
/// missing argument of the chosen source.
void set_image_source(Visual& visual, std::string_view source_type,
                      const std::optional<std::string>& item_name = std::nullopt,
                      const std::optional<std::string>& url = std::nullopt,
                      const std::optional<std::string>& measure_ref = std::nullopt,
                      const std::optional<std::string>& display_name = std::nullopt,
                      std::string_view scaling = "Normal");
/// The script of a "scriptVisual" (provider "R") or "pythonVisual" (any other
/// provider), carriage returns removed.
void set_script(Visual& visual, std::string_view provider, std::string_view source);
/// One literal per pair, in order, into the first "general" entry of the
/// container store: a boolean, a number or a text. TypeError for null, arrays
/// and objects, before anything changes.
void set_general_properties(Visual& visual, const std::vector<std::pair<std::string, Json>>& properties);
/// The Vega or Vega-Lite specification of a Deneb visual; an earlier
/// "jsonConfig" stays when no `config` is given.
void set_deneb_spec(Visual& visual, std::string_view provider, std::string_view spec,
                    const std::optional<std::string>& config = std::nullopt);

// ---- steps, exposed for tests ---------------------------------------------------------
std::string _normalize_action_type(const ActionTypeValue& action_type);
void _validate_action_type(std::string_view action_str);
void _validate_action_target(std::string_view action_str, const std::optional<std::string>& target);
Json _build_action_properties(std::string_view action_str, const std::optional<std::string>& target,
                              const std::optional<std::string>& tooltip);
Json _build_image_file_entry(std::string_view item_name, const std::optional<std::string>& display_name,
                             std::string_view scaling);
Json _build_image_scaling_only_entry(std::string_view scaling);
Json _build_image_url_general_entry(std::string_view url);
Json _build_image_measure_general_entry(std::string_view measure_ref);

}  // namespace ravok_object_model::_visual::actions
