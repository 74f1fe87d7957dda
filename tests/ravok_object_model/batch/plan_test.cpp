#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ravok_object_model/batch/batch.hpp"
#include "ravok_object_model/batch/planner.hpp"
#include "ravok_object_model/batch/runtime.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"
#include "ravok_object_model/report.hpp"
#include "tests/ravok_object_model/batch/batch_test_support.hpp"
#include "tests/support/report_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ravok_object_model::batch;
using ravok_batch_test::corpus_src;
using ravok_batch_test::j;
using ravok_batch_test::thrown_message;
using ravok_object_model::Json;
using ravok_object_model::Report;
using ravok_test::TempDir;

PlannedTarget target(const std::string& raw, const std::string& type) { return PlannedTarget{.raw = raw, .path_type = type}; }

// Two reports with pages "Main" and "Other", visuals, a page filter and a
// bookmark; one page name holds ".Report".
std::vector<PlannedTarget> candidates() {
  return {
      target("A.Report", "Report"),
      target("A.Report/bookmark:Start", "Bookmark"),
      target("A.Report/Main.Page", "Page"),
      target("A.Report/Main.Page/Sales.Region.Filter", "Filter"),
      target("A.Report/Main.Page/v1.Visual", "Visual"),
      target("A.Report/Main.Page/v2.Visual", "Visual"),
      target("A.Report/Other.Page", "Page"),
      target("A.Report/Other.Page/v3.Visual", "Visual"),
      target("B.Report", "Report"),
      target("B.Report/Main.Page", "Page"),
      target("B.Report/x.Report notes.Page", "Page"),
  };
}

std::vector<std::string> raws(const std::vector<PlannedTarget>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) out.push_back(t.raw);
  return out;
}

TEST(Selectors, TableOfSelections) {
  struct Row {
    std::string selector;
    std::optional<std::string> root;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {".", "A.Report", {"A.Report"}},
      {"./", "A.Report", {"A.Report"}},
      {"Main.Page", "A.Report", {"A.Report/Main.Page"}},
      {"/Main.Page", "A.Report/", {"A.Report/Main.Page"}},
      {"main.Page", "A.Report", {}},  // exact selectors compare case
      {"main.page", "A.Report", {"A.Report"}},  // a property of the report names the report
      {"*.visual", "A.Report", {"A.Report/Main.Page/v1.Visual", "A.Report/Main.Page/v2.Visual", "A.Report/Other.Page/v3.Visual"}},
      {"*/v?.Visual", std::nullopt, {"A.Report/Main.Page/v1.Visual", "A.Report/Main.Page/v2.Visual", "A.Report/Other.Page/v3.Visual"}},
      {"a.report\\main.page", std::nullopt, {}},  // no wildcard: exact
      {"a.report\\main.pag?", std::nullopt, {"A.Report/Main.Page"}},
      {"Main.Page", "*.Report", {"A.Report/Main.Page", "B.Report/Main.Page"}},  // wildcard root
      {".", "*.Report", {"A.Report", "B.Report"}},
      {"B.Report/x.Report notes.Page", "A.Report", {"B.Report/x.Report notes.Page"}},  // ".Report" inside: unchanged
      {"Main.Page/Sales.Region.Filter", "A.Report", {"A.Report/Main.Page/Sales.Region.Filter"}},
      {"A.Report/bookmark:Start", std::nullopt, {"A.Report/bookmark:Start"}},
      {"A.Report/Main.Page/v1.Visual/title.text", std::nullopt, {"A.Report/Main.Page/v1.Visual"}},
      {"Missing.Page", "A.Report", {}},
  };
  const std::vector<PlannedTarget> all = candidates();
  for (const auto& row : rows) {
    EXPECT_EQ(raws(_resolve_selector_targets(row.selector, row.root, all)), row.expected) << row.selector;
  }
  EXPECT_EQ(thrown_message<BatchValidationError>([&] { _resolve_selector_targets(".", std::nullopt, all); }),
            "Relative selector '.' requires a batch root");
  EXPECT_EQ(thrown_message<BatchValidationError>([&] { _resolve_selector_targets("Main.Page", std::nullopt, all); }),
            "Invalid selector 'Main.Page': Invalid report path 'Main.Page': missing report segment before 'Main.Page'");
}

