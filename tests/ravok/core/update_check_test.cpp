#include "ravok/core/update_check.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "cli_settings_fixture.hpp"
#include "ravok/core/debug_log.hpp"
#include "ravok/core/http.hpp"
#include "ravok/core/output.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_io.hpp"

namespace ravok::core {
namespace {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using namespace std::chrono;
using ravok_test::read_file;
using ravok_test::write_file;

constexpr const char* kFeed = "https://feed.example/releases";

TimePoint at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{us};
}

Json release(std::string name, std::string url = "", Json extra = Json::object()) {
  Json r = Json::object();
  r["name"] = std::move(name);
  if (!url.empty()) r["html_url"] = std::move(url);
  for (const auto& item : extra.items()) r[item.key()] = item.value();
  return r;
}

class UpdateCheckTest : public ravok_test::CliSettingsTest {
protected:
  UpdateCheckTest() {
    debug_log::enable(false);
    set_error_format(OutputFormat::TEXT);
  }
  ~UpdateCheckTest() override { debug_log::enable(false); }

  fs::path cache() const { return tmp_ / "cache" / "update-check.json"; }

  UpdateCheckOptions options(TimePoint now) {
    return UpdateCheckOptions{.cache_path = cache(),
                              .fetch_releases =
                                  [this](const std::string& url) {
                                    requests.push_back(url);
                                    if (fetch_error) throw rom::OSError(*fetch_error);
                                    return releases;
                                  },
                              .now = now,
                              .feed_url = kFeed};
  }

  void write_cache(const std::string& text) { write_file(cache(), text); }
  Json cached() const { return rom::parse_json(read_file(cache())); }

  std::vector<Json> releases;
  std::optional<std::string> fetch_error;
  std::vector<std::string> requests;
  TimePoint now_ = at(2026, 3, 1, 12);
};

// ---- without a feed ------------------------------------------------------------

TEST_F(UpdateCheckTest, WithoutAFeedNothingIsReadOrAsked) {
  write_cache(R"({"checked_at": "2026-03-01T11:00:00+00:00", "status": "ok", "latest_version": "9.9.9"})");
  auto opts = options(now_);
  opts.feed_url.reset();
  EXPECT_FALSE(check_for_update("0.1.0", opts));
  opts.feed_url = "   ";
  EXPECT_FALSE(check_for_update("0.1.0", opts));
  EXPECT_TRUE(requests.empty());
}

TEST_F(UpdateCheckTest, FeedComesFromTheOptionElseTheEnvironment) {
  auto opts = options(now_);
  opts.feed_url.reset();
  env_.set("RAVOK_UPDATE_FEED_URL", " https://env.example/list ");
  EXPECT_EQ(update_feed_url(), "https://env.example/list");
  check_for_update("0.1.0", opts);
  EXPECT_EQ(requests, std::vector<std::string>{"https://env.example/list"});

  fs::remove(cache());
  opts.feed_url = "https://option.example/list";
  check_for_update("0.1.0", opts);
  EXPECT_EQ(requests.back(), "https://option.example/list");

  env_.set("RAVOK_UPDATE_FEED_URL", "");
  EXPECT_FALSE(update_feed_url());
}

// ---- the check -------------------------------------------------------------------

TEST_F(UpdateCheckTest, FirstCheckFetchesCachesAndNotifies) {
  releases = {release("RAVOK Tools v0.9.33", "https://feed.example/r/0.9.33")};
  auto notice = check_for_update("0.9.32", options(at(2026, 3, 1, 12, 0, 0, 250)));
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice, (UpdateNotice{"0.9.32", "0.9.33", "https://feed.example/r/0.9.33"}));
  EXPECT_EQ(requests, std::vector<std::string>{kFeed});
  EXPECT_EQ(read_file(cache()),
            "{\n  \"checked_at\": \"2026-03-01T12:00:00.000250+00:00\",\n  \"status\": \"ok\",\n"
            "  \"latest_version\": \"0.9.33\",\n  \"release_url\": \"https://feed.example/r/0.9.33\"\n}\n");

