#pragma once
// Report-wide field work: where the report cites model fields, rebinding one
// field or renaming one table everywhere (or on one page, or one visual), and
// the sweeps over display-name overrides and visual calculations. Everything
// changes in-memory JSON only; the caller saves.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/model/field_references.hpp"

namespace ravok_object_model {
class Report;
}

namespace ravok_object_model::model {

/// The sites of a loaded report: its filters, then page by page the page's
/// filters and its visuals. Loads every page and visual.
std::vector<FieldReferenceSite> enumerate_report_field_reference_sites(Report& report);

}  // namespace ravok_object_model::model

namespace ravok_object_model::_report {

/// Narrows a replacement to one page (display name, name or folder name) and
/// optionally one visual of it (name or folder name).
struct ReplacementScope {
  std::optional<std::string> page_name{};
  /// Needs `page_name`.
  std::optional<std::string> visual_name{};
};

/// "Column" for a column or aggregation, "Measure" for any measure kind,
/// "Hierarchy" for a hierarchy or level; none for anything else.
std::optional<std::string> normalize_kind(std::optional<std::string_view> kind);

/// The non-empty texts among the site's "table.name" (both parts non-empty)
/// and its `field_ref`.
std::set<std::string> source_references(const model::FieldReferenceSite& site);

/// Rebinds every reference to `from_ref` ("Table.Field") to `to_ref`. Every
/// check (formats, scope, ambiguity, a dotted destination, kinds) runs
/// before the first change. Records per page in report order (its visuals,
/// then its page filters), then the report filters; a scoped run never
/// touches the report filters.
std::vector<model::FieldReplacementChange> replace_field(Report& report, std::string_view from_ref,
                                                         std::string_view to_ref, bool is_extension = false,
                                                         const ReplacementScope& scope = {});

/// Renames the table `from_table` (matched without regard to case) to
/// `to_table`, written as given, in the same places and order as
/// `replace_field`.
std::vector<model::FieldReplacementChange> replace_table(Report& report, std::string_view from_table,
                                                         std::string_view to_table,
                                                         const ReplacementScope& scope = {});

/// Every display-name override: the pages' (visuals, then page filters), then
/// the report filters'. Read-only.
std::vector<model::FieldRenaming> get_all_field_renamings(Report& report);
/// Projections given `display_name` across all visuals; filters untouched.
int set_field_display_name_all(Report& report, std::string_view query_ref, std::string_view display_name);
/// Overrides removed everywhere (only those of `query_ref`, compared exactly,
/// when given); marks the report "field_display_name" when any went.
int clear_field_display_names(Report& report, const std::optional<std::string>& query_ref = std::nullopt);
/// Visual-calculation projections removed across all visuals.
int clear_visual_calculations(Report& report);

}  // namespace ravok_object_model::_report
