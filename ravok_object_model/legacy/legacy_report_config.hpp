#pragma once
// Report-level conversion of a legacy report: its config (theme collection,
// settings, objects), report filters and resource packages become the PBIR
// definition/report.json object.

#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::legacy {

/// Settings that PBIR no longer has; dropped.
inline constexpr std::string_view LEGACY_ONLY_SETTINGS[] = {
    "useNewFilterPaneExperience", "optOutNewFilterPaneExperience", "allowDataPointLassoSelect"};

/// The whole definition/report.json object of a parsed legacy report. A theme
/// entry keeps the legacy resource type it names (1 registered, 2 shared);
/// only an entry without one gets the slot's usual type. Members of the wrong
/// kind raise TypeError.
Json _convert_report_config(const Json& legacy_report);

/// The legacy "resourcePackages" as PBIR packages, in legacy order, each
/// reduced to "name", "type" and "items" (items to "name", "path", "type").
Json _convert_resource_packages(const Json& legacy_report);

/// The item type told by the name's suffix, else by the package's type.
std::string _infer_item(std::string_view iname, std::string_view pkg_type);

}  // namespace ravok_object_model::legacy
