// Remote listing, downloads, the exact-version install and bulk updates,
// through the fake transport; one install through libcurl against a loopback
// server.

#include <gtest/gtest.h>

#include "ravok_object_model/core/files/http.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/schemas/fetcher.hpp"
#include "schema_test_support.hpp"
#include "support/loopback_http_server.hpp"

namespace {

using namespace schema_test;
using ravok_object_model::schemas::FetchUpdatesResult;
using ravok_object_model::schemas::MAX_DOWNLOAD_SIZE;
using ravok_object_model::schemas::SchemaFetchResult;
using ravok_object_model::schemas::VersionComparisonRow;
using ravok_test::FakeReply;
using K = SchemaFetchFailureKind;

const std::string kApi = "https://api.github.com/repos/microsoft/json-schemas/contents/";
const std::string kRaw = "https://raw.githubusercontent.com/microsoft/json-schemas/main/";
const std::string kPage = "fabric/item/report/definition/page";

FakeReply status_reply(int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = "{}";
  return reply;
}

FakeReply body_reply(std::string body, ravok_object_model::core::http::Headers headers = {}) {
  FakeReply reply;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

std::vector<std::string> dot_entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

class ListingTest : public SchemaTest {};

TEST_F(ListingTest, VersionsAreRealVersionFoldersInVersionOrder) {
  for (const char* v : {"2.10.0", "1.0.0", "2.9.0", "latest"}) fs::create_directories(json_repo() / kPage / v);
  ravok_test::write_file(json_repo() / kPage / "3.0.0", "a file");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  EXPECT_EQ(fetcher.list_versions("report", "page"), (std::vector<std::string>{"1.0.0", "2.9.0", "2.10.0"}));
  EXPECT_EQ(fake_->urls(), std::vector<std::string>{kApi + kPage});
  auto request = fake_->requests()[0];
  EXPECT_EQ(request.options.timeout, std::chrono::seconds(30));
}

TEST_F(ListingTest, ThemeVersionsComeFromMatchingFileNames) {
  fs::path folder = theme_repo() / "Report Theme JSON Schema";
  for (const char* f : {"reportThemeSchema-2.99.json", "reportThemeSchema-2.152.json", "reportThemeSchema-2.152.1.json",
                        "reportThemeSchema-2.160.JSON", "README.md"}) {
    ravok_test::write_file(folder / f, "{}");
  }
  fs::create_directories(folder / "reportThemeSchema-2.170.json");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  EXPECT_EQ(fetcher.list_versions("theme", "reportThemeSchema"), (std::vector<std::string>{"2.99", "2.152"}));
  EXPECT_EQ(fetcher._get_theme_version(),
            std::make_pair(std::string("reportThemeSchema-2.152.json"), std::string("2.152")));
}

TEST_F(ListingTest, IdentitiesAreRefusedBeforeAnyRequest) {
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.list_versions("report", "a..b"); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_EQ(d.message(), "Invalid schema type: a..b");
  EXPECT_EQ(d.category(), "report");
  d = expect_fetch_error([&] { fetcher.list_versions("theme", "reportTheme"); });
  EXPECT_EQ(d.kind(), K::NOT_FOUND);
  EXPECT_EQ(d.message(), "Unknown theme schema type: reportTheme");
  d = expect_fetch_error([&] { fetcher.list_versions("theme", "a/b"); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_TRUE(fake_->urls().empty());
}

TEST_F(ListingTest, VersionPaths) {
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  EXPECT_EQ(fetcher._version_path("report", "localSettings", "1.0.0"), "fabric/item/report/localSettings/1.0.0");
  EXPECT_EQ(fetcher._version_path("report", "page", "2.1.0"), "fabric/item/report/definition/page/2.1.0");
  EXPECT_EQ(fetcher._version_path("semanticModel", "localSettings", "1.0.0"),
            "fabric/item/semanticModel/localSettings/1.0.0");
  EXPECT_EQ(fetcher._version_path("theme", "reportThemeSchema", "9"), "Report%20Theme%20JSON%20Schema");
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher._version_path("theme", "page", "1.0.0"); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_EQ(d.message(), "Unsupported schema identity: theme/page");
  EXPECT_EQ(d.version(), "1.0.0");
}

TEST_F(ListingTest, ListingFailuresAreTyped) {
  struct Case {
    FakeReply reply;
    K kind;
    bool retryable;
    std::string message;
  };
  FakeReply timeout;
  timeout.failure = FakeReply::Failure::TimeoutOnConnect;
  FakeReply transport;
  transport.failure = FakeReply::Failure::TransportOnConnect;
  transport.failure_text = "Connection refused";
  const std::string p = kPage;
  const Case cases[] = {
      {status_reply(403), K::RATE_LIMITED, true, "GitHub rate limit prevented fetching " + p},
      {status_reply(429), K::RATE_LIMITED, true, "GitHub rate limit prevented fetching " + p},
      {status_reply(404), K::NOT_FOUND, false, "Schema source was not found: " + p},
      {status_reply(401), K::NETWORK, false, "HTTP 401 fetching " + p},
      {status_reply(502), K::NETWORK, true, "HTTP 502 fetching " + p},
      {timeout, K::TIMEOUT, true, "Request timed out fetching " + p},
      {transport, K::NETWORK, true, "Network error fetching " + p + ": Connection refused"},
      {body_reply(""), K::INVALID_CONTENT, false, ""},
      {body_reply("<html>"), K::INVALID_CONTENT, false, ""},
  };
  for (const Case& c : cases) {
    ravok_object_model::schemas::reset_remote_schema_memo();
    fake_->set_reply(kApi + p, c.reply);
    MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
    SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher._get_directory_contents(p); });
    SCOPED_TRACE(d.message());
    EXPECT_EQ(d.kind(), c.kind);
    EXPECT_EQ(d.retryable(), c.retryable);
    if (!c.message.empty()) EXPECT_EQ(d.message(), c.message);
    else EXPECT_TRUE(d.message().starts_with("Invalid JSON response from GitHub API for " + p + ": "));
    EXPECT_FALSE(d.category().has_value());
    EXPECT_EQ(fetcher.get_errors().size(), 1u);
  }
}

TEST_F(ListingTest, FullAddressesAndTheOtherRepositoryAreListedWhereTheyPoint) {
  fs::create_directories(theme_repo() / "powerbi-desktop-samples/some");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d =
      expect_fetch_error([&] { fetcher._get_directory_contents("https://api.github.com/repos/x/y/contents/z"); });
  EXPECT_EQ(d.message(), "Schema source was not found: https://api.github.com/repos/x/y/contents/z");
  fetcher._get_directory_contents("powerbi-desktop-samples/some");
  EXPECT_EQ(fake_->urls(), (std::vector<std::string>{
                               "https://api.github.com/repos/x/y/contents/z",
                               "https://api.github.com/repos/microsoft/powerbi-desktop-samples/contents/"
                               "powerbi-desktop-samples/some"}));
}

TEST(LatestVersionTest, HighestValidVersionFirstOfEquals) {
  using F = MicrosoftSchemaFetcher;
  EXPECT_EQ(F::_get_latest_version({"1.0", "1.0.0"}), "1.0");
  EXPECT_EQ(F::_get_latest_version({"1.0.0", "1.0"}), "1.0.0");
  EXPECT_EQ(F::_get_latest_version({"2.9.0", "latest", "2.10.0"}), "2.10.0");
  EXPECT_FALSE(F::_get_latest_version({}).has_value());
  EXPECT_FALSE(F::_get_latest_version({"latest"}).has_value());
}

class RemoteVersionsTest : public SchemaTest {
protected:
  void SetUp() override {
    SchemaTest::SetUp();
    for (const char* v : {"2.0.0", "2.1.0"}) fs::create_directories(json_repo() / kPage / v);
    fs::create_directories(json_repo() / "fabric/item/report/definition/report/3.3.0");
    fs::create_directories(json_repo() / "fabric/item/report/definition/empty/notes");
    fs::create_directories(json_repo() / "fabric/item/report/definitionProperties/2.0.0");
    fs::create_directories(json_repo() / "fabric/item/report/localSettings/1.0.0");
    fs::create_directories(json_repo() / "fabric/item/semanticModel/modelReference/2.0.0");
    publish_theme("2.152");
  }
};

TEST_F(RemoteVersionsTest, ListsEveryCategory) {
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  Json remote = fetcher.get_remote_versions();
  EXPECT_EQ(remote, Json::parse(R"({
      "report": {"page": "2.1.0", "report": "3.3.0", "definitionProperties": "2.0.0", "localSettings": "1.0.0"},
      "semanticModel": {"modelReference": "2.0.0"},
      "theme": {"reportThemeSchema": "2.152"}})"));
  EXPECT_TRUE(fetcher.get_errors().empty());
}

TEST_F(RemoteVersionsTest, OneFailingTypeIsLeftOut) {
  fake_->set_reply(kApi + kPage, status_reply(500));
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  Json remote = fetcher.get_remote_versions();
  EXPECT_FALSE(remote["report"].contains("page"));
  EXPECT_EQ(remote["report"]["report"], "3.3.0");
  ASSERT_EQ(fetcher.get_errors().size(), 1u);
  EXPECT_EQ(fetcher.get_errors()[0].message(), "HTTP 500 fetching " + kPage);
  // The next listing starts a new batch of diagnostics.
  fetcher.get_remote_versions();
  EXPECT_EQ(fetcher.get_errors().size(), 1u);
}

TEST_F(RemoteVersionsTest, EveryListingFailing) {
  fake_->set_handler([](const ravok_test::FakeRequest&) { return std::optional<FakeReply>(status_reply(503)); });
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.get_remote_versions(); });
  EXPECT_EQ(d.message(), "HTTP 503 fetching " + MicrosoftSchemaFetcher::THEME_API_BASE);
  std::vector<std::string> messages;
  for (const auto& e : fetcher.get_errors()) messages.push_back(e.message());
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "HTTP 503 fetching fabric/item/report/definition",
                          "HTTP 503 fetching fabric/item/report/definitionProperties",
                          "HTTP 503 fetching fabric/item/report/localSettings",
                          "HTTP 503 fetching fabric/item/semanticModel",
                          "HTTP 503 fetching " + MicrosoftSchemaFetcher::THEME_API_BASE}));
}

