#pragma once
// How a selection in one visual acts on another visual of the same page
// ("visualInteractions" of page.json), and the drillthrough set-up of a page
// (its "pageBinding" parameters, each bound to a page filter). Plain
// functions over the page; `Page` forwards its members here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"

namespace ravok_object_model {
class Page;
}

namespace ravok_object_model::_page::interactions {

/// Copies of the stored entries, in order.
Json interactions(const Page& page);

/// The stored name of the visual a reference designates. ".Visual" is
/// dropped from the reference first; a 20-hex-digit id must equal a name. A
/// folder name (with or without ".Visual") anywhere on the page wins over a
/// prefix of an earlier folder name. VisualNotFoundError otherwise, and for
/// an empty reference.
std::string _resolve_visual_id(Page& page, std::string_view visual_ref);

/// Replaces the pair's entry (moved to the end); "Default" only removes it.
/// A refused type fails in the record check, one visual on both sides with
/// InvalidInteractionError; nothing changes before every check passed.
void set_interaction(Page& page, std::string_view source, std::string_view target,
                     const InteractionTypeValue& interaction_type = std::string("NoFilter"));
/// The stored type of the pair, or "Default".
std::string get_interaction(Page& page, std::string_view source, std::string_view target);
/// "NoFilter" from the source to every other visual; the number of pairs.
int disable_interactions_from(Page& page, std::string_view source);
int disable_interactions_to(Page& page, std::string_view target);
/// Drops the whole section; the number of entries it held.
int clear_interactions(Page& page);
/// Drops every entry naming the visual on either side, as one undo step.
int remove_interactions_for_visual(Page& page, std::string_view visual_name);

/// The "fieldExpr" of each binding parameter of a drillthrough page.
Json drillthrough_fields(const Page& page);
std::optional<std::string> get_drillthrough_scope(const Page& page);
/// None or "CrossReport"; DrillthroughError on another page kind or value.
void set_drillthrough_scope(Page& page, const std::optional<std::string>& value);
/// Makes the page a drillthrough page and binds one more field: a page
/// filter marked "Drillthrough" and a binding parameter bound to it.
void add_drillthrough_field(Page& page, std::string_view entity, std::string_view property_name,
                            bool as_aggregation = false, bool cross_report = false);
/// Removes the binding, the page type and the drillthrough filters.
void clear_drillthrough(Page& page);

}  // namespace ravok_object_model::_page::interactions
