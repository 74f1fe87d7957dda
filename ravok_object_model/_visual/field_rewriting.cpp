#include "ravok_object_model/_visual/field_rewriting.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/model/field_replacement.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::_visual::field_rewriting {

namespace {

using core::find;

constexpr std::string_view FILTER_PATHS[] = {"filterConfig", "visual.filterConfig"};
constexpr std::string_view STORES[] = {"objects", "visualContainerObjects"};

std::vector<std::string> distinct(const std::vector<std::string>& locations) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& location : locations) {
    if (seen.insert(location).second) out.push_back(location);
  }
  return out;
}

Json* member_path(Json& data, std::initializer_list<std::string_view> keys) {
  return const_cast<Json*>(core::find_path(data, keys));
}

/// Calls `visit(role, projection)` for every projection of the query state.
void for_each_projection(Json& data, const std::function<void(const std::string&, Json&)>& visit) {
  Json* qs = member_path(data, {"visual", "query", "queryState"});
  if (qs == nullptr || !qs->is_object()) return;
  for (auto& [role, entry] : qs->items()) {
    Json* projections = find(entry, "projections");
    if (projections == nullptr || !projections->is_array()) continue;
    for (Json& projection : *projections) {
      if (projection.is_object()) visit(role, projection);
    }
  }
}

/// Calls `visit(field)` for the "field" of every sort item that has one.
void for_each_sort_field(Json& data, const std::function<bool(Json&)>& visit, std::vector<std::string>& locations) {
  Json* items = member_path(data, {"visual", "query", "sortDefinition", "sort"});
  if (items == nullptr || !items->is_array()) return;
  for (Json& item : *items) {
    Json* field = find(item, "field");
    if (field != nullptr && visit(*field)) locations.push_back("sortDefinition");
  }
}

/// Calls `visit(location, entry)` for every entry of both formatting stores.
void for_each_store_entry(Json& data, const std::function<void(const std::string&, Json&)>& visit) {
  for (std::string_view store_name : STORES) {
    Json* store = member_path(data, {"visual", store_name});
    if (store == nullptr || !store->is_object()) continue;
    for (auto& [object_name, entries] : store->items()) {
      if (!entries.is_array()) continue;
      const std::string location = std::string(store_name) + "." + object_name;
      for (Json& entry : entries) {
        if (entry.is_object()) visit(location, entry);
      }
    }
  }
}

/// Calls `visit(path, item)` for every filter item of both filter lists.
void for_each_filter(Json& data, const std::function<bool(Json&)>& visit, std::vector<std::string>& locations) {
  for (std::string_view path : FILTER_PATHS) {
    Json* config = _filter_config(data, path);
    Json* filters = config != nullptr ? find(*config, "filters") : nullptr;
    if (filters == nullptr || !filters->is_array()) continue;
    for (Json& item : *filters) {
      if (visit(item)) locations.emplace_back(path);
    }
  }
}

std::string text_or_empty(const Json& obj, std::string_view key) {
  const Json* found = find(obj, key);
  return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

std::string visual_label(const Visual& visual) { return visual.name() + " (" + visual.visual_type() + ")"; }

/// (label, filter list) of the root "filterConfig" and of "visual" ->
/// "filterConfig"; a missing list is nullptr.
std::vector<std::pair<std::string, Json*>> visual_filter_lists(Json& data) {
  std::vector<std::pair<std::string, Json*>> lists;
  for (auto [label, path] : {std::pair<std::string_view, std::string_view>{"visual filter", "filterConfig"},
                             {"visual.filterConfig", "visual.filterConfig"}}) {
    Json* config = _filter_config(data, path);
    Json* filters = config != nullptr ? find(*config, "filters") : nullptr;
    lists.emplace_back(std::string(label), filters != nullptr && filters->is_array() ? filters : nullptr);
  }
  return lists;
}

}  // namespace

// ---- field replacement ------------------------------------------------------------------

