#include "ravok_object_model/integrations/usage/summary.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ravok_object_model::integrations::usage;
using ravok_object_model::Json;

std::vector<Json> rows(const char* text) {
  Json parsed = Json::parse(text);
  return std::vector<Json>(parsed.begin(), parsed.end());
}

UsageTables tier1_of(const char* text) {
  UsageTables out;
  const Json parsed = Json::parse(text);
  for (auto it = parsed.begin(); it != parsed.end(); ++it) out.emplace_back(it.key(), std::vector<Json>(it->begin(), it->end()));
  return out;
}

TEST(UsageSummaryTest, PinnedWorkspaceDocument) {
  const UsageTables tier1 = tier1_of(R"({
    "reportviews": [{"ReportId": "r-junk", "ReportName": "Junk"}],
    "reportpagesectionviews": [
      {"ReportId": "r-a", "SectionId": "sec-0001"},
      {"ReportId": "r-a", "SectionId": "deletedsection42"},
      {"ReportId": "r-a", "SectionId": "sec-0003"},
      {"ReportId": "r-a", "SectionId": "deletedsection42"},
      {"ReportId": "r-zz", "SectionId": "x"}],
    "reportloads": [{"ReportId": "r-a", "StartTime": "2024-01-01T00:00:00", "EndTime": "2024-01-01T00:01:40"}],
    "reportmetadata": [
      {"ReportId": "r-meta", "ReportName": "Meta only"},
      {"ReportId": "r-um", "ReportName": "Usage Metrics Report", "IsUsageMetricsReport": true},
      {"ReportId": "r-a", "ReportName": "Alpha"},
      {"ReportId": "", "ReportName": "Empty id"},
      {"ReportId": "r-b"}],
    "reportpagesectionmetadata": [
      {"ReportId": "r-meta", "SectionId": "s1", "SectionName": "Home"},
      {"ReportId": "r-meta", "SectionId": "s2", "SectionName": "Details"},
      {"ReportId": "r-meta", "SectionId": "s3", "SectionName": "Home"},
      {"ReportId": "r-a", "SectionId": "sec-0001", "SectionName": "Overview"},
      {"ReportId": "r-a", "SectionId": "sec-0002"},
      {"ReportId": "r-a", "SectionId": "sec-0003", "SectionName": "Trends"},
      {"ReportId": "r-zz", "SectionId": "x", "SectionName": "Nowhere"}],
    "reportrank": [
      {"ReportId": "r-a", "ReportRank": 1, "TotalReportCount": 4, "ReportViewCount": 10},
      {"ReportId": "r-b", "ReportRank": 3, "TotalReportCount": 4, "ReportViewCount": 1},
      {"ReportId": "r-zz", "ReportRank": 2, "TotalReportCount": 4, "ReportViewCount": 99}]
  })");
  const UsageTables tier2 = {
      {"page_views", {}},
      {"load_times", rows(R"([
        {"'Report load times'[ReportId]": "r-a", "'Report load times'[loadTime]": 0.5},
        {"'Report load times'[ReportId]": "r-a", "'Report load times'[loadTime]": "1.5"},
        {"'Report load times'[ReportId]": "r-a", "'Report load times'[loadTime]": -1},
        {"'Report load times'[ReportId]": "r-a", "'Report load times'[loadTime]": null},
        {"'Report load times'[ReportId]": "r-a", "'Report load times'[loadTime]": "abc"},
        {"'Report load times'[ReportId]": "r-b", "'Report load times'[loadTime]": 2},
        {"'Report load times'[ReportId]": "r-zz", "'Report load times'[loadTime]": 7}])")},
      {"report_views", rows(R"([
        {"'Report views'[ReportId]": "r-a", "'Report views'[ReportName]": "Alpha views", "'Report views'[UserId]": "ann",
         "'Report views'[UserKey]": "k9", "'Report views'[DistributionMethod]": "Shared",
         "'Report views'[ConsumptionMethod]": "Web"},
        {"'Report views'[ReportId]": "r-a", "'Report views'[UserKey]": "k1", "'Report views'[DistributionMethod]": "App",
         "'Report views'[ConsumptionMethod]": null},
        {"'Report views'[ReportId]": "r-a", "'Report views'[UserId]": "ann", "'Report views'[DistributionMethod]": "Shared",
         "'Report views'[ConsumptionMethod]": "Mobile"},
        {"'Report views'[ReportId]": "r-b", "'Report views'[UserId]": "bob"},
        {"'Report views'[ReportId]": "r-b"},
        {"'Report views'[ReportId]": "r-new", "'Report views'[ReportName]": "New", "'Report views'[UserId]": "cy"},
        {"'Report views'[ReportId]": "r-new", "'Report views'[ReportName]": "Renamed", "'Report views'[UserId]": "cy"},
        {"'Report views'[ReportId]": null, "'Report views'[UserId]": "ghost"}])")},
  };
  const std::vector<Json> tier3 = rows(R"([
    {"artifactObjectId": "R-A", "lastVisitedTimeUTC": "2024-02-01T00:00:00Z"},
    {"artifactObjectId": "r-meta"},
    {"artifactObjectId": "nope", "lastVisitedTimeUTC": "2024-03-01T00:00:00Z"}])");

  WorkspaceUsage usage = build_summary("w1", "Sales WS", "cluster.test", tier1, tier2, tier3);
  const Json expected = Json::parse(R"J({
    "workspace_id": "w1", "workspace_name": "Sales WS", "cluster_host": "cluster.test",
    "sources": ["metrics", "model", "last-visited"],
    "reports": [
      {"id": "r-a", "name": "Alpha", "total_views": 10, "unique_viewers": 2, "rank": 1, "rank_total": 4,
       "distribution_methods": ["App", "Shared"], "consumption_methods": ["Mobile", "Web"],
       "pages": [{"section_id": "deletedsection42", "name": "(deleted/renamed \u00b7 deleteds)", "views": 2},
                 {"section_id": "sec-0001", "name": "Overview", "views": 1},
                 {"section_id": "sec-0003", "name": "Trends", "views": 1}],
       "unviewed_pages": ["sec-0002"],
       "top_viewers": [{"user": "ann", "views": 2}, {"user": "k1", "views": 1}],
       "load": {"count": 3, "p10": -1.0, "p50": 0.5, "p90": 1.5},
       "last_visited": "2024-02-01T00:00:00Z"},
      {"id": "r-b", "name": "?", "total_views": 2, "unique_viewers": 1, "rank": 3, "rank_total": 4,
       "distribution_methods": [], "consumption_methods": [], "pages": [], "unviewed_pages": [],
       "top_viewers": [{"user": "bob", "views": 1}], "load": {"count": 1, "p10": 2.0, "p50": 2.0, "p90": 2.0},
       "last_visited": null},
      {"id": "r-new", "name": "New", "total_views": 2, "unique_viewers": 1, "rank": null, "rank_total": null,
       "distribution_methods": [], "consumption_methods": [], "pages": [], "unviewed_pages": [],
       "top_viewers": [{"user": "cy", "views": 2}], "load": null, "last_visited": null},
      {"id": "r-meta", "name": "Meta only", "total_views": 0, "unique_viewers": 0, "rank": null, "rank_total": null,
       "distribution_methods": [], "consumption_methods": [], "pages": [], "unviewed_pages": ["Details", "Home"],
       "top_viewers": [], "load": null, "last_visited": null}]})J");
  EXPECT_EQ(usage.to_dict().dump(2), expected.dump(2));
}