TEST_F(RemoteVersionsTest, OnlyAnEmptyThemeListingSucceeding) {
  fs::remove_all(theme_repo() / "Report Theme JSON Schema");
  fs::create_directories(theme_repo() / "Report Theme JSON Schema");
  fake_->set_handler([](const ravok_test::FakeRequest& r) -> std::optional<FakeReply> {
    if (r.url.find("json-schemas") != std::string::npos) return status_reply(404);
    return std::nullopt;
  });
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.get_remote_versions(); });
  EXPECT_EQ(d.message(), "Schema source was not found: fabric/item/report/definition");
  EXPECT_EQ(fetcher.get_errors().size(), 4u);
}

TEST_F(RemoteVersionsTest, NothingFoundAndNothingFailedIsEmpty) {
  fs::remove_all(json_repo());
  fs::create_directories(json_repo() / "fabric/item/report/definition");
  fs::create_directories(json_repo() / "fabric/item/report/definitionProperties");
  fs::create_directories(json_repo() / "fabric/item/report/localSettings");
  fs::create_directories(json_repo() / "fabric/item/semanticModel");
  fs::remove_all(theme_repo() / "Report Theme JSON Schema");
  fs::create_directories(theme_repo() / "Report Theme JSON Schema");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  EXPECT_EQ(fetcher.get_remote_versions(), Json::parse(R"({"report": {}, "semanticModel": {}, "theme": {}})"));
}

