#include "ravok_object_model/batch/planner.hpp"

#include <gtest/gtest.h>

#include "batch_test_support.hpp"
#include "ravok_object_model/batch/interpolation.hpp"
#include "ravok_object_model/batch/parser.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::batch {
namespace {

using ravok_batch_test::j;
using ravok_batch_test::thrown_message;

TEST(BatchOperators, Table) {
  struct Case {
    const char* left;
    const char* op;
    const char* right;
    bool expected;
  };
  const Case cases[] = {
      {"1", "eq", "1.0", true},
      {"true", "eq", "1", true},
      {"false", "eq", "0.0", true},
      {"null", "eq", "null", true},
      {"null", "eq", "0", false},
      {R"("1")", "eq", "1", false},
      {R"("Visual")", "eq", R"("visual")", false},
      {R"([1, {"a": 1, "b": 2}])", "eq", R"([1.0, {"b": 2, "a": true}])", true},
      {"[1]", "eq", "[1, 2]", false},
      {"{}", "eq", "[]", false},
      {"1", "ne", "2", true},
      {"null", "ne", "null", false},
      {R"("card")", "contains", R"("CARD")", true},
      {R"("multiRowCard")", "contains", R"("card")", true},
      {"0", "contains", R"("0")", false},
      {R"(["a", "b"])", "contains", R"("b")", true},
      {R"(["a", "b"])", "contains", R"("[")", true},
      {"true", "contains", R"("TRU")", true},
      {R"("STRASSE")", "contains", R"("straße")", false},
      {R"("\u0130x")", "contains", R"("\u0069\u0307")", true},
      {R"("\u03a3\u0391\u03a3")", "ends_with", R"("\u03b1\u03c2")", true},
      {R"("\u03a3\u0391\u03a3")", "ends_with", R"("\u03b1\u03c3")", false},
      {"null", "starts_with", R"("")", true},
      {R"("card")", "starts_with", R"("CA")", true},
      {R"("card")", "ends_with", R"("RD")", true},
      {R"("card")", "ends_with", R"("ca")", false},
      {"1", "starts_with", "1.0", false},
      {"1.5", "starts_with", "1.5", true},
      {R"("card")", "in", R"(["card", null])", true},
      {"null", "in", R"(["card", null])", true},
      {"1", "in", "[true]", true},
      {R"("x")", "in", "null", false},
      {R"("x")", "in", "[]", false},
      {R"("x")", "not_in", "[]", true},
      {R"("x")", "not_in", "null", true},
      {R"("x")", "not_in", R"(["x"])", false},
      {"200", "gt", "100", true},
      {"100", "gt", "100", false},
      {"100", "gte", "100.0", true},
      {"true", "gt", "0", true},
      {"null", "gt", "-1", false},
      {"1", "lt", "null", false},
      {R"("card")", "gt", "5", false},
      {R"("b")", "gt", R"("a")", true},
      {R"("ab")", "gt", R"("a")", true},
      {R"("é")", "gt", R"("z")", true},
      {"[1, 2]", "lt", "[1, 3]", true},
      {"[1]", "lt", "[1, 0]", true},
      {"[1, 2]", "lte", "[1, 2]", true},
      {R"([1, "a"])", "lt", "[1, 2]", false},
      {R"([1, "a"])", "lt", R"([2, "a"])", true},
      {"{}", "lte", "{}", false},
      {"9007199254740993", "gt", "9007199254740992.0", true},
      {"100", "between", "[100, 200]", true},
      {"200", "between", "[100, 200]", true},
      {"150.5", "between", "[100, 200]", true},
      {"150", "between", "[200, 100]", false},
      {"null", "between", "[null, 200]", false},
      {"150", "between", "[null, 200]", false},
      {R"("m")", "between", R"(["a", "z"])", true},
      {R"("m")", "between", "[1, 2]", false},
      {"0", "is_true", "null", false},
      {"[0]", "is_true", "null", true},
      {R"("")", "is_false", "\"anything\"", true},
      {"{}", "is_false", "null", true},
      {"0.0", "is_false", "null", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_evaluate_operator(j(c.left), c.op, j(c.right)), c.expected) << c.left << " " << c.op << " " << c.right;
  }
}

TEST(BatchOperators, Refusals) {
  EXPECT_EQ(thrown_message<BatchValidationError>([] { _evaluate_operator(1, "between", j("[1]")); }),
            "'between' expects a two-item list");
  EXPECT_EQ(thrown_message<BatchValidationError>([] { _evaluate_operator(1, "between", 1); }),
            "'between' expects a two-item list");
  EXPECT_EQ(thrown_message<BatchValidationError>([] { _evaluate_operator(1, "EQ", 1); }), "Unsupported operator 'EQ'");
}

std::vector<PlannedTarget> targets() {
  return {
      {.raw = "A.Report", .path_type = "Report", .report_name = "A"},
      {.raw = "A.Report/P.Page", .path_type = "Page", .report_name = "A", .page_name = "P"},
      {.raw = "A.Report/P.Page/c.Visual", .path_type = "Visual", .report_name = "A", .page_name = "P",
       .visual_name = "c", .visual_type = "card", .x = 0, .y = 0, .width = 100, .height = 50, .z = 1,
       .has_bindings = true, .has_conditional_formatting = false},
      {.raw = "A.Report/P.Page/m.Visual", .path_type = "Visual", .report_name = "A", .page_name = "P",
       .visual_name = "m", .visual_type = "multiRowCard", .x = 150, .y = 0, .width = 200, .height = 50, .z = 2,
       .has_bindings = false, .has_conditional_formatting = true},
  };
}

// The raw paths of the targets that pass the predicate tree written as JSON.
std::string selected(const std::string& tree_json) {
  Json raw = j(tree_json);
  std::optional<SelectorPredicateTree> tree = _parse_selector_tree(&raw, "where");
  std::string out;
  for (const auto& target : targets()) {
    if (_evaluate_target_predicate(target, tree ? &*tree : nullptr)) out += (out.empty() ? "" : " ") + target.raw;
  }
  return out;
}

TEST(BatchPredicates, SelectTargets) {
  const std::string report = "A.Report", page = "A.Report/P.Page", card = "A.Report/P.Page/c.Visual",
                    multi = "A.Report/P.Page/m.Visual";
  const std::pair<const char*, std::string> cases[] = {
      {R"({"field": "path_type", "op": "eq", "value": "visual"})", ""},
      {R"({"field": "path_type", "op": "eq", "value": "Visual"})", card + " " + multi},
      {R"({"field": "x", "op": "gt", "value": 100})", multi},
      {R"({"field": "x", "op": "eq", "value": null})", report + " " + page},
      {R"({"field": "visual_type", "op": "ne", "value": null})", card + " " + multi},
      {R"({"field": "has_bindings", "op": "eq", "value": 1})", card},
      {R"({"field": "z", "op": "eq", "value": 1.0})", card},
      {R"({"field": "visual_type", "op": "contains", "value": "CARD"})", card + " " + multi},
      {R"({"field": "visual_type", "op": "starts_with", "value": ""})", report + " " + page + " " + card + " " + multi},
      {R"({"field": "x", "op": "contains", "value": "0"})", multi},
      {R"({"field": "has_bindings", "op": "is_false"})", report + " " + page + " " + multi},
      {R"({"field": "width", "op": "between", "value": [100, 200]})", card + " " + multi},
      {R"({"field": "width", "op": "between", "value": [200, 100]})", ""},
      {R"({"field": "visual_type", "op": "gt", "value": 5})", ""},
      {R"({"field": "visual_type", "op": "in", "value": ["card", null]})", report + " " + page + " " + card},
      {R"({"all": [{"field": "path_type", "op": "eq", "value": "Visual"},
                   {"not": {"field": "visual_type", "op": "in", "value": ["card", "image"]}}]})", multi},
      {R"({"any": [{"field": "page_name", "op": "eq", "value": "P"}, {"field": "report_name", "op": "eq", "value": "A"}]})",
       report + " " + page + " " + card + " " + multi},
      {R"({"field": "visual_type", "op": "eq", "value": "${steps.a.id}"})", ""},
  };
  for (const auto& [tree, expected] : cases) EXPECT_EQ(selected(tree), expected) << tree;
  EXPECT_TRUE(_evaluate_target_predicate(targets()[0], nullptr));
  SelectorPredicateTree blank;
  EXPECT_TRUE(_evaluate_target_predicate(targets()[0], &blank));
}

