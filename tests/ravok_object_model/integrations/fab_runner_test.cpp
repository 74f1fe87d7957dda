#include "ravok_object_model/integrations/fab_runner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_fab.hpp"
#include "ravok_object_model/integrations/fabric_rest/auth.hpp"
#include "support/test_support.hpp"

namespace {

namespace integrations = ravok_object_model::integrations;
using integrations::FabRun;
using integrations::FabricTransportKind;
using ravok_test::FakeFab;

template <class Error, class Body>
void expect_fabric_error(Body&& body, const std::string& message, const std::optional<std::string>& hint) {
  try {
    body();
    ADD_FAILURE() << "expected " << message;
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), message);
    EXPECT_EQ(error.hint(), hint);
  }
}

FabRun run_of(int status, std::string out, std::string err = "") {
  FabRun run;
  run.exit_status = status;
  run.out = std::move(out);
  run.err = std::move(err);
  return run;
}

TEST(RunFab, PassesEachArgumentAsIsWithTheEncodingSetForTheChildOnly) {
  FakeFab fab("printf 'out\\r\\nline\\rend'; printf 'bad \\377 byte' >&2; exit 3");
  const char* before = std::getenv("PYTHONIOENCODING");
  FabRun run = integrations::run_fab({"get", "My WS.Workspace/a b;$(id)", "-q", "*"});
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.out, "out\nline\nend");
  EXPECT_EQ(run.err, "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(fab.records(), (std::vector<std::string>{"get", "My WS.Workspace/a b;$(id)", "-q", "*",
                                                     "--env PYTHONIOENCODING=utf-8"}));
  EXPECT_EQ(std::getenv("PYTHONIOENCODING"), before);
}

TEST(RunFab, CheckedRunRaisesItsRedactedDetail) {
  FakeFab fab("echo 'token expired: Bearer abc' >&2; exit 1");
  expect_fabric_error<integrations::FabricServiceError>(
      [] { integrations::run_fab({"ls"}, 30, true); }, "token expired: Bearer [REDACTED]", std::nullopt);
  EXPECT_EQ(integrations::run_fab({"ls"}).exit_status, 1);
}

TEST(RunFab, MissingToolTimeoutAndLaunchFailures) {
  ravok_test::TempDir empty;
  {
    ravok_test::ScopedEnv env;
    env.set("PATH", empty.path().string());
    expect_fabric_error<integrations::FabricTransportError>(
        [] { integrations::run_fab({"ls"}); }, "Microsoft Fabric CLI (fab) not found in PATH.",
        "Install with 'pipx install ms-fabric-cli', then run 'fab auth login'");
    expect_fabric_error<integrations::FabricTransportError>(
        [] { integrations::ensure_fabric_available(FabricTransportKind::FAB); },
        "Microsoft Fabric CLI (fab) not found in PATH.",
        "Install with 'pipx install ms-fabric-cli', then run 'fab auth login'");
  }
  FakeFab fab("exec /bin/sleep 30");
  expect_fabric_error<integrations::FabricTimeoutError>([] { integrations::run_fab({"ls"}, 1); },
                                                        "Timed out running fab after 1s.",
                                                        "Check 'fab auth status' and retry");
  ravok_test::write_file(fab.bin() / "fab", "#!/nonexistent/interpreter\n");
  try {
    integrations::run_fab({"ls"});
    ADD_FAILURE() << "launched";
  } catch (const integrations::FabricTransportError& error) {
    EXPECT_EQ(error.message().rfind("Could not launch fab: ", 0), 0u) << error.message();
    EXPECT_EQ(error.hint(), std::nullopt);
    EXPECT_TRUE(error.cause());
  }
}

TEST(EnsureFabricAvailable, FabRunsAuthStatus) {
  FakeFab fab("echo 'whatever it says'; exit 0");
  integrations::ensure_fabric_available(FabricTransportKind::FAB);
  EXPECT_EQ(fab.records().at(0), "auth");
  EXPECT_EQ(fab.records().at(1), "status");

  fab.script("echo 'Not logged in' >&2; exit 1");
  expect_fabric_error<integrations::FabricAuthenticationError>(
      [] { integrations::ensure_fabric_available(FabricTransportKind::FAB); },
      "Fabric authentication check failed: Not logged in", "Run 'fab auth login'");
}