TEST_F(RemoteVersionsTest, ListingsAreRememberedForTheCommand) {
  {
    MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
    fetcher.get_remote_versions();
  }
  std::size_t first = fake_->urls().size();
  {
    MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
    fetcher.get_remote_versions();
    fetcher.list_versions("report", "page");
  }
  EXPECT_EQ(fake_->urls().size(), first);
  ravok_object_model::schemas::reset_remote_schema_memo();
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  fetcher.list_versions("report", "page");
  EXPECT_EQ(fake_->urls().size(), first + 1);
}

TEST_F(RemoteVersionsTest, FailedListingsAreRememberedToo) {
  FakeReply timeout;
  timeout.failure = FakeReply::Failure::TimeoutOnConnect;
  fake_->set_reply(kApi + kPage, timeout);
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic first = expect_fetch_error([&] { fetcher.list_versions("report", "page"); });
  SchemaFetchDiagnostic second = expect_fetch_error([&] { fetcher.list_versions("report", "page"); });
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.kind(), K::TIMEOUT);
  EXPECT_EQ(fake_->urls().size(), 1u);
  EXPECT_EQ(fetcher.get_errors().size(), 2u);
}

// ---- single downloads -------------------------------------------------------------------

class DownloadTest : public SchemaTest {
protected:
  const std::string remote_ = "fabric/item/report/definition/page/2.1.0/schema.json";
  fs::path local() const { return cache() / "dl" / "schema.json"; }
  SchemaFetchDiagnostic download_failure(FakeReply reply) {
    ravok_object_model::schemas::reset_remote_schema_memo();
    fake_->set_reply(kRaw + remote_, std::move(reply));
    MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
    return expect_fetch_error([&] {
      fetcher._download_file(remote_, local(), {.category = "report", .schema_type = "page",
                                                .schema_version = "2.1.0", .filename = "schema.json"});
    });
  }
};

