// Local resolution, the offline registry and the schema summary.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "ravok_object_model/schemas/json_schema/errors.hpp"
#include "ravok_object_model/schemas/json_schema/registry.hpp"
#include "schema_test_support.hpp"

namespace {

using namespace schema_test;
using ravok_object_model::schemas::BuildRegistryOptions;
using ravok_object_model::schemas::json_schema::UnretrievableReference;
using K = SchemaFetchFailureKind;

const std::string kPageUri =
    "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/page/2.1.0/schema.json";

class LocalResolutionTest : public SchemaTest {};

TEST_F(LocalResolutionTest, CacheCopyWinsOverBuiltInCopy) {
  put(cache(), "report/page/2.1.0/schema.json", schema_doc("cached"));
  put(bundled(), "report/page/2.1.0/schema.json", schema_doc("bundled"));
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  auto [doc, source] = fetcher.load_local_schema("report", "page", "2.1.0");
  EXPECT_EQ(doc["title"], "cached");
  EXPECT_EQ(source, "cached");
  EXPECT_EQ(fetcher.resolve_local_schema("report", "page", "2.1.0"), cache() / "report/page/2.1.0/schema.json");
}

TEST_F(LocalResolutionTest, FolderAtTheCachePathIsPassedOver) {
  fs::create_directories(cache() / "report/page/2.1.0/schema.json");
  put(bundled(), "report/page/2.1.0/schema.json", schema_doc("bundled"));
  auto [doc, source] = fetcher_with_fallback().load_local_schema("report", "page", "2.1.0");
  EXPECT_EQ(source, "bundled");
  EXPECT_EQ(doc["title"], "bundled");
}

TEST_F(LocalResolutionTest, BrokenCachedCopyFallsBackToTheBuiltInCopyAndNamesTheFile) {
  ravok_test::write_file(cache() / "report/page/2.1.0/schema.json", "{not json");
  put(bundled(), "report/page/2.1.0/schema.json", schema_doc("bundled"));
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  auto [doc, source] = fetcher.load_local_schema("report", "page", "2.1.0");
  EXPECT_EQ(source, "bundled");
  EXPECT_EQ(doc["title"], "bundled");
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find((cache() / "report/page/2.1.0/schema.json").string()), std::string::npos);
  EXPECT_TRUE(fetcher._is_resolvable_local_schema("report", "page", "2.1.0", "schema.json"));
}

TEST_F(LocalResolutionTest, BrokenCachedCopyWithoutASoundBuiltInCopyFails) {
  for (const char* content : {"{not json", "NaN", "\xFF\xFE{}"}) {
    SCOPED_TRACE(content);
    ravok_test::write_file(cache() / "report/page/2.1.0/schema.json", content);
    fs::remove_all(bundled());
    MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
    SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.resolve_local_schema("report", "page", "2.1.0"); });
    EXPECT_EQ(d.kind(), K::INVALID_CONTENT);
    EXPECT_EQ(d.message(), "Local schema is not valid JSON: " + (cache() / "report/page/2.1.0/schema.json").string());
    EXPECT_EQ(fetcher.get_errors().size(), 1u);

    // A broken built-in copy does not hide which file broke first.
    ravok_test::write_file(bundled() / "report/page/2.1.0/schema.json", "[");
    SchemaFetchDiagnostic again = expect_fetch_error([&] { fetcher.resolve_local_schema("report", "page", "2.1.0"); });
    EXPECT_EQ(again.message(), d.message());
  }
}

TEST_F(LocalResolutionTest, MissingEverywhereIsNotFoundWithTheFileAsPassed) {
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.resolve_local_schema("report", "page", "2.1.0"); });
  EXPECT_EQ(d.kind(), K::NOT_FOUND);
  EXPECT_EQ(d.message(), "Schema is unavailable locally: report/page/2.1.0/schema.json");

  SchemaFetchDiagnostic with_fragment = expect_fetch_error(
      [&] { fetcher.resolve_local_schema("report", "page", "2.1.0", "schema.json#/definitions/x"); });
  EXPECT_EQ(with_fragment.message(), "Schema is unavailable locally: report/page/2.1.0/schema.json#/definitions/x");
  EXPECT_EQ(with_fragment.filename(), "schema.json#/definitions/x");

  put(cache(), "report/page/2.1.0/schema.json", Json::array({1, 2}));
  EXPECT_EQ(fetcher.load_local_schema("report", "page", "2.1.0", "schema.json#/definitions/x").first,
            Json::array({1, 2}));
}

