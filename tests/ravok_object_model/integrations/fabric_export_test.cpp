#include "ravok_object_model/integrations/fabric_export.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_fab.hpp"
#include "ravok_object_model/core/base/base64.hpp"
#include "support/test_support.hpp"

namespace {

namespace integrations = ravok_object_model::integrations;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using ravok_test::read_file;
using ravok_test::write_file;

Json definition_of(std::initializer_list<std::pair<std::string, std::string>> files) {
  Json parts = Json::array();
  for (const auto& [path, content] : files) {
    parts.push_back({{"path", path},
                     {"payload", ravok_object_model::core::base64_encode(content)},
                     {"payloadType", "InlineBase64"}});
  }
  return Json{{"parts", parts}};
}

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ServiceOwned, FoldedFirstComponentsAndTopLevelFiles) {
  for (const char* owned : {"definition/report.json", "DEFINITION/x", "staticresources/a.png", "definition",
                            ".platform", "definition.PBIR", "Definition.pbism"}) {
    EXPECT_TRUE(integrations::_is_service_owned(owned)) << owned;
  }
  for (const char* user : {"README.md", "notes/plan.txt", ".pbi/localSettings.json", "sub/definition.pbir",
                           "sub/.platform"}) {
    EXPECT_FALSE(integrations::_is_service_owned(user)) << user;
  }
}

TEST(WriteDefinition, ReplacesServiceFilesAndCarriesTheUsersOwn) {
  ravok_test::TempDir dir;
  const fs::path target = dir / "out" / "Revenue.Report";
  write_file(target / "Definition" / "old.json", "{}");
  write_file(target / "definition.PBIR", "old");
  write_file(target / ".platform", "old");
  write_file(target / "README.md", "mine");
  write_file(target / "notes" / "plan.txt", "plan");
  write_file(target / ".pbi" / "localSettings.json", "{}");
  write_file(target / "sub" / "definition.pbir", "kept");
  write_file(target / "report.extra", "user wins");
  fs::create_directories(target / "empty");
  write_file(dir / "outside.txt", "secret");
  fs::create_symlink(dir / "outside.txt", target / "link.txt");
  const auto stamp = fs::last_write_time(target / "README.md") - std::chrono::hours(24);
  fs::last_write_time(target / "README.md", stamp);

  integrations::_write_definition(
      definition_of({{"definition.pbir", "new"}, {"definition/report.json", "{\"a\": 1}"}, {"report.extra", "svc"}}),
      target, "Revenue", "Report");
  EXPECT_EQ(tree(target), (std::vector<std::string>{".pbi/localSettings.json", ".platform", "README.md",
                                                    "definition.pbir", "definition/report.json", "notes/plan.txt",
                                                    "report.extra", "sub/definition.pbir"}));
  EXPECT_EQ(read_file(target / "definition.pbir"), "new");
  EXPECT_EQ(read_file(target / "report.extra"), "user wins");
  EXPECT_EQ(fs::last_write_time(target / "README.md"), stamp);
  EXPECT_EQ(read_file(target / ".platform"),
            "{\n  \"$schema\": \"https://developer.microsoft.com/json-schemas/fabric/gitIntegration/"
            "platformProperties/2.0.0/schema.json\",\n  \"metadata\": {\n    \"type\": \"Report\",\n    "
            "\"displayName\": \"Revenue\"\n  },\n  \"config\": {\n    \"version\": \"2.0\",\n    \"logicalId\": "
            "\"\"\n  }\n}");
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir / "out")) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"Revenue.Report"});
}

TEST(WriteDefinition, KeepsTheDefinitionsPlatformAndLeavesTheOldFolderOnBadPayloads) {
  ravok_test::TempDir dir;
  const fs::path target = dir / "Model.SemanticModel";
  integrations::_write_definition(definition_of({{".platform", "own"}, {"definition.pbism", "{}"}}), target, "Model",
                                  "SemanticModel");
  EXPECT_EQ(read_file(target / ".platform"), "own");

  Json bad{{"parts", Json::array({{{"path", "../escape"}, {"payload", "e30="}}})}};
  ravok_test::expect_throw_msg<integrations::FabricProtocolError>(
      [&] { integrations::_write_definition(bad, target, "Model", "SemanticModel"); },
      "The Fabric definition payload is invalid.");
  EXPECT_EQ(read_file(target / ".platform"), "own");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ExportLock, SecondHolderWaitsThenTimesOut) {
  ravok_test::TempDir dir;
  const fs::path target = dir / "Revenue.Report";
  {
    integrations::ExportLock held(target);
    try {
      integrations::ExportLock second(target, std::chrono::milliseconds(100));
      ADD_FAILURE() << "locked twice";
    } catch (const integrations::FabricTimeoutError& error) {
      EXPECT_EQ(error.message(), "Another download of 'Revenue.Report' is in progress.");
      EXPECT_EQ(error.hint(), "If nothing else is running, delete " + (dir / ".Revenue.Report.lock").string());
    }
  }
  EXPECT_FALSE(fs::exists(dir / ".Revenue.Report.lock"));
  integrations::ExportLock again(target, std::chrono::milliseconds(100));
}

TEST(ExportLock, ConcurrentExportsOfOneTargetSerialise) {
  ravok_test::TempDir dir;
  const fs::path target = dir / "Revenue.Report";
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        integrations::ExportLock lock(target);
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(overlapped);

  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&, i] {
      integrations::_write_definition(definition_of({{"definition.pbir", std::to_string(i)}}), target, "Revenue",
                                      "Report");
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(tree(target), (std::vector<std::string>{".platform", "definition.pbir"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ExportItem, ToolRoadExportsThroughAStagingFolderItRemoves) {
  ravok_test::TempDir dir;
  ravok_test::FakeFab fab(R"(mkdir -p "$4/Revenue.Report/definition" && printf '{}' > "$4/Revenue.Report/definition.pbir" && printf '[]' > "$4/Revenue.Report/definition/pages.json")");
  const fs::path out = dir / "downloads";
  EXPECT_EQ(integrations::export_item("Sales", "Revenue", "Report", out, std::nullopt,
                                      integrations::FabricTransportKind::FAB),
            out / "Revenue.Report");
  EXPECT_EQ(tree(out), (std::vector<std::string>{"Revenue.Report/.platform", "Revenue.Report/definition.pbir",
                                                 "Revenue.Report/definition/pages.json"}));
  std::vector<std::string> calls = fab.records();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0], "export");
  EXPECT_EQ(calls[1], "Sales.Workspace/Revenue.Report");
  EXPECT_EQ(fs::path(calls[3]).parent_path(), out);
  EXPECT_EQ(calls[4], "-f");

  fab.script("exit 0");
  ravok_test::expect_throw_msg<integrations::FabricProtocolError>(
      [&] { integrations::export_item("Sales", "Revenue", "Report", out, std::nullopt,
                                      integrations::FabricTransportKind::FAB); },
      "fab export did not create 'Revenue.Report'.");
  fab.script("echo 'Item not found' >&2; exit 1");
  ravok_test::expect_throw_msg<integrations::FabricNotFoundError>(
      [&] { integrations::export_item("Sales", "Revenue", "Report", out, std::nullopt,
                                      integrations::FabricTransportKind::FAB); },
      "Export Report 'Revenue' failed: Item not found");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  EXPECT_EQ(read_file(out / "Revenue.Report" / "definition.pbir"), "{}");
}

}  // namespace
