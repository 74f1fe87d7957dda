#include "ravok_object_model/bpa/result.hpp"

#include <gtest/gtest.h>

namespace {

namespace bpa = ravok_object_model::bpa;
using ravok_object_model::Json;

bpa::BpaRulePtr rule_of(std::int64_t severity, const std::string& category = "Layout",
                        const std::string& id = "R") {
  return std::make_shared<const bpa::BpaRule>(id, "Rule " + id, category, severity, bpa::RuleScope::VISUAL, "x");
}

bpa::BpaViolation violation_of(std::int64_t severity, const std::string& object_type = "Visual",
                               const std::string& category = "Layout", const std::string& id = "R") {
  return bpa::BpaViolation{rule_of(severity, category, id), "Page1.Page/v.Visual", "msg", "v", object_type};
}

bpa::BpaResult with(int errors, int warnings, int infos, int analysis_errors, std::int64_t rules = 0,
                    std::int64_t objects = 0) {
  bpa::BpaResult result;
  for (int i = 0; i < errors; ++i) result.violations.push_back(violation_of(3));
  for (int i = 0; i < warnings; ++i) result.violations.push_back(violation_of(2));
  for (int i = 0; i < infos; ++i) result.violations.push_back(violation_of(1));
  result.errors.assign(static_cast<std::size_t>(analysis_errors), std::string("Failed to compile rule 'X': bad"));
  result.rules_evaluated = rules;
  result.objects_checked = objects;
  return result;
}

TEST(BpaResult, SummaryAndTruth) {
  struct Case {
    bpa::BpaResult result;
    std::string summary;
    bool valid;
  };
  const std::vector<Case> cases{
      {with(0, 0, 0, 0), "Passed (0 rules, 0 objects)", true},
      {with(0, 0, 0, 0, 12, 40), "Passed (12 rules, 40 objects)", true},
      {with(0, 0, 0, 0, 1, 1), "Passed (1 rules, 1 objects)", true},
      {with(0, 2, 1, 0), "Passed (2 warnings, 1 info)", true},
      {with(0, 0, 3, 0), "Passed (3 info)", true},
      {with(0, 1, 0, 0), "Passed (1 warning)", true},
      {with(1, 0, 0, 0), "Failed (1 error)", false},
      {with(0, 0, 0, 1), "Failed (1 analysis error)", false},
      {with(1, 3, 1, 2), "Failed (2 analysis errors, 1 error, 3 warnings, 1 info)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.summary(), c.summary);
    EXPECT_EQ(static_cast<bool>(c.result), c.valid) << c.summary;
    EXPECT_EQ(c.result.is_valid(), c.valid) << c.summary;
    EXPECT_EQ(c.result.total_count(),
              c.result.error_count() + c.result.warning_count() + c.result.info_count());
  }
}

TEST(BpaResult, EmptyResultDictionary) {
  bpa::BpaResult result;
  result.rules_skipped = 4;
  const Json dict = result.to_dict();
  std::vector<std::string> keys;
  for (const auto& [key, value] : dict.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"valid", "summary", "analysis_error_count", "error_count",
                                            "warning_count", "info_count", "total_count", "rules_evaluated",
                                            "objects_checked", "violations", "errors"}));
  EXPECT_EQ(dict.at("valid"), true);
  EXPECT_EQ(dict.at("violations"), Json::array());
  EXPECT_EQ(dict.at("errors"), Json::array());
}

TEST(BpaResult, FiltersHandOutTheResultsOwnRecordsInOrder) {
  bpa::BpaResult result;
  result.violations = {violation_of(2, "Visual", "Layout", "A"), violation_of(1, "Page", "LAYOUT", "B"),
                       violation_of(2, "Page", "Performance", "a"), violation_of(3, "Visual", "layout", "A")};
  auto positions = [&](const std::vector<const bpa::BpaViolation*>& picked) {
    std::vector<std::size_t> out;
    for (const bpa::BpaViolation* v : picked) out.push_back(static_cast<std::size_t>(v - result.violations.data()));
    return out;
  };
  EXPECT_EQ(positions(result.by_severity(2)), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(result.by_severity(2).size(), static_cast<std::size_t>(result.warning_count()));
  EXPECT_EQ(positions(result.by_category("layout")), (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(positions(result.by_rule("A")), (std::vector<std::size_t>{0, 3}));
  EXPECT_TRUE(result.by_scope("visual").empty());
  EXPECT_EQ(positions(result.by_scope("Page")), (std::vector<std::size_t>{1, 2}));
}

TEST(BpaResult, CategoryFilterLowersUnicode) {
  bpa::BpaResult result;
  result.violations = {violation_of(2, "Visual", "ÄSTHETIK")};
  EXPECT_EQ(result.by_category("ästhetik").size(), 1u);
}

TEST(BpaViolation, DictionaryReadsTheRule) {
  auto rule = std::make_shared<bpa::BpaRule>("R9", "Nine", "Perf", 3, bpa::RuleScope::VISUAL, "x");
  rule->fix_expression = "a = 1";
  bpa::BpaViolation violation{rule, "loc", "", "", "Visual", {{"width", 10}}, {{"max", 3}}};
  EXPECT_EQ(violation.to_dict(), Json::parse(R"({"rule_id": "R9", "rule_name": "Nine", "severity": 3,
      "severity_label": "error", "category": "Perf", "location": "loc", "message": "", "object_name": "",
      "object_type": "Visual", "has_fix": true})"));
  // Read afresh from the shared rule.
  rule->severity = 1;
  EXPECT_EQ(violation.severity_label(), "info");
  EXPECT_EQ(violation.repr(),
            "BpaViolation(rule_id='R9', location='loc', message='', object_name='', object_type='Visual')");
  bpa::BpaViolation same = violation;
  EXPECT_EQ(same, violation);
  same.context.set("width", 11);
  EXPECT_NE(same, violation);
}

}  // namespace