TEST_F(DownloadTest, WritesTheBodyThroughATemporaryFile) {
  FakeReply reply = body_reply("{\"a\": \"\xC3\xA9\xE2\x82\xAC\"}", {{"Content-Type", "text/plain; charset=utf-8"}});
  reply.chunk_size = 1;  // characters split across chunks
  fake_->set_reply(kRaw + remote_, reply);
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  fetcher._download_file(remote_, local());
  EXPECT_EQ(ravok_test::read_file(local()), reply.body);
  EXPECT_TRUE(fake_->requests()[0].options.stream);
  EXPECT_EQ(dot_entries(local().parent_path()).size(), 0u);
  for (const auto& e : fs::directory_iterator(local().parent_path())) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST_F(DownloadTest, OtherCharsetsAreDecoded) {
  fake_->set_reply(kRaw + remote_, body_reply("{\"a\": \"caf\xE9\"}", {{"Content-Type", "text/plain; charset=ISO-8859-1"}}));
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  fetcher._download_file(remote_, local());
  EXPECT_EQ(ravok_test::read_file(local()), "{\"a\": \"caf\xC3\xA9\"}");
}

TEST_F(DownloadTest, SizeLimits) {
  std::string limit_body(MAX_DOWNLOAD_SIZE, ' ');
  limit_body.front() = '1';
  fake_->set_reply(kRaw + remote_,
                   body_reply(limit_body, {{"Content-Length", std::to_string(MAX_DOWNLOAD_SIZE)}}));
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  fetcher._download_file(remote_, local());
  EXPECT_EQ(fs::file_size(local()), MAX_DOWNLOAD_SIZE);
  fs::remove(local());

  SchemaFetchDiagnostic declared =
      download_failure(body_reply("{}", {{"Content-Length", std::to_string(MAX_DOWNLOAD_SIZE + 1)}}));
  EXPECT_EQ(declared.kind(), K::INVALID_CONTENT);
  EXPECT_EQ(declared.message(), "File too large (10485761 bytes): " + remote_);
  EXPECT_FALSE(declared.retryable());
  EXPECT_EQ(declared.filename(), "schema.json");

  SchemaFetchDiagnostic streamed = download_failure(body_reply(limit_body + " ", {{"Content-Length", "lots"}}));
  EXPECT_EQ(streamed.message(), "File exceeds size limit (10485760 bytes): " + remote_);
  EXPECT_FALSE(fs::exists(local()));
}

TEST_F(DownloadTest, FailuresAreMapped) {
  struct Case {
    FakeReply reply;
    K kind;
    bool retryable;
    std::string message;
  };
  FakeReply timeout;
  timeout.failure = FakeReply::Failure::TimeoutInBody;
  timeout.body = "{";
  FakeReply broken;
  broken.failure = FakeReply::Failure::TransportInBody;
  broken.failure_text = "Connection reset by peer";
  const Case cases[] = {
      {status_reply(404), K::NOT_FOUND, false, "HTTP 404 downloading " + remote_},
      {status_reply(429), K::RATE_LIMITED, true, "HTTP 429 downloading " + remote_},
      {status_reply(403), K::RATE_LIMITED, true, "HTTP 403 downloading " + remote_},
      {status_reply(503), K::NETWORK, true, "HTTP 503 downloading " + remote_},
      {status_reply(401), K::NETWORK, false, "HTTP 401 downloading " + remote_},
      {timeout, K::TIMEOUT, true, "Timeout downloading " + remote_},
      {broken, K::NETWORK, true, "Network error downloading " + remote_ + ": Connection reset by peer"},
      {body_reply("{\"a\": \"\xFF\"}"), K::INVALID_CONTENT, false,
       "Failed to decode " + remote_ + ": 'utf-8' codec can't decode byte 0xff in position 7: invalid start byte"},
  };
  for (const Case& c : cases) {
    SchemaFetchDiagnostic d = download_failure(c.reply);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(d.kind(), c.kind);
    EXPECT_EQ(d.retryable(), c.retryable);
    EXPECT_EQ(d.message(), c.message);
    EXPECT_EQ(d.category(), "report");
    EXPECT_FALSE(fs::exists(local()));
  }
}

TEST_F(DownloadTest, UnwritableDestinationIsACacheFailure) {
  fake_->set_reply(kRaw + remote_, body_reply("{}"));
  ravok_test::write_file(cache() / "dl", "a file where the folder belongs");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher._download_file(remote_, local()); });
  EXPECT_EQ(d.kind(), K::CACHE_IO);
  EXPECT_TRUE(d.message().starts_with("Failed to prepare cache path " + local().string() + ": ")) << d.message();

  fs::remove(cache() / "dl");
  fs::create_directories(local() / "occupied");
  d = expect_fetch_error([&] { fetcher._download_file(remote_, local()); });
  EXPECT_TRUE(d.message().starts_with("Failed to write " + local().string() + ": ")) << d.message();
}

// ---- exact-version install ------------------------------------------------------------------

class InstallTest : public SchemaTest {
protected:
  fs::path target() const { return cache() / "report/page/2.1.0"; }
  Json summary() { return ravok_object_model::core::read_json_file(cache() / "schema_summary.json"); }
};

TEST_F(InstallTest, InstallsOnlyJsonFilesAndRecordsThem) {
  publish(kPage + "/2.1.0", {"schema.json"});
  ravok_test::write_file(json_repo() / kPage / "2.1.0/README.md", "read me");
  ravok_test::write_file(json_repo() / kPage / "2.1.0/UPPER.JSON", "{}");
  fs::create_directories(json_repo() / kPage / "2.1.0/sub.json");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchResult result = fetcher.fetch_version("report", "page", "2.1.0");
  EXPECT_TRUE(result.success());
  EXPECT_EQ(result.files(), std::vector<fs::path>{target() / "schema.json"});
  EXPECT_EQ(result.category(), "report");
  EXPECT_EQ(fake_->urls(), (std::vector<std::string>{kApi + kPage + "/2.1.0", kRaw + kPage + "/2.1.0/schema.json"}));
  std::vector<std::string> installed;
  for (const auto& e : fs::directory_iterator(target())) installed.push_back(e.path().filename().string());
  EXPECT_EQ(installed, std::vector<std::string>{"schema.json"});
  EXPECT_EQ(summary()["report_schemas"]["page"],
            Json::parse(R"({"version": "2.1.0", "files": ["schema.json"], "file_count": 1})"));
  EXPECT_TRUE(dot_entries(cache() / "report/page").empty());
}

