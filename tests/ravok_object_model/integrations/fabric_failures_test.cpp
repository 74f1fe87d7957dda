#include "ravok_object_model/integrations/fabric_failures.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

namespace integrations = ravok_object_model::integrations;
namespace rest = ravok_object_model::integrations::fabric_rest;
using integrations::FabricError;
using integrations::FabRun;

FabRun run_with(std::string err, std::string out = "", int status = 1) {
  FabRun run;
  run.exit_status = status;
  run.err = std::move(err);
  run.out = std::move(out);
  return run;
}

struct Expected {
  std::string kind;
  std::string message;
  std::optional<std::string> hint;
};

void expect_mapped(const std::shared_ptr<FabricError>& error, const Expected& expected) {
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type_name(), expected.kind);
  EXPECT_EQ(error->message(), expected.message);
  EXPECT_EQ(std::string(error->what()), expected.message);
  EXPECT_EQ(error->hint(), expected.hint);
}

TEST(MapRestError, OwnKindsKeepTheirTextAndHint) {
  expect_mapped(integrations::_map_rest_error(rest::FabricAuthError("No token: Bearer abc", "Sign in")),
                {"FabricAuthenticationError", "No token: Bearer abc", "Sign in"});
  expect_mapped(integrations::_map_rest_error(rest::FabricNotFoundError("Workspace 'x' not found.", "Check")),
                {"FabricNotFoundError", "Workspace 'x' not found.", "Check"});
  expect_mapped(integrations::_map_rest_error(rest::FabricDaxError("Column 'x' not found", "0xC1")),
                {"FabricServiceError", "Column 'x' not found", std::nullopt});
}

