#include "ravok/runtime_smoke.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "ravok/build_config.hpp"
#include "ravok_object_model/integrations/fabric_rest/arrow_ipc.hpp"
#include "run_ravok.hpp"
#include "support/test_support.hpp"

namespace {

namespace ipc = ravok_object_model::integrations::fabric_rest::arrow_ipc;

const std::string ARROW_OK = "Runtime smoke Arrow IPC OK: ravok-arrow-ipc " + std::string(ravok::VERSION) + "\n";

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

class RuntimeSmoke : public ::testing::Test {
protected:
  void SetUp() override {
    env_.unset("RAVOK_RUNTIME_SMOKE_ARROW");
    env_.unset("RAVOK_RUNTIME_SMOKE_IMPORTS");
  }
  Outcome run(const std::function<std::string(std::string)>& transfer = {}) {
    std::ostringstream out;
    std::ostringstream err;
    std::optional<int> status = ravok::runtime_smoke_status(out, err, transfer);
    return {status, out.str(), err.str()};
  }
  ravok_test::ScopedEnv env_;
};

TEST_F(RuntimeSmoke, NothingRequestedLetsStartUpGoOn) {
  for (std::optional<std::string> imports : {std::optional<std::string>(), std::optional<std::string>(" , ,\t, ")}) {
    if (imports) env_.set("RAVOK_RUNTIME_SMOKE_IMPORTS", *imports);
    env_.set("RAVOK_RUNTIME_SMOKE_ARROW", "");
    Outcome outcome = run();
    EXPECT_FALSE(outcome.status.has_value());
    EXPECT_EQ(outcome.out + outcome.err, "");
  }
}

TEST_F(RuntimeSmoke, TheArrowCheckRoundTripsAndWinsOverTheModuleList) {
  env_.set("RAVOK_RUNTIME_SMOKE_ARROW", "0");
  env_.set("RAVOK_RUNTIME_SMOKE_IMPORTS", "nope");
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ARROW_OK);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(RuntimeSmoke, TheArrowCheckReportsUnexpectedDataAndFailures) {
  env_.set("RAVOK_RUNTIME_SMOKE_ARROW", "1");
  Outcome unexpected = run([](std::string) {
    ipc::Schema schema;
    schema.fields.push_back({.name = "n", .type = {.id = ipc::TypeId::Int, .bit_width = 64}});
    ipc::StreamWriter writer(schema);
    return writer.finish();
  });
  EXPECT_EQ(unexpected.status, 1);
  EXPECT_EQ(unexpected.out, "");
  EXPECT_EQ(unexpected.err, "Arrow IPC roundtrip returned unexpected data: table of 0 rows with columns ['n']\n");

  Outcome failed = run([](std::string bytes) { return bytes.substr(0, 12); });
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err.rfind("Runtime smoke Arrow IPC failed: Invalid Arrow IPC stream at byte 0: message metadata of ", 0), 0u)
      << failed.err;
  EXPECT_TRUE(failed.err.ends_with(" bytes runs past the end of the data (4 bytes left)\n")) << failed.err;
}

TEST_F(RuntimeSmoke, ModulesLoadInOrderWithRepeatsAndTheFirstFailureEndsTheCheck) {
  env_.set("RAVOK_RUNTIME_SMOKE_IMPORTS", " icu ,re2, icu,,ravok_object_model.integrations.fabric_rest.arrow ");
  Outcome ok = run();
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "Runtime smoke imports OK: icu, re2, icu, ravok_object_model.integrations.fabric_rest.arrow\n");
  EXPECT_EQ(ok.err, "");

  env_.set("RAVOK_RUNTIME_SMOKE_IMPORTS", "pugixml, no.such.module ,re2");
  Outcome failed = run();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Runtime smoke import failed for no.such.module: No module named 'no.such.module'\n");
}

TEST_F(RuntimeSmoke, EveryKnownModuleLoads) {
  for (const std::string& name : ravok::smoke_module_names()) {
    EXPECT_NO_THROW(ravok::_smoke_load_module(name)) << name;
  }
}

TEST_F(RuntimeSmoke, TheProgramEndsAfterARequestedCheckWhateverTheCommandLine) {
  ravok_test::RunOptions arrow;
  arrow.env["RAVOK_RUNTIME_SMOKE_ARROW"] = "yes";
  ravok_test::RunResult result = ravok_test::run_ravok({"no-such-command", "--bogus"}, arrow);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, ARROW_OK);
  EXPECT_EQ(result.err, "");

  ravok_test::RunOptions imports;
  imports.env["RAVOK_RUNTIME_SMOKE_IMPORTS"] = "ravok, missing";
  result = ravok_test::run_ravok({"--version"}, imports);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Runtime smoke import failed for missing: No module named 'missing'\n");
}

}  // namespace