TEST_F(InstallTest, ReplacesAnInstalledVersionWhole) {
  publish(kPage + "/2.1.0", {"a.json", "b.json"});
  put(cache(), "report/page/2.1.0/old.json");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchResult result = fetcher.fetch_version("report", "page", "2.1.0");
  EXPECT_EQ(result.files(), (std::vector<fs::path>{target() / "a.json", target() / "b.json"}));
  EXPECT_FALSE(fs::exists(target() / "old.json"));
  EXPECT_TRUE(fs::exists(target() / "b.json"));
  EXPECT_TRUE(dot_entries(cache() / "report/page").empty());
  EXPECT_EQ(summary()["report_schemas"]["page"]["file_count"], 2);
}

TEST_F(InstallTest, BareJsonValuesInstall) {
  ravok_test::write_file(json_repo() / kPage / "2.1.0/schema.json", "42");
  EXPECT_TRUE(cache_only_fetcher().fetch_version("report", "page", "2.1.0").success());
}

TEST_F(InstallTest, NoJsonFilesIsNotFoundAndCreatesNothing) {
  ravok_test::write_file(json_repo() / kPage / "2.1.0/README.md", "x");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.fetch_version("report", "page", "2.1.0"); });
  EXPECT_EQ(d.kind(), K::NOT_FOUND);
  EXPECT_EQ(d.message(), "No JSON schema files found for report/page/2.1.0");
  EXPECT_EQ(d.version(), "2.1.0");
  EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(InstallTest, UnsafeComponentsAreRefusedBeforeAnyRequest) {
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.fetch_version("report", "page", "2.1.0/../x"); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_EQ(d.message(), "Invalid schema path component: 2.1.0/../x");
  d = expect_fetch_error([&] { fetcher.fetch_version("dataAgent", "page", "2.1.0"); });
  EXPECT_EQ(d.message(), "Unsupported schema identity: dataAgent/page");
  EXPECT_TRUE(fake_->urls().empty());
}

TEST_F(InstallTest, NotFoundUpstreamLeavesTheInstalledVersion) {
  put(cache(), "report/page/2.1.0/schema.json", schema_doc("previous"));
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.fetch_version("report", "page", "2.1.0"); });
  EXPECT_EQ(d.kind(), K::NOT_FOUND);
  EXPECT_EQ(d.message(), "Schema source was not found: " + kPage + "/2.1.0");
  EXPECT_EQ(ravok_object_model::core::read_json_file(target() / "schema.json")["title"], "previous");
}

TEST_F(InstallTest, PartialFailureIsRolledBack) {
  publish(kPage + "/2.1.0", {"a.json", "b.json", "c.json"});
  put(cache(), "report/page/2.1.0/schema.json", schema_doc("previous"));
  write_json(cache() / "schema_summary.json", Json::object());

  struct Case {
    std::string name;
    FakeReply reply;
    K kind;
    std::string message;
  };
  FakeReply timeout;
  timeout.failure = FakeReply::Failure::TimeoutOnConnect;
  std::string big(MAX_DOWNLOAD_SIZE + 1, ' ');
  const Case cases[] = {
      {"404", status_reply(404), K::NOT_FOUND, "HTTP 404 downloading " + kPage + "/2.1.0/b.json"},
      {"time-out", timeout, K::TIMEOUT, "Timeout downloading " + kPage + "/2.1.0/b.json"},
      {"oversize", body_reply(big), K::INVALID_CONTENT,
       "File exceeds size limit (10485760 bytes): " + kPage + "/2.1.0/b.json"},
      {"not json", body_reply("{nope"), K::INVALID_CONTENT, "Downloaded schema is not valid JSON: b.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ravok_object_model::schemas::reset_remote_schema_memo();
    fake_->set_reply(kRaw + kPage + "/2.1.0/b.json", c.reply);
    MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
    SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.fetch_version("report", "page", "2.1.0"); });
    EXPECT_EQ(d.kind(), c.kind);
    EXPECT_EQ(d.message(), c.message);
    EXPECT_EQ(d.schema_type(), "page");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(target())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"schema.json"});
    EXPECT_EQ(ravok_object_model::core::read_json_file(target() / "schema.json")["title"], "previous");
    EXPECT_TRUE(dot_entries(cache() / "report/page").empty());
    EXPECT_EQ(summary(), Json::object());
  }
}

TEST_F(InstallTest, UnsafeRemoteFileNameDiscardsTheStagedFiles) {
  publish(kPage + "/2.1.0", {"a.json"});
  fake_->set_reply(kApi + kPage + "/2.1.0",
                   body_reply(R"([{"name": "a.json", "type": "file"}, {"name": "../b.json", "type": "file"}])"));
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.fetch_version("report", "page", "2.1.0"); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_EQ(d.message(), "Invalid remote schema filename: ../b.json");
  EXPECT_EQ(d.filename(), "../b.json");
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_TRUE(dot_entries(cache() / "report/page").empty());
}

