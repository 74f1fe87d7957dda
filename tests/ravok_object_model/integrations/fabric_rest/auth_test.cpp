#include "ravok_object_model/integrations/fabric_rest/auth.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "support/test_support.hpp"

namespace {

using namespace ravok_object_model::integrations::fabric_rest;

class FabricApiTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (FabricApi api : ALL_FABRIC_APIS) {
      env_.unset(std::string(host_env(api)));
      env_.unset(std::string(token_env(api)));
      env_.unset(std::string(fab_token_env(api)));
    }
    for (const char* name : {"FAB_MANAGED_IDENTITY", "FAB_SPN_CLIENT_ID"}) env_.unset(name);
  }
  ravok_test::ScopedEnv env_;
};

TEST_F(FabricApiTest, DefaultBaseUrlsAndScopes) {
  EXPECT_EQ(base_url(FabricApi::FABRIC), "https://api.fabric.microsoft.com/v1");
  EXPECT_EQ(base_url(FabricApi::POWERBI), "https://api.powerbi.com/v1.0/myorg");
  EXPECT_EQ(base_url(FabricApi::ONELAKE), "https://onelake.dfs.fabric.microsoft.com");
  EXPECT_EQ(base_url(FabricApi::AZURE), "https://management.azure.com");
  EXPECT_EQ(scope(FabricApi::POWERBI), scope(FabricApi::FABRIC));
  EXPECT_NE(scope(FabricApi::ONELAKE), scope(FabricApi::FABRIC));
  EXPECT_NE(scope(FabricApi::AZURE), scope(FabricApi::ONELAKE));
  EXPECT_EQ(fab_token_env(FabricApi::POWERBI), "FAB_TOKEN");
  EXPECT_EQ(fab_token_env(FabricApi::FABRIC), "FAB_TOKEN");
  EXPECT_EQ(token_env(FabricApi::POWERBI), "RAVOK_POWERBI_TOKEN");
  EXPECT_EQ(token_env(FabricApi::FABRIC), "RAVOK_FABRIC_TOKEN");
  EXPECT_EQ(value(FabricApi::ONELAKE), "onelake");
}

TEST_F(FabricApiTest, HostOverridesAreTrimmedAndReadAtEveryAccess) {
  env_.set("FAB_API_ENDPOINT_POWER_BI", "  pbi.example.test:8443  ");
  EXPECT_EQ(base_url(FabricApi::POWERBI), "https://pbi.example.test:8443/v1.0/myorg");
  EXPECT_EQ(base_url(FabricApi::FABRIC), "https://api.fabric.microsoft.com/v1");
  env_.set("FAB_API_ENDPOINT_POWER_BI", "other.example.test");
  EXPECT_EQ(base_url(FabricApi::POWERBI), "https://other.example.test/v1.0/myorg");
  env_.set("FAB_API_ENDPOINT_POWER_BI", "   ");
  EXPECT_EQ(base_url(FabricApi::POWERBI), "https://api.powerbi.com/v1.0/myorg");
  EXPECT_EQ(_env("FAB_API_ENDPOINT_POWER_BI"), std::nullopt);
  EXPECT_EQ(_env_host("FAB_API_ENDPOINT_POWER_BI", "fallback"), "fallback");
}

TEST_F(FabricApiTest, StaticProviderGivesItsValueForEverySurface) {
  StaticTokenProvider provider("abc");
  for (FabricApi api : ALL_FABRIC_APIS) EXPECT_EQ(provider.token(api), "abc");
  EXPECT_EQ(StaticTokenProvider("").token(FabricApi::AZURE), "");
}

TEST_F(FabricApiTest, EnvironmentProviderPrefersTheProgramsOwnVariable) {
  EnvironmentTokenProvider provider;
  env_.set("FAB_TOKEN", " fab-token ");
  EXPECT_EQ(provider.token(FabricApi::POWERBI), "fab-token");
  env_.set("RAVOK_POWERBI_TOKEN", "own-token");
  EXPECT_EQ(provider.token(FabricApi::POWERBI), "own-token");
  EXPECT_EQ(provider.token(FabricApi::FABRIC), "fab-token");
  try {
    provider.token(FabricApi::ONELAKE);
    FAIL() << "expected FabricAuthError";
  } catch (const FabricAuthError& error) {
    EXPECT_STREQ(error.what(), "Could not acquire a Fabric token (user): no token returned");
    EXPECT_EQ(error.hint(),
              "Sign in with 'ravok auth login', or run 'fab auth login', or set a service principal via "
              "FAB_SPN_CLIENT_ID/FAB_SPN_CLIENT_SECRET/FAB_TENANT_ID");
  }
}

TEST_F(FabricApiTest, IdentityKindFollowsTheEnvironment) {
  EXPECT_EQ(identity_type(), "user");
  env_.set("FAB_SPN_CLIENT_ID", "client");
  EXPECT_EQ(identity_type(), "service_principal");
  env_.set("FAB_MANAGED_IDENTITY", " TRUE ");
  EXPECT_EQ(identity_type(), "managed_identity");
  env_.set("FAB_MANAGED_IDENTITY", "1");
  EXPECT_EQ(identity_type(), "service_principal");
}

TEST_F(FabricApiTest, DefaultProviderIsSharedUntilReset) {
  std::shared_ptr<TokenProvider> first = default_token_provider();
  EXPECT_EQ(default_token_provider(), first);
  reset_default_token_provider();
  EXPECT_NE(default_token_provider(), first);
}

TEST_F(FabricApiTest, FabConfigDirIsUnderHome) {
  env_.set("HOME", "/home/someone");
  EXPECT_EQ(fab_config_dir(), std::filesystem::path("/home/someone/.config/fab"));
}

}  // namespace