TEST(MapRestError, StatusFailuresNeverShowTheBody) {
  const std::optional<std::string> hint = "Retry later";
  struct Case {
    int status;
    Expected expected;
  } cases[] = {
      {401, {"FabricAuthenticationError", "Fabric authentication failed.", hint}},
      {403, {"FabricAuthorizationError", "Fabric access was denied.", hint}},
      {404, {"FabricNotFoundError", "The requested Fabric resource was not found.", hint}},
      {409, {"FabricConflictError", "The Fabric operation conflicts with current state.", std::nullopt}},
      {429, {"FabricThrottledError", "The Fabric service is throttling this request.", hint}},
      {500, {"FabricServiceError", "Fabric API returned HTTP 500.", hint}},
      {400, {"FabricServiceError", "Fabric API returned HTTP 400.", hint}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    expect_mapped(integrations::_map_rest_error(rest::FabricStatusError(c.status, "secret body", hint)), c.expected);
  }
  auto conflict = integrations::_map_rest_error(rest::FabricStatusError(409, "{}"));
  EXPECT_TRUE(dynamic_cast<integrations::FabricConflictError*>(conflict.get()));
}

TEST(MapRestError, BaseFailuresAreClassifiedByTheirWords) {
  const std::optional<std::string> hint = "h";
  struct Case {
    std::string text;
    Expected expected;
  } cases[] = {
      {"Request to x TIMED OUT", {"FabricTimeoutError", "The Fabric operation timed out.", hint}},
      {"Operation did not complete within 600 s", {"FabricTimeoutError", "The Fabric operation timed out.", hint}},
      {"timed out; Operation failed: x", {"FabricTimeoutError", "The Fabric operation timed out.", hint}},
      {"Operation failed: bad", {"FabricServiceError", "The Fabric service rejected the operation.", hint}},
      {"Got Unexpected definition", {"FabricProtocolError", "The Fabric API returned an invalid payload.", hint}},
      {"Invalid JSON in response", {"FabricProtocolError", "The Fabric API returned an invalid payload.", hint}},
      {"Connection refused with Bearer eyAbc.def, retry",
       {"FabricTransportError", "Connection refused with Bearer [REDACTED], retry", hint}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expect_mapped(integrations::_map_rest_error(rest::FabricRestError(c.text, hint)), c.expected);
  }
  expect_mapped(integrations::_map_rest_error(rest::FabricRestError("refused")),
                {"FabricTransportError", "refused", std::nullopt});
}

TEST(MapRestError, RaisedFailureKeepsItsKindAndTheRestCause) {
  try {
    try {
      throw rest::FabricStatusError(403, "denied");
    } catch (const rest::FabricRestError& exc) {
      integrations::raise_mapped_rest_error(exc);
    }
    FAIL() << "nothing raised";
  } catch (const integrations::FabricAuthorizationError& error) {
    EXPECT_EQ(error.message(), "Fabric access was denied.");
    ASSERT_TRUE(error.cause());
    EXPECT_THROW(std::rethrow_exception(error.cause()), rest::FabricStatusError);
  }
}

TEST(RedactExternalDetail, ReplacesTokensAndCredentialValues) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Authorization: BEARER abc.def;x", "Authorization: BEARER [REDACTED];x"},
      {"bearer\t\tabc bearer xyz", "bearer\t\t[REDACTED] bearer [REDACTED]"},
      {"bearer, nothing", "bearer, nothing"},
      {"ends with bearer   ", "ends with bearer   "},
      {"password is hunter2", "password is hunter2"},
      {"password=hunter2,user=me", "password=[REDACTED],user=me"},
      {R"({"access_token": "abc.def", "x": 1})", R"({"access_token": "[REDACTED]", "x": 1})"},
      {"MY_PASSWORD = 'pw' and Refresh_Token:rt}", "MY_PASSWORD = '[REDACTED]' and Refresh_Token:[REDACTED]}"},
      {"client_secret=s1 client_secret=s2", "client_secret=[REDACTED] client_secret=[REDACTED]"},
      // Also the keys and shapes that sign-in flows carry.
      {R"({"id_token":"abc","client_assertion":"def"})", R"({"id_token":"[REDACTED]","client_assertion":"[REDACTED]"})"},
      {"assertion=abc grant=x", "assertion=[REDACTED] grant=x"},
      {"token eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ4In0.c2ln leaked", "token [REDACTED] leaked"},
      {"no secrets here", "no secrets here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integrations::_redact_external_detail(c.in), c.out) << c.in;
  }
}

TEST(FabDetail, PrefersTrimmedStandardErrorAndCutsAt500Characters) {
  EXPECT_EQ(integrations::_fab_detail(run_with("  \n", "Not found\n")), "Not found");
  EXPECT_EQ(integrations::_fab_detail(run_with("", "")), "Unknown error");
  EXPECT_EQ(integrations::_fab_detail(run_with(" err ", "out")), "err");

  std::string long_err = "Bearer " + std::string(30, 't') + " " + std::string(2000, 'x');
  std::string detail = integrations::_fab_detail(run_with(long_err));
  EXPECT_EQ(detail.size(), 500u);
  EXPECT_EQ(detail.substr(0, 18), "Bearer [REDACTED] ");

  // Characters, not bytes: a multi-byte character is never split.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(integrations::_fab_detail(run_with(wide)).size(), 1000u);
}

TEST(MapFabFailure, FirstMatchingGroupDecides) {
  const std::optional<std::string> login = "Run 'fab auth login'";
  struct Case {
    std::string err;
    Expected expected;
  } cases[] = {
      {"Unauthorized (403)", {"FabricAuthenticationError", "List workspaces failed: Unauthorized (403)", login}},
      {"You are not logged in", {"FabricAuthenticationError", "List workspaces failed: You are not logged in", login}},
      {"403: item not found", {"FabricAuthorizationError", "List workspaces failed: 403: item not found", std::nullopt}},
      {"Not found", {"FabricNotFoundError", "List workspaces failed: Not found", std::nullopt}},
      {"id 14090 taken", {"FabricConflictError", "List workspaces failed: id 14090 taken", std::nullopt}},
      {"Item Already Exists", {"FabricConflictError", "List workspaces failed: Item Already Exists", std::nullopt}},
      {"Throttling applied", {"FabricThrottledError", "List workspaces failed: Throttling applied", std::nullopt}},
      {"request throttled", {"FabricThrottledError", "List workspaces failed: request throttled", std::nullopt}},
      {"", {"FabricServiceError", "List workspaces failed: Unknown error", std::nullopt}},
      {"boom password=pw", {"FabricServiceError", "List workspaces failed: boom password=[REDACTED]", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto error = integrations::_map_fab_failure(run_with(c.err), "List workspaces");
    expect_mapped(error, c.expected);
    EXPECT_FALSE(error->cause());
  }
  // A phrase past the first 500 characters is not seen.
  auto late = integrations::_map_fab_failure(run_with(std::string(600, 'x') + " not found"), "Op");
  EXPECT_STREQ(late->type_name(), "FabricServiceError");
}

TEST(FabricErrorFamily, RaiseThrowsTheDynamicKind) {
  std::shared_ptr<FabricError> error = std::make_shared<integrations::ItemExistsError>("exists", "Use --overwrite");
  try {
    error->raise();
  } catch (const integrations::FabricConflictError& conflict) {
    EXPECT_STREQ(conflict.type_name(), "ItemExistsError");
    EXPECT_EQ(conflict.hint(), std::optional<std::string>("Use --overwrite"));
    EXPECT_EQ(std::string(conflict.what()), "exists");
  }
}

}  // namespace
