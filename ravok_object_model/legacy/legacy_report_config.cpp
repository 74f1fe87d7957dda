#include "ravok_object_model/legacy/legacy_report_config.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/legacy/legacy_to_pbir.hpp"
#include "ravok_object_model/legacy/legacy_values.hpp"
#include "ravok_object_model/schemas/policy.hpp"

namespace ravok_object_model::legacy {

namespace {

using core::find;

constexpr std::array<LegacyCode, 3> kExportDataModeCodes{{{0, "None"}, {1, "AllowSummarized"},
                                                          {2, "AllowSummarizedAndUnderlying"}}};
constexpr std::array<LegacyCode, 7> kQueryLimitCodes{{{0, "None"}, {1, "Shared"}, {2, "Premium"},
                                                      {3, "SQLServerAS"}, {4, "AzureAS"}, {5, "Custom"},
                                                      {6, "Auto"}}};
constexpr std::array<LegacyCode, 2> kPagesPositionCodes{{{0, "Bottom"}, {1, "PagesPane"}}};
constexpr std::array<LegacyCode, 3> kPackageTypeCodes{{{0, "CustomVisual"}, {1, "RegisteredResources"},
                                                       {2, "SharedResources"}}};
// 201 is how Desktop stores a registered custom theme file.
constexpr std::array<LegacyCode, 8> kItemTypeCodes{{{0, "CustomVisualJavascript"},
                                                    {1, "CustomVisualsCss"},
                                                    {2, "CustomVisualScreenshot"},
                                                    {3, "CustomVisualIcon"},
                                                    {4, "CustomVisualWatermark"},
                                                    {5, "CustomVisualMetadata"},
                                                    {201, "CustomTheme"},
                                                    {202, "BaseTheme"}}};
// The resource types a theme entry can name.
constexpr std::array<LegacyCode, 2> kThemeTypeCodes{{{1, "RegisteredResources"}, {2, "SharedResources"}}};

constexpr std::string_view kValidPackageTypes[] = {"CustomVisual", "OrganizationalStoreCustomVisual",
                                                   "RegisteredResources", "SharedResources"};
constexpr std::string_view kValidItemTypes[] = {
    "AppBaseTheme",          "AppNavigation",        "AppTheme",           "BaseTheme",
    "CustomTheme",           "CustomVisualIcon",     "CustomVisualJavascript", "CustomVisualMetadata",
    "CustomVisualScreenshot", "CustomVisualWatermark", "CustomVisualsCss",   "DashboardBaseTheme",
    "DashboardTheme",        "HighContrastTheme",    "Image",              "ShapeMap"};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], const Json& value) {
  return value.is_string() &&
         std::find(std::begin(names), std::end(names), value.get_ref<const std::string&>()) != std::end(names);
}

void refuse_structured_code(std::string_view setting, const Json& value) {
  if (value.is_array() || value.is_object()) refuse_legacy_type(setting, "a code or a string", value);
}

Json default_theme_collection() {
  return Json{{"baseTheme",
               {{"name", "CY24SU10"},
                {"reportVersionAtImport", {{"visual", "1.8.95"}, {"report", "2.0.95"}, {"page", "1.3.95"}}},
                {"type", "SharedResources"}}}};
}

Json theme_collection(const Json& config, const Json& versions) {
  const Json* legacy = find(config, "themeCollection");
  Json collection = Json::object();
  if (legacy == nullptr || !legacy->is_object()) return default_theme_collection();
  for (const auto& [slot, usual_type] :
       {std::pair{"baseTheme", "SharedResources"}, std::pair{"customTheme", "RegisteredResources"}}) {
    const Json* entry = find(*legacy, slot);
    if (entry == nullptr) continue;
    if (!entry->is_object()) refuse_legacy_type(std::string("themeCollection.") + slot, "a JSON object", *entry);
    const Json* name = find(*entry, "name");
    const Json* type = find(*entry, "type");
    std::string resource_type = usual_type;
    if (type != nullptr) {
      if (std::optional<std::string> coded = find_legacy_code(kThemeTypeCodes, *type)) resource_type = *coded;
      else if (type->is_string() && (*type == "RegisteredResources" || *type == "SharedResources"))
        resource_type = type->get<std::string>();
    }
    collection[slot] = Json{{"name", name != nullptr ? *name : Json("")},
                            {"reportVersionAtImport", versions},
                            {"type", resource_type}};
  }
  return collection.empty() ? default_theme_collection() : collection;
}

