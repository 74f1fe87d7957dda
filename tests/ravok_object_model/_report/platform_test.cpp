#include "ravok_object_model/_report/platform.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "ravok_object_model/core/json/json_io.hpp"

#include "support/test_support.hpp"

namespace ravok_object_model::_report {
namespace {

using ravok_test::TempDir;
using ravok_test::write_file;

TEST(ReadReportDisplayName, ReadsTheNameInItsTextForm) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"metadata": {"type": "Report", "displayName": "Sales"}})", "Sales"},
      {"\xEF\xBB\xBF{\"metadata\": {\"displayName\": \"Bom\"}}", "Bom"},
      {R"({"metadata": {"displayName": 5}})", "5"},
      {R"({"metadata": {"displayName": ""}})", std::nullopt},
      {R"({"metadata": {"displayName": null}})", std::nullopt},
      {R"({"metadata": {"displayName": 0}})", std::nullopt},
      {R"({"metadata": {"displayName": []}})", std::nullopt},
      {R"({"metadata": {}})", std::nullopt},
      {R"({"metadata": "Sales"})", std::nullopt},
      {R"(["metadata"])", std::nullopt},
      {R"({"metadata": {"displayName": NaN}})", std::nullopt},
      {"{not json", std::nullopt},
      {"{\"metadata\": {\"displayName\": \"\xff\"}}", std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    write_file(dir / "R.Report" / ".platform", content);
    EXPECT_EQ(read_report_display_name(dir / "R.Report"), expected) << content;
  }
}

TEST(ReadReportDisplayName, MissingOrUnreadableFileGivesNothing) {
  TempDir dir;
  EXPECT_FALSE(read_report_display_name(dir / "none.Report"));
  std::filesystem::create_directories(dir / "D.Report" / ".platform");
  EXPECT_FALSE(read_report_display_name(dir / "D.Report"));
}

const std::regex kUuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

std::string logical_id(const Json& payload) { return payload["config"]["logicalId"].get<std::string>(); }

TEST(ReportPlatformMetadata, FreshPayloadHasTheFixedShapeAndANewId) {
  for (const std::optional<Json>& input : {std::optional<Json>(), std::optional<Json>(Json::object())}) {
    const Json payload = normalize_report_platform_metadata(input, "Sales");
    EXPECT_EQ(payload.dump(), Json({{"$schema", PLATFORM_PROPERTIES_SCHEMA},
                                    {"metadata", {{"type", "Report"}, {"displayName", "Sales"}}},
                                    {"config", {{"version", "2.0"}, {"logicalId", logical_id(payload)}}}})
                                  .dump());
    EXPECT_TRUE(std::regex_match(logical_id(payload), kUuid4));
  }
  EXPECT_NE(logical_id(create_report_platform_metadata("A")), logical_id(create_report_platform_metadata("A")));
  EXPECT_EQ(PLATFORM_PROPERTIES_SCHEMA,
            "https://developer.microsoft.com/json-schemas/fabric/gitIntegration/platformProperties/2.0.0/schema.json");
}

TEST(ReportPlatformMetadata, OldPayloadKeepsItsIdAndExtraKeysInPlace) {
  const Json old = Json::parse(R"({"$schema": "old", "metadata": {"description": "d"},
                                   "config": {"logicalId": "keep-me"}, "extra": 1})",
                               nullptr, true, false);
  const Json payload = normalize_report_platform_metadata(old, "Sales");
  EXPECT_EQ(payload.dump(), R"({"$schema":")" + PLATFORM_PROPERTIES_SCHEMA +
                                R"(","metadata":{"description":"d","type":"Report","displayName":"Sales"},)"
                                R"("config":{"logicalId":"keep-me","version":"2.0"}})");
  EXPECT_EQ(old["metadata"].size(), 1u);  // the input is untouched

  for (const char* odd : {R"({"config": {"logicalId": ""}})", R"({"config": {"logicalId": 7}})",
                          R"({"metadata": [1], "config": "x"})"}) {
    const Json normalized = normalize_report_platform_metadata(Json::parse(odd), "N");
    EXPECT_TRUE(std::regex_match(logical_id(normalized), kUuid4)) << odd;
    EXPECT_EQ(normalized["metadata"], Json({{"type", "Report"}, {"displayName", "N"}})) << odd;
  }
}

TEST(SetReportDisplayName, RewritesOnlyTheNameOrAlsoTheId) {
  TempDir dir;
  const auto report = dir / "R.Report";
  write_file(report / ".platform", R"({"metadata": {"type": "Report", "displayName": "Old"},
                                       "config": {"version": "2.0", "logicalId": "id-1"}})");
  set_report_display_name(report, "New");
  Json payload = core::read_json_file(report / ".platform");
  EXPECT_EQ(payload["metadata"]["displayName"], "New");
  EXPECT_EQ(logical_id(payload), "id-1");
  set_report_display_name(report, "Newer", true);
  payload = core::read_json_file(report / ".platform");
  EXPECT_TRUE(std::regex_match(logical_id(payload), kUuid4));

  write_file(report / ".platform", "{broken");
  set_report_display_name(report, "Fresh");
  EXPECT_EQ(core::read_json_file(report / ".platform")["metadata"]["displayName"], "Fresh");

  set_report_display_name(dir / "Missing.Report", "Made");
  EXPECT_EQ(read_report_display_name(dir / "Missing.Report"), "Made");
}

TEST(NewReportDocument, IsTheFixedForm) {
  const Json document = new_report_document("meridane");
  EXPECT_EQ(document.dump(),
            R"({"$schema":"https://developer.microsoft.com/json-schemas/fabric/item/report/definition/report/)"
            R"(3.3.0/schema.json","themeCollection":{"baseTheme":{"name":"meridane","reportVersionAtImport":)"
            R"({"visual":"2.9.0","report":"3.3.0","page":"2.1.0"},"type":"SharedResources"}},)"
            R"("settings":{"useStylableVisualContainerHeader":true,"defaultDrillFilterOtherVisuals":true},)"
            R"("resourcePackages":[{"name":"SharedResources","type":"SharedResources","items":)"
            R"([{"name":"meridane","path":"BaseThemes/meridane.json","type":"BaseTheme"}]}]})");
}

TEST(ReportVersionDocument, IsTheFixedForm) {
  EXPECT_EQ(report_version_document().dump(),
            R"({"$schema":"https://developer.microsoft.com/json-schemas/fabric/item/report/definition/)"
            R"(versionMetadata/1.0.0/schema.json","version":"2.0.0"})");
}

}  // namespace
}  // namespace ravok_object_model::_report
