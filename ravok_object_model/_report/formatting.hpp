#pragma once
// Report-wide formatting sweeps over the report's own formatting objects,
// every page's objects, both formatting stores of every visual and the
// theme: colour listing and replacement, font listing and replacement, and
// clearing font and number-format overrides. The sweeps work on the loaded
// entities in memory, mark dirty only what really changed, record no undo
// steps and never save; a dry run changes nothing and returns the same rows.
//
// An empty text counts as an option not given, for every option below.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/color/color_locations.hpp"
#include "ravok_object_model/core/color/dax_colors.hpp"
#include "ravok_object_model/core/formatting/font.hpp"
#include "ravok_object_model/core/formatting/format_clear.hpp"
#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/models.hpp"

namespace ravok_object_model {
class Report;
class Page;
class Visual;
}  // namespace ravok_object_model

namespace ravok_object_model::_report {

/// One page of a sweep with the visuals of it the sweep visits.
struct ColorTarget {
  std::shared_ptr<Page> page;
  std::vector<std::shared_ptr<Visual>> visuals;
};

/// Named arguments of `Report::list_colors`.
struct ListColorsOptions {
  bool include_theme = true;
  /// "literal", "hex", "theme", "measure", "gradient", "conditional" or
  /// "named"; any other word filters nothing.
  std::optional<std::string> color_type{};
  /// None, "theme", "report", "page", "visual" or "container"; any other word
  /// lists nothing.
  std::optional<std::string> scope{};
  /// Compared with each row's hex in upper case, nothing else normalised.
  std::optional<std::string> hex_filter{};
  std::optional<std::string> page{};
  std::optional<std::string> visual{};
};

/// Named arguments of `Report::replace_color` and `Report::replace_font`.
struct ReplaceOptions {
  /// replace_color: none, "report" or "theme"; replace_font: the scope words
  /// of `list_fonts`. Any other word replaces nothing.
  std::optional<std::string> scope{};
  std::optional<std::string> page{};
  std::optional<std::string> visual{};
  bool dry_run = false;
};

/// Named arguments of `Report::list_fonts`.
struct ListFontsOptions {
  bool include_theme = true;
  std::optional<std::string> scope{};
  std::optional<std::string> page{};
  std::optional<std::string> visual{};
};

/// Named arguments of `Report::clear_overrides` and `_clear_format_keys`.
struct ClearOverridesOptions {
  std::optional<std::string> page{};
  std::optional<std::string> visual{};
  bool dry_run = false;
};

/// The (page, visuals) pairs a sweep visits. ValueError for "*" or "?" in
/// either name (page first); PageNotFoundError from `get_page`;
/// VisualNotFoundError when no selected page holds the visual.
std::vector<ColorTarget> color_target_pages(Report& report, const std::optional<std::string>& page,
                                            const std::optional<std::string>& visual);

std::vector<core::ColorLocation> list_colors(Report& report, const ListColorsOptions& options = {});

/// The colour literals in the DAX of the report's extension measures.
std::vector<core::DaxColorRef> list_dax_colors(Report& report);

/// The report's extension measures in file order, read from the loaded
/// extensions document, else from definition/reportExtensions.json (none
/// without the file or in its legacy form; a file that does not parse raises
/// the reader's error). Nothing is cached.
std::vector<models::ExtensionMeasureInfo> report_extension_measures(Report& report);

/// Rows {"location", "from", "to", "scope"}; ValueError "Invalid hex color
/// '<value>'; expected #RGB, #RRGGBB or #RRGGBBAA" before anything is looked up.
std::vector<Json> replace_color(Report& report, std::string_view old_color, std::string_view new_color,
                                const ReplaceOptions& options = {});

std::vector<core::FontLocation> list_fonts(Report& report, const ListFontsOptions& options = {});

/// Rows {"location", "from", "to", "scope"}; nothing when the two families are
/// equal under full case folding.
std::vector<Json> replace_font(Report& report, std::string_view old_family, std::string_view new_family,
                               const ReplaceOptions& options = {});

/// ValueError "Unknown clear categories: [...]. Valid: [...]" before anything
/// is resolved.
std::vector<Json> clear_overrides(Report& report, const std::vector<std::string>& categories,
                                  const ClearOverridesOptions& options = {});

/// Removes every property whose key `matches` accepts from the report, page
/// and visual stores in reach (never the theme).
std::vector<Json> clear_format_keys(Report& report, const core::KeyMatcher& matches,
                                    const ClearOverridesOptions& options = {});

}  // namespace ravok_object_model::_report