TEST_F(LocalResolutionTest, UnreadableCachedCopyIsACacheFailure) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  put(cache(), "report/page/2.1.0/schema.json");
  put(bundled(), "report/page/2.1.0/schema.json");
  fs::permissions(cache() / "report/page/2.1.0/schema.json", fs::perms::none);
  SchemaFetchDiagnostic d =
      expect_fetch_error([&] { fetcher_with_fallback().resolve_local_schema("report", "page", "2.1.0"); });
  EXPECT_EQ(d.kind(), K::CACHE_IO);
  EXPECT_EQ(d.message(), "Failed to read local schema: " + (cache() / "report/page/2.1.0/schema.json").string());
}

TEST_F(LocalResolutionTest, ResolveSchemaUriParsesFirst) {
  put(bundled(), "report/page/2.1.0/schema.json");
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  EXPECT_EQ(fetcher.resolve_schema_uri(kPageUri), bundled() / "report/page/2.1.0/schema.json");
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.resolve_schema_uri("https://example.com/x.json"); });
  EXPECT_EQ(d.message(), "Unsupported schema URI host: example.com");
}

TEST_F(LocalResolutionTest, InstalledVersionIsTheHighestCompleteOne) {
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  put(cache(), "report/page/2.9.0/schema.json");
  put(cache(), "report/page/2.10.0/schema.json");
  EXPECT_EQ(fetcher.resolve_installed_version("report", "page", {"schema.json"}), "2.10.0");

  // 3.0.0 only in the cache and incomplete; 2.9.0 complete in the built-in folder.
  put(tmp() / "c2", "report/visualContainer/3.0.0/a.json");
  put(tmp() / "b2", "report/visualContainer/2.9.0/a.json");
  put(tmp() / "b2", "report/visualContainer/2.9.0/b.json");
  MicrosoftSchemaFetcher second(tmp() / "c2", tmp() / "b2");
  EXPECT_EQ(second.resolve_installed_version("report", "visualContainer", {"a.json", "b.json"}), "2.9.0");
  ASSERT_EQ(second.get_errors().size(), 1u);
  EXPECT_EQ(second.get_errors()[0].kind(), K::NOT_FOUND);
  EXPECT_EQ(second.get_errors()[0].version(), "3.0.0");

  // Files split between the roots make one complete version.
  put(tmp() / "c3", "report/bookmark/2.1.0/a.json");
  put(tmp() / "b3", "report/bookmark/2.1.0/b.json");
  EXPECT_EQ(MicrosoftSchemaFetcher(tmp() / "c3", tmp() / "b3").resolve_installed_version("report", "bookmark",
                                                                                        {"a.json", "b.json"}),
            "2.1.0");
}

TEST_F(LocalResolutionTest, InstalledVersionEdgeCases) {
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  put(cache(), "theme/reportThemeSchema/2.152/reportThemeSchema-2.152.json");
  EXPECT_FALSE(fetcher.resolve_installed_version("theme", "reportThemeSchema", {}).has_value());

  fs::create_directories(cache() / "report/page/1.0.0");
  fs::create_directories(cache() / "report/page/2.0.0");
  ravok_test::write_file(cache() / "report/page/9.0.0", "a file, not a version folder");
  EXPECT_EQ(fetcher.resolve_installed_version("report", "page", {}), "2.0.0");

  put(cache(), "report/report/.3.0.0.staging-abc/schema.json");
  EXPECT_EQ(fetcher.resolve_installed_version("report", "report", {"schema.json"}), ".3.0.0.staging-abc");
  put(cache(), "report/report/1.0.0/schema.json");
  EXPECT_EQ(fetcher.resolve_installed_version("report", "report", {"schema.json"}), "1.0.0");

  fetcher.clear_errors();
  put(cache(), "report/bookmark/with space/schema.json");
  EXPECT_FALSE(fetcher.resolve_installed_version("report", "bookmark", {"schema.json"}).has_value());
  ASSERT_EQ(fetcher.get_errors().size(), 1u);
  EXPECT_EQ(fetcher.get_errors()[0].kind(), K::UNSAFE_PATH);

  fs::create_directories(tmp() / "outside/1.0.0");
  fs::create_directories(cache() / "report/escape");
  fs::create_directory_symlink(tmp() / "outside/1.0.0", cache() / "report/escape/1.0.0");
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.resolve_installed_version("report", "escape", {}); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
}

// ---- offline registry ------------------------------------------------------------------

class RegistryTest : public SchemaTest {};

