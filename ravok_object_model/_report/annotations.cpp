#include "ravok_object_model/_report/annotations.hpp"

#include <algorithm>

#include "ravok_object_model/annotation.hpp"
#include "ravok_object_model/bpa/tiers.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/report.hpp"

namespace ravok_object_model::_report {

namespace {

constexpr std::string_view BPA_IGNORE = "bpa-ignore";

/// The first annotation of the name, or nullptr.
Json* first_named(Json& annotations, std::string_view name) {
  for (Json& entry : annotations) {
    if (!entry.is_object()) continue;
    const Json* entry_name = core::find(entry, "name");
    if (entry_name != nullptr && entry_name->is_string() && entry_name->get_ref<const std::string&>() == name) {
      return &entry;
    }
  }
  return nullptr;
}

/// The "annotations" array, added empty when absent. TypeError, before any
/// change, when the document holds something else there.
Json& annotation_array(Report& report) {
  Json& document = report._json();
  if (const Json* stored = core::find(document, "annotations"); stored != nullptr && !stored->is_array()) {
    throw core::TypeError("'annotations' of the report must be a list, got " + core::py_type_name(*stored));
  }
  if (core::find(document, "annotations") == nullptr) document["annotations"] = Json::array();
  return *core::find(document, "annotations");
}

}  // namespace

void set_annotation(Report& report, std::string_view name, const std::string& value) {
  report._capture_original_state_if_needed();
  Json& annotations = annotation_array(report);
  const std::string field = "annotation." + std::string(name);
  if (Json* entry = first_named(annotations, name)) {
    const Json* stored = core::find(*entry, "value");
    const Json old_value = stored != nullptr ? *stored : Json(nullptr);
    (*entry)["value"] = value;
    report._record_change(field, old_value, value);
  } else {
    annotations.push_back(Json{{"name", std::string(name)}, {"value", value}});
    report._record_change(field, nullptr, value);
  }
  report.mark_dirty("annotations");
}

void add_annotation(Report& report, std::string_view name, const std::string& value) {
  const Json text(value);
  rewrite_annotations(report, report._json(), name, &text);
}

void remove_annotation(Report& report, std::string_view name) {
  if (core::find(report._json(), "annotations") == nullptr) return;
  rewrite_annotations(report, report._json(), name, nullptr);
}

void add_bpa_ignore(Report& report, const std::string& rule_id) {
  auto ids = bpa_ignore_ids(report._json());
  if (std::find(ids.begin(), ids.end(), rule_id) == ids.end()) ids.push_back(rule_id);
  add_annotation(report, BPA_IGNORE, join_bpa_ignore_ids(ids));
}

void remove_bpa_ignore(Report& report, const std::string& rule_id) {
  auto ids = bpa_ignore_ids(report._json());
  std::erase(ids, rule_id);
  if (ids.empty()) {
    remove_annotation(report, BPA_IGNORE);
  } else {
    add_annotation(report, BPA_IGNORE, join_bpa_ignore_ids(ids));
  }
}

void restore_annotation(Report& report, std::string_view name, const Json& value) {
  Json& annotations = annotation_array(report);
  Json* entry = first_named(annotations, name);
  if (value.is_null()) {
    if (entry != nullptr) annotations.erase(annotations.begin() + (entry - &annotations.front()));
  } else if (entry != nullptr) {
    (*entry)["value"] = value;
  } else {
    annotations.push_back(Json{{"name", std::string(name)}, {"value", value}});
  }
  report.mark_dirty("annotations");
}

bpa::BpaRules bpa_rules(const Report& report, core::source_location where) {
  return bpa::load_report_rules(report.report_dir(), where);
}

void add_bpa_rule(const Report& report, const bpa::BpaRule& rule, core::source_location where) {
  bpa::BpaRules rules = bpa::load_report_rules(report.report_dir(), where);
  std::erase_if(rules, [&](const bpa::BpaRulePtr& stored) { return stored->id == rule.id; });
  rules.push_back(std::make_shared<const bpa::BpaRule>(rule));
  bpa::save_report_rules(report.report_dir(), rules);
}

void remove_bpa_rule(const Report& report, std::string_view rule_id, core::source_location where) {
  bpa::BpaRules rules = bpa::load_report_rules(report.report_dir(), where);
  std::erase_if(rules, [&](const bpa::BpaRulePtr& stored) { return stored->id == rule_id; });
  bpa::save_report_rules(report.report_dir(), rules);
}

}  // namespace ravok_object_model::_report