TEST(UsageSummaryTest, SourcesNameOnlyTheTiersThatHadRows) {
  const UsageTables empty_tier1 = tier1_of(R"({"reportviews": [], "reportmetadata": []})");
  const UsageTables empty_tier2 = {{"page_views", {}}, {"load_times", {}}, {"report_views", {}}};
  WorkspaceUsage bare = build_summary("w", std::nullopt, "h", empty_tier1, empty_tier2, std::vector<Json>{});
  EXPECT_EQ(bare.to_dict().dump(),
            R"({"workspace_id":"w","workspace_name":null,"cluster_host":"h","sources":["metrics"],"reports":[]})");

  // Load rows alone bring the model in; views still come from tier 1.
  const UsageTables tier1 = tier1_of(R"({"reportviews": [{"ReportId": "r", "UserId": "u"}]})");
  const UsageTables loads_only = {{"load_times", rows(R"([{"ReportId": "r", "loadTime": 1}])")}};
  WorkspaceUsage usage = build_summary("w", "W", "h", tier1, loads_only, rows(R"([{"artifactObjectId": "x"}])"));
  EXPECT_EQ(usage.sources, (std::vector<std::string>{"metrics", "model", "last-visited"}));
  ASSERT_EQ(usage.reports.size(), 1u);
  EXPECT_EQ(usage.reports[0].total_views, 1);
  EXPECT_EQ(usage.reports[0].load, (LoadStats{1, 1.0, 1.0, 1.0}));
}

