// Report-wide sweeps of display-name overrides and visual calculations: the
// pages and visuals do their own part, the report adds its filters.

#include "ravok_object_model/_report/replacement.hpp"
#include "ravok_object_model/core/formatting/config_values.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model::_report {

namespace {

bool has_display_name(const Json& entry) { return entry.is_object() && entry.contains("displayName"); }

}  // namespace

std::vector<model::FieldRenaming> get_all_field_renamings(Report& report) {
  std::vector<model::FieldRenaming> renamings;
  for (const auto& page : report.pages()) {
    auto page_renamings = page->get_field_renamings();
    std::move(page_renamings.begin(), page_renamings.end(), std::back_inserter(renamings));
  }
  if (Json* entries = _stored_filters(report._json())) {
    for (const Json& entry : *entries) {
      if (!has_display_name(entry)) continue;
      const Json* name = core::find(entry, "name");
      renamings.push_back({.location = "Report (report filter)",
                           .renaming_type = "filter",
                           .query_ref = model::get_field_ref_from_filter(entry),
                           .display_name = core::config_text(*core::find(entry, "displayName")),
                           .filter_name = name != nullptr ? core::config_text(*name) : ""});
    }
  }
  return renamings;
}

int set_field_display_name_all(Report& report, std::string_view query_ref, std::string_view display_name) {
  int updated = 0;
  for (const auto& page : report.pages()) updated += page->set_field_display_name_all(query_ref, display_name);
  return updated;
}

int clear_field_display_names(Report& report, const std::optional<std::string>& query_ref) {
  int removed = 0;
  for (const auto& page : report.pages()) removed += page->clear_field_display_names(query_ref);
  if (Json* entries = _stored_filters(report._json())) {
    for (Json& entry : *entries) {
      if (!has_display_name(entry)) continue;
      if (query_ref && model::get_field_ref_from_filter(entry) != *query_ref) continue;
      report._capture_original_state_if_needed();
      entry.erase("displayName");
      ++removed;
    }
  }
  if (removed != 0) report.mark_dirty("field_display_name");
  return removed;
}

int clear_visual_calculations(Report& report) {
  int removed = 0;
  for (const auto& page : report.pages()) {
    for (const auto& visual : page->visuals()) removed += visual->clear_visual_calculations();
  }
  return removed;
}

}  // namespace ravok_object_model::_report