TEST(EnsureFabricAvailable, RestAsksTheProviderAndStartsNoTool) {
  FakeFab fab("exit 1");
  fab.env().set("RAVOK_FABRIC_TOKEN", "pre-issued");
  fab.env().set("RAVOK_FABRIC_TRANSPORT", "rest");
  namespace rest = integrations::fabric_rest;
  rest::reset_default_token_provider();
  integrations::ensure_fabric_available();
  EXPECT_TRUE(fab.records().empty());

  fab.env().unset("RAVOK_FABRIC_TOKEN");
  fab.env().unset("FAB_TOKEN");
  fab.env().unset("FAB_MANAGED_IDENTITY");
  fab.env().unset("FAB_SPN_CLIENT_SECRET");
  fab.env().unset("FAB_SPN_CERT_PATH");
  fab.env().unset("FAB_SPN_FEDERATED_TOKEN");
  fab.env().set("FAB_SPN_CLIENT_ID", "00000000-0000-0000-0000-000000000001");
  rest::reset_default_token_provider();
  try {
    integrations::ensure_fabric_available(FabricTransportKind::REST);
    ADD_FAILURE() << "available";
  } catch (const integrations::FabricAuthenticationError& error) {
    EXPECT_EQ(error.message(), "FAB_SPN_CLIENT_ID is set but no service principal secret was provided.");
    EXPECT_EQ(error.hint(), "Set exactly one of FAB_SPN_CLIENT_SECRET, FAB_SPN_CERT_PATH, or FAB_SPN_FEDERATED_TOKEN");
    EXPECT_THROW(std::rethrow_exception(error.cause()), rest::FabricAuthError);
  }
  rest::reset_default_token_provider();
  EXPECT_TRUE(fab.records().empty());
}

TEST(ParseExists, ReadsTheAnswerOrRefuses) {
  const std::string subject = "workspace 'Sales'";
  EXPECT_TRUE(integrations::_parse_exists(run_of(0, "True\n"), subject));
  EXPECT_TRUE(integrations::_parse_exists(run_of(0, "false or true"), subject));
  EXPECT_FALSE(integrations::_parse_exists(run_of(0, " false "), subject));
  expect_fabric_error<integrations::FabricProtocolError>(
      [&] { integrations::_parse_exists(run_of(0, " \n"), subject); },
      "Could not determine whether workspace 'Sales' exists: no output", std::nullopt);
  expect_fabric_error<integrations::FabricProtocolError>(
      [&] { integrations::_parse_exists(run_of(0, "Not Found"), subject); },
      "Could not determine whether workspace 'Sales' exists: unexpected output 'not found'", std::nullopt);
  expect_fabric_error<integrations::FabricServiceError>(
      [&] { integrations::_parse_exists(run_of(2, "false", "boom"), subject); },
      "Could not determine whether workspace 'Sales' exists failed: boom", std::nullopt);
}

TEST(ParseFabId, ReturnsTheGuidAsPrinted) {
  EXPECT_EQ(integrations::_parse_fab_id(run_of(0, "\"ABCDEF01-2345-6789-abcd-ef0123456789\"\n"), "Report 'r'"),
            "ABCDEF01-2345-6789-abcd-ef0123456789");
  EXPECT_EQ(integrations::_parse_fab_id(run_of(0, "{abcdef0123456789abcdef0123456789}"), "s"),
            "{abcdef0123456789abcdef0123456789}");
  for (const char* bad : {"", "Sales", "abcdef01-2345-6789-abcd-ef012345678g", "\"\""}) {
    expect_fabric_error<integrations::FabricProtocolError>(
        [&] { integrations::_parse_fab_id(run_of(0, bad), "Report 'r'"); },
        "Fabric CLI returned an invalid identifier for Report 'r'.", std::nullopt);
  }
  EXPECT_TRUE(integrations::is_guid_text("urn:uuid:abcdef01-2345-6789-abcd-ef0123456789"));
  EXPECT_FALSE(integrations::is_guid_text("abcdef01-2345-6789-abcdef-f012345678"));
}

TEST(DecodeFabJson, ToleratesNoticesAroundTheValue) {
  using ravok_object_model::Json;
  EXPECT_EQ(integrations::_decode_fab_json(" {\"a\": 1} ", "fab get")["a"], Json(1));
  EXPECT_EQ(integrations::_decode_fab_json("{\"a\": \"}\"}\nA new version of fab is available {x}", "fab get")["a"],
            Json("}"));
  EXPECT_EQ(integrations::_decode_fab_json("Notice: [1, 2]\n", "fab get"), Json::parse("[1, 2]"));
  for (const char* bad : {"", "no json", "[notice] upgrade\n{\"a\": 1}", "{\"a\": "}) {
    expect_fabric_error<integrations::FabricProtocolError>(
        [&] { integrations::_decode_fab_json(bad, "catalog search"); }, "catalog search returned invalid JSON.",
        std::nullopt);
  }
}

}  // namespace