TEST(Selectors, QualificationAndRoots) {
  EXPECT_EQ(_qualify_selector("Main.Page", "A.Report//"), "A.Report/Main.Page");
  EXPECT_EQ(_qualify_selector("x.pbix", "A.Report"), "x.pbix");
  EXPECT_EQ(_qualify_selector("x.report", "A.Report"), "A.Report/x.report");
  EXPECT_EQ(_qualify_selector("Main.Page", std::nullopt), "Main.Page");
  EXPECT_EQ(_normalize_root("A.Report", std::string("  B.Report ")), "B.Report");
  EXPECT_EQ(_normalize_root("A.Report", std::string("   ")), "A.Report");
  EXPECT_EQ(_normalize_root(std::nullopt, std::nullopt), std::nullopt);
}

TEST(PageGroups, GroupedOpsOnly) {
  std::vector<PlannedTarget> targets = {target("R.Report/P2.Page/v1.Visual", "Visual"), target("R.Report/P1.Page", "Page"),
                                        target("R.Report/P1.Page/v2.Visual", "Visual"),
                                        target("R.Report/P2.Page/v3.Visual", "Visual"), target("R.Report", "Report")};
  EXPECT_EQ(_compute_page_groups("move", targets),
            (std::vector<std::vector<std::string>>{{"R.Report/P2.Page/v1.Visual", "R.Report/P2.Page/v3.Visual"},
                                                   {"R.Report/P1.Page/v2.Visual"}}));
  EXPECT_TRUE(_compute_page_groups("set", targets).empty());
  EXPECT_EQ(_targets_context(targets)["path_types"], j(R"({"Visual":3,"Page":1,"Report":1})"));
  EXPECT_EQ(_targets_context({}), j(R"({"target_count":0,"path_types":{},"targets":[]})"));
}

BatchSpec spec_of(const std::string& text) { return parse_batch_spec(j(text)); }