  // A second call within the day asks nothing.
  EXPECT_TRUE(check_for_update("0.9.32", options(at(2026, 3, 1, 18))));
  EXPECT_EQ(requests.size(), 1u);
}

TEST_F(UpdateCheckTest, NoNoticeWhenInstalledIsCurrentOrNewer) {
  write_cache(R"({"checked_at": "2026-03-01T11:00:00+00:00", "status": "ok", "latest_version": "0.9.32"})");
  EXPECT_FALSE(check_for_update("0.9.32", options(now_)));
  write_cache(R"({"checked_at": "2026-03-01T11:00:00+00:00", "status": "ok", "latest_version": "0.9.4"})");
  EXPECT_FALSE(check_for_update("0.9.32", options(now_)));
  EXPECT_TRUE(requests.empty());
}

TEST_F(UpdateCheckTest, FreshErrorAndNoReleaseEntriesHoldForADay) {
  releases = {release("RAVOK Tools 9.0.0")};
  for (std::string status : {"error", "no-cli-release"}) {
    write_cache(R"({"checked_at": "2026-03-01T00:00:00+00:00", "status": ")" + status + "\"}");
    EXPECT_FALSE(check_for_update("0.1.0", options(now_)));
  }
  EXPECT_TRUE(requests.empty());
}

TEST_F(UpdateCheckTest, FreshnessBoundaries) {
  releases = {release("RAVOK Tools 2.0.0")};
  const std::string entry = R"({"checked_at": "2026-03-01T12:00:00+00:00", "status": "ok", "latest_version": "1.0.0"})";
  struct Case {
    TimePoint now;
    bool asks;
  };
  const std::vector<Case> cases = {
      {at(2026, 3, 2, 12), true},                    // exactly 24 hours: stale
      {at(2026, 3, 2, 11, 59, 59, 999999), false},  // one microsecond less: fresh
      {at(2026, 3, 1, 12), false},                   // same moment
      {at(2026, 3, 1, 11, 59, 59), true},            // dated in the future: stale
  };
  for (const Case& c : cases) {
    write_cache(entry);
    requests.clear();
    check_for_update("0.5.0", options(c.now));
    EXPECT_EQ(!requests.empty(), c.asks) << _format_checked_at(c.now);
  }
}

TEST_F(UpdateCheckTest, CheckedAtWithoutOffsetIsUtcAndBadDatesAreStale) {
  write_cache(R"({"checked_at": "2026-03-01T00:30:00", "status": "error"})");
  check_for_update("0.1.0", options(now_));
  EXPECT_TRUE(requests.empty());

  debug_log::enable();
  OutputCapture capture;
  for (std::string bad : {R"({"checked_at": 5, "status": "error"})", R"({"checked_at": "soon", "status": "error"})",
                          R"({"status": "error"})", "[1, 2]"}) {
    write_cache(bad);
    requests.clear();
    check_for_update("0.1.0", options(now_));
    EXPECT_EQ(requests.size(), 1u) << bad;
  }
  EXPECT_EQ(capture.err(), "");
}

TEST_F(UpdateCheckTest, UnreadableCacheIsIgnoredWithADebugLine) {
  debug_log::enable();
  for (std::string bad : {"{nope", "\xEF\xBB\xBF{\"checked_at\": \"2026-03-01T11:00:00+00:00\", \"status\": \"error\"}"}) {
    write_cache(bad);
    requests.clear();
    OutputCapture capture;
    check_for_update("0.1.0", options(now_));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(capture.err().rfind("  [debug:command] update check cache ignored: ", 0), 0u) << capture.err();
  }
}

TEST_F(UpdateCheckTest, FailedFetchIsCachedAsErrorWithADebugLine) {
  debug_log::enable();
  fetch_error = "connection refused";
  OutputCapture capture;
  EXPECT_FALSE(check_for_update("0.1.0", options(now_)));
  EXPECT_EQ(capture.err(), "  [debug:command] update check failed: connection refused\n");
  EXPECT_EQ(cached().dump(), R"({"checked_at":"2026-03-01T12:00:00+00:00","status":"error"})");
  fetch_error.reset();
  releases = {release("RAVOK Tools 9.0.0")};
  EXPECT_FALSE(check_for_update("0.1.0", options(at(2026, 3, 2, 11))));
  EXPECT_EQ(requests.size(), 1u);
}