Json* _filter_config(Json& data, std::string_view path) {
  Json* node = &data;
  for (const std::string& part : core::split(path, '.')) {
    node = find(*node, part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

bool _replace_projection_field(Json& projection, std::string_view old_table, std::string_view old_field,
                               std::string_view new_table, std::string_view new_field, bool is_extension) {
  Json* field = find(projection, "field");
  const bool matched = field != nullptr && model::field_matches(*field, old_table, old_field);
  if (matched) {
    model::replace_field_in_dict(*field, new_table, new_field, is_extension);
    for (auto [key, qualified] : {std::pair<std::string_view, bool>{"queryRef", true}, {"nativeQueryRef", false}}) {
      const Json* stored = find(projection, key);
      const Json current = stored != nullptr ? *stored : Json();
      Json rewritten =
          model::rewrite_projection_reference(current, old_table, old_field, new_table, new_field, qualified);
      if (rewritten != current) projection[std::string(key)] = std::move(rewritten);
    }
  }
  const std::string query_ref = text_or_empty(projection, "queryRef");
  const std::string table_prefix = std::string(old_table) + ".";
  if (!matched && query_ref == table_prefix + std::string(old_field)) {
    projection["queryRef"] = std::string(new_table) + "." + std::string(new_field);
    projection["nativeQueryRef"] = std::string(new_field);
    return true;
  }
  if (old_field.empty() && core::starts_with(query_ref, table_prefix)) {
    projection["queryRef"] = std::string(new_table) + "." + query_ref.substr(table_prefix.size());
    return true;
  }
  return matched;
}

std::vector<std::string> _replace_fields_in_visual_data(Json& data, std::string_view old_table,
                                                        std::string_view old_field, std::string_view new_table,
                                                        std::string_view new_field, bool is_extension) {
  std::vector<std::string> locations;
  for_each_projection(data, [&](const std::string& role, Json& projection) {
    if (_replace_projection_field(projection, old_table, old_field, new_table, new_field, is_extension)) {
      locations.push_back("queryState." + role);
    }
  });
  for_each_sort_field(
      data,
      [&](Json& field) {
        if (!model::field_matches(field, old_table, old_field)) return false;
        model::replace_field_in_dict(field, new_table, new_field, is_extension);
        return true;
      },
      locations);
  const std::string table_prefix = std::string(old_table) + ".";
  for_each_store_entry(data, [&](const std::string& location, Json& entry) {
    if (Json* properties = find(entry, "properties")) {
      if (model::replace_in_expression(*properties, old_table, old_field, new_table, new_field, is_extension)) {
        locations.push_back(location);
      }
    }
    Json* selector = find(entry, "selector");
    if (selector == nullptr) return;
    if (model::replace_in_expression(*selector, old_table, old_field, new_table, new_field, is_extension)) {
      locations.push_back(location + ".selector");
    }
    Json* metadata = find(*selector, "metadata");
    if (metadata == nullptr || !metadata->is_string()) return;
    const std::string text = metadata->get<std::string>();
    if (!core::starts_with(text, table_prefix)) return;
    if (!old_field.empty() && text == table_prefix + std::string(old_field)) {
      *metadata = std::string(new_table) + "." + std::string(new_field);
      locations.push_back(location + ".selector");
    } else if (old_field.empty()) {
      *metadata = std::string(new_table) + "." + text.substr(table_prefix.size());
      locations.push_back(location + ".selector");
    }
  });
  for_each_filter(
      data,
      [&](Json& item) {
        return model::replace_field_in_filter_item(item, old_table, old_field, new_table, new_field, is_extension);
      },
      locations);
  return locations;
}

std::vector<std::string> replace_fields(Visual& visual, std::string_view old_table, std::string_view old_field,
                                        std::string_view new_table, std::string_view new_field, bool is_extension) {
  const auto locations =
      _replace_fields_in_visual_data(visual._data(), old_table, old_field, new_table, new_field, is_extension);
  if (!locations.empty()) visual.mark_dirty("field_replacement");
  return distinct(locations);
}

// ---- table renaming -------------------------------------------------------------------------

std::optional<std::string> _rename_table_prefix(const Json& value, std::string_view old_table,
                                                std::string_view new_table) {
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  const auto dot = text.find('.');
  if (dot == std::string::npos) return std::nullopt;
  if (core::to_lower(text.substr(0, dot)) != core::to_lower(old_table)) return std::nullopt;
  return std::string(new_table) + text.substr(dot);
}

std::vector<std::string> _replace_table_in_visual_data(Json& data, std::string_view old_table,
                                                       std::string_view new_table) {
  std::vector<std::string> locations;
  const std::string old_prefix = std::string(old_table) + ".";
  const std::string new_prefix = std::string(new_table) + ".";
  for_each_projection(data, [&](const std::string& role, Json& projection) {
    Json* field = find(projection, "field");
    bool changed = field != nullptr && model::replace_table_in_expression(*field, old_table, new_table);
    const Json* stored = find(projection, "queryRef");
    const Json query_ref = stored != nullptr ? *stored : Json();
    std::optional<std::string> renamed;
    if (changed) {
      // The last "<old>." in the reference, aggregated forms included; the
      // toolkit maps the folded match back onto whole characters.
      Json rewritten = model::rewrite_projection_reference(query_ref, "", old_prefix, "", new_prefix, false);
      if (rewritten.is_string()) renamed = rewritten.get<std::string>();
    } else {
      renamed = _rename_table_prefix(query_ref, old_table, new_table);
    }
    if (renamed) {
      projection["queryRef"] = *renamed;
      changed = true;
    }
    if (changed) locations.push_back("queryState." + role);
  });
  for_each_sort_field(
      data, [&](Json& field) { return model::replace_table_in_expression(field, old_table, new_table); },
      locations);
  for_each_store_entry(data, [&](const std::string& location, Json& entry) {
    if (Json* properties = find(entry, "properties")) {
      if (model::replace_table_in_expression(*properties, old_table, new_table)) locations.push_back(location);
    }
    Json* selector = find(entry, "selector");
    if (selector == nullptr) return;
    if (model::replace_table_in_expression(*selector, old_table, new_table)) {
      locations.push_back(location + ".selector");
    }
    Json* metadata = find(*selector, "metadata");
    if (metadata == nullptr) return;
    if (auto renamed = _rename_table_prefix(*metadata, old_table, new_table)) {
      *metadata = *renamed;
      locations.push_back(location + ".selector");
    }
  });
  for_each_filter(
      data, [&](Json& item) { return model::replace_table_in_filter_item(item, old_table, new_table); }, locations);
  return locations;
}

std::vector<std::string> replace_table(Visual& visual, std::string_view old_table, std::string_view new_table) {
  const auto locations = _replace_table_in_visual_data(visual._data(), old_table, new_table);
  if (!locations.empty()) visual.mark_dirty("table_replacement");
  return distinct(locations);
}

// ---- display names --------------------------------------------------------------------------

std::vector<model::FieldRenaming> get_field_renamings(const Visual& visual) {
  std::vector<model::FieldRenaming> renamings;
  const std::string label = visual_label(visual);
  Json& data = const_cast<Json&>(visual._data());  // read only: the walks take mutable documents
  for_each_projection(data, [&](const std::string& role, Json& projection) {
    const Json* name = find(projection, "displayName");
    if (name == nullptr) return;
    renamings.push_back(model::FieldRenaming{.location = label,
                                             .renaming_type = "projection",
                                             .query_ref = text_or_empty(projection, "queryRef"),
                                             .display_name = name->is_string() ? name->get<std::string>() : "",
                                             .role = role});
  });
  for (const auto& [place, filters] : visual_filter_lists(data)) {
    if (filters == nullptr) continue;
    for (const Json& item : *filters) {
      const Json* name = find(item, "displayName");
      if (name == nullptr) continue;
      renamings.push_back(model::FieldRenaming{.location = label + " (" + place + ")",
                                               .renaming_type = "filter",
                                               .query_ref = model::get_field_ref_from_filter(item),
                                               .display_name = name->is_string() ? name->get<std::string>() : "",
                                               .filter_name = text_or_empty(item, "name")});
    }
  }
  return renamings;
}

int set_field_display_name_all(Visual& visual, std::string_view query_ref, std::string_view display_name) {
  int count = 0;
  for_each_projection(visual._data(), [&](const std::string&, Json& projection) {
    if (!model::projection_matches_field_ref(projection, query_ref)) return;
    projection["displayName"] = std::string(display_name);
    ++count;
  });
  if (count > 0) visual.mark_dirty("field_display_name");
  return count;
}

int clear_field_display_names(Visual& visual, const std::optional<std::string>& query_ref) {
  int count = 0;
  for_each_projection(visual._data(), [&](const std::string&, Json& projection) {
    if (!projection.contains("displayName")) return;
    if (query_ref && !model::projection_matches_field_ref(projection, *query_ref)) return;
    projection.erase("displayName");
    ++count;
  });
  for (const auto& [place, filters] : visual_filter_lists(visual._data())) {
    if (filters == nullptr) continue;
    for (Json& item : *filters) {
      if (!item.is_object() || !item.contains("displayName")) continue;
      if (query_ref && model::get_field_ref_from_filter(item) != *query_ref) continue;
      item.erase("displayName");
      ++count;
    }
  }
  if (count > 0) visual.mark_dirty("field_display_name");
  return count;
}

}  // namespace ravok_object_model::_visual::field_rewriting