TEST_F(RegistryTest, SeedIsRegisteredWithoutItsFragment) {
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  auto registry = fetcher.build_registry({.seed_uri = kPageUri + "#/definitions/x", .seed_schema = Json::object()});
  ASSERT_TRUE(registry->contains(kPageUri));
  EXPECT_EQ(*registry->get_or_retrieve(kPageUri), Json::object());

  EXPECT_FALSE(fetcher.build_registry({.seed_uri = kPageUri})->contains(kPageUri));
  EXPECT_TRUE(fetcher.build_registry({.seed_uri = "", .seed_schema = Json::object()})->uris().size() <= 1u);
  EXPECT_FALSE(fetcher.build_registry({.seed_schema = Json::object()})->contains(kPageUri));
  EXPECT_EQ(fake_->sessions_opened(), 0);
}

TEST_F(RegistryTest, RetrievesLocallyOncePerDocument) {
  put(bundled(), "report/page/2.1.0/schema.json", schema_doc("page"));
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  auto registry = fetcher.build_registry();
  EXPECT_EQ((*registry->get_or_retrieve(kPageUri + "#/definitions/a"))["title"], "page");
  fs::remove(bundled() / "report/page/2.1.0/schema.json");
  // Held by the registry: the file is gone now.
  EXPECT_EQ((*registry->get_or_retrieve(kPageUri + "#/x#y"))["title"], "page");
  EXPECT_EQ(fake_->sessions_opened(), 0);
}

// The fetch failure behind an unretrievable reference.
SchemaFetchDiagnostic unretrievable_cause(const std::function<void()>& body, const std::string& uri) {
  try {
    body();
  } catch (const UnretrievableReference& e) {
    EXPECT_EQ(e.uri(), uri);
    try {
      std::rethrow_exception(e.cause());
    } catch (const SchemaFetchError& cause) {
      return cause.diagnostic();
    } catch (...) {
      ADD_FAILURE() << "cause is not a SchemaFetchError";
    }
  }
  ADD_FAILURE() << "no UnretrievableReference";
  return SchemaFetchDiagnostic(K::NOT_FOUND, "<none>");
}

TEST_F(RegistryTest, OfflineFailuresAreUnretrievableWithTheirCause) {
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  auto registry = fetcher.build_registry();
  struct Case {
    std::string uri;
    K kind;
  };
  const Case cases[] = {
      {kPageUri, K::NOT_FOUND},
      {"https://powerbi.microsoft.com/product/schema#reportTheme", K::UNSAFE_PATH},
      {"http://example.com/x.json", K::UNSAFE_PATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    SchemaFetchDiagnostic d =
        unretrievable_cause([&] { registry->get_or_retrieve(c.uri); }, c.uri.substr(0, c.uri.find('#')));
    EXPECT_EQ(d.kind(), c.kind);
  }
  ravok_test::write_file(bundled() / "report/bookmark/2.1.0/schema.json", "NaN");
  SchemaFetchDiagnostic broken = unretrievable_cause(
      [&] { registry->get_or_retrieve(kPageUri.substr(0, kPageUri.find("page")) + "bookmark/2.1.0/schema.json"); },
      kPageUri.substr(0, kPageUri.find("page")) + "bookmark/2.1.0/schema.json");
  EXPECT_EQ(broken.kind(), K::INVALID_CONTENT);
  // Not remembered: a second reference tries again.
  put(bundled(), "report/page/2.1.0/schema.json");
  EXPECT_NO_THROW(registry->get_or_retrieve(kPageUri));
  EXPECT_EQ(fake_->sessions_opened(), 0);
}

TEST_F(RegistryTest, DownloadsReplaceMissingOrBrokenCopiesOnlyWhenAllowed) {
  publish("fabric/item/report/definition/page/2.1.0");
  ravok_test::write_file(cache() / "report/page/2.1.0/schema.json", "{broken");
  MicrosoftSchemaFetcher offline = cache_only_fetcher();
  EXPECT_THROW(offline.build_registry()->get_or_retrieve(kPageUri), UnretrievableReference);
  EXPECT_TRUE(fake_->urls().empty());

  MicrosoftSchemaFetcher online = cache_only_fetcher();
  auto registry = online.build_registry({.allow_download = true});
  EXPECT_EQ((*registry->get_or_retrieve(kPageUri))["title"], "fabric/item/report/definition/page/2.1.0/schema.json");
  EXPECT_EQ(ravok_object_model::core::read_json_file(cache() / "report/page/2.1.0/schema.json")["title"],
            "fabric/item/report/definition/page/2.1.0/schema.json");
  // The local failure that led to the download stays listed.
  ASSERT_FALSE(online.get_errors().empty());
  EXPECT_EQ(online.get_errors()[0].kind(), K::INVALID_CONTENT);

  // A refused path component never reaches the network, downloads or not.
  fake_->clear_requests();
  const std::string spaced =
      "https://developer.microsoft.com/json-schemas/fabric/item/report/definition/pa%20ge/1.0.0/schema.json";
  EXPECT_EQ(unretrievable_cause([&] { registry->get_or_retrieve(spaced); }, spaced).kind(), K::UNSAFE_PATH);
  EXPECT_TRUE(fake_->urls().empty());
}

TEST_F(RegistryTest, FailedDownloadIsUnretrievable) {
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  auto registry = fetcher.build_registry({.allow_download = true});
  SchemaFetchDiagnostic d = unretrievable_cause([&] { registry->get_or_retrieve(kPageUri); }, kPageUri);
  EXPECT_EQ(d.message(), "Schema source was not found: fabric/item/report/definition/page/2.1.0");
}

// ---- summary ---------------------------------------------------------------------------

class SummaryTest : public SchemaTest {
protected:
  static Json result(const std::string& version, std::vector<std::string> files, int failed = 0) {
    Json r{{"version", version}, {"files", files}, {"path", "fabric/x"}};
    if (failed >= 0) r["failed_files"] = failed;
    return r;
  }
  Json read_summary() { return ravok_object_model::core::read_json_file(cache() / "schema_summary.json"); }
};

TEST_F(SummaryTest, SaveWritesTheHouseLayoutWithNewEntries) {
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  fetcher._save_summary_merged(Json{{"page", result("2.1.0", {"schema.json"})}}, Json::object(), Json::object());
  std::string text = ravok_test::read_file(cache() / "schema_summary.json");
  Json summary = Json::parse(text);
  std::string stamp = summary["download_timestamp"];
  EXPECT_TRUE(stamp.ends_with("+00:00"));
  EXPECT_EQ(stamp[10], 'T');
  EXPECT_EQ(text, R"({
  "report_schemas": {
    "page": {
      "version": "2.1.0",
      "files": [
        "schema.json"
      ],
      "file_count": 1
    }
  },
  "semantic_model_schemas": {},
  "theme_schemas": {},
  "download_timestamp": ")" + stamp + R"("
})");
  EXPECT_EQ(fetcher.get_download_timestamp(), stamp);
  for (const auto& entry : fs::directory_iterator(cache())) EXPECT_NE(entry.path().extension(), ".tmp");
}

