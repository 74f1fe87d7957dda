#pragma once
// The evaluation contexts of the best-practice analyzer: the named facts about
// one report object that rule expressions read. The keys, their value kinds
// and their values for missing facts are read by users' rule files, so every
// builder writes every key on every call. Builders only read the entities.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/bpa/rule_value.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {
class Bookmark;
class Filter;
class Page;
class Report;
class Theme;
class Visual;
}  // namespace ravok_object_model

namespace ravok_object_model::bpa {

// ---- ignore annotations -----------------------------------------------------------

/// The "annotations" list of a report, page or visual JSON object (the list
/// itself); an empty list when the member is absent or not a list.
const Json& _extract_annotations(const Json& data);

/// The rule ids of every "bpa-ignore" annotation of the list (comma-separated,
/// trimmed, empty pieces dropped; "*" kept as a member). Entries that are not
/// objects and values that are not text add nothing.
RuleSet _get_bpa_ignore_rules(const Json& annotations);

/// A context holding only `bpa_ignore`: the set of `data`'s annotations, or an
/// empty set when `data` is null.
RuleMap ignore_only_context(const Json* data = nullptr);

// ---- filters and bookmarks ------------------------------------------------------------

/// The filter's type as its JSON text ("Categorical", "TopN", ...).
std::optional<std::string> _filter_type_name(Filter& filter_obj);

/// name, display_name, is_hidden, type and an empty bpa_ignore.
RuleMap build_filter_context(Filter& filter_obj);

/// name, display_name and an empty bpa_ignore.
RuleMap build_bookmark_context(Bookmark& bookmark);

// ---- formatting facts --------------------------------------------------------------

/// Whether a colour property of the visual's formatting (outside "general")
/// holds a literal hex colour. Text boxes and shapes never do.
bool _has_hardcoded_colors(const Visual& visual);

/// The primary families of `families` that are not built-in fonts, one per
/// case-folded form (first spelling kept), ordered by case-folded form.
std::vector<std::string> _non_builtin_font_families(const std::vector<std::string>& families);

/// Non-built-in font families of the visual's "objects" and
/// "visualContainerObjects".
std::vector<std::string> _visual_non_builtin_fonts(const Visual& visual);

/// Non-built-in font families anywhere in the theme; none for a null theme.
std::vector<std::string> _theme_non_builtin_fonts(Theme* theme);

/// How many of the ten themeable containers the visual's
/// "visualContainerObjects" sets (0 to 10).
std::int64_t _count_bespoke_container_overrides(const Visual& visual);

// ---- visual context --------------------------------------------------------------------

struct FieldCount {
  std::int64_t field_count = 0;
  std::int64_t hidden_field_count = 0;
  std::vector<std::string> names;
};

/// Field names of the visual's projections ("Table.Property",
/// "Table.Hierarchy.Level", "Table.Hierarchy"), role by role, and the number
/// of hidden projections of any form.
FieldCount _count_fields(const Visual& visual);

/// show, text and font_size of the visual's title component.
RuleMap _get_title_info(Visual& visual);
/// show of the visual's drop-shadow component, else of its stored entries.
RuleMap _get_drop_shadow_info(Visual& visual);
/// The display text of the first alt text set in "general".
std::optional<std::string> _get_alt_text_value(const Visual& visual);
/// True when a role of the query state shows items with no data.
bool _has_show_all_items(const Visual& visual);
/// The value a stored formatting literal stands for ("12D" -> 12,
/// "'Sales'" -> "Sales", "true" -> true); other values unchanged.
Json _parse_literal_value(const Json& value);

/// The 31 facts of one visual, then page_width and page_height when a page is
/// given. `report` is accepted for callers and not read.
RuleMap build_visual_context(Visual& visual, Page* page = nullptr, Report* report = nullptr);

}  // namespace ravok_object_model::bpa
