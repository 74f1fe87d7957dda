#include "ravok_object_model/integrations/usage/models.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ravok_object_model::integrations::usage;
using ravok_object_model::Json;

TEST(UsageModelsTest, AReportOfIdAndNameOnlyKeepsEveryKeyInFieldOrder) {
  ReportUsage report{.id = "r1", .name = "Sales"};
  EXPECT_EQ(report.to_dict().dump(),
            R"({"id":"r1","name":"Sales","total_views":0,"unique_viewers":0,"rank":null,"rank_total":null,)"
            R"("distribution_methods":[],"consumption_methods":[],"pages":[],"unviewed_pages":[],"top_viewers":[],)"
            R"("load":null,"last_visited":null})");
}

TEST(UsageModelsTest, AFullWorkspaceConvertsDeeply) {
  ReportUsage report{"r1", "Sales", 5, 2, 3, 9, {"Shared"}, {"Web"}, {{"s1", "Overview", 4}}, {"Hidden"},
                     {{"ann@x", 3}, {"bob@x", 2}}, LoadStats{2, 0.5, 0.5, 1.25}, "2024-05-01T10:00:00Z"};
  WorkspaceUsage usage{"w1", std::nullopt, "cluster.test", {"metrics", "model"}, {report}};
  const Json expected = Json::parse(R"({"workspace_id":"w1","workspace_name":null,"cluster_host":"cluster.test",
    "sources":["metrics","model"],"reports":[{"id":"r1","name":"Sales","total_views":5,"unique_viewers":2,"rank":3,
    "rank_total":9,"distribution_methods":["Shared"],"consumption_methods":["Web"],
    "pages":[{"section_id":"s1","name":"Overview","views":4}],"unviewed_pages":["Hidden"],
    "top_viewers":[{"user":"ann@x","views":3},{"user":"bob@x","views":2}],
    "load":{"count":2,"p10":0.5,"p50":0.5,"p90":1.25},"last_visited":"2024-05-01T10:00:00Z"}]})");
  Json dict = usage.to_dict();
  EXPECT_EQ(dict.dump(), expected.dump());

  // The dictionary shares nothing with the record.
  dict["reports"][0]["pages"].clear();
  dict["sources"].push_back("x");
  EXPECT_EQ(usage.reports[0].pages.size(), 1u);
  EXPECT_EQ(usage.sources.size(), 2u);

  WorkspaceUsage empty{"w2", "Finance", "h"};
  EXPECT_EQ(empty.to_dict().dump(),
            R"({"workspace_id":"w2","workspace_name":"Finance","cluster_host":"h","sources":[],"reports":[]})");
}

TEST(UsageModelsTest, DefaultListsAreNotShared) {
  ReportUsage a{.id = "a", .name = "A"};
  ReportUsage b{.id = "b", .name = "B"};
  a.pages.push_back({"s", "S", 1});
  EXPECT_TRUE(b.pages.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(b, (ReportUsage{.id = "b", .name = "B"}));
}

}  // namespace