TEST_F(UpdateCheckTest, NoCliReleaseIsCachedWithoutADebugLine) {
  debug_log::enable();
  releases = {release("Other tool 2.0.0")};
  OutputCapture capture;
  EXPECT_FALSE(check_for_update("0.1.0", options(now_)));
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(cached()["status"], "no-cli-release");
  EXPECT_EQ(cached().size(), 2u);
}

TEST_F(UpdateCheckTest, MissingReleaseUrlFallsBackToTheFeed) {
  write_cache(R"({"checked_at": "2026-03-01T11:00:00+00:00", "status": "ok", "latest_version": "2.0.0", "release_url": ""})");
  EXPECT_EQ(check_for_update("1.0.0", options(now_))->release_url, kFeed);
  write_cache(R"({"checked_at": "2026-03-01T11:00:00+00:00", "status": "ok", "latest_version": "2.0.0"})");
  EXPECT_EQ(check_for_update("1.0.0", options(now_))->release_url, kFeed);
}

TEST_F(UpdateCheckTest, OkEntryWithoutAVersionTextGivesNothing) {
  write_cache(R"({"checked_at": "2026-03-01T11:00:00+00:00", "status": "ok", "latest_version": 2})");
  EXPECT_FALSE(check_for_update("1.0.0", options(now_)));
  EXPECT_TRUE(requests.empty());
}

TEST_F(UpdateCheckTest, InvalidInstalledVersionLeavesTheCacheAlone) {
  const std::string entry = R"({"checked_at": "2026-03-01T11:00:00+00:00", "status": "ok", "latest_version": "2.0.0"})";
  write_cache(entry);
  debug_log::enable();
  OutputCapture capture;
  EXPECT_FALSE(check_for_update("not-a-version", options(now_)));
  EXPECT_EQ(capture.err(), "  [debug:command] update check skipped invalid version: Invalid version: 'not-a-version'\n");
  EXPECT_EQ(read_file(cache()), entry);
}

TEST_F(UpdateCheckTest, CacheFolderIsCreatedAndAnUnwritableOneStillNotifies) {
  releases = {release("RAVOK Tools 2.0.0", "https://r")};
  auto opts = options(now_);
  opts.cache_path = tmp_ / "a" / "b" / "update-check.json";
  EXPECT_TRUE(check_for_update("1.0.0", opts));
  EXPECT_TRUE(fs::exists(tmp_ / "a" / "b" / "update-check.json"));

  write_file(tmp_ / "blocker", "x");
  opts.cache_path = tmp_ / "blocker" / "update-check.json";
  debug_log::enable();
  for (int run = 0; run < 2; ++run) {
    OutputCapture capture;
    EXPECT_TRUE(check_for_update("1.0.0", opts));
    EXPECT_NE(capture.err().find("  [debug:command] update check cache write failed: [Errno 17] File exists: "),
              std::string::npos)
        << capture.err();
  }
  EXPECT_EQ(requests.size(), 3u);
}

TEST_F(UpdateCheckTest, DefaultCacheLivesInThePerUserCacheFolder) {
  EXPECT_EQ(get_update_check_cache_path(), cache_root() / "update-check.json");
}

// ---- choosing the newest release ------------------------------------------------

