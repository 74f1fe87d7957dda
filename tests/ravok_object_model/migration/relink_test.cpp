// The lookups of one migration and the in-place rewrite of JSON trees.

#include <gtest/gtest.h>

#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/migration/migration.hpp"
#include "relink_fixture.hpp"

namespace ravok_object_model::migration {
namespace {

using relink_fixture::from_entry;

Json j(std::string_view text) { return core::parse_json(text); }

using Names = std::set<std::string>;

// The entity Sales holds the report measures Total and Margin.
const ReportMeasuresByEntity kSales{{"Sales", {"Total", "Margin"}}};

Json tagged_body(const std::string& entity, const std::string& property) {
  return Json{{"Expression", Json{{"SourceRef", Json{{"Schema", "extension"}, {"Entity", entity}}}}},
              {"Property", property}};
}

Json body(const std::string& entity, const std::string& property) {
  return Json{{"Expression", Json{{"SourceRef", Json{{"Entity", entity}}}}}, {"Property", property}};
}

struct RewriteCase {
  std::string label;
  RelinkTargets targets;
  ReportMeasuresByEntity measures;
  Json input;
  Json expected;
  std::int64_t changes;
  Names unresolved;
};

class RewriteJsonTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteJsonTest, RewritesInPlaceAndCountsEachMutationOnce) {
  const RewriteCase& c = GetParam();
  RelinkContext ctx = build_relink_context(c.targets, c.measures);
  Json node = c.input;
  EXPECT_EQ(rewrite_json(node, ctx), c.changes);
  // ordered_json equality: member order must survive too.
  EXPECT_EQ(node, c.expected) << node.dump();
  EXPECT_EQ(ctx.changes, c.changes);
  EXPECT_EQ(ctx.unresolved_entities, c.unresolved);
}

const RelinkTarget kTotalToSales{"Sales", "Total", "Sales"};
const RelinkTarget kTotalToMeasures{"Sales", "Total", "Measures"};
const RelinkTarget kMarginToMeasures{"Sales", "Margin", "Measures"};
const RelinkTarget kMarginToFinance{"Sales", "Margin", "Finance"};

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteJsonTest,
    ::testing::Values(
        RewriteCase{"TagOnly", {kTotalToSales}, kSales, tagged_body("Sales", "Total"), body("Sales", "Total"), 1, {}},
        RewriteCase{"TagAndEntity", {kTotalToMeasures}, kSales, tagged_body("Sales", "Total"),
                    body("Measures", "Total"), 2, {}},
        RewriteCase{"UntaggedBodyOnlyEntity", {kTotalToMeasures}, kSales, body("Sales", "Total"),
                    body("Measures", "Total"), 1, {}},
        RewriteCase{"BodyMatchesInAnyCaseAndTakesTheTablesCasing", {kTotalToSales}, kSales,
                    tagged_body("sales", "TOTAL"), body("Sales", "TOTAL"), 2, {}},
        // Not migrated: the body rule leaves it, and its tagged SourceRef under a
        // partly migrated entity is recorded.
        RewriteCase{"BodyOfAMeasureNotMigrated", {kTotalToMeasures}, kSales, tagged_body("Sales", "Margin"),
                    tagged_body("Sales", "Margin"), 0, {"Sales"}},
        RewriteCase{"AliasedSourceRefIsLeft", {kTotalToMeasures}, kSales,
                    j(R"({"Expression": {"SourceRef": {"Source": "s"}}, "Property": "Total"})"),
                    j(R"({"Expression": {"SourceRef": {"Source": "s"}}, "Property": "Total"})"), 0, {}},
        RewriteCase{"QueryRefToAnotherTable", {kTotalToMeasures}, kSales, j(R"({"queryRef": "Sales.Total"})"),
                    j(R"({"queryRef": "Measures.Total"})"), 1, {}},
        RewriteCase{"QueryRefInAnotherCase", {kTotalToSales}, kSales, j(R"({"queryRef": "sales.total"})"),
                    j(R"({"queryRef": "Sales.Total"})"), 1, {}},
        RewriteCase{"QueryRefAlreadyEqual", {kTotalToSales}, kSales, j(R"({"queryRef": "Sales.Total"})"),
                    j(R"({"queryRef": "Sales.Total"})"), 0, {}},
        RewriteCase{"QueryRefMatchesOnlyAsAWhole", {kTotalToMeasures}, kSales,
                    j(R"j({"queryRef": "Sum(Sales.Total)", "nativeQueryRef": "Sales.Total"})j"),
                    j(R"j({"queryRef": "Sum(Sales.Total)", "nativeQueryRef": "Sales.Total"})j"), 0, {}},
        RewriteCase{"FromOfAFullyMigratedEntity", {kTotalToMeasures, kMarginToMeasures}, kSales, from_entry("Sales"),
                    j(R"({"Name": "s", "Entity": "Measures", "Type": 0})"), 2, {}},
        RewriteCase{"FromOfAnEntityMigratedIntoItsOwnName",
                    {kTotalToSales, {"Sales", "Margin", "Sales"}}, kSales, from_entry("Sales"),
                    j(R"({"Name": "s", "Entity": "Sales", "Type": 0})"), 1, {}},
        RewriteCase{"FromOfAnEntitySplitOverTwoTables", {kTotalToMeasures, kMarginToFinance}, kSales,
                    from_entry("Sales"), from_entry("Sales"), 0, {"Sales"}},
        RewriteCase{"FromOfAPartlyMigratedEntity", {kTotalToMeasures}, kSales, from_entry("Sales"),
                    from_entry("Sales"), 0, {"Sales"}},
        RewriteCase{"FromOfAnEntityWithoutMigratedMeasures", {kTotalToMeasures}, kSales, from_entry("Finance"),
                    from_entry("Finance"), 0, {}},
        RewriteCase{"UnresolvedNamesAsWritten", {kTotalToMeasures}, kSales,
                    Json::array({from_entry("Sales"), from_entry("SALES")}),
                    Json::array({from_entry("Sales"), from_entry("SALES")}), 0, {"SALES", "Sales"}},
        RewriteCase{"EntityMissingFromTheMeasuresCountsAsPartlyMigrated", {kTotalToMeasures, kMarginToMeasures}, {},
                    from_entry("Sales"), from_entry("Sales"), 0, {"Sales"}},
        // The body rule strips the tag first, so the entity rule neither counts
        // the SourceRef again nor records it.
        RewriteCase{"ProjectionCountsTheStrippedSourceRefOnce", {kTotalToMeasures, kMarginToMeasures}, kSales,
                    Json{{"field", Json{{"Measure", tagged_body("Sales", "Total")}}},
                         {"queryRef", "Sales.Total"},
                         {"nativeQueryRef", "Total"}},
                    Json{{"field", Json{{"Measure", body("Measures", "Total")}}},
                         {"queryRef", "Measures.Total"},
                         {"nativeQueryRef", "Total"}},
                    3, {}},
        RewriteCase{"ColumnBodyOfAMigratedPair", {kTotalToMeasures}, kSales,
                    Json{{"Column", tagged_body("Sales", "Total")}}, Json{{"Column", body("Measures", "Total")}}, 2,
                    {}},
        RewriteCase{"NothingToRewrite", {kTotalToMeasures}, kSales,
                    j(R"({"a": [1, "Sales.Total", null, {"Schema": "other", "Entity": "Sales"}], "Entity": "Sales"})"),
                    j(R"({"a": [1, "Sales.Total", null, {"Schema": "other", "Entity": "Sales"}], "Entity": "Sales"})"),
                    0, {}}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return info.param.label; });

