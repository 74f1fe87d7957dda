#include "ravok_object_model/integrations/fabric_rest/errors.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/errors.hpp"

namespace {

using namespace ravok_object_model::integrations::fabric_rest;

TEST(FabricRestErrors, TextIsTheMessageAloneAndHintIsSeparate) {
  FabricRestError with_hint("Boom.", "Do this");
  EXPECT_STREQ(with_hint.what(), "Boom.");
  EXPECT_EQ(with_hint.hint(), "Do this");
  EXPECT_EQ(FabricRestError("Boom.").hint(), std::nullopt);
  FabricDaxError dax("Query failed", "0xC1000000");
  EXPECT_EQ(dax.hint(), std::nullopt);
  EXPECT_EQ(dax.fault_code(), "0xC1000000");
  EXPECT_EQ(FabricDaxError("x").fault_code(), std::nullopt);
}

TEST(FabricRestErrors, StatusMessageCutsTheBodyAt400CodePoints) {
  EXPECT_STREQ(FabricStatusError(503, "").what(), "Fabric API returned HTTP 503: ");
  std::string long_body(1000, 'x');
  FabricStatusError long_error(500, long_body, "hint");
  EXPECT_EQ(std::string(long_error.what()), "Fabric API returned HTTP 500: " + std::string(400, 'x'));
  EXPECT_EQ(long_error.body(), long_body);
  EXPECT_EQ(long_error.status(), 500);
  EXPECT_EQ(long_error.hint(), "hint");
  // Two-byte characters are never split.
  std::string accented;
  for (int i = 0; i < 500; ++i) accented += "\xC3\xA9";
  FabricStatusError cut(400, accented);
  EXPECT_EQ(std::string(cut.what()), "Fabric API returned HTTP 400: " + accented.substr(0, 800));
}

TEST(FabricRestErrors, KindsAreSiblingsUnderTheBase) {
  auto caught_as_base = [](auto error) {
    try {
      throw error;
    } catch (const FabricStatusError&) {
      return "status";
    } catch (const FabricRestError&) {
      return "base";
    }
  };
  EXPECT_STREQ(caught_as_base(FabricNotFoundError("gone")), "base");
  EXPECT_STREQ(caught_as_base(FabricAuthError("no token")), "base");
  EXPECT_STREQ(caught_as_base(FabricStatusError(404, "")), "status");
  EXPECT_TRUE((std::is_base_of_v<ravok_object_model::core::RuntimeError, FabricRestError>));
  EXPECT_FALSE((std::is_base_of_v<ravok_object_model::RavokError, FabricRestError>));
}

}  // namespace