TEST(PlanStep, FailuresAndEffectiveSelection) {
  const std::vector<PlannedTarget> all = candidates();
  auto plan = [&](const std::string& text, std::optional<std::string> root) {
    BatchSpec spec = spec_of(text);
    Json context = Json{{"steps", Json::object()}};
    std::vector<PlannedStep> steps;
    for (std::size_t i = 0; i < spec.steps.size(); ++i) steps.push_back(_plan_step(spec, i, root, all, context));
    return steps;
  };
  struct Row {
    std::string spec;
    std::optional<std::string> root;
    std::string message;
  };
  const std::vector<Row> rows = {
      {R"({"version":2,"name":"t","steps":[{"id":"s1","op":"audit","select":["*"],"max_targets":0}]})", std::nullopt,
       "Step 's1' resolved 11 targets which exceeds max_targets=0"},
      {R"({"version":2,"name":"t","defaults":{"max_targets":1},"steps":[{"id":"s1","op":"audit","select":["*.Page"]}]})",
       std::nullopt, "Step 's1' resolved 4 targets which exceeds max_targets=1"},
      {R"({"version":2,"name":"t","steps":[{"id":"s1","op":"audit","exclude":["."]}]})", std::nullopt,
       "Relative selector '.' requires a batch root"},
      {R"({"version":2,"name":"t","steps":[{"id":"s1","op":"set","select":["A.Report/Main.Page"],"set":{"ordinal":1}}]})",
       std::nullopt, "Step 's1': Page property 'ordinal' is read-only. Valid page properties: "},
      {R"({"version":2,"name":"t","steps":[{"id":"s1","op":"audit","select":["*.Visual"],"expect":{"left":"${step.target_count}","op":"eq","right":2}}]})",
       std::nullopt, "Step 's1' expectation failed"},
  };
  for (const auto& row : rows) {
    std::string got = thrown_message<BatchValidationError>([&] { plan(row.spec, row.root); });
    EXPECT_EQ(got.substr(0, row.message.size()), row.message) << row.spec;
  }
  // A step's own id is no earlier step.
  EXPECT_EQ(thrown_message<BatchValidationError>([&] {
              plan(R"({"version":2,"name":"t","steps":[{"id":"s1","op":"set","select":["*.Visual"],"set":{"title":"${steps.s1.target_count}"}}]})",
                   std::nullopt);
            }),
            "Step 's1' references '${steps.s1...}' but no earlier step has id 's1'");

  // Overlaps kept once at the first match; excluded targets dropped; a count
  // equal to the limit passes; the default select qualifies to the root.
  auto steps = plan(R"({"version":2,"name":"t","steps":[
      {"id":"s1","op":"move","dx":1,"select":["*/v2.Visual","*.Visual","A.Report/Main.Page"],"exclude":["Other.Page/v3.Visual"],"max_targets":3},
      {"id":"s2","op":"audit","expect":{"left":"${steps.s1.target_count}","op":"eq","right":3}}]})",
                    "A.Report");
  EXPECT_EQ(raws(steps[0].targets), (std::vector<std::string>{"A.Report/Main.Page/v2.Visual", "A.Report/Main.Page/v1.Visual",
                                                              "A.Report/Main.Page"}));
  EXPECT_EQ(steps[0].resolved_exclude, (std::vector<std::string>{"A.Report/Other.Page/v3.Visual"}));
  EXPECT_EQ(steps[0].page_groups.size(), 1u);
  EXPECT_EQ(raws(steps[1].targets), (std::vector<std::string>{"A.Report"}));
  EXPECT_EQ(steps[1].resolved_select, (std::vector<std::string>{"A.Report"}));
  // A set step over visuals only skips the page-property check.
  EXPECT_NO_THROW(plan(R"({"version":2,"name":"t","steps":[{"id":"s1","op":"set","select":["*.Visual"],"set":{"name":"x"}}]})",
                       std::nullopt));
  // Without a root and without selectors a step has no targets.
  EXPECT_TRUE(plan(R"({"version":2,"name":"t","steps":[{"id":"s1","op":"audit"}]})", std::nullopt)[0].targets.empty());
}


const char* kAuditSpec =
    R"({"version":2,"name":"t","root":"RP_Report01.Report","steps":[{"id":"s1","op":"audit","select":["*.Visual"],"where":{"field":"visual_type","op":"in","value":["card","cardVisual"]}}]})";

class CorpusPlanTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto src = corpus_src();
    if (!src) GTEST_SKIP() << "corpus absent";
    ravok_object_model::core::copy_tree(*src, tmp / "src");
  }
  fs::path src() const { return tmp / "src"; }
  TempDir tmp;
};

