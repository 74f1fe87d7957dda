#include "ravok_object_model/bpa/engine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ravok_object_model/bpa/context.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace bpa = ravok_object_model::bpa;
using ravok_object_model::Json;
using ravok_object_model::Report;
using ravok_test::TempDir;

bpa::BpaRulePtr make_rule(const std::string& id, bpa::RuleScope scope, const std::string& expression,
                          std::optional<std::string> description = std::nullopt, std::string category = "Layout",
                          std::int64_t severity = 2, Json params = Json::object(), bool enabled = true) {
  return std::make_shared<const bpa::BpaRule>(id, "Rule " + id, std::move(category), severity, scope, expression,
                                              std::nullopt, std::move(description), std::nullopt,
                                              std::vector<std::string>{}, std::move(params), enabled);
}

std::vector<std::string> ids(const bpa::BpaRules& rules) {
  std::vector<std::string> out;
  for (const auto& rule : rules) out.push_back(rule->id);
  return out;
}

Json read_doc(const fs::path& path) { return Json::parse(ravok_test::read_file(path)); }

Json filter_entry(const std::string& name) {
  return Json{{"name", name},
              {"field", {{"Column", {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}}, {"Property", "Region"}}}}},
              {"type", "Categorical"}};
}

/// A report of two pages: "Overview" (three visuals with one filter each and
/// two page filters) and "Detail" (one visual), one report filter and one
/// bookmark.
class EngineReport : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = tmp_ / "Sales.Report";
    ravok_test::ReportSpec spec;
    spec.pages = {
        {"p1", "p1", "Overview", false, {{"v1", "v1"}, {"v2", "v2", "barChart"}, {"v3", "v3", "textbox"}}},
        {"p2", "p2", std::nullopt, false, {{"w1", "w1"}}},
    };
    spec.page_order = std::vector<std::string>{"p1", "p2"};
    spec.bookmarks = {{"b1", "Bookmark1", "First"}};
    ravok_test::write_report(dir_, spec);
    const fs::path pages = dir_ / "definition" / "pages";
    for (const std::string visual : {"v1", "v2", "v3"}) {
      const fs::path path = pages / "p1" / "visuals" / visual / "visual.json";
      Json doc = read_doc(path);
      doc["filterConfig"] = {{"filters", Json::array({filter_entry("f_" + visual)})}};
      ravok_test::write_json(path, doc);
    }
    Json page = read_doc(pages / "p1" / "page.json");
    page["filterConfig"] = {{"filters", Json::array({filter_entry("pf1"), filter_entry("pf2")})}};
    ravok_test::write_json(pages / "p1" / "page.json", page);
    Json report = read_doc(dir_ / "definition" / "report.json");
    report["filterConfig"] = {{"filters", Json::array({filter_entry("rf1")})}};
    ravok_test::write_json(dir_ / "definition" / "report.json", report);
  }

  std::shared_ptr<Report> load() { return Report::load_from_dir(dir_); }

  TempDir tmp_;
  fs::path dir_;
};

// ---- selection, counters and compile errors -----------------------------------------------