TEST(UsageSummaryTest, ViewRowsOfTheUsageMetricsReportStillListIt) {
  const UsageTables tier1 = tier1_of(R"({
    "reportmetadata": [{"ReportId": "um", "ReportName": "Usage Metrics", "IsUsageMetricsReport": true}],
    "reportviews": [{"ReportId": "um", "ReportName": ""}, {"ReportId": "um", "ReportName": "Later"}]})");
  WorkspaceUsage usage = build_summary("w", "W", "h", tier1);
  ASSERT_EQ(usage.reports.size(), 1u);
  EXPECT_EQ(usage.reports[0].name, "?");
  EXPECT_EQ(usage.reports[0].total_views, 2);
}

TEST(UsageSummaryTest, RankRowsReadWholeCountsAndTheLargerViewCount) {
  const UsageTables tier1 = tier1_of(R"({"reportviews": [{"ReportId": "r"}, {"ReportId": "r"}, {"ReportId": "r"}],
    "reportrank": [{"ReportId": "r", "ReportRank": 2.0, "TotalReportCount": "9", "ReportViewCount": null},
                   {"ReportId": "r", "ReportRank": 1e300, "ReportViewCount": 5.5},
                   {"ReportId": "r", "ReportViewCount": 4}]})");
  const ReportUsage report = build_summary("w", "W", "h", tier1).reports.at(0);
  EXPECT_EQ(report.rank, std::nullopt);
  EXPECT_EQ(report.rank_total, std::nullopt);
  EXPECT_EQ(report.total_views, 5);
}

TEST(UsageSummaryTest, TopViewerLimit) {
  const UsageTables tier1 = tier1_of(R"({"reportviews": [
    {"ReportId": "r", "UserId": "a"}, {"ReportId": "r", "UserId": "b"}, {"ReportId": "r", "UserId": "b"},
    {"ReportId": "r", "UserId": "c"}, {"ReportId": "r", "UserKey": 42}]})");
  const std::vector<std::pair<int, std::vector<ViewerStat>>> cases = {
      {0, {}}, {-3, {}}, {2, {{"b", 2}, {"a", 1}}}, {10, {{"b", 2}, {"a", 1}, {"c", 1}, {"42", 1}}}};
  for (const auto& [limit, expected] : cases) {
    WorkspaceUsage usage = build_summary("w", "W", "h", tier1, std::nullopt, std::nullopt, {.top_viewers = limit});
    EXPECT_EQ(usage.reports[0].top_viewers, expected) << limit;
    EXPECT_EQ(usage.reports[0].unique_viewers, 4);
  }
}