TEST_F(InstallTest, SummaryWriteFailureRestoresThePreviousVersion) {
  publish(kPage + "/2.1.0");
  put(cache(), "report/page/2.1.0/schema.json", schema_doc("previous"));
  fs::create_directories(cache() / "schema_summary.json/blocked");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.fetch_version("report", "page", "2.1.0"); });
  EXPECT_EQ(d.kind(), K::CACHE_IO);
  EXPECT_TRUE(d.message().starts_with("Failed to save schema summary: ")) << d.message();
  EXPECT_EQ(ravok_object_model::core::read_json_file(target() / "schema.json")["title"], "previous");
  EXPECT_TRUE(dot_entries(cache() / "report/page").empty());

  // Without a previous version, nothing is left under the target's name.
  fs::remove_all(target());
  expect_fetch_error([&] { fetcher.fetch_version("report", "page", "2.1.0"); });
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(InstallTest, ThemeInstallsItsOneFileFromTheThemeRepository) {
  publish_theme("2.152");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchResult result = fetcher.fetch_version("theme", "reportThemeSchema", "2.152");
  EXPECT_EQ(result.files(), std::vector<fs::path>{cache() / "theme/reportThemeSchema/2.152/reportThemeSchema-2.152.json"});
  EXPECT_EQ(fake_->urls(), std::vector<std::string>{MicrosoftSchemaFetcher::THEME_RAW_BASE + "/reportThemeSchema-2.152.json"});
  Json summary = ravok_object_model::core::read_json_file(cache() / "schema_summary.json");
  EXPECT_EQ(summary["theme_schemas"]["reportThemeSchema"]["version"], "2.152");

  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.fetch_version("theme", "reportThemeSchema", "9.9"); });
  EXPECT_EQ(d.kind(), K::NOT_FOUND);
  EXPECT_EQ(d.message(), "HTTP 404 downloading reportThemeSchema-9.9.json");
  EXPECT_FALSE(d.retryable());
}

TEST_F(InstallTest, FailedDownloadsAreRememberedForTheCommand) {
  publish(kPage + "/2.1.0");
  FakeReply timeout;
  timeout.failure = FakeReply::Failure::TimeoutOnConnect;
  fake_->set_reply(kRaw + kPage + "/2.1.0/schema.json", timeout);
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  SchemaFetchDiagnostic first = expect_fetch_error([&] { fetcher.fetch_version("report", "page", "2.1.0"); });
  std::size_t requests = fake_->urls().size();
  SchemaFetchDiagnostic second = expect_fetch_error([&] { fetcher.fetch_version("report", "page", "2.1.0"); });
  EXPECT_EQ(first, second);
  EXPECT_EQ(fake_->urls().size(), requests);
  EXPECT_FALSE(fs::exists(target()));

  ravok_object_model::schemas::reset_remote_schema_memo();
  fake_->set_reply(kRaw + kPage + "/2.1.0/schema.json", body_reply("{}"));
  EXPECT_TRUE(fetcher.fetch_version("report", "page", "2.1.0").success());
}

TEST_F(InstallTest, BundledThemeInstallNeedsTheBuiltInRoot) {
  put(user_cache(), "theme/reportThemeSchema/2.152/reportThemeSchema-2.152.json");
  MicrosoftSchemaFetcher fetcher;
  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.install_bundled_theme_version("2.152"); });
  EXPECT_EQ(d.kind(), K::UNSAFE_PATH);
  EXPECT_EQ(d.message(), "Bundled theme installation requires the reviewed package asset root");
  EXPECT_EQ(d.category(), "theme");
  EXPECT_TRUE(fs::exists(user_cache() / "theme/reportThemeSchema/2.152/reportThemeSchema-2.152.json"));
}

TEST_F(InstallTest, BundledThemeInstallMovesTheFileToTheFlatLayout) {
  fs::path assets = tmp() / "assets";
  put(assets, "theme/reportThemeSchema/2.152/reportThemeSchema-2.152.json", schema_doc("152"));
  put(assets, "theme/reportThemeSchema/2.151/reportThemeSchema-2.151.json");
  MicrosoftSchemaFetcher fetcher(assets);
  EXPECT_EQ(fetcher._install_bundled_theme_version("2.152", assets), assets / "theme/reportThemeSchema-2.152.json");
  EXPECT_EQ(ravok_object_model::core::read_json_file(assets / "theme/reportThemeSchema-2.152.json")["title"], "152");
  EXPECT_FALSE(fs::exists(assets / "theme/reportThemeSchema/2.152"));
  EXPECT_TRUE(fs::exists(assets / "theme/reportThemeSchema/2.151"));

  MicrosoftSchemaFetcher flat(assets, assets);
  SchemaFetchDiagnostic d = expect_fetch_error([&] { flat._install_bundled_theme_version("2.152", assets); });
  EXPECT_EQ(d.kind(), K::CACHE_IO);
  EXPECT_EQ(d.message(), "Failed to install bundled theme schema: reportThemeSchema-2.152.json");
  EXPECT_TRUE(fs::exists(assets / "theme/reportThemeSchema-2.152.json"));
}

// ---- comparison and updates -----------------------------------------------------------------

class UpdatesTest : public SchemaTest {
protected:
  void local_summary(const Json& report, const Json& semantic = Json::object(), const Json& theme = Json::object()) {
    Json summary = Json::object();
    summary["report_schemas"] = report;
    summary["semantic_model_schemas"] = semantic;
    summary["theme_schemas"] = theme;
    summary["download_timestamp"] = nullptr;
    write_json(cache() / "schema_summary.json", summary);
  }
  static Json entry(const std::string& version) {
    return Json{{"version", version}, {"files", {"schema.json"}}, {"file_count", 1}};
  }
};