TEST(BpaEngineSelection, FiltersKeepRuleOrderAndCountersFollowCompileErrors) {
  bpa::BpaRules rules = {
      make_rule("A", bpa::RuleScope::VISUAL, "true", std::nullopt, "Layout", 1),
      make_rule("B", bpa::RuleScope::PAGE, "(((", std::nullopt, "Layout", 3),
      make_rule("C", bpa::RuleScope::REPORT, "true", std::nullopt, "Accessibility", 3),
      make_rule("D", bpa::RuleScope::VISUAL, "((", std::nullopt, "Layout", 2, Json::object(), false),
      make_rule("E", bpa::RuleScope::VISUAL, "true", std::nullopt, "layout", 2),
  };
  ravok_object_model::core::ScopedWarningCapture warnings;
  bpa::BpaEngine engine(rules);
  // The disabled rule is never compiled, so it warns nothing.
  ASSERT_EQ(warnings.messages().size(), 1u);
  EXPECT_EQ(warnings.messages()[0].rfind("Failed to compile rule 'B': ", 0), 0u);
  ASSERT_EQ(engine._compile_errors.size(), 1u);
  EXPECT_FALSE(engine._compiled.contains("D"));

  using Ids = std::vector<std::string>;
  struct Case {
    std::optional<Ids> categories;
    std::optional<std::int64_t> severity;
    std::optional<Ids> rule_ids;
    Ids selected;
    std::int64_t evaluated;
    std::int64_t skipped;
    std::size_t error_lines;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, {"A", "B", "C", "E"}, 3, 1, 1},
      {Ids{"LAYOUT"}, std::nullopt, std::nullopt, {"A", "B", "E"}, 2, 1, 1},
      {Ids{}, std::nullopt, Ids{}, {"A", "B", "C", "E"}, 3, 1, 1},
      {std::nullopt, 3, std::nullopt, {"B", "C"}, 1, 1, 1},
      {std::nullopt, 0, std::nullopt, {"A", "B", "C", "E"}, 3, 1, 1},
      {std::nullopt, std::nullopt, Ids{"C", "a"}, {"C"}, 1, 0, 0},
      {Ids{"accessibility"}, 2, std::nullopt, {"C"}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(engine._filter_rules(c.categories, c.severity, c.rule_ids)), c.selected);
    bpa::BpaResult result;
    engine._prepare_analysis(result, c.categories, c.severity, c.rule_ids);
    EXPECT_EQ(result.rules_evaluated, c.evaluated);
    EXPECT_EQ(result.rules_skipped, c.skipped);
    ASSERT_EQ(result.errors.size(), c.error_lines);
    if (c.error_lines == 1) {
      EXPECT_EQ(result.errors[0], "Compilation error in rule 'B': " + engine._compile_errors[0].second);
    }
  }
  engine._disabled_ids.insert("B");
  bpa::BpaResult result;
  EXPECT_EQ(ids(engine._prepare_analysis(result, std::nullopt, std::nullopt, std::nullopt)), (Ids{"A", "C", "E"}));
  EXPECT_EQ(result.rules_skipped, 0);
  EXPECT_TRUE(result.errors.empty());
}

TEST(BpaEngineSelection, PartitionListsMultiScopeRulesAndEmptiesReportWideScopesForOnePage) {
  const bpa::BpaRules rules = {
      make_rule("PV", bpa::RuleScope::PAGE | bpa::RuleScope::VISUAL, "true"),
      make_rule("R", bpa::RuleScope::REPORT, "true"),
      make_rule("T", bpa::RuleScope::THEME | bpa::RuleScope::FILTER, "true"),
      make_rule("BM", bpa::RuleScope::BOOKMARK | bpa::RuleScope::MEASURE | bpa::RuleScope::VISUAL_CALCULATION,
                "true"),
  };
  const auto whole = bpa::_RulesByScope::from_rules(rules, false);
  EXPECT_EQ(ids(whole.page), std::vector<std::string>{"PV"});
  EXPECT_EQ(ids(whole.visual), std::vector<std::string>{"PV"});
  EXPECT_EQ(ids(whole.report), std::vector<std::string>{"R"});
  EXPECT_EQ(ids(whole.theme), std::vector<std::string>{"T"});
  EXPECT_EQ(ids(whole.filter), std::vector<std::string>{"T"});
  EXPECT_EQ(ids(whole.measure), std::vector<std::string>{"BM"});
  const auto one_page = bpa::_RulesByScope::from_rules(rules, true);
  EXPECT_TRUE(one_page.report.empty() && one_page.theme.empty() && one_page.bookmark.empty() &&
              one_page.measure.empty());
  EXPECT_EQ(ids(one_page.filter), std::vector<std::string>{"T"});
  EXPECT_EQ(ids(one_page.visual_calculation), std::vector<std::string>{"BM"});
}

// ---- evaluating one rule -------------------------------------------------------------------

