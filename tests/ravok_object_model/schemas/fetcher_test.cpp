// Failure types, construction, diagnostics, safe paths and address parsing of
// the schema fetcher.

#include "ravok_object_model/schemas/fetcher.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/errors.hpp"
#include "schema_test_support.hpp"

namespace {

using namespace schema_test;
using ravok_object_model::schemas::BUNDLED_SCHEMAS_DIR;
using ravok_object_model::schemas::SchemaFetchResult;
using ravok_object_model::schemas::SchemaIdentity;
using K = SchemaFetchFailureKind;

class FetcherTest : public SchemaTest {};

// ---- failure types ---------------------------------------------------------------

TEST(SchemaFetchFailureKindTest, MembersCarryTheirTexts) {
  EXPECT_EQ(kind_text(K::NOT_FOUND), "not_found");
  EXPECT_EQ(kind_text(K::TIMEOUT), "timeout");
  EXPECT_EQ(kind_text(K::RATE_LIMITED), "rate_limited");
  EXPECT_EQ(kind_text(K::NETWORK), "network");
  EXPECT_EQ(kind_text(K::UNSAFE_PATH), "unsafe_path");
  EXPECT_EQ(kind_text(K::INVALID_CONTENT), "invalid_content");
  EXPECT_EQ(kind_text(K::CACHE_IO), "cache_io");
}

TEST(SchemaFetchDiagnosticTest, DictHasSevenKeysInOrderWithNulls) {
  SchemaFetchDiagnostic d(K::NOT_FOUND, "Schema is gone");
  Json dict = d.to_dict();
  std::vector<std::string> keys;
  for (const auto& [k, _] : dict.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "message", "retryable", "category", "schema_type", "version",
                                            "filename"}));
  EXPECT_EQ(dict, Json::parse(R"({"kind": "not_found", "message": "Schema is gone", "retryable": false,
      "category": null, "schema_type": null, "version": null, "filename": null})"));
  EXPECT_EQ(d.str(), "Schema is gone");

  SchemaFetchDiagnostic full(K::TIMEOUT, "slow", {.retryable = true, .category = "report", .schema_type = "page",
                                                  .version = "2.1.0", .filename = "schema.json"});
  EXPECT_EQ(full.to_dict()["retryable"], true);
  EXPECT_EQ(full.to_dict()["filename"], "schema.json");
}

