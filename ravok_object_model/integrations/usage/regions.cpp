#include "ravok_object_model/integrations/usage/regions.hpp"

#include <algorithm>

namespace ravok_object_model::integrations::usage {

std::string_view region_value(Region region) noexcept { return REGIONS[static_cast<std::size_t>(region)].key; }

std::string region_name(Region region) {
  std::string name(region_value(region));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

std::optional<Region> region_from_value(std::string_view key) noexcept {
  for (std::size_t i = 0; i < REGIONS.size(); ++i) {
    if (REGIONS[i].key == key) return static_cast<Region>(i);
  }
  return std::nullopt;
}

std::string region_host(std::string_view region) {
  std::optional<Region> member = region_from_value(region);
  if (!member) member = region_from_value(DEFAULT_REGION);
  return std::string(REGIONS[static_cast<std::size_t>(*member)].host);
}

std::optional<std::string> cluster_host_from_uri(std::string_view uri) {
  if (uri.empty()) return std::nullopt;
  std::string value = uri.find("//") == std::string_view::npos ? "https://" + std::string(uri) : std::string(uri);
  // The reference regular expression of RFC 3986, appendix B:
  // ^(([^:/?#]+):)?(//([^/?#]*))?
  std::size_t pos = 0;
  std::size_t scheme_end = value.find_first_of(":/?#");
  if (scheme_end != std::string::npos && scheme_end > 0 && value[scheme_end] == ':') pos = scheme_end + 1;
  if (value.compare(pos, 2, "//") != 0) return std::nullopt;
  pos += 2;
  std::size_t end = value.find_first_of("/?#", pos);
  std::string authority = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  if (authority.empty()) return std::nullopt;
  return authority;
}

}  // namespace ravok_object_model::integrations::usage
