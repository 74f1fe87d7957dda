#include "ravok_object_model/batch/models.hpp"

#include <gtest/gtest.h>

#include "batch_test_support.hpp"
#include "ravok_object_model/batch/parser.hpp"

namespace ravok_object_model::batch {
namespace {

using ravok_batch_test::j;

SelectorPredicateTree card_leaf() {
  return {.leaf = SelectorPredicate{.field = "visual_type", .op = "eq", .value = "card"}};
}

SelectorPredicateTree assertion_leaf(Json left, std::string op, Json right) {
  return {.leaf = SelectorPredicate{.field = "left", .op = std::move(op), .value = Json{{"left", left}, {"right", right}}}};
}

TEST(BatchNormalizeValue, DropsNullAndEmptyListEntriesOfMapsAtEveryDepthOnly) {
  Json value = j(R"({"a": null, "b": [], "c": {}, "d": "", "e": 0, "f": false,
                     "g": [1, null, [], {"x": null, "y": []}], "h": {"i": null, "k": {"l": []}}})");
  EXPECT_EQ(_normalize_value(value).dump(),
            j(R"({"c": {}, "d": "", "e": 0, "f": false, "g": [1, null, [], {}], "h": {"k": {}}})").dump());
  EXPECT_EQ(_normalize_value(Json(nullptr)), Json(nullptr));
  EXPECT_EQ(_normalize_value(j("[null, []]")).dump(), "[null,[]]");
}

TEST(BatchRecords, StepWrittenWithOnlyTheKeysThatAreSet) {
  BatchStep bare{.step_id = "s1", .op = "remove"};
  EXPECT_EQ(bare.to_dict().dump(), R"({"id":"s1","op":"remove"})");

  BatchStep stopping{.step_id = "s1", .op = "remove", .continue_on_error = false};
  EXPECT_EQ(stopping.to_dict().dump(), R"({"id":"s1","op":"remove","continue_on_error":false})");

  BatchStep configured{.step_id = "s1", .op = "set", .select = {"A.Report"}, .max_targets = 0,
                       .config = j(R"({"set": {"a": null}, "list": [1, null, []], "gone": null, "none": []})")};
  EXPECT_EQ(configured.to_dict().dump(),
            R"({"id":"s1","op":"set","select":["A.Report"],"max_targets":0,"set":{},"list":[1,null,[]]})");

  // A config entry named like one of the step's own keys replaces it in place.
  BatchStep clash{.step_id = "s1", .op = "remove", .select = {"A.Report"}, .config = j(R"({"op": "other", "z": 1})")};
  EXPECT_EQ(clash.to_dict().dump(), R"({"id":"s1","op":"other","select":["A.Report"],"z":1})");
}

TEST(BatchRecords, DefaultsAndWhereFormsDiffer) {
  EXPECT_EQ(BatchDefaults{}.to_dict().dump(), R"({"require_plan_hash":false})");

  BatchDefaults defaults{.where = card_leaf()};
  EXPECT_EQ(defaults.to_dict().dump(),
            R"({"where":{"leaf":{"field":"visual_type","op":"eq","value":"card"}},"require_plan_hash":false})");

  BatchStep step{.step_id = "s", .op = "remove", .where = card_leaf()};
  EXPECT_EQ(step.to_dict().dump(),
            R"({"id":"s","op":"remove","where":{"field":"visual_type","op":"eq","value":"card"}})");

  SelectorPredicateTree nested{.all = std::vector<SelectorPredicateTree>{card_leaf()}, .not_ = card_leaf()};
  BatchDefaults nested_defaults{.where = nested};
  EXPECT_EQ(nested_defaults.to_dict().dump(),
            R"({"where":{"all":[{"leaf":{"field":"visual_type","op":"eq","value":"card"}}],)"
            R"("not_":{"leaf":{"field":"visual_type","op":"eq","value":"card"}}},"require_plan_hash":false})");
  // Tree form writes every set field of a node built in code.
  EXPECT_EQ(nested.to_dict().dump(),
            R"({"all":[{"field":"visual_type","op":"eq","value":"card"}],)"
            R"("not":{"field":"visual_type","op":"eq","value":"card"}})");
}

TEST(BatchRecords, LeafValueLeftOutWhenNullOrEmptyList) {
  SelectorPredicate empty{.field = "visual_type", .op = "in", .value = Json::array()};
  EXPECT_EQ(empty.to_dict().dump(), R"({"field":"visual_type","op":"in"})");
  SelectorPredicateTree tree{.leaf = empty};
  EXPECT_EQ(tree.to_dict().dump(), R"({"field":"visual_type","op":"in"})");
}

TEST(BatchRecords, AssertionTreeFormReparsesToAnEqualTree) {
  SelectorPredicateTree tree{.all = std::vector<SelectorPredicateTree>{
                                 assertion_leaf("${step.target_count}", "gte", 1),
                                 {.not_ = assertion_leaf("${steps.a.status}", "is_true", nullptr)}}};
  Json form = tree.to_dict();
  EXPECT_EQ(form.dump(), R"({"all":[{"left":"${step.target_count}","op":"gte","right":1},)"
                         R"({"not":{"left":"${steps.a.status}","op":"is_true","right":null}}]})");
  std::optional<SelectorPredicateTree> reparsed = _parse_selector_tree(&form, "assert", true);
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(*reparsed, tree);

  // Inside a step's form the null right operand is dropped.
  BatchStep step{.step_id = "s", .op = "assert", .expect = assertion_leaf(1, "is_true", nullptr),
                 .config = Json{{"assert", assertion_leaf(1, "is_false", nullptr).to_dict()}}};
  EXPECT_EQ(step.to_dict().dump(),
            R"({"id":"s","op":"assert","expect":{"left":1,"op":"is_true"},"assert":{"left":1,"op":"is_false"}})");
}

TEST(BatchRecords, TreesCopyDeeply) {
  SelectorPredicateTree original{.not_ = card_leaf()};
  SelectorPredicateTree copy = original;
  (*copy.not_)->leaf->value = "slicer";
  EXPECT_EQ((*original.not_)->leaf->value, "card");
  EXPECT_NE(copy, original);
}

TEST(BatchRecords, TargetsAndPlannedSteps) {
  PlannedTarget page{.raw = "A.Report/P.Page", .path_type = "Page", .report_name = "A", .page_name = "P"};
  EXPECT_EQ(page.to_dict().dump(),
            R"({"raw":"A.Report/P.Page","path_type":"Page","report_name":"A","page_name":"P"})");
  PlannedTarget visual{.raw = "A.Report/P.Page/v.Visual", .path_type = "Visual", .x = 0, .has_bindings = false};
  EXPECT_EQ(visual.to_dict().dump(),
            R"({"raw":"A.Report/P.Page/v.Visual","path_type":"Visual","x":0,"has_bindings":false})");

  PlannedStep planned{.step = {.step_id = "s", .op = "move"}, .resolved_select = {"A.Report/*"},
                      .targets = {visual}, .page_groups = {{"A.Report/P.Page/v.Visual"}}};
  EXPECT_EQ(planned.to_dict({.include_targets = false}).dump(),
            R"({"id":"s","op":"move","select":["A.Report/*"],"target_count":1,)"
            R"("page_groups":[["A.Report/P.Page/v.Visual"]],"expectation_ok":true})");
  EXPECT_TRUE(planned.to_dict().contains("targets"));

  PlannedStep empty{.step = {.step_id = "s", .op = "remove"}, .expectation_ok = false};
  EXPECT_EQ(empty.to_dict().dump(), R"({"id":"s","op":"remove","target_count":0,"expectation_ok":false})");

  const std::string digest(64, 'a');
  BatchPlan plan{.version = 2, .name = "n", .root = std::nullopt, .stop_on_error = true, .defaults = {},
                 .plan_digest = digest, .steps = {empty}};
  std::string expected = R"({"version":2,"name":"n","stop_on_error":true,"defaults":{"require_plan_hash":false},)";
  expected += R"("plan_digest":")";
  expected += digest;
  expected += R"(","steps":[{"id":"s","op":"remove","target_count":0,"expectation_ok":false}]})";
  EXPECT_EQ(plan.to_dict().dump(), expected);
}

TEST(BatchRecords, RunResults) {
  StepRunResult counted{.step_id = "s", .op = "audit", .status = "ok", .target_count = 2, .timing_ms = 5,
                        .result = j(R"({"targets": [], "count": 0})")};
  EXPECT_EQ(counted.to_dict().dump(),
            R"({"id":"s","op":"audit","status":"ok","target_count":2,"timing_ms":5,"result":{"count":0}})");
  StepRunResult failed{.step_id = "s", .op = "set", .status = "error", .target_count = 1, .timing_ms = 0,
                       .failures = {{.code = "target_execution_failed", .message = "boom", .step_id = "s",
                                     .target_path = "A.Report"}}};
  EXPECT_EQ(failed.to_dict().dump(),
            R"({"id":"s","op":"set","status":"error","target_count":1,"timing_ms":0,"result":{},)"
            R"("failures":[{"code":"target_execution_failed","message":"boom","step_id":"s","target_path":"A.Report"}]})");

  BatchRunResult run{.version = 2, .name = "n", .root = "r", .dry_run = true, .stop_on_error = false,
                     .plan_digest_used = "d", .steps = {}, .failures = {{.code = "c", .message = "m"}}};
  EXPECT_EQ(run.to_dict().dump(),
            R"({"version":2,"name":"n","root":"r","dry_run":true,"stop_on_error":false,)"
            R"("plan_digest_used":"d","failures":[{"code":"c","message":"m"}]})");
}

TEST(BatchRecords, SpecFormAndRecordEquality) {
  BatchSpec spec{.version = 2, .name = "n", .root = std::nullopt, .stop_on_error = true, .defaults = {},
                 .steps = {{.step_id = "a", .op = "remove"}}};
  EXPECT_EQ(spec.to_dict().dump(),
            R"({"version":2,"name":"n","stop_on_error":true,"defaults":{"require_plan_hash":false},)"
            R"("steps":[{"id":"a","op":"remove"}]})");
  EXPECT_EQ(_normalize_value(spec).dump(),
            R"({"version":2,"name":"n","stop_on_error":true,"defaults":{"require_plan_hash":false},)"
            R"("steps":[{"step_id":"a","op":"remove","config":{}}]})");

  // Records compare their JSON members as values: key order and 1 vs 1.0 do not matter.
  BatchStep a{.step_id = "s", .op = "set", .config = j(R"({"x": 1, "y": 2})")};
  BatchStep b{.step_id = "s", .op = "set", .config = j(R"({"y": 2.0, "x": 1})")};
  EXPECT_EQ(a, b);
  b.config["x"] = 3;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace ravok_object_model::batch