TEST_F(SummaryTest, MergeKeepsOldEntriesAndSkipsFailedResults) {
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  Json old = Json::parse(R"({"report_schemas": {"page": {"version": "2.0.0", "files": ["schema.json"],
      "file_count": 1, "extra": true}}, "semantic_model_schemas": {}, "theme_schemas": {},
      "download_timestamp": "2020-01-01T00:00:00+00:00", "other": 1})");
  write_json(cache() / "schema_summary.json", old);

  fetcher._save_summary_merged(Json{{"page", result("2.1.0", {"schema.json"}, 2)}}, Json::object(), Json::object());
  Json after_failed = read_summary();
  EXPECT_EQ(after_failed["report_schemas"]["page"], old["report_schemas"]["page"]);
  EXPECT_NE(after_failed["download_timestamp"], "2020-01-01T00:00:00+00:00");
  EXPECT_FALSE(after_failed.contains("other"));

  write_json(cache() / "schema_summary.json", old);
  fetcher._save_summary_merged(Json::object(), Json::object(), Json::object());
  EXPECT_EQ(read_summary()["download_timestamp"], "2020-01-01T00:00:00+00:00");

  fetcher._save_summary_merged(Json::object(), Json{{"modelReference", result("2.0.0", {"schema.json"}, -1)}},
                               Json::object());
  Json merged = read_summary();
  EXPECT_EQ(merged["semantic_model_schemas"]["modelReference"],
            Json::parse(R"({"version": "2.0.0", "files": ["schema.json"], "file_count": 1})"));
  EXPECT_EQ(merged["report_schemas"]["page"]["extra"], true);
}

TEST_F(SummaryTest, FirstSaveStartsFromTheBuiltInSummary) {
  write_json(bundled() / "schema_summary.json",
             Json::parse(R"({"report_schemas": {"report": {"version": "3.3.0", "files": ["schema.json"],
                 "file_count": 1}}, "semantic_model_schemas": {}, "theme_schemas": {}, "download_timestamp": null})"));
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  fetcher._save_summary_merged(Json{{"page", result("2.1.0", {"schema.json"})}}, Json::object(), Json::object());
  Json summary = read_summary();
  EXPECT_TRUE(summary["report_schemas"].contains("report"));
  EXPECT_TRUE(summary["report_schemas"].contains("page"));
}