TEST(SchemaFetchDiagnosticTest, EqualFieldsAreEqualAndHashAlike) {
  SchemaFetchDiagnostic a(K::NETWORK, "x", {.retryable = true, .category = "report"});
  SchemaFetchDiagnostic b(K::NETWORK, "x", {.retryable = true, .category = "report"});
  SchemaFetchDiagnostic c(K::NETWORK, "x", {.retryable = true, .category = "theme"});
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  std::unordered_set<SchemaFetchDiagnostic> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

TEST(SchemaFetchErrorTest, MessageIsTheDiagnosticMessage) {
  SchemaFetchError error(SchemaFetchDiagnostic(K::CACHE_IO, "Failed to read local schema: /x"));
  EXPECT_STREQ(error.what(), "Failed to read local schema: /x");
  EXPECT_STREQ(error.type_name(), "SchemaFetchError");
  EXPECT_EQ(error.diagnostic().kind(), K::CACHE_IO);
  EXPECT_FALSE((std::is_base_of_v<ravok_object_model::RavokError, SchemaFetchError>));
}

TEST(SchemaFetchResultTest, SuccessNeedsFilesAndNoDiagnostics) {
  EXPECT_FALSE(SchemaFetchResult("report", "page", "2.1.0", {}).success());
  EXPECT_TRUE(SchemaFetchResult("report", "page", "2.1.0", {"/a/schema.json"}).success());
  EXPECT_FALSE(SchemaFetchResult("report", "page", "2.1.0", {"/a/schema.json"},
                                 {SchemaFetchDiagnostic(K::NETWORK, "x")})
                   .success());
}

// ---- construction and diagnostics ------------------------------------------------------

TEST_F(FetcherTest, DefaultRootsAreTheUserCacheAndTheBuiltInFolder) {
  MicrosoftSchemaFetcher fetcher;
  EXPECT_EQ(fetcher.output_dir(), ravok_object_model::core::get_app_paths().schemas_cache_dir);
  EXPECT_EQ(fetcher.output_dir(), user_cache());
  EXPECT_EQ(fetcher.fallback_dir(), BUNDLED_SCHEMAS_DIR);
  EXPECT_EQ(fetcher.get_schemas_dir(), user_cache());
  EXPECT_TRUE(fetcher.get_errors().empty());
  EXPECT_FALSE(fetcher.has_session());
  EXPECT_FALSE(fs::exists(user_cache()));
  EXPECT_EQ(fake_->sessions_opened(), 0);
}

TEST_F(FetcherTest, ExplicitRoots) {
  MicrosoftSchemaFetcher only_output(cache());
  EXPECT_EQ(only_output.output_dir(), cache());
  EXPECT_FALSE(only_output.fallback_dir().has_value());
  MicrosoftSchemaFetcher both(cache(), bundled());
  EXPECT_EQ(both.fallback_dir(), bundled());
  MicrosoftSchemaFetcher only_fallback(std::nullopt, bundled());
  EXPECT_EQ(only_fallback.output_dir(), user_cache());
  EXPECT_EQ(only_fallback.fallback_dir(), bundled());
  EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(FetcherTest, ConstructionPassesOnTheUserPathFailure) {
  env_.set("RAVOK_CONFIG", "relative/config.json");
  EXPECT_THROW(MicrosoftSchemaFetcher(), ravok_object_model::core::AppPathError);
  EXPECT_NO_THROW(MicrosoftSchemaFetcher{cache()});
}

TEST_F(FetcherTest, RecordedAndRaisedFailuresStayListed) {
  MicrosoftSchemaFetcher fetcher(cache());
  fetcher._record(K::NOT_FOUND, "first");
  std::vector<SchemaFetchDiagnostic> before = fetcher.get_errors();
  try {
    throw fetcher._error(K::UNSAFE_PATH, "second", {.schema_type = "page"});
  } catch (const SchemaFetchError&) {
  }
  std::vector<SchemaFetchDiagnostic> after = fetcher.get_errors();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.back().message(), "second");
  EXPECT_EQ(after.back().schema_type(), "page");
  EXPECT_EQ(before.size(), 1u);
  fetcher.clear_errors();
  EXPECT_TRUE(fetcher.get_errors().empty());
  EXPECT_EQ(after.size(), 2u);
}

TEST_F(FetcherTest, SessionIsMadeOnFirstUseWithItsHeadersAndClosesIdempotently) {
  MicrosoftSchemaFetcher fetcher(cache());
  auto& session = fetcher.session();
  EXPECT_EQ(&session, &fetcher.session());
  EXPECT_EQ(ravok_object_model::core::http::find_header(session.default_headers(), "Accept"),
            "application/vnd.github.v3+json");
  EXPECT_EQ(ravok_object_model::core::http::find_header(session.default_headers(), "User-Agent"),
            "PowerBI-Schema-Fetcher");
  fetcher.close();
  fetcher.close();
  EXPECT_FALSE(fetcher.has_session());
  EXPECT_EQ(fake_->sessions_closed(), 1);
  fetcher.session();
  EXPECT_EQ(fake_->sessions_opened(), 2);
  { MicrosoftSchemaFetcher moved = std::move(fetcher); }
  EXPECT_EQ(fake_->sessions_closed(), 2);
}

// ---- paths ------------------------------------------------------------------------------

TEST(PathComponentTest, TableOfComponents) {
  for (const char* safe : {"2.1.0", "schema.json", "reportThemeSchema-2.155.json", "visualContainer", ".",
                           "\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82", "a_b-c"}) {
    SCOPED_TRACE(safe);
    EXPECT_TRUE(MicrosoftSchemaFetcher::_validate_path_component(safe));
  }
  for (const char* unsafe : {"", "..", "a..b", "...", "a/b", "a\\b", "a b", "a:b", "a#b", "Report%20Theme",
                             "schema\n", "a\xFF"}) {
    SCOPED_TRACE(unsafe);
    EXPECT_FALSE(MicrosoftSchemaFetcher::_validate_path_component(unsafe));
  }
}

TEST_F(FetcherTest, SafeLocalPathRecordsRefusals) {
  MicrosoftSchemaFetcher fetcher(cache());
  EXPECT_EQ(fetcher._safe_local_path({"report", "page", "2.1.0"}), cache() / "report" / "page" / "2.1.0");
  EXPECT_FALSE(fetcher._safe_local_path({"report", "page", ".."}).has_value());
  ASSERT_EQ(fetcher.get_errors().size(), 1u);
  SchemaFetchDiagnostic d = fetcher.get_errors().back();
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_EQ(d.message(), "Invalid schema path component rejected: ..");
  EXPECT_FALSE(d.category().has_value());

  fs::create_directories(cache() / "report");
  fs::create_directories(tmp() / "elsewhere");
  fs::create_directory_symlink(tmp() / "elsewhere", cache() / "report" / "page");
  EXPECT_FALSE(fetcher._safe_local_path({"report", "page", "2.1.0"}).has_value());
  EXPECT_EQ(fetcher.get_errors().back().message(), "Schema cache path escaped its configured root");
}

TEST_F(FetcherTest, RootedPathRefusesEscapes) {
  MicrosoftSchemaFetcher fetcher(cache());
  EXPECT_EQ(fetcher._rooted_path(cache(), {"report", "page"}), cache() / "report" / "page");
  fs::create_directories(tmp() / "schemas2");
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher._rooted_path(cache(), {"..", "schemas2"}); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_EQ(d.message(), "Schema path escapes its configured root: " + (cache() / ".." / "schemas2").string());
}

TEST_F(FetcherTest, IdentityPathsCacheFirstThenBuiltIn) {
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  std::vector<fs::path> theme =
      fetcher._identity_paths("theme", "reportThemeSchema", "2.155", "reportThemeSchema-2.155.json");
  EXPECT_EQ(theme, (std::vector<fs::path>{
                       cache() / "theme" / "reportThemeSchema" / "2.155" / "reportThemeSchema-2.155.json",
                       bundled() / "theme" / "reportThemeSchema-2.155.json"}));
  std::vector<fs::path> page = fetcher._identity_paths("report", "page", "2.1.0", "schema.json");
  EXPECT_EQ(page[1], bundled() / "report" / "page" / "2.1.0" / "schema.json");
  EXPECT_EQ(cache_only_fetcher()._identity_paths("report", "page", "2.1.0", "schema.json").size(), 1u);

  SchemaFetchDiagnostic d =
      expect_fetch_error([&] { fetcher._identity_paths("report", "page", "2.1.0/../x", "schema.json"); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_EQ(d.message(), "Invalid schema path component: 2.1.0/../x");
  EXPECT_EQ(d.category(), "report");
  EXPECT_EQ(d.version(), "2.1.0/../x");
  EXPECT_EQ(d.filename(), "schema.json");
}

TEST_F(FetcherTest, IdentityPathThroughALinkOutOfTheBuiltInRootEscapes) {
  fs::create_directories(bundled() / "report");
  fs::create_directories(tmp() / "outside" / "2.1.0");
  fs::create_directory_symlink(tmp() / "outside", bundled() / "report" / "page");
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  put(cache(), "report/page/2.1.0/schema.json");
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.resolve_local_schema("report", "page", "2.1.0"); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_EQ(d.message(),
            "Schema path escapes its configured root: " + (bundled() / "report/page/2.1.0/schema.json").string());
}

TEST_F(FetcherTest, RelativeCacheRootStaysRelative) {
  ravok_test::ScopedCwd cwd(tmp());
  MicrosoftSchemaFetcher fetcher(fs::path("rel-cache"));
  EXPECT_EQ(fetcher._identity_paths("report", "page", "2.1.0", "schema.json")[0],
            fs::path("rel-cache/report/page/2.1.0/schema.json"));
  put(tmp() / "rel-cache", "report/page/2.1.0/schema.json");
  EXPECT_EQ(fetcher.resolve_local_schema("report", "page", "2.1.0"), fs::path("rel-cache/report/page/2.1.0/schema.json"));
}

TEST(VersionKeysTest, SortKeyAndValidity) {
  using F = MicrosoftSchemaFetcher;
  EXPECT_GT(F::_version_sort_key("2.10.0"), F::_version_sort_key("2.9.9"));
  EXPECT_LT(F::_version_sort_key("2.1"), F::_version_sort_key("2.1.0"));
  EXPECT_EQ(F::_version_sort_key("3.0.0-rc1"), std::vector<std::int64_t>{-1});
  EXPECT_LT(F::_version_sort_key("3.0.0-rc1"), F::_version_sort_key("0.0.1"));
  EXPECT_EQ(F::_version_sort_key("1..0"), std::vector<std::int64_t>{-1});
  EXPECT_EQ(F::_version_sort_key("-1.2"), (std::vector<std::int64_t>{-1, 2}));
  for (const char* valid : {"2.155", "1.0.0", "1.0.0rc1", "1.0.0-beta"}) EXPECT_TRUE(F::_is_valid_version(valid));
  for (const char* invalid : {"", "latest", "2.x"}) EXPECT_FALSE(F::_is_valid_version(invalid));
}

// ---- addresses --------------------------------------------------------------------------

const std::string kFabric = "https://developer.microsoft.com/json-schemas/fabric/item/";
const std::string kMirror = "https://raw.githubusercontent.com/microsoft/json-schemas/main/fabric/item/";
const std::string kTheme =
    "https://raw.githubusercontent.com/microsoft/powerbi-desktop-samples/main/Report%20Theme%20JSON%20Schema/";

TEST_F(FetcherTest, AcceptedAddresses) {
  struct Case {
    std::string uri;
    SchemaIdentity identity;
  };
  const Case cases[] = {
      {kFabric + "report/definition/visualContainer/2.9.0/schema.json",
       {"report", "visualContainer", "2.9.0", "schema.json"}},
      {kFabric + "report/definitionProperties/2.0.0/schema.json",
       {"report", "definitionProperties", "2.0.0", "schema.json"}},
      {kFabric + "semanticModel/definitionProperties/1.0.0/schema.json",
       {"semanticModel", "definitionProperties", "1.0.0", "schema.json"}},
      {kMirror + "report/definition/visualContainer/2.9.0/schema.json",
       {"report", "visualContainer", "2.9.0", "schema.json"}},
      {kTheme + "reportThemeSchema-2.155.json", {"theme", "reportThemeSchema", "2.155", "reportThemeSchema-2.155.json"}},
      {kFabric + "report/definition/page/2.1.0/schema.json#/definitions/x", {"report", "page", "2.1.0", "schema.json"}},
      {kFabric + "report/definition/page/2.1.0/schema.json?x=1", {"report", "page", "2.1.0", "schema.json"}},
      {"HTTPS://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/2.1.0/schema.json",
       {"report", "page", "2.1.0", "schema.json"}},
      {"https://developer.microsoft.com//json-schemas/fabric//item/report/definition/page/2.1.0/schema.json/",
       {"report", "page", "2.1.0", "schema.json"}},
      {kFabric + "report/definition/page/2.1.0/schema.json/extra", {"report", "page", "2.1.0", "schema.json"}},
      {kFabric + "report/definition/page/2.1.0/other.json", {"report", "page", "2.1.0", "other.json"}},
      {kFabric + "report%2Fdefinition%2Fpage/2.1.0/schema.json", {"report", "page", "2.1.0", "schema.json"}},
      {kFabric + "report/definition/visual/2.9.0/schema.json", {"report", "visual", "2.9.0", "schema.json"}},
      {"  \t" + kFabric + "report/definition/pa\nge/2.1.0/schema.json", {"report", "page", "2.1.0", "schema.json"}},
      {kFabric + "report/definition/page/2.1.0/schema.json;params", {"report", "page", "2.1.0", "schema.json"}},
  };
  MicrosoftSchemaFetcher fetcher(cache());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(fetcher.parse_schema_uri(c.uri), c.identity);
  }
  EXPECT_TRUE(fetcher.get_errors().empty());
}

TEST_F(FetcherTest, RefusedAddresses) {
  struct Case {
    std::string uri;
    std::string message;
  };
  const Case cases[] = {
      {"http://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/2.1.0/schema.json",
       "Unsupported schema URI scheme: http"},
      {"visual.json", "Unsupported schema URI scheme: <missing>"},
      {"https://DEVELOPER.microsoft.com/json-schemas/fabric/item/report/definition/page/2.1.0/schema.json",
       "Unsupported schema URI host: DEVELOPER.microsoft.com"},
      {"https://developer.microsoft.com:443/json-schemas/fabric/item/report/definition/page/2.1.0/schema.json",
       "Unsupported schema URI host: developer.microsoft.com:443"},
      {"https:///json-schemas/fabric/item/report/page/2.1.0/schema.json", "Unsupported schema URI host: <missing>"},
      {"https://[developer.microsoft.com/json-schemas/fabric/item/report/page/2.1.0/schema.json",
       "Unsupported schema URI host: [developer.microsoft.com"},
      {"https://developer.microsoft.com/json-schemas/other/item/report/page/2.1.0/schema.json",
       "Schema URI is outside the Microsoft Fabric schema root"},
      {"https://raw.githubusercontent.com/microsoft/json-schemas/main/other/report/page/2.1.0/schema.json",
       "Schema URI is outside the Microsoft Fabric schema root"},
      {kTheme + "reportThemeSchema-2.155.1.json", "Theme schema URI is outside the reviewed schema root"},
      {kTheme + "extra/reportThemeSchema-2.155.json", "Theme schema URI is outside the reviewed schema root"},
      {"https://raw.githubusercontent.com/someone/else/main/x.json",
       "Unsupported schema URI host path: raw.githubusercontent.com"},
      {kFabric + "report/page/2.1.0", "Incomplete Microsoft schema URI"},
      {kFabric + "report/definition/page/2.1.0", "Incomplete Microsoft schema identity"},
      {kFabric + "dataAgent/x/1.0.0/schema.json", "Unsupported Microsoft schema category: dataAgent"},
      {"https://powerbi.microsoft.com/product/schema#reportTheme",
       "Unsupported schema URI host: powerbi.microsoft.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    MicrosoftSchemaFetcher fetcher(cache());
    SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.parse_schema_uri(c.uri); });
    EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
    EXPECT_EQ(d.message(), c.message);
    EXPECT_FALSE(d.retryable());
    EXPECT_FALSE(d.category().has_value());
    ASSERT_EQ(fetcher.get_errors().size(), 1u);
    EXPECT_EQ(fetcher.get_errors()[0], d);
  }
}

TEST(ThemeMarkerTest, OnlyTheExactMarkerCounts) {
  EXPECT_TRUE(MicrosoftSchemaFetcher::is_supported_schema_alias("https://powerbi.microsoft.com/product/schema#reportTheme"));
  for (const char* uri : {"http://powerbi.microsoft.com/product/schema#reportTheme",
                          "https://example.com/product/schema#reportTheme",
                          "https://powerbi.microsoft.com/product/schema/#reportTheme",
                          "https://powerbi.microsoft.com/product/schema#other",
                          "https://powerbi.microsoft.com/product/schema?x=1#reportTheme",
                          "https://powerbi.microsoft.com/product/schema"}) {
    SCOPED_TRACE(uri);
    EXPECT_FALSE(MicrosoftSchemaFetcher::is_supported_schema_alias(uri));
  }
}

}  // namespace