TEST(BpaEngineEvaluate, IgnoresParametersMessagesAndErrors) {
  const auto violated = make_rule("R1", bpa::RuleScope::VISUAL, "width < {limit}",
                                  std::string("%name% is a %object_type% under %limit% (%fields%, %missing%)"),
                                  "Layout", 2, Json{{"limit", 5}});
  const auto failing = make_rule("R2", bpa::RuleScope::VISUAL, "-name");
  const auto plain = make_rule("R3", bpa::RuleScope::VISUAL, "true");
  bpa::BpaEngine engine({violated, failing, plain});
  engine._global_params.set("limit", 10);

  auto context = [](bpa::RuleSet ignored) {
    return bpa::RuleMap{{"name", "chart"},
                        {"width", 7},
                        {"fields", bpa::RuleList{"a"}},
                        {"bpa_ignore", std::move(ignored)}};
  };
  struct Case {
    bpa::RuleSet ignored;
    std::vector<std::string> violated_ids;
    std::size_t error_lines;
  };
  const std::vector<Case> cases = {
      {{}, {"R1", "R3"}, 1},
      {{"*"}, {}, 0},
      {{"R2"}, {"R1", "R3"}, 0},
      {{"R1", "R3"}, {}, 1},
      {{"r1"}, {"R1", "R3"}, 1},
  };
  for (const Case& c : cases) {
    bpa::BpaResult result;
    const bpa::RuleMap facts = context(c.ignored);
    for (const auto& rule : engine.rules) {
      engine._evaluate_rule(rule, facts, "Visual", "chart", result, engine._global_params, std::string());
    }
    std::vector<std::string> found;
    for (const auto& v : result.violations) found.push_back(v.rule_id());
    EXPECT_EQ(found, c.violated_ids);
    EXPECT_EQ(result.errors.size(), c.error_lines);
  }

  bpa::BpaResult result;
  engine._evaluate_rule(violated, context({}), "Visual", "chart", result, engine._global_params, std::string());
  engine._evaluate_rule(failing, context({}), "Visual", "chart", result, engine._global_params, "loc");
  engine._evaluate_rule(plain, context({}), "Visual", "chart", result, engine._global_params, "Page.Page/x.Visual");
  ASSERT_EQ(result.violations.size(), 2u);
  const bpa::BpaViolation& first = result.violations[0];
  // The engine-wide 10 wins over the rule's 5, in evaluation and in the message; a list fact
  // never reaches the message.
  EXPECT_EQ(first.message, "chart is a Visual under 10 (%fields%, %missing%)");
  EXPECT_EQ(first.location, "chart");
  EXPECT_EQ(first.params.find("limit")->as_int(), 10);
  EXPECT_EQ(first.context.size(), 4u);
  EXPECT_EQ(result.violations[1].message, "Rule R3");
  EXPECT_EQ(result.violations[1].location, "Page.Page/x.Visual");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0], "Error evaluating rule 'R2' on chart: Cannot negate non-numeric value: 'chart'");
}

