#pragma once
// The best-practice analyzer: an engine holds rules, compiles each enabled
// rule's expression once, and runs the rules over one loaded report, object
// kind by object kind, into a fresh result. Rule problems never stop a run:
// they become lines of the result's errors.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ravok_object_model/bpa/expression.hpp"
#include "ravok_object_model/bpa/result.hpp"
#include "ravok_object_model/bpa/rule.hpp"
#include "ravok_object_model/bpa/rule_value.hpp"
#include "ravok_object_model/models.hpp"

namespace ravok_object_model {
class Page;
class Report;
class Visual;
}  // namespace ravok_object_model

namespace ravok_object_model::bpa {

using CompiledPtr = std::shared_ptr<const CompiledExpression>;

/// A rule and the expression to evaluate it with; null means the engine's
/// own compiled expression for the rule's id.
struct RuleEntry {
  BpaRulePtr rule;
  CompiledPtr compiled;
};

/// The rules of one run, partitioned by scope, each list in rule order. A
/// rule of several scopes stands in each of their lists.
struct _RulesByScope {
  BpaRules report;
  BpaRules page;
  BpaRules visual;
  BpaRules filter;
  BpaRules bookmark;
  BpaRules measure;
  BpaRules visual_calculation;
  BpaRules theme;

  /// With `page_only`, the report-wide scopes (report, bookmark, measure,
  /// theme) are left empty.
  static _RulesByScope from_rules(const BpaRules& rules, bool page_only);
};

/// The rules of `rules` whose scope includes `scope`, in order.
BpaRules _rules_for_scope(const BpaRules& rules, RuleScope scope);

/// The filters of one run; an absent or empty list filters nothing.
struct AnalyzeOptions {
  std::optional<std::vector<std::string>> categories = std::nullopt;
  std::optional<std::int64_t> severity_min = std::nullopt;
  std::optional<std::vector<std::string>> rule_ids = std::nullopt;
  std::optional<std::string> page_name = std::nullopt;
};

/// One visual calculation of a visual, as its context builder reads it.
using VisualCalculationRecord = RuleMap;

class BpaEngine {
public:
  /// Keeps the rules and compiles every enabled one; an expression that does
  /// not compile is remembered and warned about ("Failed to compile rule
  /// '<id>': <message>").
  explicit BpaEngine(BpaRules rules = {});

  BpaResult analyze(Report& report, const AnalyzeOptions& options = {}) const;

  /// The loaded rules, in load order.
  BpaRules rules;

  // ---- seams for object kinds whose listing lives elsewhere ----------------------------
  /// The report's extension measures (by default the report's own listing);
  /// null or nullopt: the report offers none.
  std::function<std::optional<std::vector<models::ExtensionMeasureInfo>>(Report&)> extension_measures;
  /// The visual calculations of a visual, each with at least a "name" entry
  /// when it has one; null: none.
  std::function<std::vector<VisualCalculationRecord>(Visual&)> visual_calculations;

  // ---- internals, public for the rule-set operations and tests ------------------------
  void _compile_all();
  BpaRules _filter_rules(const std::optional<std::vector<std::string>>& categories,
                         const std::optional<std::int64_t>& severity_min,
                         const std::optional<std::vector<std::string>>& rule_ids) const;
  BpaRules _prepare_analysis(BpaResult& result, const std::optional<std::vector<std::string>>& categories,
                             const std::optional<std::int64_t>& severity_min,
                             const std::optional<std::vector<std::string>>& rule_ids) const;
  static std::vector<std::shared_ptr<Page>> _select_pages(Report& report, const std::optional<std::string>& page_name);

  void _evaluate_rule(const BpaRulePtr& rule, const RuleMap& context,
                      const std::string& object_type, const std::string& object_name, BpaResult& result,
                      const RuleMap& global_params, const std::optional<std::string>& location = std::nullopt,
                      const CompiledExpression* compiled = nullptr) const;
  /// The enabled rules of the page's "bpa-rules" annotation with their
  /// expressions, compiled anew; a rule that does not compile becomes an
  /// error line.
  std::vector<RuleEntry> _compile_page_tier_rules(Page& page, BpaResult& result) const;
  static std::vector<RuleEntry> _scope_entries(const BpaRules& global_rules, const std::vector<RuleEntry>& page_rules,
                                               RuleScope scope);

  std::map<std::string, CompiledPtr> _compiled;
  /// Insertion-ordered: rule id and the compiler's message.
  std::vector<std::pair<std::string, std::string>> _compile_errors;
  RuleMap _global_params;
  std::set<std::string> _disabled_ids;

private:
  void _analyze_report(Report& report, const BpaRules& rules, BpaResult& result, const RuleMap& params) const;
  void _analyze_theme(Report& report, const BpaRules& rules, BpaResult& result, const RuleMap& params) const;
  void _analyze_pages(Report& report, const std::vector<std::shared_ptr<Page>>& pages, const _RulesByScope& scoped,
                      BpaResult& result, const RuleMap& params) const;
  void _analyze_page(Report& report, Page& page, const BpaRules& rules, BpaResult& result,
                     const RuleMap& params) const;
  void _analyze_visuals(Report& report, Page& page, const std::vector<RuleEntry>& visual_entries,
                        const std::vector<RuleEntry>& filter_entries, BpaResult& result,
                        const RuleMap& params) const;
  void _analyze_visual_filters(Page& page, Visual& visual, const std::vector<RuleEntry>& entries,
                               BpaResult& result, const RuleMap& params) const;
  void _analyze_page_filters(Page& page, const std::vector<RuleEntry>& entries, BpaResult& result,
                             const RuleMap& params) const;
  void _analyze_bookmarks(Report& report, const BpaRules& rules, BpaResult& result, const RuleMap& params) const;
  void _analyze_report_filters(Report& report, const BpaRules& rules, BpaResult& result,
                               const RuleMap& params) const;
  void _analyze_measures(Report& report, const BpaRules& rules, BpaResult& result, const RuleMap& params) const;
  void _analyze_visual_calculations(const std::vector<std::shared_ptr<Page>>& pages, const BpaRules& rules,
                                    BpaResult& result, const RuleMap& params) const;
  void _evaluate_entries(const std::vector<RuleEntry>& entries, const RuleMap& context,
                         const std::string& object_type, const std::string& object_name,
                         const std::string& location, BpaResult& result, const RuleMap& params) const;
  void _evaluate_rules(const BpaRules& rules, const RuleMap& context, const std::string& object_type,
                       const std::string& object_name, const std::optional<std::string>& location,
                       BpaResult& result, const RuleMap& params) const;
};

}  // namespace ravok_object_model::bpa