TEST_F(CorpusPlanTest, AuditPlanAndDigest) {
  BatchPlan plan = plan_batch(spec_of(kAuditSpec), {.base_dir = src()});
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_EQ(plan.steps[0].targets.size(), 2u);
  EXPECT_EQ(plan.steps[0].resolved_select, (std::vector<std::string>{"RP_Report01.Report/*.Visual"}));
  EXPECT_EQ(plan.steps[0].expectation_context["step"]["target_count"], 2);
  EXPECT_EQ(plan.plan_digest.size(), 64u);
  EXPECT_EQ(plan.plan_digest.find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_EQ(plan_batch(spec_of(kAuditSpec), {.base_dir = src()}).plan_digest, plan.plan_digest);
  const char* reordered =
      R"({"steps":[{"where":{"value":["card","cardVisual"],"op":"in","field":"visual_type"},"select":["*.Visual"],"op":"audit","id":"s1"}],"root":"RP_Report01.Report","name":"t","version":2})";
  EXPECT_EQ(plan_batch(spec_of(reordered), {.base_dir = src()}).plan_digest, plan.plan_digest);

  // A changed value, root or target set changes the digest.
  std::string value_changed = kAuditSpec;
  value_changed.replace(value_changed.find("\"cardVisual\""), 12, "\"cardVisual\",\"x\"");
  EXPECT_NE(plan_batch(spec_of(value_changed), {.base_dir = src()}).plan_digest, plan.plan_digest);
  EXPECT_NE(plan_batch(spec_of(kAuditSpec), {.base_dir = src(), .root_override = "RP_Report02.Report"}).plan_digest,
            plan.plan_digest);
  fs::remove_all(src() / "RP_Report01.Report" / "definition" / "pages" / "ReportSection89a9619c7025093ade1c" / "visuals" /
                 "3641d5ce63678e76a370");
  EXPECT_NE(plan_batch(spec_of(kAuditSpec), {.base_dir = src()}).plan_digest, plan.plan_digest);

  std::string limited = kAuditSpec;
  limited.replace(limited.find("\"where\""), 7, "\"max_targets\":1,\"where\"");
  ravok_object_model::core::copy_tree(*corpus_src(), tmp / "fresh");
  EXPECT_EQ(thrown_message<BatchValidationError>([&] { plan_batch(spec_of(limited), {.base_dir = tmp / "fresh"}); }),
            "Step 's1' resolved 2 targets which exceeds max_targets=1");
}

TEST_F(CorpusPlanTest, ReportModePlansTheSameTargets) {
  auto report = Report::load_from_dir(src() / "RP_Report01.Report");
  BatchPlan in_memory = plan_batch(spec_of(kAuditSpec), {.report = report, .report_path = "RP_Report01.Report"});
  BatchPlan on_disk = plan_batch(spec_of(kAuditSpec), {.base_dir = src()});
  EXPECT_EQ(in_memory.steps[0].targets, on_disk.steps[0].targets);
  EXPECT_EQ(in_memory.plan_digest, on_disk.plan_digest);
}

TEST_F(CorpusPlanTest, PackagedExamplesPlan) {
  ASSERT_EQ(list_batch_examples().size(), 4u);
  for (const std::string& name : list_batch_examples()) {
    EXPECT_NO_THROW(plan_batch(parse_batch_spec(load_batch_example(name)), {.base_dir = src()})) << name;
  }
  BatchPlan audit = plan_batch(parse_batch_spec(load_batch_example("audit-report")), {.base_dir = src()});
  EXPECT_EQ(audit.steps[0].targets.size(), 3u);   // pages of both reports
  EXPECT_EQ(audit.steps[1].targets.size(), 18u);  // visuals
  EXPECT_EQ(audit.steps[3].targets.size(), 2u);   // reports
}

TEST(PlanPayload, CanonicalText) {
  BatchSpec spec = spec_of(R"({"version":2,"name":"é\n/","steps":[{"id":"s1","op":"audit","select":["*"]}]})");
  PlannedStep step{.step = spec.steps[0], .targets = {target("b", "Page"), target("a", "Page")}};
  std::string text = _normalize_plan_payload(spec, std::nullopt, {step});
  EXPECT_NE(text.find(R"("name":"\u00e9\n/")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("root":null,"spec":{)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("targets":{"s1":["a","b"]})"), std::string::npos) << text;
}

TEST(BatchPackage, RunRaisesUntilTheExecutorLands) {
  BatchSpec spec = spec_of(R"({"version":2,"name":"t","steps":[{"id":"s1","op":"audit"}]})");
  EXPECT_THROW(run_batch(spec, {}), ravok_object_model::core::NotImplementedError);
  EXPECT_EQ(load_batch_schema(), load_batch_schema(2));
  EXPECT_EQ(thrown_message<BatchValidationError>([&] { plan_batch(spec, {}); }),
            "Provide exactly one execution source: base_dir or report");
}

}  // namespace
