#pragma once
// The regional cluster hosts of the Power BI service. The host is normally
// learned from the service itself (see client); the table is the manual
// fallback behind the `usage` command's `--region` option.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ravok_object_model::integrations::usage {

struct RegionEntry {
  std::string_view key;
  /// The bare host name: no scheme, no path, no trailing slash.
  std::string_view host;
};

/// Region keys and their cluster hosts, in the order the option lists them.
inline constexpr std::array<RegionEntry, 14> REGIONS{{
    {"west-europe", "wabi-west-europe-d-primary-redirect.analysis.windows.net"},
    {"north-europe", "wabi-north-europe-redirect.analysis.windows.net"},
    {"us-east", "wabi-us-east-a-primary-redirect.analysis.windows.net"},
    {"us-east2", "wabi-us-east2-redirect.analysis.windows.net"},
    {"us-west", "wabi-west-us-redirect.analysis.windows.net"},
    {"us-north-central", "wabi-us-north-central-redirect.analysis.windows.net"},
    {"us-south-central", "wabi-us-south-central-redirect.analysis.windows.net"},
    {"south-east-asia", "wabi-south-east-asia-redirect.analysis.windows.net"},
    {"australia-east", "wabi-australia-east-redirect.analysis.windows.net"},
    {"brazil-south", "wabi-brazil-south-redirect.analysis.windows.net"},
    {"canada-central", "wabi-canada-central-redirect.analysis.windows.net"},
    {"india-west", "wabi-india-west-redirect.analysis.windows.net"},
    {"japan-east", "wabi-japan-east-redirect.analysis.windows.net"},
    {"uk-south", "wabi-uk-south-redirect.analysis.windows.net"},
}};

inline constexpr std::string_view DEFAULT_REGION = "west-europe";

/// One member per key of REGIONS, in table order; the member's name is the
/// key with "-" written "_".
enum class Region {
  west_europe,
  north_europe,
  us_east,
  us_east2,
  us_west,
  us_north_central,
  us_south_central,
  south_east_asia,
  australia_east,
  brazil_south,
  canada_central,
  india_west,
  japan_east,
  uk_south,
};

/// The region key of a member ("us-east2" for Region::us_east2).
std::string_view region_value(Region region) noexcept;
/// The member's name ("us_east2").
std::string region_name(Region region);
/// The member whose key is exactly `key`, or nullopt.
std::optional<Region> region_from_value(std::string_view key) noexcept;

/// The cluster host of `region`, looked up exactly (letter case, no trimming,
/// "_" not read as "-"); an unlisted key gives the host of DEFAULT_REGION.
std::string region_host(std::string_view region);

/// The authority (RFC 3986) of a `home-cluster-uri` value: a value without
/// "//" is read as "https://" + value. Case, port and user information are
/// kept. nullopt for an empty value or an empty authority.
std::optional<std::string> cluster_host_from_uri(std::string_view uri);

}  // namespace ravok_object_model::integrations::usage
