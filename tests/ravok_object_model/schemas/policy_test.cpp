// Tables, address builders, the resolution policy, the policy functions and
// the report scan.

#include "ravok_object_model/schemas/policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "schema_test_support.hpp"

namespace {

using namespace schema_test;
using namespace ravok_object_model::schemas;
using K = SchemaFetchFailureKind;
using ravok_object_model::value;

const std::string kFabric = "https://developer.microsoft.com/json-schemas/fabric/item/";
const std::string kThemeBase =
    "https://raw.githubusercontent.com/microsoft/powerbi-desktop-samples/main/Report%20Theme%20JSON%20Schema/";

// ---- tables -------------------------------------------------------------------------

TEST(SchemaTablesTest, ShapesAndIdentities) {
  EXPECT_EQ(REPORT_BUNDLED_SCHEMA_VERSIONS.size(), 16u);
  EXPECT_EQ(SEMANTIC_MODEL_BUNDLED_SCHEMA_VERSIONS.size(), 5u);
  EXPECT_EQ(THEME_BUNDLED_SCHEMA_VERSIONS.size(), 1u);
  EXPECT_EQ(REPORT_BUNDLED_SCHEMA_VERSIONS.begin()->first, "bookmark");
  EXPECT_EQ((REPORT_BUNDLED_SCHEMA_VERSIONS.end() - 1)->first, "visualContainerMobileState");
  EXPECT_EQ(&BUNDLED_SCHEMA_VERSIONS, &REPORT_BUNDLED_SCHEMA_VERSIONS);
  EXPECT_EQ(&KNOWN_LATEST_VERSIONS, &KNOWN_UPSTREAM_LATEST_VERSIONS);
  EXPECT_NE(&KNOWN_UPSTREAM_LATEST_VERSIONS, &REPORT_BUNDLED_SCHEMA_VERSIONS);
  EXPECT_TRUE(std::equal(KNOWN_UPSTREAM_LATEST_VERSIONS.begin(), KNOWN_UPSTREAM_LATEST_VERSIONS.end(),
                         REPORT_BUNDLED_SCHEMA_VERSIONS.begin(), REPORT_BUNDLED_SCHEMA_VERSIONS.end()));
  EXPECT_EQ(*THEME_BUNDLED_SCHEMA_VERSIONS.find("reportThemeSchema"), "2.152");
  EXPECT_EQ(FILE_TYPE_TO_SCHEMA.size(), 7u);
  EXPECT_EQ(*FILE_TYPE_TO_SCHEMA.find("definition.pbir"), "definitionProperties");
  EXPECT_EQ(value(SchemaSourceLabel::FALLBACK_BUNDLED), "fallback_bundled");
  EXPECT_EQ(value(ProcessedSupport::NOT_APPLICABLE), "not_applicable");
  EXPECT_EQ(value(SchemaSaveEligibility::NON_AUTHORITATIVE), "non_authoritative");
  EXPECT_EQ(value(SchemaPolicyState::UNRESOLVED), "unresolved");
}

TEST(SchemaTablesTest, Lookups) {
  EXPECT_EQ(normalize_schema_type("visual"), "visualContainer");
  EXPECT_EQ(normalize_schema_type("Visual"), "Visual");
  EXPECT_EQ(normalize_schema_type("page"), "page");

  EXPECT_EQ(get_schema_family("visual"), "report_raw");
  EXPECT_EQ(get_schema_family("theme"), std::nullopt);
  EXPECT_EQ(get_schema_family("theme", "theme"), "theme_raw");
  EXPECT_EQ(get_schema_family("theme", std::nullopt), "theme_raw");
  EXPECT_EQ(get_schema_family("modelReference"), std::nullopt);
  EXPECT_EQ(get_schema_family("modelReference", std::nullopt), "semantic_model_raw");
  EXPECT_EQ(get_schema_family("localSettings", std::nullopt), "report_raw");
  EXPECT_EQ(get_schema_family("definitionProperties", std::nullopt), "report_raw");
  EXPECT_EQ(get_schema_family("modelReference", "Report"), "semantic_model_raw");

  EXPECT_EQ(get_bundled_version("localSettings"), "1.0.0");
  EXPECT_EQ(get_bundled_version("localSettings", "semanticModel"), "1.1.0");
  EXPECT_EQ(get_bundled_version("definition"), "2.0.0");
  EXPECT_EQ(get_bundled_version("modelReference", std::nullopt), "2.0.0");
  EXPECT_EQ(get_bundled_version("visualContainer"), "2.9.0");
  EXPECT_EQ(get_known_latest_version("visualContainer"), "2.9.0");
  EXPECT_EQ(get_known_latest_version("theme", "theme"), "2.152");
  EXPECT_EQ(get_known_latest_version("theme", std::nullopt), "2.152");
  for (ItemKind kind : {ItemKind("report"), ItemKind("semanticModel"), ItemKind("theme"), ItemKind(std::nullopt),
                        ItemKind("x")}) {
    EXPECT_EQ(get_schema_family("nothing", kind), std::nullopt);
    EXPECT_EQ(get_bundled_version("nothing", kind), std::nullopt);
    EXPECT_EQ(get_known_latest_version("nothing", kind), std::nullopt);
  }
}

// ---- addresses ------------------------------------------------------------------------

TEST(SchemaAddressTest, Builders) {
  EXPECT_EQ(build_schema_url("theme", "2.155"), kThemeBase + "reportThemeSchema-2.155.json");
  EXPECT_EQ(build_schema_url("definition", "2.0.0"), kFabric + "report/definitionProperties/2.0.0/schema.json");
  EXPECT_EQ(build_schema_url("localSettings", "1.0.0"), kFabric + "report/localSettings/1.0.0/schema.json");
  EXPECT_EQ(build_schema_url("report", "3.3.0"), kFabric + "report/definition/report/3.3.0/schema.json");
  EXPECT_EQ(get_latest_schema_url_for_type("visual"), kFabric + "report/definition/visualContainer/2.9.0/schema.json");
  EXPECT_EQ(get_latest_schema_url_for_type("theme"), kThemeBase + "reportThemeSchema-2.152.json");
  EXPECT_EQ(get_schema_version_for_type("modelReference"), "2.0.0");
  try {
    get_latest_schema_url_for_type("noSuchType");
    FAIL() << "no error";
  } catch (const ravok_object_model::core::ValueError& e) {
    EXPECT_STREQ(e.what(), "Unknown schema type: noSuchType");
  }
  EXPECT_THROW(get_schema_version_for_type("Visual"), ravok_object_model::core::ValueError);
}

class PolicyTest : public SchemaTest {};

TEST_F(PolicyTest, LenientParsers) {
  EXPECT_EQ(parse_schema_url_components(kFabric + "report/definition/visual/2.9.0/schema.json"),
            (SchemaUrlComponents{"report", "visualContainer", "2.9.0"}));
  EXPECT_EQ(parse_schema_url_components(kThemeBase + "reportThemeSchema-2.152.json"),
            (SchemaUrlComponents{"theme", "reportThemeSchema", "2.152"}));
  EXPECT_EQ(parse_schema_url_components("https://example.com/x.json"), SchemaUrlComponents{});
  EXPECT_EQ(parse_schema_url_components(Json(nullptr)), SchemaUrlComponents{});
  EXPECT_EQ(parse_schema_url_components(Json(12)), SchemaUrlComponents{});
  EXPECT_EQ(parse_schema_url(Json(kFabric + "semanticModel/modelReference/2.0.0/schema.json")),
            std::make_pair(std::optional<std::string>("modelReference"), std::optional<std::string>("2.0.0")));
}

// ---- resolution policy ---------------------------------------------------------------------

TEST(ResolutionPolicyTest, SourceLabels) {
  EXPECT_EQ(get_schema_source_label("bundled", true, true), SchemaSourceLabel::EXACT_BUNDLED);
  EXPECT_EQ(get_schema_source_label("cached", true, false), SchemaSourceLabel::EXACT_CACHED);
  EXPECT_EQ(get_schema_source_label("fetched", true, true), SchemaSourceLabel::EXACT_FETCHED);
  EXPECT_EQ(get_schema_source_label("none", true, true), SchemaSourceLabel::NONE);
  EXPECT_EQ(get_schema_source_label("bundled", false, true), SchemaSourceLabel::FALLBACK_BUNDLED);
  EXPECT_EQ(get_schema_source_label("bundled", false, false), SchemaSourceLabel::FALLBACK_BUNDLED);
  EXPECT_EQ(get_schema_source_label("cached", false, true), SchemaSourceLabel::NONE);
}

TEST(ResolutionPolicyTest, StatesEligibilityAndActions) {
  struct Case {
    std::string status;
    bool authoritative;
    bool has_schema;
    std::optional<std::string> family;
    SchemaPolicyState state;
    SchemaSaveEligibility eligibility;
    std::optional<std::string> action;
  };
  const std::string provide = "Provide the exact raw schema locally or validate with downloads enabled.";
  const Case cases[] = {
      {"implicit", false, true, std::nullopt, SchemaPolicyState::SUPPORTED, SchemaSaveEligibility::NON_AUTHORITATIVE,
       std::nullopt},
      {"implicit", true, true, std::nullopt, SchemaPolicyState::SUPPORTED, SchemaSaveEligibility::AUTHORITATIVE,
       std::nullopt},
      {"exact", false, true, std::nullopt, SchemaPolicyState::UNSUPPORTED, SchemaSaveEligibility::UNAVAILABLE, provide},
      {"exact", false, true, "semantic_model_raw", SchemaPolicyState::UNSUPPORTED, SchemaSaveEligibility::UNAVAILABLE,
       "Provide the exact semantic-model schema locally or validate with downloads enabled."},
      {"unresolved", false, false, std::nullopt, SchemaPolicyState::UNRESOLVED, SchemaSaveEligibility::UNAVAILABLE,
       "Resolve local schema references or disable validation intentionally for recovery."},
      {"degraded", false, false, std::nullopt, SchemaPolicyState::UNSUPPORTED, SchemaSaveEligibility::UNAVAILABLE,
       provide},
      {"degraded", false, true, std::nullopt, SchemaPolicyState::DEGRADED, SchemaSaveEligibility::NON_AUTHORITATIVE,
       "Fetch the exact raw schema or enable downloads to restore authoritative validation."},
      {"whatever", true, true, std::nullopt, SchemaPolicyState::UNSUPPORTED, SchemaSaveEligibility::UNAVAILABLE,
       provide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SchemaPolicyState state = get_schema_policy_state(c.status, c.authoritative, c.has_schema);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(get_schema_save_eligibility(state, c.authoritative), c.eligibility);
    EXPECT_EQ(get_schema_recommended_action(state, SchemaSourceLabel::NONE, c.family, ProcessedSupport::NOT_APPLICABLE),
              c.action);
  }
  EXPECT_EQ(get_schema_recommended_action(SchemaPolicyState::SUPPORTED, SchemaSourceLabel::FALLBACK_BUNDLED,
                                          std::nullopt, ProcessedSupport::SUPPORTED),
            "Using the bundled baseline for a schema-less file.");
  EXPECT_EQ(get_schema_recommended_action(SchemaPolicyState::UNRESOLVED, SchemaSourceLabel::NONE, std::nullopt,
                                          ProcessedSupport::UNSUPPORTED),
            "Raw validation is available, but processed runtime support requires schema regenerate.");
}

TEST(ResolutionPolicyTest, ProcessedSupport) {
  auto status = [](std::optional<std::string> family, std::string fallback, std::optional<std::string> type,
                   std::optional<std::string> resolved, std::optional<std::string> bundled, SchemaSourceLabel label) {
    return get_processed_support_status(family, fallback, type, resolved, bundled, label);
  };
  auto visual_old = status("report_raw", "visual", "visualContainer", "2.5.0", "2.9.0", SchemaSourceLabel::EXACT_BUNDLED);
  EXPECT_EQ(visual_old.first, ProcessedSupport::UNSUPPORTED);
  EXPECT_EQ(visual_old.second,
            "processed support unavailable for visualContainer schema 2.5.0 (bundled: 2.9.0); raw schema validation "
            "still applies. Run 'ravok schema regenerate' to adopt processed support.");
  auto cached = status("report_raw", "visual", "visualContainer", "2.9.0", "2.9.0", SchemaSourceLabel::EXACT_CACHED);
  EXPECT_EQ(cached.first, ProcessedSupport::UNSUPPORTED);
  EXPECT_NE(cached.second->find("schema 2.9.0 (bundled: 2.9.0)"), std::string::npos);
  EXPECT_EQ(status("report_raw", "visual", "visualContainer", "2.9.0", "2.9.0", SchemaSourceLabel::EXACT_BUNDLED).first,
            ProcessedSupport::SUPPORTED);
  EXPECT_EQ(status("theme_raw", "theme", "reportThemeSchema", "2.152", "2.152", SchemaSourceLabel::EXACT_CACHED),
            std::make_pair(ProcessedSupport::SUPPORTED, std::optional<std::string>()));
  EXPECT_EQ(status("theme_raw", "theme", "reportThemeSchema", std::nullopt, "2.152", SchemaSourceLabel::NONE).first,
            ProcessedSupport::SUPPORTED);
  EXPECT_EQ(status("theme_raw", "visual", "reportThemeSchema", "2.9", "2.9.0", SchemaSourceLabel::NONE).first,
            ProcessedSupport::UNSUPPORTED);
  EXPECT_EQ(status("report_raw", "page", "page", "2.0.0", "2.1.0", SchemaSourceLabel::EXACT_CACHED),
            std::make_pair(ProcessedSupport::NOT_APPLICABLE, std::optional<std::string>()));
  EXPECT_EQ(_processed_support_message(std::nullopt, std::nullopt, std::nullopt),
            "processed support unavailable for this file; raw schema validation still applies. Run 'ravok schema "
            "regenerate' to adopt processed support.");
}

TEST(ResolutionPolicyTest, SerialisedForm) {
  SchemaResolutionResult result{.fallback_type = "page",
                                .declared_schema_url = "u",
                                .resolved_schema = Json::object(),
                                .source = "bundled",
                                .status = "exact",
                                .is_authoritative = true,
                                .is_exact_match = true,
                                .policy_state = SchemaPolicyState::SUPPORTED,
                                .source_label = SchemaSourceLabel::EXACT_BUNDLED,
                                .should_report_issue = true};
  Json dict = result.to_dict();
  std::vector<std::string> keys;
  for (const auto& [k, _] : dict.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "fallback_type", "schema_url", "declared_schema_type", "declared_schema_version",
                      "resolved_schema_type", "resolved_schema_version", "schema_source", "schema_status",
                      "is_authoritative", "is_exact_match", "schema_family", "bundled_schema_version",
                      "latest_known_schema_version", "policy_state", "save_eligibility", "recommended_action",
                      "source_label", "processed_support", "processed_support_message", "message", "fallback_reason",
                      "fetch_diagnostic"}));
  EXPECT_EQ(dict["schema_source"], "bundled");
  EXPECT_EQ(dict["schema_status"], "exact");
  EXPECT_EQ(dict["policy_state"], "supported");
  EXPECT_EQ(dict["source_label"], "exact_bundled");
  EXPECT_TRUE(dict["fetch_diagnostic"].is_null());
  EXPECT_TRUE(dict["save_eligibility"].is_null());
  result.fetch_diagnostic = SchemaFetchDiagnostic(K::NOT_FOUND, "gone");
  EXPECT_EQ(result.to_dict()["fetch_diagnostic"]["kind"], "not_found");
}