TEST(BpaEngineEvaluate, RulesWithoutACompiledExpressionYieldNothing) {
  auto rule = std::make_shared<bpa::BpaRule>("OFF", "Off", "Layout", 2, bpa::RuleScope::VISUAL, "true");
  rule->enabled = false;
  bpa::BpaEngine engine({rule});
  rule->enabled = true;  // enabled after the engine compiled
  bpa::BpaResult result;
  engine._prepare_analysis(result, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(result.rules_evaluated, 1);
  engine._evaluate_rule(rule, bpa::RuleMap{}, "Visual", "v", result, engine._global_params);
  EXPECT_TRUE(result.violations.empty());
  EXPECT_TRUE(result.errors.empty());
}

// ---- runs over a report -------------------------------------------------------------------------

TEST_F(EngineReport, CountingVisitsEveryObjectOfAKindWithRulesAndFormsEveryLocation) {
  bpa::BpaEngine engine({
      make_rule("ALL_PAGES", bpa::RuleScope::PAGE, "true"),
      make_rule("ALL_VISUALS", bpa::RuleScope::VISUAL, "true"),
      make_rule("ALL_FILTERS", bpa::RuleScope::FILTER, "true"),
      make_rule("REPORT", bpa::RuleScope::REPORT, "true"),
      make_rule("BOOKMARK", bpa::RuleScope::BOOKMARK, "true"),
      make_rule("MEASURE", bpa::RuleScope::MEASURE, "true"),
      make_rule("CALC", bpa::RuleScope::VISUAL_CALCULATION, "true"),
  });
  engine.extension_measures = [](Report&) {
    return std::vector<ravok_object_model::models::ExtensionMeasureInfo>{{.table = "", .name = "Margin"}};
  };
  engine.visual_calculations = [](ravok_object_model::Visual& visual) {
    if (visual.name() != "w1") return std::vector<bpa::RuleMap>{};
    return std::vector<bpa::RuleMap>{bpa::RuleMap{{"name", ""}}, bpa::RuleMap{}};
  };
  auto report = load();
  const bpa::BpaResult result = engine.analyze(*report);
  std::vector<std::string> locations;
  for (const auto& v : result.violations) locations.push_back(v.object_type + " " + v.location);
  const std::vector<std::string> expected = {
      "Report Sales",
      "Page Overview.Page",
      "Visual Overview.Page/v1.Visual",
      "Filter Overview.Page/v1.Visual/f_v1.Filter",
      "Visual Overview.Page/v2.Visual",
      "Filter Overview.Page/v2.Visual/f_v2.Filter",
      "Visual Overview.Page/v3.Visual",
      "Filter Overview.Page/v3.Visual/f_v3.Filter",
      "Filter Overview.Page/pf1.Filter",
      "Filter Overview.Page/pf2.Filter",
      "Page .Page",
      "Visual .Page/w1.Visual",
      "Bookmark bookmarks/Bookmark1",
      "Filter report/rf1.Filter",
      "Measure extensions/.Margin",
      "VisualCalculation .Page/w1.Visual/.VisualCalc",
      "VisualCalculation .Page/w1.Visual/unknown.VisualCalc",
  };
  EXPECT_EQ(locations, expected);
  // 1 report + (1 + 3 + 3 + 2) + (1 + 1) + 1 bookmark + 1 report filter + 1 measure + 2 calculations.
  EXPECT_EQ(result.objects_checked, 1 + 9 + 2 + 1 + 1 + 1 + 2);
  EXPECT_EQ(result.rules_evaluated, 7);
  EXPECT_TRUE(result.errors.empty());
}

TEST_F(EngineReport, PageSelectionLimitsTheRunToThatPage) {
  bpa::BpaEngine engine({
      make_rule("REPORT", bpa::RuleScope::REPORT, "true"),
      make_rule("FILTERS", bpa::RuleScope::FILTER, "true"),
      make_rule("BOOKMARK", bpa::RuleScope::BOOKMARK, "true"),
  });
  auto report = load();
  struct Case {
    std::optional<std::string> page;
    std::int64_t objects;
  };
  // Overview by display name and by internal name, an unknown name, and the whole report
  // (the report, six filters and the bookmark).
  for (const Case& c : std::vector<Case>{{"Overview", 5}, {"p1", 5}, {"Nope", 0}, {"", 8}, {std::nullopt, 8}}) {
    const bpa::BpaResult result = engine.analyze(*report, {.page_name = c.page});
    EXPECT_EQ(result.objects_checked, c.objects) << c.page.value_or("<none>");
    EXPECT_EQ(result.rules_evaluated, 3);
  }
}

TEST_F(EngineReport, EmptyVisualListStillVisitsVisualFiltersAndNoRulesCountsNothing) {
  auto report = load();
  bpa::BpaEngine filters_only({make_rule("F", bpa::RuleScope::FILTER, "name == 'f_v2'")});
  const bpa::BpaResult result = filters_only.analyze(*report);
  EXPECT_EQ(result.objects_checked, 3 + 2 + 1);
  ASSERT_EQ(result.violations.size(), 1u);
  EXPECT_EQ(result.violations[0].location, "Overview.Page/v2.Visual/f_v2.Filter");

  const bpa::BpaResult nothing = bpa::BpaEngine().analyze(*report);
  EXPECT_EQ(nothing.objects_checked, 0);
  EXPECT_EQ(nothing.rules_evaluated, 0);
  EXPECT_TRUE(nothing.violations.empty());
  EXPECT_TRUE(nothing.errors.empty());
}

TEST_F(EngineReport, PageTierRulesReachOnlyTheirPagesVisualsAndFilters) {
  auto report = load();
  auto page = report->pages()[0];
  page->add_bpa_rule(bpa::BpaRule("SHARED", "Page shared", "Layout", 2, bpa::RuleScope::VISUAL, "true",
                                  std::nullopt, std::string("tier %object_type%")));
  page->add_bpa_rule(bpa::BpaRule("BOTH", "Both", "Layout", 2, bpa::RuleScope::VISUAL | bpa::RuleScope::FILTER,
                                  "visual_type == 'textbox' or name == 'pf2'"));
  page->add_bpa_rule(bpa::BpaRule("PAGE_ONLY", "Page only", "Layout", 2, bpa::RuleScope::PAGE, "true"));
  page->add_bpa_rule(bpa::BpaRule("BROKEN", "Broken", "Layout", 2, bpa::RuleScope::VISUAL, "(("));
  bpa::BpaRule off("OFF", "Off", "Layout", 2, bpa::RuleScope::VISUAL, "((");
  off.enabled = false;
  page->add_bpa_rule(off);

  bpa::BpaEngine engine({make_rule("SHARED", bpa::RuleScope::VISUAL, "name == 'v1'", std::string("engine"))});
  const bpa::BpaResult result = engine.analyze(*report, {.rule_ids = std::vector<std::string>{"SHARED"}});
  std::vector<std::string> found;
  for (const auto& v : result.violations) found.push_back(v.rule_id() + " " + v.location + " " + v.message);
  const std::vector<std::string> expected = {
      "SHARED Overview.Page/v1.Visual engine",
      "SHARED Overview.Page/v1.Visual tier Visual",
      "SHARED Overview.Page/v2.Visual tier Visual",
      "SHARED Overview.Page/v3.Visual tier Visual",
      "BOTH Overview.Page/v3.Visual Both",
      "BOTH Overview.Page/pf2.Filter Both",
  };
  EXPECT_EQ(found, expected);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].rfind("Page-tier rule 'BROKEN' on page 'p1' compile error: ", 0), 0u);
  // Visuals of both pages (4) and, through BOTH, the three visual filters and two page filters of p1.
  EXPECT_EQ(result.objects_checked, 4 + 3 + 2);
  EXPECT_EQ(result.rules_evaluated, 1);

  // Each run compiles the page's rules anew.
  EXPECT_EQ(engine.analyze(*report).errors.size(), 1u);
}

