#include "ravok_object_model/integrations/fabric_import.hpp"

#include <gtest/gtest.h>

#include "fake_fab.hpp"
#include "scripted_boundary.hpp"
#include "ravok_object_model/core/base/base64.hpp"
#include "ravok_object_model/integrations/fabric_export.hpp"
#include "ravok_object_model/integrations/fabric_lookups.hpp"
#include "support/test_support.hpp"

namespace {

namespace integrations = ravok_object_model::integrations;
namespace rest = ravok_object_model::integrations::fabric_rest;
namespace fs = std::filesystem;
using fabric_rest_test::json_reply;
using fabric_rest_test::reply;
using integrations::FabricTransportKind;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;
using ravok_test::read_file;
using ravok_test::write_file;

const std::string WS = ravok_test::WORKSPACE_GUID;
constexpr auto FAB = FabricTransportKind::FAB;
constexpr auto REST = FabricTransportKind::REST;

void write_report(const fs::path& dir, const std::string& shown = "Other") {
  write_file(dir / "definition.pbir", "{\"version\": \"4.0\"}");
  write_file(dir / "definition" / "report.json", "{\"pages\": []}");
  write_file(dir / ".platform", "{\"metadata\": {\"type\": \"Report\", \"displayName\": \"" + shown + "\"}}");
}

// Each test points TMPDIR at a folder of its own.
std::vector<std::string> staging_left() {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".ravok-import.")) left.push_back(name);
  }
  return left;
}

TEST(PrepareImport, RefusesUnsafeSourcesBeforeAnythingElse) {
  ravok_test::TempDir dir;
  const fs::path source = dir / "Revenue.Report";
  write_report(source);
  fs::create_directory_symlink(source, dir / "link.Report");
  write_file(dir / "plain", "x");
  for (const fs::path& bad : {dir / "link.Report", dir / "missing", dir / "plain"}) {
    expect_throw_msg<integrations::FabricConfigurationError>(
        [&] { integrations::_prepare_import_definition(bad, "Revenue"); },
        "Fabric item source is not a safe directory: " + bad.string());
  }
  fs::create_symlink(dir / "plain", source / "definition" / "linked.json");
  expect_throw_msg<integrations::FabricConfigurationError>(
      [&] { integrations::_prepare_import_definition(source, "Revenue"); },
      "Fabric item source contains a symbolic link: " + (source / "definition" / "linked.json").string());

  const fs::path empty = dir / "Empty.Report";
  write_file(empty / ".gitignore", "x");
  write_file(empty / ".pbi" / "localSettings.json", "{}");
  expect_throw_msg<integrations::FabricProtocolError>(
      [&] { integrations::_prepare_import_definition(empty, "Empty"); },
      "The local Fabric item definition is invalid.");
}

TEST(ImportItem, ToolRoundTripPublishesTheExportedDefinitionUnderTheTargetName) {
  ravok_test::TempDir dir;
  const fs::path published = dir / "service";
  // The fake service: "exists" answers from the published folder; "import"
  // copies the package in; "export" hands it back.
  ravok_test::FakeFab fab(R"(case "$1" in
  exists) if [ -d ')" + published.string() + R"(' ]; then echo true; else echo false; fi ;;
  import) rm -rf ')" + published.string() + R"(' && cp -R "$4" ')" + published.string() + R"(' ;;
  export) mkdir -p "$4" && cp -R ')" + published.string() + R"(' "$4/Revenue.Report" ;;
esac)");
  fs::create_directories(dir / "tmp");
  fab.env().set("TMPDIR", (dir / "tmp").string());
  const fs::path source = dir / "Copied.Report";
  write_report(source);
  integrations::import_item("Sales", "Revenue", "Report", source, false, 300, FAB);
  std::vector<std::string> calls = fab.records();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.begin() + 6),
            (std::vector<std::string>{"import", "Sales.Workspace/Revenue.Report", "-i"}));
  EXPECT_TRUE(staging_left().empty());
  EXPECT_NE(read_file(published / ".platform").find("\"displayName\": \"Revenue\""), std::string::npos);
  EXPECT_NE(read_file(source / ".platform").find("\"Other\""), std::string::npos);

  expect_throw_msg<integrations::ItemExistsError>(
      [&] { integrations::import_item("Sales", "Revenue", "Report", source, false, 300, FAB); },
      "Report 'Revenue' already exists in 'Sales'.");
  integrations::import_item("Sales", "Revenue", "Report", source, true, 300, FAB);
  calls = fab.records();
  EXPECT_EQ(calls.at(calls.size() - 2), "-f");

  const fs::path out = dir / "downloads";
  integrations::export_item("Sales", "Revenue", "Report", out, std::nullopt, FAB);
  EXPECT_EQ(read_file(out / "Revenue.Report" / "definition" / "report.json"), "{\"pages\": []}");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  EXPECT_TRUE(staging_left().empty());
}

