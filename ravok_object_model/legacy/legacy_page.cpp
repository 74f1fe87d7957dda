#include "ravok_object_model/legacy/legacy_page.hpp"

#include <array>
#include <optional>

#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/legacy/legacy_to_pbir.hpp"
#include "ravok_object_model/legacy/legacy_values.hpp"

namespace ravok_object_model::legacy {

namespace {

using core::find;

constexpr std::array<LegacyCode, 3> kDisplayOptionCodes{{{0, "FitToWidth"}, {1, "FitToPage"}, {2, "ActualSize"}}};
constexpr std::array<LegacyCode, 1> kVisibilityCodes{{{1, "HiddenInViewMode"}}};
constexpr std::array<LegacyCode, 2> kPageTypeCodes{{{1, "Tooltip"}, {2, "Drillthrough"}}};
constexpr std::array<LegacyCode, 3> kInteractionCodes{{{1, "DataFilter"}, {2, "HighlightFilter"}, {3, "NoFilter"}}};
constexpr std::array<LegacyCode, 3> kBindingTypeCodes{{{0, "Default"}, {1, "Drillthrough"}, {2, "Tooltip"}}};

template <std::size_t N>
std::optional<std::string> page_code(const std::array<LegacyCode, N>& table, const Json* value, std::string_view label) {
  if (value == nullptr) return std::nullopt;
  if (value->is_array() || value->is_object()) refuse_legacy_type(label, "a code", *value);
  return find_legacy_code(table, *value);
}

bool usable_end(const Json* value) {
  if (value == nullptr || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  if (value->is_array() || value->is_object()) return !value->empty();
  return true;
}

Json merged_interactions(const Json& config) {
  const Json* explicit_list = find(config, "visualInteractions");
  Json merged = explicit_list != nullptr && explicit_list->is_array() ? *explicit_list : Json::array();
  const Json explicit_entries = merged;
  const Json* relationships = find(config, "relationships");
  if (relationships == nullptr || !relationships->is_array()) return merged;
  for (const Json& relation : *relationships) {
    if (!relation.is_object()) continue;
    std::optional<std::string> type = page_code(kInteractionCodes, find(relation, "type"), "relationship type");
    const Json* source = find(relation, "source");
    const Json* target = find(relation, "target");
    if (!type || !usable_end(source) || !usable_end(target)) continue;
    Json interaction{{"source", *source}, {"target", *target}, {"type", *type}};
    bool already = false;
    // JSON equality ignores member order; ordered_json compares it, so
    // compare the plain forms.
    for (const Json& entry : explicit_entries)
      if (nlohmann::json(entry) == nlohmann::json(interaction)) already = true;
    if (!already) merged.push_back(std::move(interaction));
  }
  return merged;
}

std::optional<Json> page_binding(const Json& pods, const Json& page_name) {
  for (const Json& raw : _as_list(pods)) {
    const Json pod = _as_dict(raw);
    const Json* bound = find(pod, "boundSection");
    if (bound == nullptr || *bound != page_name) continue;
    Json binding = Json::object();
    if (const Json* name = find(pod, "name")) binding["name"] = *name;
    // Desktop leaves the default type out of a pod; PBIR requires it.
    binding["type"] = page_code(kBindingTypeCodes, find(pod, "type"), "pod type").value_or("Default");
    Json parameters = Json::array();
    for (const Json& raw_parameter : _as_list(member_or_null(pod, "parameters"))) {
      if (!raw_parameter.is_object()) continue;
      Json parameter = Json::object();
      for (const auto& [from, to] : {std::pair{"name", "name"}, std::pair{"boundFilter", "boundFilter"},
                                     std::pair{"isLegacySingleSelection", "qnaSingleSelectRequired"},
                                     std::pair{"fieldExpr", "fieldExpr"}})
        if (const Json* value = find(raw_parameter, from)) parameter[to] = *value;
      parameters.push_back(std::move(parameter));
    }
    if (!parameters.empty()) binding["parameters"] = std::move(parameters);
    return binding;
  }
  return std::nullopt;
}

}  // namespace

ConvertedPage _convert_page(const Json& section, std::size_t index, const Json& pods) {
  const Json config = _as_dict(member_or_null(section, "config"));
  const Json filters = _as_list(member_or_null(section, "filters"));
  const Json* name_member = find(section, "name");
  ConvertedPage converted;
  converted.name = name_member != nullptr ? *name_member : Json("page_" + std::to_string(index));
  Json& page = converted.page;
  page = Json{{"$schema", PAGE_SCHEMA()}, {"name", converted.name}};
  const Json* display_name = find(section, "displayName");
  page["displayName"] = display_name != nullptr ? *display_name : Json("Page " + std::to_string(index + 1));
  const Json* display_option = find(section, "displayOption");
  const Json default_option(1);
  page["displayOption"] =
      page_code(kDisplayOptionCodes, display_option != nullptr ? display_option : &default_option, "displayOption")
          .value_or("FitToPage");
  const Json* height = find(section, "height");
  const Json* width = find(section, "width");
  page["height"] = height != nullptr ? *height : Json(720);
  page["width"] = width != nullptr ? *width : Json(1280);
  if (auto visibility = page_code(kVisibilityCodes, find(config, "visibility"), "visibility"))
    page["visibility"] = *visibility;
  if (auto type = page_code(kPageTypeCodes, find(config, "type"), "page type")) page["type"] = *type;
  if (const Json* objects = find(config, "objects")) page["objects"] = *objects;
  if (std::optional<Json> filter_config = _convert_filter_config(filters, config))
    page["filterConfig"] = std::move(*filter_config);
  if (std::optional<Json> binding = page_binding(pods, converted.name)) page["pageBinding"] = std::move(*binding);
  Json interactions = merged_interactions(config);
  if (!interactions.empty()) page["visualInteractions"] = std::move(interactions);
  for (const Json& container : _as_list(member_or_null(section, "visualContainers")))
    if (container.is_object()) converted.visuals.push_back(_convert_visual(container));
  return converted;
}

}  // namespace ravok_object_model::legacy