TEST_F(EngineReport, AFailingRuleCostsOnlyThatObject) {
  auto report = load();
  bpa::BpaEngine engine({make_rule("NEG", bpa::RuleScope::VISUAL, "name != 'v2' and name != 'w1' or -name < 0")});
  const bpa::BpaResult result = engine.analyze(*report);
  EXPECT_EQ(result.errors, (std::vector<std::string>{
                               "Error evaluating rule 'NEG' on v2: Cannot negate non-numeric value: 'v2'",
                               "Error evaluating rule 'NEG' on w1: Cannot negate non-numeric value: 'w1'",
                           }));
  std::vector<std::string> violated;
  for (const auto& v : result.violations) violated.push_back(v.object_name);
  EXPECT_EQ(violated, (std::vector<std::string>{"v1", "v3"}));
}

// ---- the corpus ---------------------------------------------------------------------------------

TEST(BpaEngineCorpus, CardRuleOnRpReport01) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path source = *ravok_test::shared_dir() / "corpus" / "RuiRomano__fabric-cli-powerbi-cicd-sample" /
                          "src" / "RP_Report01.Report";
  TempDir tmp;
  fs::copy(source, tmp / "RP_Report01.Report", fs::copy_options::recursive);
  const Json data = Json::array({
      {{"ID", "UNKNOWN_SCOPE"}, {"Name", "Bad scope"}, {"Category", "Layout"}, {"Severity", 2},
       {"Scope", "Galaxy"}, {"Expression", "true"}},
      {{"ID", "BROKEN"}, {"Name", "Broken"}, {"Category", "Layout"}, {"Severity", 2}, {"Scope", "Visual"},
       {"Expression", "visual_type == "}},
      {{"ID", "CARDS"}, {"Name", "Cards"}, {"Category", "Layout"}, {"Severity", 2}, {"Scope", "Visual"},
       {"Expression", "visual_type == 'card' or visual_type == 'cardVisual'"},
       {"Description", "%object_type% %name% is a card"}},
  });
  const bpa::ParsedRules parsed = bpa::parse_rules_data(data);
  ASSERT_EQ(parsed.rules.size(), 2u);
  ravok_object_model::core::ScopedWarningCapture warnings;
  bpa::BpaEngine engine(parsed.rules);
  auto report = Report::load_from_dir(tmp / "RP_Report01.Report");
  const bpa::BpaResult result = engine.analyze(*report);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].rfind("Compilation error in rule 'BROKEN': ", 0), 0u);
  EXPECT_EQ(result.rules_evaluated, 1);
  EXPECT_EQ(result.rules_skipped, 1);
  std::int64_t visuals = 0;
  for (const auto& page : report->pages()) visuals += static_cast<std::int64_t>(page->visuals().size());
  EXPECT_EQ(visuals, 15);
  EXPECT_EQ(result.objects_checked, visuals);
  std::vector<std::string> found;
  for (const auto& v : result.violations) found.push_back(v.location + " | " + v.message);
  EXPECT_EQ(found, (std::vector<std::string>{
                       "Sales.Page/3641d5ce63678e76a370.Visual | Visual 3641d5ce63678e76a370 is a card",
                       "Sales.Page/59c8c6375c6a2e3c31b0.Visual | Visual 59c8c6375c6a2e3c31b0 is a card",
                   }));
}

}  // namespace
