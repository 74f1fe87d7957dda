#pragma once
// The data roles of every built-in visual type (which fields a visual takes,
// of which kind, how many, which are required or needed to render) and the
// role checks over them. A type the table lacks is a custom visual: the
// operations that take a report folder then ask the report's custom roles.
//
// A role map is a JSON object from role name to role-definition record; a
// record holds "required", "multiple" and "types" (and, in the built-in table
// only, "render_optional_when_bound" and "render_required"). Nothing here
// raises for an unknown visual type or role: failures come back as results.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::core {

/// Where the table's role names come from; the schema roles command shows it.
inline constexpr std::string_view APRIL_2026_ROLE_AUDIT_SOURCE =
    "Power BI visual capabilities dataRoles[].name contract; audited against bundled visual schemas and the "
    "visual type registry in April 2026.";

/// The built-in table: visual type id (exact, case-sensitive) -> role map, 52
/// types in table order, 11 of them with an empty (declared) contract. Built
/// on first use and never changed.
const Json& visual_data_roles();
/// The same table, for use once static initialisation is over.
extern const Json& VISUAL_DATA_ROLES;

/// The optional report folder (`<Name>.Report`) custom visuals are read from.
using ReportFolder = std::optional<std::filesystem::path>;

/// A role map or record handed out by the table or the report's custom roles;
/// shared and read-only.
using RoleMapRef = std::shared_ptr<const Json>;

/// The table's role map of `visual_type` (even when empty); else, with a
/// report folder, the report's non-empty custom role map; else an empty map.
/// Never null.
RoleMapRef get_data_roles(std::string_view visual_type, const ReportFolder& report_path = std::nullopt);

/// True for every type of the table (empty contracts too); for any other type
/// only when the report folder yields a non-empty custom role map.
bool has_declared_role_contract(std::string_view visual_type, const ReportFolder& report_path = std::nullopt);

/// The table's role name that equals `role` ignoring case, or `role` as given
/// (no trimming, no aliases). Without a visual type, and for custom visuals,
/// `role` comes back unchanged.
std::string normalize_role_name(std::string_view role, std::optional<std::string_view> visual_type = std::nullopt);

/// (true, canonical role name) when the visual type accepts the role, else
/// (false, message) with the visual type and role as given.
std::pair<bool, std::string> validate_role(std::string_view visual_type, std::string_view role,
                                           const ReportFolder& report_path = std::nullopt);

/// The record of the role (matched ignoring case), or null.
RoleMapRef get_role_definition(std::string_view visual_type, std::string_view role,
                               const ReportFolder& report_path = std::nullopt);

/// Whether the visual renders blank for want of `role_name`: false when the
/// query state holds the role at all, or when a role named by the record's
/// "render_optional_when_bound" holds projections; true otherwise.
bool is_render_role_missing(std::string_view role_name, const Json& role_def, const Json& query_state);

/// The required roles of the type, in role order.
std::vector<std::string> get_required_roles_for_type(std::string_view visual_type,
                                                     const ReportFolder& report_path = std::nullopt);

/// (true, "OK") when a field of `field_type` ("Column", "Measure" or
/// "Hierarchy"; a hierarchy goes wherever a column does) may be bound to the
/// role, else (false, message).
std::pair<bool, std::string> check_field_type_compatible(std::string_view visual_type, std::string_view role,
                                                         std::string_view field_type,
                                                         const ReportFolder& report_path = std::nullopt);

}  // namespace ravok_object_model::core