bool counts_as_empty(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

Json convert_settings(const Json& config) {
  Json settings = Json::object();
  const Json* legacy = find(config, "settings");
  if (legacy != nullptr && !counts_as_empty(*legacy)) {
    if (!legacy->is_object()) refuse_legacy_type("settings", "a JSON object", *legacy);
    for (const auto& [key, value] : legacy->items()) {
      if (std::find(std::begin(LEGACY_ONLY_SETTINGS), std::end(LEGACY_ONLY_SETTINGS), key) !=
          std::end(LEGACY_ONLY_SETTINGS))
        continue;
      if (key == "exportDataMode") {
        refuse_structured_code(key, value);
        if (auto coded = find_legacy_code(kExportDataModeCodes, value)) settings[key] = *coded;
        else if (value == "AllowAll") settings[key] = "AllowSummarizedAndUnderlying";
        else if (value == "Disabled") settings[key] = "None";
        else settings[key] = value.is_string() ? value : Json("AllowSummarized");
      } else if (key == "queryLimitOption") {
        refuse_structured_code(key, value);
        if (auto coded = find_legacy_code(kQueryLimitCodes, value)) settings[key] = *coded;
        else settings[key] = value.is_string() ? value : Json("Auto");
      } else if (key == "pagesPosition") {
        refuse_structured_code(key, value);
        if (value.is_string()) settings[key] = value;
        else if (auto coded = find_legacy_code(kPagesPositionCodes, value)) settings[key] = *coded;
      } else {
        settings[key] = value;
      }
    }
  }
  if (const Json* drill = find(config, "defaultDrillFilterOtherVisuals")) settings["defaultDrillFilterOtherVisuals"] = *drill;
  return settings;
}

Json member_or_empty_text(const Json& obj, std::string_view key) {
  const Json* value = find(obj, key);
  return value != nullptr ? *value : Json("");
}

const Json& array_member(const Json& obj, std::string_view key, const Json& empty) {
  const Json* value = find(obj, key);
  if (value == nullptr) return empty;
  if (!value->is_array()) refuse_legacy_type(key, "a JSON array", *value);
  return *value;
}

std::string inferred_item_type(const Json& item, const std::string& package_type) {
  const Json* name = find(item, "name");
  if (name == nullptr) return _infer_item("", package_type);
  if (!name->is_string()) refuse_legacy_type("resource item name", "a string", *name);
  return _infer_item(name->get_ref<const std::string&>(), package_type);
}

}  // namespace

std::string _infer_item(std::string_view iname, std::string_view pkg_type) {
  if (core::ends_with(iname, ".json")) return "CustomTheme";
  for (std::string_view suffix : {".png", ".jpg", ".jpeg", ".svg", ".gif"})
    if (core::ends_with(iname, suffix)) return "Image";
  return pkg_type == "CustomVisual" ? "CustomVisualJavascript" : "Image";
}

Json _convert_resource_packages(const Json& legacy_report) {
  const Json empty = Json::array();
  Json packages = Json::array();
  for (const Json& element : array_member(legacy_report, "resourcePackages", empty)) {
    if (!element.is_object()) refuse_legacy_type("resource package", "a JSON object", element);
    const Json* wrapped = find(element, "resourcePackage");
    const Json& package = wrapped != nullptr ? *wrapped : element;
    if (!package.is_object()) refuse_legacy_type("resourcePackage", "a JSON object", package);
    const Json name = member_or_empty_text(package, "name");
    const Json* type_member = find(package, "type");
    const Json& raw_type = type_member != nullptr ? *type_member : name;
    std::string type = "CustomVisual";
    if (raw_type.is_number_integer()) type = find_legacy_code(kPackageTypeCodes, raw_type).value_or("CustomVisual");
    else if (listed(kValidPackageTypes, raw_type)) type = raw_type.get<std::string>();
    else if (listed(kValidPackageTypes, name)) type = name.get<std::string>();
    Json items = Json::array();
    for (const Json& item : array_member(package, "items", empty)) {
      if (!item.is_object()) refuse_legacy_type("resource item", "a JSON object", item);
      const Json* item_type = find(item, "type");
      std::string converted;
      if (item_type != nullptr && item_type->is_number_integer()) {
        converted = find_legacy_code(kItemTypeCodes, *item_type).value_or(inferred_item_type(item, type));
      } else if (item_type != nullptr && listed(kValidItemTypes, *item_type)) {
        converted = item_type->get<std::string>();
      } else {
        converted = inferred_item_type(item, type);
      }
      items.push_back(Json{{"name", member_or_empty_text(item, "name")},
                           {"path", member_or_empty_text(item, "path")},
                           {"type", converted}});
    }
    packages.push_back(Json{{"name", name}, {"type", type}, {"items", std::move(items)}});
  }
  return packages;
}

Json _convert_report_config(const Json& legacy_report) {
  const Json config = _as_dict(member_or_null(legacy_report, "config"));
  const Json filters = _as_list(member_or_null(legacy_report, "filters"));
  const Json versions{{"visual", schemas::get_schema_version_for_type("visualContainer")},
                      {"report", schemas::get_schema_version_for_type("report")},
                      {"page", schemas::get_schema_version_for_type("page")}};
  Json result{{"$schema", REPORT_SCHEMA()}};
  result["themeCollection"] = theme_collection(config, versions);
  if (std::optional<Json> filter_config = _convert_filter_config(filters, config))
    result["filterConfig"] = std::move(*filter_config);
  if (const Json* objects = find(config, "objects")) result["objects"] = *objects;
  if (find(legacy_report, "resourcePackages") != nullptr)
    result["resourcePackages"] = _convert_resource_packages(legacy_report);
  Json settings = convert_settings(config);
  if (!settings.empty()) result["settings"] = std::move(settings);
  if (const Json* visuals = find(legacy_report, "publicCustomVisuals")) result["publicCustomVisuals"] = *visuals;
  const Json* slow = find(config, "slowDataSourceSettings");
  if (slow != nullptr && slow->is_object()) result["slowDataSourceSettings"] = *slow;
  return result;
}

}  // namespace ravok_object_model::legacy