TEST(UsageSummaryTest, LastVisitedGoesToTheFirstEntryOfTheSameIdIgnoringCase) {
  const UsageTables tier1 = tier1_of(R"({"reportmetadata": [{"ReportId": "AB", "ReportName": "upper"},
                                                              {"ReportId": "ab", "ReportName": "lower"}]})");
  WorkspaceUsage usage = build_summary("w", "W", "h", tier1, std::nullopt,
                                       rows(R"([{"artifactObjectId": "aB", "lastVisitedTimeUTC": "t1"},
                                                {"artifactObjectId": "Ab", "lastVisitedTimeUTC": "t2"}])"));
  EXPECT_EQ(usage.reports[0].last_visited, "t2");
  EXPECT_EQ(usage.reports[1].last_visited, std::nullopt);
}

TEST(UsageSummaryTest, ANullSectionNameIsListedByItsMarker) {
  const UsageTables tier1 = tier1_of(R"({"reportmetadata": [{"ReportId": "r", "ReportName": "R"}],
    "reportpagesectionmetadata": [{"ReportId": "r", "SectionId": "abcdefghij", "SectionName": null},
                                  {"ReportId": "r", "SectionId": "z", "SectionName": "Zed"}]})");
  WorkspaceUsage usage = build_summary("w", "W", "h", tier1);
  EXPECT_EQ(usage.reports[0].unviewed_pages,
            (std::vector<std::string>{"(deleted/renamed \u00b7 abcdefgh)", "Zed"}));
}

// Each case is the one load row of a report: its sample, or none.
TEST(UsageSummaryTest, LoadSamplesFromStartAndEndTimes) {
  struct Case {
    Json start;
    Json end;
    std::optional<double> sample;
  };
  const std::vector<Case> cases = {
      {"2024-01-01T10:00:00Z", "2024-01-01T10:00:02.5Z", 2.5},
      {"2024-01-01T10:00:00", "2024-01-01T10:00:01.250000", 1.25},
      {"2024-01-01T10:00:00+02:00", "2024-01-01T08:00:03Z", 3.0},
      {"2024-01-01 10:00", "2024-01-01 10:00", 0.0},
      {"2024-01-01", "2024-01-02", 86400.0},
      {"2024-02-28T23:59:59.9999999", "2024-03-01T00:00:00", 86400.000001},
      {"2024-01-01T10:00:05Z", "2024-01-01T10:00:00Z", std::nullopt},
      // Mended: one side aware and one naive adds no sample instead of failing.
      {"2024-01-01T10:00:00Z", "2024-01-01T10:00:05", std::nullopt},
      {"2024-01-01T10:00:00", "2024-01-01T10:00:05-01:00", std::nullopt},
      {nullptr, "2024-01-01T10:00:05", std::nullopt},
      {"not a time", "2024-01-01T10:00:05", std::nullopt},
      {1704103200, "2024-01-01T10:00:05", std::nullopt},
  };
  for (const Case& c : cases) {
    Json row = {{"ReportId", "r"}, {"StartTime", c.start}, {"EndTime", c.end}};
    UsageTables tier1 = {{"reportmetadata", {Json{{"ReportId", "r"}, {"ReportName", "R"}}}}, {"reportloads", {row}}};
    WorkspaceUsage usage = build_summary("w", "W", "h", tier1);
    const auto& load = usage.reports[0].load;
    if (!c.sample) {
      EXPECT_EQ(load, std::nullopt) << row.dump();
      continue;
    }
    ASSERT_TRUE(load) << row.dump();
    EXPECT_EQ(load->count, 1);
    EXPECT_DOUBLE_EQ(load->p50, round2(*c.sample)) << row.dump();
  }
}