// ---- policy functions ------------------------------------------------------------------------

TEST_F(PolicyTest, SchemasDirAndFetcherFactory) {
  EXPECT_EQ(get_schemas_dir(), user_cache());
  MicrosoftSchemaFetcher fetcher = get_schema_fetcher(fs::path());
  EXPECT_EQ(fetcher.output_dir(), user_cache());
  EXPECT_EQ(fetcher.fallback_dir(), BUNDLED_SCHEMAS_DIR);
  EXPECT_EQ(get_schema_fetcher(cache()).output_dir(), cache());
  EXPECT_FALSE(fs::exists(user_cache()));
}

TEST_F(PolicyTest, SchemaPathSeesTheCacheOnly) {
  EXPECT_EQ(get_schema_path("page", "2.1.0"), std::nullopt);
  put(user_cache(), "report/page/2.1.0/schema.json");
  EXPECT_EQ(get_schema_path("page", "2.1.0"), user_cache() / "report/page/2.1.0/schema.json");
  EXPECT_EQ(get_schema_path("page", "2.1.0", "schema.json#/definitions/x"),
            user_cache() / "report/page/2.1.0/schema.json");
  put(user_cache(), "report/reportThemeSchema/2.152/schema.json");
  EXPECT_EQ(get_schema_path("reportThemeSchema", "2.152", "schema.json", "theme"),
            user_cache() / "report/reportThemeSchema/2.152/schema.json");
  put(user_cache(), "semanticModel/modelReference/2.0.0/schema.json");
  EXPECT_TRUE(get_schema_path("modelReference", "2.0.0", "schema.json", "semanticModel").has_value());

  ravok_test::write_file(user_cache() / "report/bookmark/2.1.0/schema.json", "{bad");
  SchemaFetchDiagnostic d = expect_fetch_error([] { get_schema_path("bookmark", "2.1.0"); });
  EXPECT_EQ(d.kind(), K::INVALID_CONTENT);
  EXPECT_EQ(expect_fetch_error([] { get_schema_path("a b", "2.1.0"); }).kind(), K::UNSAFE_PATH);

  EXPECT_EQ(get_theme_schema_path("2.152"), std::nullopt);
  put(user_cache(), "theme/reportThemeSchema/2.152/reportThemeSchema-2.152.json");
  EXPECT_EQ(get_theme_schema_path("2.152"), user_cache() / "theme/reportThemeSchema/2.152/reportThemeSchema-2.152.json");
  EXPECT_TRUE(fake_->urls().empty());
}

