#include "ravok_object_model/integrations/access/permissions.hpp"

#include <array>
#include <utility>

#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::integrations::access {

namespace {

using Entry = std::pair<std::string_view, AccessTier>;

// Keys are stored case-folded; the service's mixed-case forms meet them after
// the value is folded too.
constexpr std::array<Entry, 6> kReportRights{{
    {"none", AccessTier::NONE},
    {"read", AccessTier::VIEW},
    {"readcopy", AccessTier::VIEW},
    {"readreshare", AccessTier::RESHARE},
    {"readwrite", AccessTier::WRITE},
    {"owner", AccessTier::OWNER},
}};

constexpr std::array<Entry, 8> kDatasetRights{{
    {"none", AccessTier::NONE},
    {"read", AccessTier::VIEW},
    {"readreshare", AccessTier::RESHARE},
    {"readexplore", AccessTier::BUILD},
    {"readwrite", AccessTier::WRITE},
    {"readwritereshare", AccessTier::WRITE},
    {"readwriteexplore", AccessTier::WRITE},
    {"readwritereshareexplore", AccessTier::WRITE},
}};

constexpr std::array<Entry, 5> kGroupRoles{{
    {"none", AccessTier::NONE},
    {"viewer", AccessTier::VIEW},
    {"contributor", AccessTier::WRITE},
    {"member", AccessTier::OWNER},
    {"admin", AccessTier::ADMIN},
}};

// The first word found decides, not the highest tier among those present:
// "explore" wins over "reshare".
constexpr std::array<Entry, 4> kSubstrings{{
    {"write", AccessTier::WRITE},
    {"explore", AccessTier::BUILD},
    {"reshare", AccessTier::RESHARE},
    {"read", AccessTier::VIEW},
}};

template <std::size_t N>
AccessTier from_string(const std::optional<std::string>& value, const std::array<Entry, N>& table) {
  if (!value || value->empty()) return AccessTier::NONE;
  const std::string key = core::casefold(core::strip(*value));
  for (const auto& [name, tier] : table) {
    if (key == name) return tier;
  }
  for (const auto& [word, tier] : kSubstrings) {
    if (key.find(word) != std::string::npos) return tier;
  }
  return AccessTier::NONE;
}

}  // namespace

std::string_view label(AccessTier tier) noexcept {
  switch (tier) {
    case AccessTier::NONE: return "None";
    case AccessTier::VIEW: return "View";
    case AccessTier::BUILD: return "Build";
    case AccessTier::RESHARE: return "Reshare";
    case AccessTier::WRITE: return "Write";
    case AccessTier::OWNER: return "Owner";
    case AccessTier::ADMIN: return "Admin";
  }
  return "None";
}

AccessTier normalize_report_right(const std::optional<std::string>& value) { return from_string(value, kReportRights); }

AccessTier normalize_dataset_right(const std::optional<std::string>& value) {
  return from_string(value, kDatasetRights);
}

AccessTier normalize_group_role(const std::optional<std::string>& value) { return from_string(value, kGroupRoles); }

}  // namespace ravok_object_model::integrations::access