TEST(BatchPredicates, StopEarlyAndNeverInterpolate) {
  // A leaf built in code with an unknown operator raises only when reached.
  SelectorPredicateTree bad{.leaf = SelectorPredicate{.field = "x", .op = "bad", .value = 1}};
  SelectorPredicateTree no{.leaf = SelectorPredicate{.field = "x", .op = "eq", .value = 99}};
  SelectorPredicateTree yes{.leaf = SelectorPredicate{.field = "x", .op = "eq", .value = 0}};
  SelectorPredicateTree all{.all = std::vector<SelectorPredicateTree>{no, bad}};
  SelectorPredicateTree any{.any = std::vector<SelectorPredicateTree>{yes, bad}};
  const PlannedTarget& card = targets()[2];
  EXPECT_FALSE(_evaluate_target_predicate(card, &all));
  EXPECT_TRUE(_evaluate_target_predicate(card, &any));
  SelectorPredicateTree empty_all{.all = std::vector<SelectorPredicateTree>{}};
  SelectorPredicateTree empty_any{.any = std::vector<SelectorPredicateTree>{}};
  EXPECT_TRUE(_evaluate_target_predicate(card, &empty_all));
  EXPECT_FALSE(_evaluate_target_predicate(card, &empty_any));
  EXPECT_EQ(thrown_message<BatchValidationError>([&] { _evaluate_target_predicate(card, &bad); }),
            "Unsupported operator 'bad'");
}