TEST_F(PolicyTest, EnsureSchemaDownloadsOnlyWhatIsMissingOrBroken) {
  put(user_cache(), "report/page/2.1.0/schema.json");
  EXPECT_TRUE(ensure_schema("page", "2.1.0"));
  EXPECT_TRUE(fake_->urls().empty());

  publish("fabric/item/report/definition/page/9.0.0");
  EXPECT_TRUE(ensure_schema("page", "9.0.0"));
  EXPECT_TRUE(fs::exists(user_cache() / "report/page/9.0.0/schema.json"));

  publish("fabric/item/report/definition/bookmark/9.0.0");
  ravok_test::write_file(user_cache() / "report/bookmark/9.0.0/schema.json", "{bad");
  EXPECT_TRUE(ensure_schema("bookmark", "9.0.0"));
  EXPECT_EQ(ravok_object_model::core::read_json_file(user_cache() / "report/bookmark/9.0.0/schema.json")["title"],
            "fabric/item/report/definition/bookmark/9.0.0/schema.json");

  SchemaFetchDiagnostic d = expect_fetch_error([] { ensure_schema("page", "8.0.0"); });
  EXPECT_EQ(d.message(), "Schema source was not found: fabric/item/report/definition/page/8.0.0");
  EXPECT_EQ(expect_fetch_error([] { ensure_schema("page", "a..b"); }).kind(), K::UNSAFE_PATH);

  publish("fabric/item/semanticModel/modelReference/9.0.0");
  EXPECT_TRUE(ensure_schema("modelReference", "9.0.0", "semanticModel"));
  EXPECT_TRUE(fs::exists(user_cache() / "semanticModel/modelReference/9.0.0/schema.json"));

  publish_theme("2.999");
  EXPECT_TRUE(ensure_theme_schema("2.999"));
  EXPECT_TRUE(fs::exists(user_cache() / "theme/reportThemeSchema/2.999/reportThemeSchema-2.999.json"));
  // Every fetcher made here was closed.
  EXPECT_EQ(fake_->sessions_opened(), fake_->sessions_closed());
}