TEST(ImportItem, ToolFailuresAreRejectionsOrAmbiguous) {
  ravok_test::TempDir dir;
  const fs::path source = dir / "Revenue.Report";
  write_report(source);
  struct Case {
    std::string err;
    std::string kind;
  } cases[] = {
      {"Validation Failed: bad visual", "FabricServiceError"},
      {"Status Code: 400", "FabricServiceError"},
      {"status 4000 reached", "FabricAmbiguousMutationError"},
      {"BadRequest", "FabricAmbiguousMutationError"},
      {"connection reset", "FabricAmbiguousMutationError"},
      {"Item already exists", "FabricConflictError"},
  };
  ravok_test::FakeFab fab;
  fs::create_directories(dir / "tmp");
  fab.env().set("TMPDIR", (dir / "tmp").string());
  for (const Case& c : cases) {
    fab.script("if [ \"$1\" = exists ]; then echo false; else echo '" + c.err + "' >&2; exit 1; fi");
    try {
      integrations::import_item("Sales", "Revenue", "Report", source, false, 300, FAB);
      ADD_FAILURE() << c.err;
    } catch (const integrations::FabricError& error) {
      EXPECT_EQ(error.type_name(), c.kind) << c.err;
      EXPECT_EQ(error.message(), "Import Report 'Revenue' failed: " + c.err);
    }
  }
  fab.script("if [ \"$1\" = exists ]; then echo false; else exec /bin/sleep 30; fi");
  expect_throw_msg<integrations::FabricAmbiguousMutationError>(
      [&] { integrations::import_item("Sales", "Revenue", "Report", source, false, 1, FAB); },
      "Timed out running fab after 1s.");
  EXPECT_TRUE(staging_left().empty());
  expect_throw_msg<integrations::FabricConfigurationError>(
      [&] { integrations::import_item("Sales", "-f", "Report", source, false, 300, FAB); },
      "Invalid Fabric item name: '-f'.");
}

class RestImport : public ravok_test::ScriptedBoundary {
protected:
  RestImport() { write_report(source_); }

  void serve(Json items, int mutation_status) {
    transport_->set_handler([items, mutation_status](const fabric_rest_test::Exchange& e) {
      if (e.method == "GET") return json_reply(200, Json{{"value", items}});
      return reply(mutation_status, mutation_status < 300 ? "" : "{\"error\": \"body\"}");
    });
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& e : transport_->exchanges()) out.push_back(e.method + " " + e.url.substr(e.url.find("/items")));
    return out;
  }

  ravok_test::TempDir dir_;
  fs::path source_ = dir_ / "Revenue.Report";
};

TEST_F(RestImport, ExistingItemNeedsForceAndIsUpdatedInPlace) {
  serve(Json::array({{{"id", "r1"}, {"displayName", "Revenue"}, {"type", "Report"}}}), 200);
  expect_throw_msg<integrations::ItemExistsError>(
      [&] { integrations::import_item(WS, "Revenue", "Report", source_, false, 300, REST); },
      "Report 'Revenue' already exists in '" + WS + "'.");
  EXPECT_EQ(transport_->exchanges().size(), 1u);
  integrations::import_item(WS, "Revenue", "Report", source_, true, 300, REST);
  ASSERT_EQ(transport_->exchanges().size(), 3u);
  EXPECT_EQ(transport_->exchanges()[2].method, "POST");
  EXPECT_NE(transport_->exchanges()[2].url.find("/items/r1/updateDefinition"), std::string::npos);
  const Json& body = *transport_->exchanges()[2].body;
  bool renamed = false;
  for (const Json& part : body["definition"]["parts"]) {
    if (part["path"] == ".platform") {
      renamed = ravok_object_model::core::base64_decode_strict(part["payload"].get<std::string>()).find("\"Revenue\"") !=
                std::string::npos;
    }
  }
  EXPECT_TRUE(renamed);
}

TEST_F(RestImport, CreateFailuresBelow500AreRejectionsAndAboveAreAmbiguous) {
  serve(Json::array(), 400);
  expect_throw_msg<integrations::FabricServiceError>(
      [&] { integrations::import_item(WS, "Revenue", "Report", source_, false, 300, REST); },
      "Fabric API returned HTTP 400.");
  serve(Json::array(), 502);
  try {
    integrations::import_item(WS, "Revenue", "Report", source_, false, 300, REST);
    ADD_FAILURE() << "published";
  } catch (const integrations::FabricAmbiguousMutationError& error) {
    EXPECT_EQ(error.message(), "Fabric API returned HTTP 502.");
    EXPECT_THROW(std::rethrow_exception(error.cause()), rest::FabricStatusError);
  }
}

TEST_F(RestImport, RoundTripThroughTheScriptedService) {
  std::optional<Json> stored;
  transport_->set_handler([&](const fabric_rest_test::Exchange& e) {
    if (e.method == "GET") {
      return json_reply(200, Json{{"value", stored ? Json::array({{{"id", "r1"}, {"displayName", "Revenue"},
                                                                  {"type", "Report"}}})
                                                   : Json::array()}});
    }
    if (e.url.find("/getDefinition") != std::string::npos) return json_reply(200, Json{{"definition", *stored}});
    stored = (*e.body)["definition"];
    return json_reply(201, Json{{"id", "r1"}, {"displayName", "Revenue"}, {"type", "Report"}});
  });
  integrations::import_item(WS, "Revenue", "Report", source_, false, 300, REST);
  ASSERT_TRUE(stored);
  const fs::path out = dir_ / "downloads";
  EXPECT_EQ(integrations::export_item(WS, "Revenue", "Report", out, std::nullopt, REST), out / "Revenue.Report");
  for (const char* file : {"definition.pbir", "definition/report.json"}) {
    EXPECT_EQ(read_file(out / "Revenue.Report" / file), read_file(source_ / file)) << file;
  }
  EXPECT_NE(read_file(out / "Revenue.Report" / ".platform").find("\"displayName\": \"Revenue\""), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

}  // namespace
