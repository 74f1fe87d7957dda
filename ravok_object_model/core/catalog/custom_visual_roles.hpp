#pragma once
// Data roles of the custom visuals of one report folder: taken from the
// capability packages among its registered resources, else inferred from how
// its visuals bind fields. One table per report folder, read once per process.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// The name of this unit's log channel.
inline constexpr std::string_view CUSTOM_VISUAL_ROLES_LOG_CHANNEL = "ravok_object_model.core.custom_visual_roles";

/// Receives the unit's debug lines (one per resource or visual file that could
/// not be read). Returns the previous sink; an empty sink restores the default,
/// which drops the lines.
using CustomVisualRolesLogSink = std::function<void(const std::string&)>;
CustomVisualRolesLogSink set_custom_visual_roles_log_sink(CustomVisualRolesLogSink sink);

/// The role map of the custom visual `visual_type` in the report: the entry of
/// that exact name, else of its name without a trailing run of decimal digits,
/// else the first entry whose name equals it ignoring case, else the first
/// whose lower-cased name begins with the lower-cased request. nullptr when
/// nothing matches. The map shares ownership of the cached table, so it stays
/// valid after `clear_custom_visual_roles_cache`.
std::shared_ptr<const Json> get_custom_visual_roles(const std::filesystem::path& report_path,
                                                    std::string_view visual_type);

/// The report's custom role table (visual type -> role map): package entries
/// in file order, then inferred entries that no earlier entry covers. Built on
/// the first call for a report key (the path's text exactly as given) and
/// returned from the cache afterwards. Unreadable files are skipped with a
/// debug line; nothing is raised for them.
std::shared_ptr<const Json> extract_custom_visual_roles(const std::filesystem::path& report_path);

/// A new table inferred from the `queryState` of every
/// `definition/pages/*/visuals/*/visual.json` of the report; not cached.
/// Roles are never required; types are the field kinds seen ("Column" before
/// "Measure"), both when none was seen; multiple once any visual binds two.
Json infer_custom_visual_roles_from_query_state(const std::filesystem::path& report_path);

/// The capabilities object held by one resource file, plain or as base64
/// text under a wrapper member, or nullopt (a theme file, or no capabilities
/// found). Read failures and malformed shapes raise.
std::optional<Json> decode_capabilities_from_resource(const std::filesystem::path& resource_path);

/// The role map of a capabilities object's "dataRoles" list. Raises TypeError
/// for a "dataRoles" that is not a list, an entry that is not an object, or a
/// name that is neither text nor empty.
Json convert_capabilities_to_data_roles(const Json& capabilities);

/// Forgets every cached report table.
void clear_custom_visual_roles_cache();

}  // namespace ravok_object_model::core