TEST_F(PolicyTest, EnsureSchemaFindsBuiltInVersionsOffline) {
  RAVOK_REQUIRE_SHARED("schemas");
  EXPECT_TRUE(ensure_schema("page", "2.1.0"));
  EXPECT_TRUE(ensure_schema("visualContainer", "2.9.0"));
  EXPECT_TRUE(ensure_theme_schema("2.152"));
  EXPECT_TRUE(fake_->urls().empty());
}

TEST_F(PolicyTest, LatestVersions) {
  for (const char* v : {"2.9.0", "2.10.0"}) fs::create_directories(json_repo() / "fabric/item/report/definition/visualContainer" / v);
  publish_theme("2.152");
  publish_theme("2.160");
  EXPECT_EQ(get_latest_version("visual"), "2.10.0");
  EXPECT_EQ(get_latest_version("theme"), "2.160");
  EXPECT_EQ(get_theme_versions(), (std::vector<std::string>{"2.152", "2.160"}));
  EXPECT_EQ(get_latest_theme_version(),
            std::make_pair(std::string("reportThemeSchema-2.160.json"), std::string("2.160")));
  EXPECT_EQ(get_latest_schema_url("visual.json"),
            kFabric + "report/definition/visualContainer/2.10.0/schema.json");

  // An empty listing falls back to the table; a type no table holds gives nothing.
  fs::create_directories(json_repo() / "fabric/item/report/definition/page");
  EXPECT_EQ(get_latest_version("page"), "2.1.0");
  fs::create_directories(json_repo() / "fabric/item/report/definition/newThing");
  EXPECT_EQ(get_latest_version("newThing"), std::nullopt);
  fs::create_directories(json_repo() / "fabric/item/semanticModel/localSettings");
  EXPECT_EQ(get_latest_version("localSettings", "semanticModel"), "1.1.0");

  // A failed listing is not replaced by the table.
  SchemaFetchDiagnostic d = expect_fetch_error([] { get_latest_version("bookmark"); });
  EXPECT_EQ(d.kind(), K::NOT_FOUND);
  EXPECT_EQ(fake_->sessions_opened(), fake_->sessions_closed());
}

