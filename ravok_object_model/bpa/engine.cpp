#include "ravok_object_model/bpa/engine.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "ravok_object_model/_report/bookmarks.hpp"
#include "ravok_object_model/bookmark.hpp"
#include "ravok_object_model/bpa/context.hpp"
#include "ravok_object_model/bpa/expression_syntax.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/theme.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_object_model::bpa {
namespace {

/// Compiles `expression`; the message of a bad expression, or nullptr result
/// with the message filled.
CompiledPtr try_compile(const std::string& expression, std::string& error) {
  try {
    return std::make_shared<const CompiledExpression>(compile_expression(expression));
  } catch (const SyntaxError& failure) {
    error = failure.message();
  } catch (const core::ValueError& failure) {
    error = failure.message();
  }
  return nullptr;
}

bool is_message_value(const RuleValue& value) {
  switch (value.kind()) {
    case RuleValueKind::Boolean:
    case RuleValueKind::Integer:
    case RuleValueKind::Real:
    case RuleValueKind::String:
      return true;
    default:
      return false;
  }
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

std::string page_location(Page& page) { return page.display_name() + ".Page"; }

}  // namespace

// ---- partition -------------------------------------------------------------------------

BpaRules _rules_for_scope(const BpaRules& rules, RuleScope scope) {
  BpaRules out;
  for (const BpaRulePtr& rule : rules) {
    if (has_scope(rule->scope, scope)) out.push_back(rule);
  }
  return out;
}

_RulesByScope _RulesByScope::from_rules(const BpaRules& rules, bool page_only) {
  _RulesByScope scoped{
      _rules_for_scope(rules, RuleScope::REPORT),   _rules_for_scope(rules, RuleScope::PAGE),
      _rules_for_scope(rules, RuleScope::VISUAL),   _rules_for_scope(rules, RuleScope::FILTER),
      _rules_for_scope(rules, RuleScope::BOOKMARK), _rules_for_scope(rules, RuleScope::MEASURE),
      _rules_for_scope(rules, RuleScope::VISUAL_CALCULATION), _rules_for_scope(rules, RuleScope::THEME),
  };
  if (page_only) {
    scoped.report.clear();
    scoped.bookmark.clear();
    scoped.measure.clear();
    scoped.theme.clear();
  }
  return scoped;
}

// ---- engine core ------------------------------------------------------------------------

BpaEngine::BpaEngine(BpaRules rules_in) : rules(std::move(rules_in)) {
  extension_measures = [](Report& report) -> std::optional<std::vector<models::ExtensionMeasureInfo>> {
    return report.list_extension_measures();
  };
  _compile_all();
}

void BpaEngine::_compile_all() {
  for (const BpaRulePtr& rule : rules) {
    if (!rule->enabled) continue;
    std::string error;
    if (CompiledPtr compiled = try_compile(rule->expression, error)) {
      _compiled[rule->id] = std::move(compiled);
      continue;
    }
    auto known = std::find_if(_compile_errors.begin(), _compile_errors.end(),
                              [&](const auto& entry) { return entry.first == rule->id; });
    if (known != _compile_errors.end()) known->second = error;
    else _compile_errors.emplace_back(rule->id, error);
    core::warn(core::UserWarning, "Failed to compile rule '" + rule->id + "': " + error);
  }
}

BpaRules BpaEngine::_filter_rules(const std::optional<std::vector<std::string>>& categories,
                                  const std::optional<std::int64_t>& severity_min,
                                  const std::optional<std::vector<std::string>>& rule_ids) const {
  std::vector<std::string> wanted_categories;
  if (categories) {
    for (const std::string& category : *categories) wanted_categories.push_back(core::to_lower(category));
  }
  BpaRules selected;
  for (const BpaRulePtr& rule : rules) {
    if (!rule->enabled || _disabled_ids.contains(rule->id)) continue;
    if (!wanted_categories.empty() && !contains(wanted_categories, core::to_lower(rule->category))) continue;
    if (severity_min && rule->severity < *severity_min) continue;
    if (rule_ids && !rule_ids->empty() && !contains(*rule_ids, rule->id)) continue;
    selected.push_back(rule);
  }
  return selected;
}

BpaRules BpaEngine::_prepare_analysis(BpaResult& result, const std::optional<std::vector<std::string>>& categories,
                                      const std::optional<std::int64_t>& severity_min,
                                      const std::optional<std::vector<std::string>>& rule_ids) const {
  const BpaRules selected = _filter_rules(categories, severity_min, rule_ids);
  std::set<std::string> selected_ids;
  for (const BpaRulePtr& rule : selected) selected_ids.insert(rule->id);
  auto failed = [&](const std::string& id) {
    return std::any_of(_compile_errors.begin(), _compile_errors.end(),
                       [&](const auto& entry) { return entry.first == id; });
  };
  BpaRules active;
  for (const BpaRulePtr& rule : selected) {
    if (!failed(rule->id)) active.push_back(rule);
  }
  result.rules_evaluated = static_cast<std::int64_t>(active.size());
  result.rules_skipped = static_cast<std::int64_t>(selected.size() - active.size());
  for (const auto& [id, message] : _compile_errors) {
    if (selected_ids.contains(id)) result.errors.push_back("Compilation error in rule '" + id + "': " + message);
  }
  return active;
}

std::vector<std::shared_ptr<Page>> BpaEngine::_select_pages(Report& report,
                                                            const std::optional<std::string>& page_name) {
  const auto& pages = report.pages();
  if (!page_name || page_name->empty()) return pages;
  std::vector<std::shared_ptr<Page>> selected;
  for (const auto& page : pages) {
    if (page->name() == *page_name || page->display_name() == *page_name) selected.push_back(page);
  }
  return selected;
}

// ---- evaluation ------------------------------------------------------------------------

void BpaEngine::_evaluate_rule(const BpaRulePtr& rule, const RuleMap& context, const std::string& object_type,
                               const std::string& object_name, BpaResult& result, const RuleMap& global_params,
                               const std::optional<std::string>& location,
                               const CompiledExpression* compiled) const {
  if (compiled == nullptr) {
    auto found = _compiled.find(rule->id);
    if (found == _compiled.end()) return;
    compiled = found->second.get();
  }
  if (const RuleValue* ignored = context.find("bpa_ignore");
      ignored != nullptr && ignored->kind() == RuleValueKind::Set) {
    const RuleSet& ids = ignored->as_set();
    if (ids.contains("*") || ids.contains(rule->id)) return;
  }
  RuleMap params;
  for (const auto& [name, value] : rule->params.items()) params.set(name, rule_value_from_json(value));
  for (const auto& [name, value] : global_params) params.set(name, value);

  bool violated = false;
  try {
    violated = compiled->evaluate(context, &params);
  } catch (const std::exception& failure) {
    result.errors.push_back("Error evaluating rule '" + rule->id + "' on " + object_name + ": " + failure.what());
    return;
  }
  if (!violated) return;

  RuleMap merged;
  for (const auto& [key, value] : context) merged.set(key, value);
  merged.set("object_type", object_type);
  for (const auto& [key, value] : params) merged.set(key, value);
  RuleMap message_map;
  for (const auto& [key, value] : merged) {
    if (is_message_value(value)) message_map.set(key, value);
  }
  result.violations.push_back(BpaViolation{
      .rule = rule,
      .location = location && !location->empty() ? *location : object_name,
      .message = rule->interpolate_description(message_map),
      .object_name = object_name,
      .object_type = object_type,
      .context = context,
      .params = std::move(params),
  });
}

std::vector<RuleEntry> BpaEngine::_compile_page_tier_rules(Page& page, BpaResult& result) const {
  std::vector<RuleEntry> entries;
  const std::string page_key = page.name();
  for (const BpaRulePtr& rule : page.bpa_rules()) {
    if (!rule->enabled) continue;
    std::string error;
    if (CompiledPtr compiled = try_compile(rule->expression, error)) {
      entries.push_back(RuleEntry{rule, std::move(compiled)});
    } else {
      result.errors.push_back("Page-tier rule '" + rule->id + "' on page '" + page_key + "' compile error: " + error);
    }
  }
  return entries;
}

std::vector<RuleEntry> BpaEngine::_scope_entries(const BpaRules& global_rules,
                                                 const std::vector<RuleEntry>& page_rules, RuleScope scope) {
  std::vector<RuleEntry> entries;
  for (const BpaRulePtr& rule : global_rules) entries.push_back(RuleEntry{rule, nullptr});
  for (const RuleEntry& entry : page_rules) {
    if (has_scope(entry.rule->scope, scope)) entries.push_back(entry);
  }
  return entries;
}

// ---- the run ---------------------------------------------------------------------------

BpaResult BpaEngine::analyze(Report& report, const AnalyzeOptions& options) const {
  BpaResult result;
  const BpaRules active = _prepare_analysis(result, options.categories, options.severity_min, options.rule_ids);
  const bool page_only = options.page_name.has_value() && !options.page_name->empty();
  const _RulesByScope scoped = _RulesByScope::from_rules(active, page_only);
  const std::vector<std::shared_ptr<Page>> pages = _select_pages(report, options.page_name);
  const RuleMap& params = _global_params;

  _analyze_report(report, scoped.report, result, params);
  _analyze_theme(report, scoped.theme, result, params);
  _analyze_pages(report, pages, scoped, result, params);
  _analyze_bookmarks(report, scoped.bookmark, result, params);
  if (!page_only) _analyze_report_filters(report, scoped.filter, result, params);
  _analyze_measures(report, scoped.measure, result, params);
  _analyze_visual_calculations(pages, scoped.visual_calculation, result, params);
  return result;
}

void BpaEngine::_evaluate_rules(const BpaRules& rule_list, const RuleMap& context, const std::string& object_type,
                                const std::string& object_name, const std::optional<std::string>& location,
                                BpaResult& result, const RuleMap& params) const {
  for (const BpaRulePtr& rule : rule_list) {
    _evaluate_rule(rule, context, object_type, object_name, result, params, location);
  }
}

void BpaEngine::_evaluate_entries(const std::vector<RuleEntry>& entries, const RuleMap& context,
                                  const std::string& object_type, const std::string& object_name,
                                  const std::string& location, BpaResult& result, const RuleMap& params) const {
  for (const RuleEntry& entry : entries) {
    _evaluate_rule(entry.rule, context, object_type, object_name, result, params, location, entry.compiled.get());
  }
}

void BpaEngine::_analyze_report(Report& report, const BpaRules& rule_list, BpaResult& result,
                                const RuleMap& params) const {
  if (rule_list.empty()) return;
  ++result.objects_checked;
  const RuleMap context = ignore_only_context(&report._json());
  _evaluate_rules(rule_list, context, "Report", report.name(), std::nullopt, result, params);
}

void BpaEngine::_analyze_theme(Report& report, const BpaRules& rule_list, BpaResult& result,
                               const RuleMap& params) const {
  if (rule_list.empty()) return;
  if (report.theme() == nullptr) return;
  ++result.objects_checked;
  const RuleMap context = ignore_only_context();
  _evaluate_rules(rule_list, context, "Theme", "theme", std::string("report/theme"), result, params);
}

void BpaEngine::_analyze_pages(Report& report, const std::vector<std::shared_ptr<Page>>& pages,
                               const _RulesByScope& scoped, BpaResult& result, const RuleMap& params) const {
  for (const auto& page : pages) {
    _analyze_page(report, *page, scoped.page, result, params);
    const std::vector<RuleEntry> page_tier = _compile_page_tier_rules(*page, result);
    const std::vector<RuleEntry> visual_entries = _scope_entries(scoped.visual, page_tier, RuleScope::VISUAL);
    const std::vector<RuleEntry> filter_entries = _scope_entries(scoped.filter, page_tier, RuleScope::FILTER);
    _analyze_visuals(report, *page, visual_entries, filter_entries, result, params);
    _analyze_page_filters(*page, filter_entries, result, params);
  }
}

void BpaEngine::_analyze_page(Report& /*report*/, Page& page, const BpaRules& rule_list, BpaResult& result,
                              const RuleMap& params) const {
  if (rule_list.empty()) return;
  ++result.objects_checked;
  const RuleMap context = ignore_only_context(&page._json());
  _evaluate_rules(rule_list, context, "Page", page.display_name(), page_location(page), result, params);
}

void BpaEngine::_analyze_visuals(Report& report, Page& page, const std::vector<RuleEntry>& visual_entries,
                                 const std::vector<RuleEntry>& filter_entries, BpaResult& result,
                                 const RuleMap& params) const {
  const std::vector<std::shared_ptr<Visual>> visuals = page.visuals();
  for (const auto& visual : visuals) {
    if (!visual_entries.empty()) {
      ++result.objects_checked;
      const RuleMap context = build_visual_context(*visual, &page, &report);
      const std::string location = page_location(page) + "/" + visual->name() + ".Visual";
      _evaluate_entries(visual_entries, context, "Visual", visual->name(), location, result, params);
    }
    _analyze_visual_filters(page, *visual, filter_entries, result, params);
  }
}

void BpaEngine::_analyze_visual_filters(Page& page, Visual& visual, const std::vector<RuleEntry>& entries,
                                        BpaResult& result, const RuleMap& params) const {
  if (entries.empty()) return;
  for (const auto& filter_obj : visual.filters()) {
    ++result.objects_checked;
    const RuleMap context = build_filter_context(*filter_obj);
    const std::string name = filter_obj->name();
    const std::string location = page_location(page) + "/" + visual.name() + ".Visual/" + name + ".Filter";
    _evaluate_entries(entries, context, "Filter", name, location, result, params);
  }
}

void BpaEngine::_analyze_page_filters(Page& page, const std::vector<RuleEntry>& entries, BpaResult& result,
                                      const RuleMap& params) const {
  if (entries.empty()) return;
  for (const auto& filter_obj : page.filters()) {
    ++result.objects_checked;
    const RuleMap context = build_filter_context(*filter_obj);
    const std::string name = filter_obj->name();
    _evaluate_entries(entries, context, "Filter", name, page_location(page) + "/" + name + ".Filter", result,
                      params);
  }
}

void BpaEngine::_analyze_bookmarks(Report& report, const BpaRules& rule_list, BpaResult& result,
                                   const RuleMap& params) const {
  if (rule_list.empty()) return;
  for (const auto& bookmark : _report::bookmarks(report)) {
    ++result.objects_checked;
    const RuleMap context = build_bookmark_context(*bookmark);
    const std::string name = bookmark->name();
    _evaluate_rules(rule_list, context, "Bookmark", name, "bookmarks/" + name, result, params);
  }
}

void BpaEngine::_analyze_report_filters(Report& report, const BpaRules& rule_list, BpaResult& result,
                                        const RuleMap& params) const {
  if (rule_list.empty()) return;
  for (const auto& filter_obj : report.filters()) {
    ++result.objects_checked;
    const RuleMap context = build_filter_context(*filter_obj);
    const std::string name = filter_obj->name();
    _evaluate_rules(rule_list, context, "Filter", name, "report/" + name + ".Filter", result, params);
  }
}

void BpaEngine::_analyze_measures(Report& report, const BpaRules& rule_list, BpaResult& result,
                                  const RuleMap& params) const {
  if (rule_list.empty() || !extension_measures) return;
  const std::optional<std::vector<models::ExtensionMeasureInfo>> measures = extension_measures(report);
  if (!measures) return;
  for (const models::ExtensionMeasureInfo& measure : *measures) {
    ++result.objects_checked;
    const RuleMap context = ignore_only_context();
    const std::string full_name = measure.table + "." + measure.name;
    _evaluate_rules(rule_list, context, "Measure", full_name, "extensions/" + full_name, result, params);
  }
}

void BpaEngine::_analyze_visual_calculations(const std::vector<std::shared_ptr<Page>>& pages,
                                             const BpaRules& rule_list, BpaResult& result,
                                             const RuleMap& params) const {
  if (rule_list.empty() || !visual_calculations) return;
  for (const auto& page : pages) {
    for (const auto& visual : page->visuals()) {
      for (const VisualCalculationRecord& record : visual_calculations(*visual)) {
        ++result.objects_checked;
        const RuleMap context = ignore_only_context();
        const RuleValue* stored_name = record.find("name");
        const std::string name = stored_name == nullptr ? "unknown" : text_form(*stored_name);
        const std::string location = page_location(*page) + "/" + visual->name() + ".Visual/" + name + ".VisualCalc";
        _evaluate_rules(rule_list, context, "VisualCalculation", name, location, result, params);
      }
    }
  }
}

}  // namespace ravok_object_model::bpa