TEST_F(UpdatesTest, ComparesVersionsNumerically) {
  local_summary(Json{{"page", entry("2.2.0")}, {"report", entry("1.0")}, {"visualContainer", entry("2.9.0")},
                     {"bookmark", entry("1.0.0")}, {"gone", entry("1.0.0")}, {"odd", entry("x")}});
  for (const char* rel : {"report/page/2.2.0/schema.json", "report/report/1.0/schema.json",
                          "report/visualContainer/2.9.0/schema.json", "report/bookmark/1.0.0/schema.json",
                          "report/odd/latest/schema.json"}) {
    put(cache(), rel);
  }
  Json remote = Json::parse(R"({"report": {"page": "2.1.0", "report": "1.0.0", "visualContainer": "2.10.0",
      "gone": "1.0.0", "odd": "2.1.0", "newType": "1.0.0", "emptyBoth": ""}, "semanticModel": {}, "theme": {}})");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  auto comparison = fetcher.compare_versions(remote);
  EXPECT_EQ(comparison.report, (std::vector<VersionComparisonRow>{
                                   {"bookmark", "1.0.0", "-", "local-only"},
                                   {"gone", "-", "1.0.0", "new"},
                                   {"newType", "-", "1.0.0", "new"},
                                   {"odd", "latest", "2.1.0", "update-available"},
                                   {"page", "2.2.0", "2.1.0", "up-to-date"},
                                   {"report", "1.0", "1.0.0", "up-to-date"},
                                   {"visualContainer", "2.9.0", "2.10.0", "update-available"},
                               }));
  std::vector<std::string> messages;
  for (const auto& d : fetcher.get_errors()) messages.push_back(d.message());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Invalid local version for odd: latest"), messages.end());
  EXPECT_EQ(fetcher.count_updates_available(remote), 4);
  EXPECT_TRUE(fake_->urls().empty());

  Json none = Json::parse(R"({"report": {}, "semanticModel": {}, "theme": {}})");
  for (const auto& row : fetcher.compare_versions(none).report) EXPECT_EQ(row.status, "local-only");
}

TEST_F(UpdatesTest, NothingToUpdate) {
  std::vector<std::string> lines;
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  FetchUpdatesResult result = fetcher.fetch_updates(
      {.callback = [&](const std::string& line) { lines.push_back(line); },
       .remote_versions = Json::parse(R"({"report": {}, "semanticModel": {}, "theme": {}})")});
  EXPECT_EQ(result.to_json(), Json::parse(R"({"report": {}, "semanticModel": {}, "theme": {}, "errors": []})"));
  EXPECT_TRUE(lines.empty());
}

TEST_F(UpdatesTest, InstallsTheSelectionWithProgressLines) {
  publish("fabric/item/report/definition/page/2.1.0");
  publish("fabric/item/report/definitionProperties/2.0.0");
  publish("fabric/item/semanticModel/modelReference/2.0.0");
  Json remote = Json::parse(R"({"report": {"page": "2.1.0", "definitionProperties": "2.0.0", "bookmark": "9.9.9"},
      "semanticModel": {"modelReference": "2.0.0"}, "theme": {}})");
  std::vector<std::string> lines;
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  FetchUpdatesResult result = fetcher.fetch_updates(
      {.callback = [&](const std::string& line) { lines.push_back(line); },
       .remote_versions = remote,
       .schemas_to_update = ravok_object_model::schemas::SchemaSelection{
           {"report", "page"}, {"report", "definitionProperties"}, {"report", "bookmark"}, {"report", "missing"},
           {"semanticModel", "modelReference"}, {"theme", "reportThemeSchema"}, {"other", "x"}}});
  EXPECT_EQ(lines, (std::vector<std::string>{"Fetching report schemas...", "  bookmark v9.9.9", "  page v2.1.0",
                                             "  definitionProperties v2.0.0", "Fetching semantic model schemas...",
                                             "  modelReference v2.0.0", "Fetching theme schema..."}));
  EXPECT_EQ(result.report["page"], Json::parse(R"({"version": "2.1.0", "files": ["schema.json"],
      "path": "fabric/item/report/definition/page/2.1.0", "failed_files": 0})"));
  EXPECT_EQ(result.report["definitionProperties"]["path"], "fabric/item/report/definitionProperties/2.0.0");
  EXPECT_EQ(result.semantic_model["modelReference"]["path"], "fabric/item/semanticModel/modelReference/2.0.0");
  EXPECT_FALSE(result.report.contains("bookmark"));
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].message(), "Schema source was not found: fabric/item/report/definition/bookmark/9.9.9");
  EXPECT_TRUE(fs::exists(cache() / "report/page/2.1.0/schema.json"));
  EXPECT_TRUE(fs::exists(cache() / "semanticModel/modelReference/2.0.0/schema.json"));
}