bool holds(const std::string& tree_json, const Json& context) {
  Json raw = j(tree_json);
  std::optional<SelectorPredicateTree> tree = _parse_selector_tree(&raw, "expect", true);
  return _evaluate_assertion_tree(tree ? &*tree : nullptr, context);
}

TEST(BatchAssertions, EvaluateAgainstTheContext) {
  Json context = j(R"({"step": {"id": "s", "target_count": 2}, "steps": {"a": {"result": {"names": ["a", "b"],
                      "ref": "${steps.nope.x}"}}}})");
  const std::pair<const char*, bool> cases[] = {
      {R"({"left": "${step.target_count}", "op": "gte", "right": 1})", true},
      {R"({"left": "${step.target_count}", "op": "gt", "right": "${step.target_count}"})", false},
      {R"({"left": "${steps.a.result.names}", "op": "contains", "right": "b"})", true},
      {R"({"left": "${steps.a.result.names}", "op": "contains", "right": "["})", true},
      {R"({"left": "b", "op": "in", "right": ["a", "b"]})", true},
      {R"({"left": "count=${step.target_count}", "op": "eq", "right": "count=2"})", true},
      // A resolved value that holds a reference is not resolved again.
      {R"({"left": "${steps.a.result.ref}", "op": "eq", "right": "${steps.a.result.ref}"})", true},
      {R"({"not": {"left": "${step.id}", "op": "eq", "right": "s"}})", false},
      {R"({"any": [{"left": 1, "op": "eq", "right": 1}, {"left": "${steps.nope.x}", "op": "eq", "right": 1}]})", true},
      {R"({"all": [{"left": 1, "op": "eq", "right": 2}, {"left": "${steps.nope.x}", "op": "eq", "right": 1}]})", false},
  };
  for (const auto& [tree, expected] : cases) EXPECT_EQ(holds(tree, context), expected) << tree;
  EXPECT_TRUE(_evaluate_assertion_tree(nullptr, context));

  const std::pair<const char*, const char*> unresolved[] = {
      {R"({"left": "${steps.nope.target_count}", "op": "gte", "right": 1})", "steps.nope.target_count"},
      {R"({"left": 1, "op": "is_true", "right": "${steps.nope.x}"})", "steps.nope.x"},
      {R"({"left": "${steps.l.x}", "op": "eq", "right": "${steps.r.x}"})", "steps.l.x"},
  };
  for (const auto& [tree, path] : unresolved) {
    try {
      holds(tree, context);
      ADD_FAILURE() << tree;
    } catch (const UnresolvedInterpolationError& e) {
      EXPECT_EQ(e.path(), path);
    }
  }
}

TEST(BatchAssertions, AssertStepResolvesTwice) {
  // The executor resolves the config, then the re-parsed tree once more: a
  // value that itself holds a reference is resolved a second time.
  Json spec = j(R"({"version": 2, "name": "n", "steps": [{"id": "check", "op": "assert",
                    "assert": {"left": "${steps.a.result.ref}", "op": "eq", "right": "x"}}]})");
  BatchSpec parsed = parse_batch_spec(spec);
  Json context = j(R"({"steps": {"a": {"result": {"ref": "${steps.a.result.value}", "value": "x"}}}})");
  Json config = interpolate_value(parsed.steps[0].config, context);
  std::optional<SelectorPredicateTree> tree = _parse_selector_tree(core::find(config, "assert"), "assert", true);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(_evaluate_assertion_tree(&*tree, context));
}

TEST(BatchAssertions, LeafWithoutPayloadComparesNulls) {
  SelectorPredicateTree leaf{.leaf = SelectorPredicate{.field = "left", .op = "eq", .value = nullptr}};
  EXPECT_TRUE(_evaluate_assertion_tree(&leaf, Json::object()));
  SelectorPredicateTree odd{.leaf = SelectorPredicate{.field = "left", .op = "is_true", .value = 5}};
  EXPECT_FALSE(_evaluate_assertion_tree(&odd, Json::object()));
}

}  // namespace
}  // namespace ravok_object_model::batch
