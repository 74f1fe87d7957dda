#include "ravok_object_model/integrations/usage/regions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace ravok_object_model::integrations::usage;

TEST(RegionsTest, TableOrderKeysAndMembers) {
  const std::vector<std::string_view> keys = {
      "west-europe",      "north-europe",    "us-east",        "us-east2",     "us-west",
      "us-north-central", "us-south-central", "south-east-asia", "australia-east", "brazil-south",
      "canada-central",   "india-west",      "japan-east",     "uk-south"};
  ASSERT_EQ(REGIONS.size(), keys.size());
  std::set<std::string_view> hosts;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(REGIONS[i].key, keys[i]);
    auto member = static_cast<Region>(i);
    EXPECT_EQ(region_value(member), keys[i]);
    EXPECT_EQ(region_from_value(keys[i]), member);
    const std::string_view host = REGIONS[i].host;
    EXPECT_TRUE(hosts.insert(host).second) << "hosts are distinct: " << host;
    EXPECT_EQ(host.find('/'), std::string_view::npos) << host;
    EXPECT_EQ(host.find(':'), std::string_view::npos) << host;
  }
  EXPECT_EQ(region_name(Region::south_east_asia), "south_east_asia");
  EXPECT_EQ(region_value(Region::south_east_asia), "south-east-asia");
  EXPECT_EQ(region_name(Region::us_east2), "us_east2");
  EXPECT_EQ(region_name(Region::us_north_central), "us_north_central");
  EXPECT_EQ(DEFAULT_REGION, "west-europe");
  EXPECT_EQ(region_from_value("us_east"), std::nullopt);
}

TEST(RegionsTest, RegionHostLooksUpExactlyElseTheDefault) {
  EXPECT_EQ(region_host("us-east2"), std::string(REGIONS[3].host));
  EXPECT_NE(region_host("us-east2"), region_host("us-east"));
  EXPECT_EQ(region_host("us-east"), std::string(REGIONS[2].host));
  const std::string fallback = region_host("west-europe");
  for (const char* key : {"US-EAST", "us_east", "", " us-east", "mars-north"}) {
    EXPECT_EQ(region_host(key), fallback) << "'" << key << "'";
  }
}

TEST(RegionsTest, ClusterHostFromUriTable) {
  struct Case {
    const char* uri;
    std::optional<std::string> host;
  };
  for (const Case& c : {
           Case{"", std::nullopt},
           Case{"https://WABI-West-Europe-redirect.analysis.windows.net/", "WABI-West-Europe-redirect.analysis.windows.net"},
           Case{"https://host.example.net", "host.example.net"},
           Case{"host.example.net", "host.example.net"},
           Case{"host.example.net:8443", "host.example.net:8443"},
           Case{"host.example.net/some/path", "host.example.net"},
           Case{"host.example.net?x=1", "host.example.net"},
           Case{"https://user@host.example.net:443/x#f", "user@host.example.net:443"},
           Case{"//host.example.net/x", "host.example.net"},
           Case{"host.example.net//x", std::nullopt},
           Case{"https:///path", std::nullopt},
           Case{"https://", std::nullopt},
       }) {
    EXPECT_EQ(cluster_host_from_uri(c.uri), c.host) << "'" << c.uri << "'";
  }
}

}  // namespace