TEST_F(PolicyTest, LatestThemeVersionOfAnEmptyListing) {
  fs::create_directories(theme_repo() / "Report Theme JSON Schema");
  EXPECT_EQ(get_latest_theme_version(), std::nullopt);
}

TEST_F(PolicyTest, CheckSchemaVersionListsOnlyReportSchemas) {
  EXPECT_EQ(check_schema_version(Json("https://example.com/x.json")),
            std::make_pair(std::optional<std::string>(), std::optional<std::string>()));
  EXPECT_EQ(check_schema_version(Json(kThemeBase + "reportThemeSchema-2.150.json")),
            std::make_pair(std::optional<std::string>("2.150"), std::optional<std::string>("2.152")));
  EXPECT_EQ(check_schema_version(Json(kFabric + "semanticModel/localSettings/1.2.0/schema.json")),
            std::make_pair(std::optional<std::string>("1.2.0"), std::optional<std::string>("1.1.0")));
  EXPECT_TRUE(fake_->urls().empty());
  fs::create_directories(json_repo() / "fabric/item/report/definition/page/2.2.0");
  EXPECT_EQ(check_schema_version(Json(kFabric + "report/definition/page/2.0.0/schema.json")),
            std::make_pair(std::optional<std::string>("2.0.0"), std::optional<std::string>("2.2.0")));
  EXPECT_EQ(get_latest_schema_url("mobile.json"), std::nullopt);
  EXPECT_EQ(fake_->urls().size(), 1u);
}

