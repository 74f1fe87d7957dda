#pragma once
// One ordered ladder for the three right enumerations of the Power BI service
// (report users, dataset users, workspace roles), so that a merge keeping the
// highest tier and the printed table treat every source alike.

#include <optional>
#include <string>
#include <string_view>

namespace ravok_object_model::integrations::access {

/// A higher value grants more capability; tiers compare by their values.
enum class AccessTier : int { NONE = 0, VIEW = 1, BUILD = 2, RESHARE = 3, WRITE = 4, OWNER = 5, ADMIN = 6 };

/// "None", "View", "Build", "Reshare", "Write", "Owner" or "Admin": the only
/// form in which a tier is written or shown.
std::string_view label(AccessTier tier) noexcept;

/// A `reportUserAccessRight` of the administrator report users.
AccessTier normalize_report_right(const std::optional<std::string>& value);
/// A `datasetUserAccessRight` of the dataset users.
AccessTier normalize_dataset_right(const std::optional<std::string>& value);
/// A `groupUserAccessRight` (the workspace role) of the workspace users.
AccessTier normalize_group_role(const std::optional<std::string>& value);

}  // namespace ravok_object_model::integrations::access