TEST_F(SummaryTest, DamagedCacheSummaryIsReportedAndNotReplacedByTheBuiltInOne) {
  write_json(bundled() / "schema_summary.json", Json::parse(R"({"report_schemas": {"x": {}}})"));
  ravok_test::write_file(cache() / "schema_summary.json", "{oops");
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  EXPECT_FALSE(fetcher.get_local_summary().has_value());
  ASSERT_EQ(fetcher.get_errors().size(), 1u);
  EXPECT_EQ(fetcher.get_errors()[0].kind(), K::INVALID_CONTENT);
  EXPECT_TRUE(fetcher.get_errors()[0].message().starts_with("Failed to read schema summary: "));
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], fetcher.get_errors()[0].message());

  fetcher._save_summary_merged(Json{{"page", result("2.1.0", {"schema.json"})}}, Json::object(), Json::object());
  Json summary = read_summary();
  EXPECT_EQ(summary["report_schemas"].size(), 1u);

  fs::remove(cache() / "schema_summary.json");
  ravok_test::write_file(bundled() / "schema_summary.json", "[");
  fetcher.clear_errors();
  EXPECT_FALSE(fetcher.get_local_summary().has_value());
  EXPECT_TRUE(fetcher.get_errors()[0].message().starts_with("Failed to read fallback schema summary: "));
}

TEST_F(SummaryTest, SaveFailureIsACacheFailureAndLeavesNoTemporaryFile) {
  // A folder where the summary belongs: it cannot be read, nor replaced.
  fs::create_directories(cache() / "schema_summary.json" / "inside");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error(
      [&] { fetcher._save_summary_merged(Json{{"page", result("2.1.0", {"a.json"})}}, Json::object(), Json::object()); });
  EXPECT_EQ(d.kind(), K::CACHE_IO);
  EXPECT_TRUE(d.message().starts_with("Failed to save schema summary: [Errno ")) << d.message();
  ASSERT_EQ(fetcher.get_errors().size(), 2u);
  EXPECT_EQ(fetcher.get_errors()[0].kind(), K::CACHE_IO);
  EXPECT_TRUE(fetcher.get_errors()[0].message().starts_with("Failed to read schema summary: [Errno 21]"));
  for (const auto& entry : fs::directory_iterator(cache())) EXPECT_NE(entry.path().extension(), ".tmp");
}

TEST_F(SummaryTest, LocalVersionsComeFromTheDisk) {
  write_json(cache() / "schema_summary.json", Json::parse(R"({
      "report_schemas": {"page": {"version": "2.0.0", "files": ["schema.json"]},
                         "bookmark": {"version": "1.0.0", "files": ["schema.json"]},
                         "report": {"files": ["schema.json"]}},
      "semantic_model_schemas": {"modelReference": {"version": "2.0.0", "files": ["schema.json"]}},
      "theme_schemas": {"reportThemeSchema": {"version": "2.152", "files": ["reportThemeSchema-2.152.json"]},
                        "emptyTheme": {"version": "1.0", "files": []}},
      "download_timestamp": null})"));
  put(cache(), "report/page/2.0.0/schema.json");
  put(bundled(), "report/page/2.1.0/schema.json");
  put(bundled(), "semanticModel/modelReference/2.0.0/schema.json");
  put(bundled(), "theme/reportThemeSchema-2.152.json");
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();

  Json verified = fetcher.get_local_versions();
  EXPECT_EQ(verified, Json::parse(R"({"report": {"page": "2.1.0"}, "semanticModel": {"modelReference": "2.0.0"},
                                     "theme": {"reportThemeSchema": "2.152"}})"));
  std::vector<std::string> messages;
  for (const auto& d : fetcher.get_errors()) {
    if (d.message().starts_with("Missing files")) messages.push_back(d.message());
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"Missing files for report/bookmark, will re-download",
                                                "Missing files for report/report, will re-download",
                                                "Missing files for theme/emptyTheme, will re-download"}));

  Json unverified = fetcher.get_local_versions(false);
  EXPECT_EQ(unverified["report"], Json::parse(R"({"page": "2.1.0", "bookmark": "1.0.0", "report": "unknown"})"));
  EXPECT_EQ(unverified["theme"], Json::parse(R"({"reportThemeSchema": "2.152", "emptyTheme": "1.0"})"));
}

TEST_F(SummaryTest, NoSummaryAnywhere) {
  MicrosoftSchemaFetcher fetcher = fetcher_with_fallback();
  EXPECT_EQ(fetcher.get_local_versions(), Json::parse(R"({"report": {}, "semanticModel": {}, "theme": {}})"));
  EXPECT_FALSE(fetcher.get_download_timestamp().has_value());
}

}  // namespace