TEST(RewriteJson, ScalarsAreLeftAndCountNothing) {
  RelinkContext ctx = build_relink_context({kTotalToMeasures}, kSales);
  for (Json value : {Json("Sales.Total"), Json(3), Json(2.5), Json(nullptr), Json(true), Json::object()}) {
    const Json before = value;
    EXPECT_EQ(rewrite_json(value, ctx), 0);
    EXPECT_EQ(value, before);
  }
  EXPECT_EQ(ctx.changes, 0);
}

TEST(RewriteJson, ChangesAccumulateOverTheContextsLife) {
  RelinkContext ctx = build_relink_context({kTotalToMeasures}, kSales);
  Json first = tagged_body("Sales", "Total");
  Json second = j(R"([{"queryRef": "Sales.Total"}, {"queryRef": "SALES.TOTAL"}])");
  EXPECT_EQ(rewrite_json(first, ctx), 2);
  EXPECT_EQ(rewrite_json(second, ctx), 2);
  EXPECT_EQ(ctx.changes, 4);
  // A second walk finds nothing left to do.
  EXPECT_EQ(rewrite_json(first, ctx), 0);
  EXPECT_EQ(rewrite_json(second, ctx), 0);
  EXPECT_EQ(ctx.changes, 4);
}

TEST(RewriteJson, EditsKeepTheMembersInPlace) {
  RelinkContext ctx = build_relink_context({kTotalToMeasures, kMarginToMeasures}, kSales);
  Json node = j(R"({"SourceRef": {"Entity": "Sales", "Schema": "extension", "z": 1}, "queryRef": "Sales.Margin",
                    "after": {"Schema": "extension", "Entity": "Sales", "Name": "s"}})");
  EXPECT_EQ(rewrite_json(node, ctx), 5);
  EXPECT_EQ(node.dump(), j(R"({"SourceRef": {"Entity": "Measures", "z": 1}, "queryRef": "Measures.Margin",
                               "after": {"Entity": "Measures", "Name": "s"}})")
                             .dump());
}