// ---- report scan ---------------------------------------------------------------------------

TEST_F(PolicyTest, ScanReportsDeclaredVersionsAgainstTheTable) {
  fs::path def = tmp() / "R.Report/definition";
  auto with_schema = [](const Json& schema) { return Json{{"$schema", schema}, {"name", "x"}}; };
  write_json(def / "report.json", with_schema(kFabric + "report/definition/report/3.3.0/schema.json"));
  write_json(def / "pages/p1/page.json", with_schema(kFabric + "report/definition/page/2.0.0/schema.json"));
  write_json(def / "pages/p1/visuals/v1/visual.json",
             with_schema(kFabric + "report/definition/visualContainer/2.7.0/schema.json"));
  write_json(def / "pages/p1/visuals/v2/visual.json",
             with_schema(kFabric + "report/definition/visualContainer/2.11.0/schema.json"));
  write_json(def / "pages/p1/visuals/v3/visual.json",
             with_schema(kFabric + "report/definition/visualContainer/latest/schema.json"));
  write_json(def / "pages/p1/visuals/v4/visual.json", with_schema(kFabric + "report/definition/custom/1.0.0/schema.json"));
  write_json(def / "pages/p1/visuals/v5/visual.json", with_schema(Json(12)));
  write_json(def / "pages/p1/visuals/v6/visual.json", with_schema("https://example.com/x.json"));
  write_json(def / "pages/p1/visuals/v7/visual.json", Json{{"name", "no schema"}});
  ravok_test::write_file(def / "pages/p1/visuals/v8/visual.json", "{broken");
  write_json(def / "pages/p1/visuals/v1/mobile.json",
             with_schema(kFabric + "report/definition/visualContainerMobileState/1.0.0/schema.json"));
  write_json(def / "version.json", with_schema(kFabric + "report/definition/versionMetadata/1.0.0/schema.json"));
  write_json(def / "bookmarks/b.bookmark.json", with_schema(kFabric + "report/definition/bookmark/1.0.0/schema.json"));
  write_json(def / "definition.pbir", with_schema(kFabric + "report/definitionProperties/1.0.0/schema.json"));
  fs::create_directories(def / "pages/odd/page.json");

  std::vector<SchemaScanRow> rows = scan_report_schemas(def);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
  std::vector<SchemaScanRow> expected{
      {def / "pages/p1/page.json", "page", "2.0.0", "2.1.0", "update-available"},
      {def / "pages/p1/visuals/v1/visual.json", "visualContainer", "2.7.0", "2.9.0", "update-available"},
      {def / "pages/p1/visuals/v2/visual.json", "visualContainer", "2.11.0", "2.9.0", "up-to-date"},
      {def / "pages/p1/visuals/v3/visual.json", "visualContainer", "latest", "2.9.0", "unknown"},
      {def / "pages/p1/visuals/v4/visual.json", "custom", "1.0.0", "-", "unknown"},
      {def / "report.json", "report", "3.3.0", "3.3.0", "up-to-date"},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(fake_->urls().empty());
  EXPECT_TRUE(scan_report_schemas(tmp() / "missing").empty());
}

TEST(ReportVersionAtImportTest, FormsFollowTheReportSchema) {
  const std::string v2 = kFabric + "report/definition/report/2.0.0/schema.json";
  const std::string v3 = kFabric + "report/definition/report/3.0.0/schema.json";
  Json object_form = Json::parse(R"({"visual": "1.8.95", "report": "2.0.95", "page": "1.3.95"})");
  EXPECT_EQ(get_report_version_at_import(Json{{"$schema", v2}}), "5.51");
  EXPECT_EQ(get_report_version_at_import(Json{{"$schema", v3}}), object_form);
  EXPECT_EQ(get_report_version_at_import(Json::object()), object_form);
  EXPECT_EQ(get_report_version_at_import(Json{{"$schema", nullptr}}), object_form);
  EXPECT_EQ(get_report_version_at_import(Json{{"$schema", kFabric + "report/definition/page/2.0.0/schema.json"}}),
            object_form);
  EXPECT_EQ(get_report_version_at_import(Json{{"$schema", kFabric + "report/definition/report/latest/schema.json"}}),
            object_form);

  Json themes = Json::parse(R"({"customTheme": {"reportVersionAtImport": {"visual": "9"}},
                                "baseTheme": {"reportVersionAtImport": "5.43"}})");
  Json v1 = Json{{"$schema", kFabric + "report/definition/report/1.3.0/schema.json"}, {"themeCollection", themes}};
  EXPECT_EQ(get_report_version_at_import(v1), "5.43");
  Json v3_report = Json{{"$schema", v3}, {"themeCollection", themes}};
  EXPECT_EQ(get_report_version_at_import(v3_report), Json::parse(R"({"visual": "9"})"));
  Json odd = Json{{"$schema", v3}, {"themeCollection", "not an object"}};
  EXPECT_EQ(get_report_version_at_import(odd), object_form);
}

}  // namespace