TEST_F(UpdatesTest, SubfolderTypesAloneShowNoHeader) {
  publish("fabric/item/report/definitionProperties/2.0.0");
  std::vector<std::string> lines;
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  FetchUpdatesResult result = fetcher.fetch_updates(
      {.callback = [&](const std::string& line) { lines.push_back(line); },
       .remote_versions = Json::parse(R"({"report": {"definitionProperties": "2.0.0"}})"),
       .schemas_to_update = ravok_object_model::schemas::SchemaSelection{{"report", "definitionProperties"}}});
  EXPECT_EQ(lines, std::vector<std::string>{"  definitionProperties v2.0.0"});
  EXPECT_EQ(result.report["definitionProperties"]["path"], "fabric/item/report/definitionProperties/2.0.0");
}

TEST_F(UpdatesTest, FetchAllSelectsNewAndOutdatedSchemas) {
  publish("fabric/item/report/definition/page/2.1.0");
  publish_theme("2.152");
  local_summary(Json{{"report", entry("3.3.0")}});
  put(cache(), "report/report/3.3.0/schema.json");
  fs::create_directories(json_repo() / kPage / "2.1.0");
  fs::create_directories(json_repo() / "fabric/item/report/definition/report/3.3.0");
  MicrosoftSchemaFetcher fetcher = cache_only_fetcher();
  FetchUpdatesResult result = fetcher.fetch_all();
  EXPECT_TRUE(result.report.contains("page"));
  EXPECT_FALSE(result.report.contains("report"));
  EXPECT_EQ(result.theme["reportThemeSchema"]["path"], "theme");
  EXPECT_EQ(result.theme["reportThemeSchema"]["files"], Json::array({"reportThemeSchema-2.152.json"}));
  EXPECT_TRUE(fs::exists(cache() / "theme/reportThemeSchema/2.152/reportThemeSchema-2.152.json"));
  // Listing failures of the folders that do not exist upstream stay in "errors".
  for (const auto& d : result.errors) EXPECT_NE(d.kind(), K::CACHE_IO);
}

// ---- the real transport ----------------------------------------------------------------------

// Sends what the fetcher addresses to GitHub to a loopback server instead.
class LoopbackTransport : public ravok_object_model::core::http::Transport {
public:
  explicit LoopbackTransport(std::string base) : base_(std::move(base)) {}
  std::unique_ptr<ravok_object_model::core::http::Session> open_session() override {
    class Rewriting : public ravok_object_model::core::http::Session {
    public:
      Rewriting(std::string base, std::unique_ptr<ravok_object_model::core::http::Session> inner)
          : base_(std::move(base)), inner_(std::move(inner)) {}
      std::unique_ptr<ravok_object_model::core::http::Response> get(
          const std::string& url, const ravok_object_model::core::http::RequestOptions& options) override {
        for (const auto& [name, value] : default_headers_) inner_->set_default_header(name, value);
        std::string rewritten = url;
        for (const std::string host : {"https://api.github.com", "https://raw.githubusercontent.com"}) {
          if (rewritten.starts_with(host)) rewritten = base_ + "/" + host.substr(8) + rewritten.substr(host.size());
        }
        return inner_->get(rewritten, options);
      }
      void close() noexcept override { inner_->close(); }

    private:
      std::string base_;
      std::unique_ptr<ravok_object_model::core::http::Session> inner_;
    };
    return std::make_unique<Rewriting>(base_, ravok_object_model::core::http::curl_transport()->open_session());
  }

private:
  std::string base_;
};

TEST_F(InstallTest, InstallsThroughLibcurlFromALoopbackServer) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) env_.unset(name);
  ravok_test::LoopbackHttpServer server([](const ravok_test::LoopbackHttpServer::Request& request) {
    ravok_test::LoopbackHttpServer::Reply reply;
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    if (request.target == "/api.github.com/repos/microsoft/json-schemas/contents/" + kPage + "/2.1.0") {
      reply.body = R"([{"name": "schema.json", "type": "file"}, {"name": "big.json", "type": "file"}])";
    } else if (request.target == "/raw.githubusercontent.com/microsoft/json-schemas/main/" + kPage + "/2.1.0/schema.json") {
      reply.body = R"({"title": "over the wire"})";
      reply.chunked = true;
    } else if (request.target == "/raw.githubusercontent.com/microsoft/json-schemas/main/" + kPage + "/2.1.0/big.json") {
      reply.body = "[" + std::string(20000, ' ') + "]";
    } else {
      reply.status = 404;
      reply.body = "{}";
    }
    return reply;
  });
  MicrosoftSchemaFetcher fetcher(cache(), std::nullopt, std::make_shared<LoopbackTransport>(server.base_url()));
  SchemaFetchResult result = fetcher.fetch_version("report", "page", "2.1.0");
  EXPECT_TRUE(result.success());
  EXPECT_EQ(ravok_object_model::core::read_json_file(target() / "schema.json")["title"], "over the wire");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(ravok_object_model::core::http::find_header(requests[0].headers, "User-Agent"), "PowerBI-Schema-Fetcher");
  // One session: the connection is reused.
  EXPECT_EQ(requests[2].connection, requests[0].connection);

  SchemaFetchDiagnostic d = expect_fetch_error([&] { fetcher.fetch_version("report", "page", "9.9.9"); });
  EXPECT_EQ(d.message(), "Schema source was not found: " + kPage + "/9.9.9");
}

}  // namespace