TEST_F(UpdateCheckTest, NewestReleaseSelection) {
  const std::string fb = "https://fallback";
  auto pick = [&](std::vector<Json> list) { return find_latest_cli_release(list, fb); };

  EXPECT_EQ(pick({release("RAVOK Tools 1.2.0", "u1"), release("RAVOK Tools 1.2.0", "u2")}),
            (ReleaseInfo{"1.2.0", "u1"}));
  EXPECT_EQ(pick({release("Other tool 2.0.0", "o"), release("ravok TOOLS 1.0.0", "r")}), (ReleaseInfo{"1.0.0", "r"}));
  EXPECT_EQ(pick({release("RAVOK Tools", "t", {{"tag_name", "v1.4.0"}})}), (ReleaseInfo{"1.4.0", "t"}));
  EXPECT_EQ(pick({release("RAVOK Tools 1.5.0", "n", {{"tag_name", "v9.9.9"}})}), (ReleaseInfo{"1.5.0", "n"}));
  EXPECT_EQ(pick({release("RAVOK Tools 3.0.0", "d", {{"draft", true}}),
                  release("RAVOK Tools 4.0.0", "p", {{"prerelease", 1}}), release("RAVOK Tools 1.0.0", "ok")}),
            (ReleaseInfo{"1.0.0", "ok"}));
  EXPECT_EQ(pick({release("RAVOK Tools 1.3.0-rc.1", "rc"), release("RAVOK Tools 1.2.0", "old")}),
            (ReleaseInfo{"1.3.0-rc.1", "rc"}));
  EXPECT_EQ(pick({release("RAVOK Tools 1.3.0-rc.1", "rc"), release("RAVOK Tools 1.3.0", "final")}),
            (ReleaseInfo{"1.3.0", "final"}));
  EXPECT_EQ(pick({release("RAVOK Tools 3.0.0-foo", "bad"), release("RAVOK Tools 0.5.0", "good")}),
            (ReleaseInfo{"0.5.0", "good"}));
  EXPECT_EQ(pick({release("RAVOK Tools 0.9.4"), release("RAVOK Tools 0.9.32")}), (ReleaseInfo{"0.9.32", fb}));
  EXPECT_EQ(pick({release("RAVOK Tools without version")}), std::nullopt);
  EXPECT_EQ(pick({release("RAVOK Tools 1.0.0", "", {{"draft", ""}, {"prerelease", Json::array()}})}),
            (ReleaseInfo{"1.0.0", fb}));
}

TEST_F(UpdateCheckTest, VersionTextExtraction) {
  EXPECT_EQ(_extract_version("RAVOK Tools v0.9.33"), "0.9.33");
  EXPECT_EQ(_extract_version("v1.4.0"), "1.4.0");
  EXPECT_EQ(_extract_version("Tools 1.3.0-rc.1 (beta)"), "1.3.0-rc.1");
  EXPECT_EQ(_extract_version("release 2.0.1."), "2.0.1");
  EXPECT_EQ(_extract_version("1.2"), std::nullopt);
  EXPECT_EQ(_extract_version("x1.2.3"), std::nullopt);
}

TEST_F(UpdateCheckTest, VersionOrder) {
  EXPECT_TRUE(_is_newer("0.9.32", "0.9.4"));
  EXPECT_FALSE(_is_newer("0.9.4", "0.9.32"));
  EXPECT_FALSE(_is_newer("1.0", "1.0.0"));
  EXPECT_TRUE(_is_newer("1.3.0", "1.3.0rc1"));
  EXPECT_TRUE(_is_newer("1.3.0-rc.2", "1.3.0-rc.1"));
  EXPECT_TRUE(_is_newer("1.3.0rc1", "1.3.0b9"));
  EXPECT_TRUE(_is_newer("1.3.0.post1", "1.3.0"));
  EXPECT_TRUE(_is_newer("1.3.0", "1.3.0.dev4"));
  EXPECT_TRUE(_is_newer("1!0.1", "99.0"));
  EXPECT_TRUE(_is_newer("2.10.0", "2.9.0"));
  EXPECT_TRUE(_is_newer("12345678901234567890123.0", "12345678901234567890122.9"));
}

// ---- the request -------------------------------------------------------------------

class FakeHttp : public HttpTransport {
public:
  HttpResponse get(const HttpRequest& request) override {
    seen.push_back(request);
    if (fail) throw rom::TimeoutError("timed out");
    return response;
  }
  HttpResponse response{200, "[]"};
  bool fail = false;
  std::vector<HttpRequest> seen;
};