TEST(BuildRelinkContext, KeysAreLowerCasedAndTheLaterPairWins) {
  const RelinkContext ctx = build_relink_context(
      {{"Sales", "Total", "Measures"}, {"SALES", "total", "Finance"}, {"Sales", "Margin", "Measures"}},
      {{"Sales", {"Total", "Margin"}}});
  using Targets = decltype(ctx.targets);
  EXPECT_EQ(ctx.targets, (Targets{{{"sales", "total"}, "Finance"}, {{"sales", "margin"}, "Measures"}}));
  EXPECT_EQ(ctx.queryref_map, (decltype(ctx.queryref_map){{"sales.total", "Finance.total"},
                                                          {"sales.margin", "Measures.Margin"}}));
  EXPECT_EQ(ctx.fully_migrated_entities, (decltype(ctx.fully_migrated_entities){"sales"}));
  EXPECT_TRUE(ctx.partially_migrated_entities.empty());
  // Both tables received a measure of Sales at some point: no single target.
  EXPECT_TRUE(ctx.entity_targets.empty());
  EXPECT_EQ(ctx.changes, 0);
  EXPECT_TRUE(ctx.unresolved_entities.empty());
}

TEST(BuildRelinkContext, EntitiesThatLowerCaseAlikeReplaceOneAnotherInOrder) {
  const RelinkTargets targets{{"Sales", "Total", "Measures"}};
  const RelinkContext later_has_more = build_relink_context(targets, {{"Sales", {"Total"}}, {"SALES", {"Total", "Margin"}}});
  EXPECT_TRUE(later_has_more.fully_migrated_entities.empty());
  EXPECT_EQ(later_has_more.partially_migrated_entities, (decltype(later_has_more.partially_migrated_entities){"sales"}));

  const RelinkContext later_has_less = build_relink_context(targets, {{"SALES", {"Total", "Margin"}}, {"Sales", {"TOTAL"}}});
  EXPECT_EQ(later_has_less.fully_migrated_entities, (decltype(later_has_less.fully_migrated_entities){"sales"}));
  EXPECT_EQ(later_has_less.entity_targets, (decltype(later_has_less.entity_targets){{"sales", "Measures"}}));

  const RelinkContext empty_set = build_relink_context(targets, {{"Sales", {}}});
  EXPECT_TRUE(empty_set.fully_migrated_entities.empty());
  EXPECT_EQ(empty_set.partially_migrated_entities, (decltype(empty_set.partially_migrated_entities){"sales"}));
}

TEST(BuildRelinkContext, UsesFullLowerCasingNotCaseFolding) {
  // Lower-casing maps Ä to ä and keeps ß; folding would make STRASSE match Straße.
  RelinkContext ctx = build_relink_context({{"Straße", "ÄRGER", "Model"}}, {{"Straße", {"ÄRGER"}}});
  EXPECT_TRUE(ctx.targets.contains(std::pair<std::string, std::string>{"straße", "ärger"}));
  Json folded_alike = body("STRASSE", "ärger");
  EXPECT_EQ(rewrite_json(folded_alike, ctx), 0);
  Json lower_alike = body("STRAßE", "Ärger");
  EXPECT_EQ(rewrite_json(lower_alike, ctx), 1);
  EXPECT_EQ(lower_alike, body("Model", "Ärger"));
}

}  // namespace
}  // namespace ravok_object_model::migration
