// Field replacement and display names across a page: each operation runs on
// every visual of the page, then on the entries of the page's filters.
#include "ravok_object_model/core/formatting/config_values.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/model/field_replacement.hpp"
#include "ravok_object_model/page.hpp"

namespace ravok_object_model {

namespace {

Json* filter_entries(Json& document) {
  Json* config = core::find(document, "filterConfig");
  if (config == nullptr || !config->is_object()) return nullptr;
  Json* filters = core::find(*config, "filters");
  return filters != nullptr && filters->is_array() ? filters : nullptr;
}

bool has_display_name(const Json& entry) { return entry.is_object() && entry.contains("displayName"); }

}  // namespace

std::string Page::label() const {
  std::string shown = display_name();
  return shown.empty() ? name() : shown;
}

std::vector<model::FieldReplacementChange> Page::replace_across(
    const std::function<std::vector<std::string>(Visual&)>& in_visual, const std::function<bool(Json&)>& rewrite,
    std::string_view dirty_field) {
  std::vector<model::FieldReplacementChange> changes;
  for (const auto& visual : visuals()) {
    auto locations = in_visual(*visual);
    if (locations.empty()) continue;
    std::string type = visual->visual_type();
    changes.push_back({.scope = "visual",
                       .page_name = label(),
                       .visual_type = type.empty() ? "unknown" : type,
                       .visual_name = visual->name(),
                       .locations = std::move(locations)});
  }
  bool changed = false;
  if (Json* entries = filter_entries(json_)) {
    _capture_original_state_if_needed();
    for (Json& entry : *entries) {
      if (entry.is_object() && rewrite(entry)) changed = true;
    }
  }
  if (changed) {
    mark_dirty(dirty_field);
    changes.push_back({.scope = "page", .page_name = label(), .locations = {"filterConfig"}});
  }
  return changes;
}

std::vector<model::FieldReplacementChange> Page::replace_fields(std::string_view old_table, std::string_view old_field,
                                                                std::string_view new_table, std::string_view new_field,
                                                                bool is_extension) {
  return replace_across(
      [&](Visual& visual) { return visual.replace_fields(old_table, old_field, new_table, new_field, is_extension); },
      [&](Json& entry) {
        return model::replace_field_in_filter_item(entry, old_table, old_field, new_table, new_field, is_extension);
      },
      "field_replacement");
}

std::vector<model::FieldReplacementChange> Page::replace_table(std::string_view old_table, std::string_view new_table) {
  return replace_across([&](Visual& visual) { return visual.replace_table(old_table, new_table); },
                        [&](Json& entry) { return model::replace_table_in_filter_item(entry, old_table, new_table); },
                        "table_replacement");
}

std::vector<model::FieldRenaming> Page::get_field_renamings() {
  const std::string page_label = label();
  std::vector<model::FieldRenaming> renamings;
  for (const auto& visual : visuals()) {
    for (auto renaming : visual->get_field_renamings()) {
      renaming.location = page_label + "/" + renaming.location;
      renamings.push_back(std::move(renaming));
    }
  }
  if (Json* entries = filter_entries(json_)) {
    for (const Json& entry : *entries) {
      if (!has_display_name(entry)) continue;
      const Json* name = core::find(entry, "name");
      renamings.push_back({.location = page_label + " (page filter)",
                           .renaming_type = "filter",
                           .query_ref = model::get_field_ref_from_filter(entry),
                           .display_name = core::config_text(entry["displayName"]),
                           .filter_name = name != nullptr ? core::config_text(*name) : ""});
    }
  }
  return renamings;
}

int Page::set_field_display_name_all(std::string_view query_ref, std::string_view display_name) {
  int updated = 0;
  for (const auto& visual : visuals()) updated += visual->set_field_display_name_all(query_ref, display_name);
  return updated;
}

int Page::clear_field_display_names(const std::optional<std::string>& query_ref) {
  int removed = 0;
  for (const auto& visual : visuals()) removed += visual->clear_field_display_names(query_ref);
  if (Json* entries = filter_entries(json_)) {
    for (Json& entry : *entries) {
      if (!has_display_name(entry)) continue;
      if (query_ref && model::get_field_ref_from_filter(entry) != *query_ref) continue;
      _capture_original_state_if_needed();
      entry.erase("displayName");
      ++removed;
    }
  }
  if (removed != 0) mark_dirty("field_display_name");
  return removed;
}

}  // namespace ravok_object_model