TEST_F(UpdateCheckTest, FetchSendsOneGetAndKeepsOnlyObjects) {
  FakeHttp http;
  http.response.body = R"([{"name": "a"}, "text", 3, null, [1], {"name": "b"}])";
  auto list = fetch_repository_releases("https://x/releases", &http);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["name"], "b");
  ASSERT_EQ(http.seen.size(), 1u);
  EXPECT_EQ(http.seen[0].url, "https://x/releases");
  EXPECT_EQ(http.seen[0].timeout, milliseconds(2000));
  bool has_agent = false;
  for (const auto& [name, value] : http.seen[0].headers) {
    if (name == "User-Agent") has_agent = value == "ravok-cli-update-check";
  }
  EXPECT_TRUE(has_agent);
}

TEST_F(UpdateCheckTest, FetchFailures) {
  FakeHttp http;
  http.response = {404, "[]"};
  EXPECT_THROW(fetch_repository_releases("u", &http), rom::OSError);
  http.response = {200, R"({"releases": []})"};
  EXPECT_EQ(ravok_test::message_of<rom::ValueError>([&] { fetch_repository_releases("u", &http); }), "releases response was not a list");
  http.response = {200, "[\"\xff\"]"};
  EXPECT_THROW(fetch_repository_releases("u", &http), rom::UnicodeDecodeError);
  http.response = {200, "not json"};
  EXPECT_THROW(fetch_repository_releases("u", &http), rom::JSONDecodeError);
  http.fail = true;
  EXPECT_THROW(fetch_repository_releases("u", &http), rom::TimeoutError);
}

TEST_F(UpdateCheckTest, ResponseThatIsNoListCachesAnError) {
  auto opts = options(now_);
  opts.fetch_releases = [](const std::string&) -> std::vector<Json> {
    FakeHttp http;
    http.response = {200, "{}"};
    return fetch_repository_releases("u", &http);
  };
  EXPECT_FALSE(check_for_update("0.1.0", opts));
  EXPECT_EQ(cached()["status"], "error");
}

// ---- notice and time text ---------------------------------------------------------

TEST_F(UpdateCheckTest, NoticeLinesByProfile) {
  UpdateNotice notice{"0.9.32", "0.9.33", "https://r"};
  EXPECT_EQ(format_update_notice(notice, "pkgindex"),
            "Update available: ravok 0.9.32 -> 0.9.33\nInstall: pip install --upgrade ravok-cli\nInstaller: https://r");
  for (std::string profile : {"installer", "developer", "other"}) {
    EXPECT_EQ(format_update_notice(notice, profile),
              "Update available: ravok 0.9.32 -> 0.9.33\nInstaller: https://r\nInstall: pip install --upgrade ravok-cli");
  }
}

TEST_F(UpdateCheckTest, CheckedAtText) {
  EXPECT_EQ(_format_checked_at(at(2026, 1, 2, 3, 4, 5)), "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(_format_checked_at(at(2026, 1, 2, 3, 4, 5, 7)), "2026-01-02T03:04:05.000007+00:00");
  EXPECT_EQ(_parse_checked_at(Json("2026-01-02T03:04:05.000007+00:00")), at(2026, 1, 2, 3, 4, 5, 7));
  EXPECT_EQ(_parse_checked_at(Json("2026-01-02T05:04:05+02:00")), at(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(_parse_checked_at(Json("2026-01-02T03:04:05Z")), at(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(_parse_checked_at(Json("2026-01-02 03:04")), at(2026, 1, 2, 3, 4));
  EXPECT_EQ(_parse_checked_at(Json("2026-01-02")), at(2026, 1, 2));
  EXPECT_EQ(_parse_checked_at(Json("2026-01-02T03:04:05.5")), at(2026, 1, 2, 3, 4, 5, 500000));
  for (Json bad : {Json(5), Json(nullptr), Json("2026-02-30T00:00:00"), Json("2026-01-02T25:00:00"), Json("yesterday"),
                   Json("2026-01-02T03:04:05+0")}) {
    EXPECT_FALSE(_parse_checked_at(bad)) << bad.dump();
  }
}

}  // namespace
}  // namespace ravok::core