TEST(UsageSummaryTest, IsoTimes) {
  struct Case {
    const char* text;
    bool parses;
    std::optional<std::int64_t> offset_us;
  };
  const std::vector<Case> cases = {
      {"2024-05-06", true, std::nullopt},
      {"2024-05-06T07", true, std::nullopt},
      {"2024-05-06T07:08", true, std::nullopt},
      {"2024-05-06 07:08:09.123", true, std::nullopt},
      {"2024-05-06T07:08:09,5Z", true, 0},
      {"2024-05-06T07:08:09-05:30", true, -19'800'000'000LL},
      {"2024-05-06T07:08+01:00:30.5", true, 3'630'500'000LL},
      {"2024-05-06T07:08:09ZZ", false, std::nullopt},
      {"2024-02-30", false, std::nullopt},
      {"2024-13-01", false, std::nullopt},
      {"2024-05-06T24:00", false, std::nullopt},
      {"2024-05-06T", false, std::nullopt},
      {"2024-05-06T07:08:09.", false, std::nullopt},
      {"2024-05-06T07:08:09+5", false, std::nullopt},
      {"2024-5-6", false, std::nullopt},
      {"0000-01-01", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<IsoTime> time = _parse_iso(Json(c.text));
    EXPECT_EQ(time.has_value(), c.parses) << c.text;
    if (time) {
      EXPECT_EQ(time->offset_us, c.offset_us) << c.text;
    }
  }
  EXPECT_FALSE(_parse_iso(Json(5)));
  EXPECT_FALSE(_parse_iso(Json(nullptr)));
  // Digits past the microseconds are dropped, not rounded.
  EXPECT_EQ(_parse_iso(Json("1970-01-01T00:00:00.1234569"))->local_us, 123456);
  EXPECT_EQ(_parse_iso(Json("1970-01-02"))->local_us, 86'400'000'000LL);
}

TEST(UsageSummaryTest, PercentileIndexesRoundHalfToEven) {
  const std::vector<std::pair<int, std::array<int, 3>>> table = {
      {1, {0, 0, 0}}, {2, {0, 0, 1}}, {3, {0, 1, 2}}, {4, {0, 2, 3}}, {5, {0, 2, 4}},
      {6, {0, 2, 4}}, {8, {1, 4, 6}}, {10, {1, 4, 8}}, {11, {1, 5, 9}},
  };
  for (const auto& [n, indexes] : table) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) values.push_back(i);
    EXPECT_EQ(_percentile(values, 0.1), indexes[0]) << n;
    EXPECT_EQ(_percentile(values, 0.5), indexes[1]) << n;
    EXPECT_EQ(_percentile(values, 0.9), indexes[2]) << n;
  }
  EXPECT_EQ(_percentile({}, 0.5), 0.0);
}

TEST(UsageSummaryTest, RoundingToTwoPlacesFromTheExactDouble) {
  const std::vector<std::pair<double, double>> table = {
      {2.675, 2.67}, {0.125, 0.12}, {0.375, 0.38}, {1.005, 1.0}, {2.5, 2.5},     {-1.005, -1.0},
      {0.135, 0.14}, {1.0 / 3, 0.33}, {123456.789, 123456.79}, {-0.001, -0.0}, {0.0, 0.0},
  };
  for (const auto& [value, expected] : table) EXPECT_EQ(round2(value), expected) << value;
  EXPECT_TRUE(std::signbit(round2(-0.001)));
}

TEST(UsageSummaryTest, ColumnLookup) {
  const Json row = Json::parse(R"({"'Report views'[UserId]": "dax", "UserId": "plain", "Gone": null,
                                   "'T'[Nested[Key]]]": "nested", "Odd]": "odd", "[Bare]": "bare"})");
  const std::vector<std::pair<const char*, Json>> table = {
      {"UserId", "plain"}, {"Gone", nullptr}, {"Key", "nested"}, {"Odd]", "odd"}, {"Bare", "bare"},
      {"userid", nullptr}, {"Missing", nullptr},
  };
  for (const auto& [column, expected] : table) EXPECT_EQ(_get(row, column), expected) << column;
  EXPECT_EQ(_get(Json::parse(R"({"'Report views'[UserId]": "dax"})"), "UserId"), "dax");
  EXPECT_EQ(_clean_column("'Report views'[UserId]"), "UserId");
  EXPECT_EQ(_clean_column("a[b]c"), "a[b]c");
  EXPECT_EQ(_get(Json::array(), "UserId"), nullptr);
}

}  // namespace
