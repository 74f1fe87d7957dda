#include "ravok_object_model/bpa/result.hpp"

#include <functional>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model::bpa {

namespace {

std::vector<const BpaViolation*> select(const std::vector<BpaViolation>& violations,
                                        const std::function<bool(const BpaViolation&)>& keep) {
  std::vector<const BpaViolation*> out;
  for (const BpaViolation& violation : violations) {
    if (keep(violation)) out.push_back(&violation);
  }
  return out;
}

std::string counted(std::int64_t count, const char* noun, bool plural_s) {
  std::string text = std::to_string(count) + " " + noun;
  if (plural_s && count != 1) text += "s";
  return text;
}

}  // namespace

Json BpaViolation::to_dict() const {
  Json out = Json::object();
  out["rule_id"] = rule_id();
  out["rule_name"] = rule->name;
  out["severity"] = severity();
  out["severity_label"] = severity_label();
  out["category"] = category();
  out["location"] = location;
  out["message"] = message;
  out["object_name"] = object_name;
  out["object_type"] = object_type;
  out["has_fix"] = has_fix();
  return out;
}

std::string BpaViolation::repr() const {
  return "BpaViolation(rule_id=" + core::py_repr(rule_id()) + ", location=" + core::py_repr(location) +
         ", message=" + core::py_repr(message) + ", object_name=" + core::py_repr(object_name) +
         ", object_type=" + core::py_repr(object_type) + ")";
}

bool BpaViolation::operator==(const BpaViolation& other) const {
  const bool same_rule = rule == other.rule || (rule && other.rule && *rule == *other.rule);
  return same_rule && location == other.location && message == other.message && object_name == other.object_name &&
         object_type == other.object_type && values_equal(RuleValue(context), RuleValue(other.context)) &&
         values_equal(RuleValue(params), RuleValue(other.params));
}

std::int64_t BpaResult::error_count() const {
  std::int64_t count = 0;
  for (const BpaViolation& violation : violations) count += violation.severity() >= 3 ? 1 : 0;
  return count;
}

std::int64_t BpaResult::warning_count() const {
  std::int64_t count = 0;
  for (const BpaViolation& violation : violations) count += violation.severity() == 2 ? 1 : 0;
  return count;
}

std::int64_t BpaResult::info_count() const {
  std::int64_t count = 0;
  for (const BpaViolation& violation : violations) count += violation.severity() == 1 ? 1 : 0;
  return count;
}

std::vector<const BpaViolation*> BpaResult::by_severity(std::int64_t level) const {
  return select(violations, [level](const BpaViolation& v) { return v.severity() == level; });
}

std::vector<const BpaViolation*> BpaResult::by_category(const std::string& category) const {
  const std::string wanted = core::to_lower(category);
  return select(violations, [&wanted](const BpaViolation& v) { return core::to_lower(v.category()) == wanted; });
}

std::vector<const BpaViolation*> BpaResult::by_rule(const std::string& rule_id) const {
  return select(violations, [&rule_id](const BpaViolation& v) { return v.rule_id() == rule_id; });
}

std::vector<const BpaViolation*> BpaResult::by_scope(const std::string& object_type) const {
  return select(violations, [&object_type](const BpaViolation& v) { return v.object_type == object_type; });
}

std::string BpaResult::summary() const {
  if (violations.empty() && errors.empty()) {
    return "Passed (" + std::to_string(rules_evaluated) + " rules, " + std::to_string(objects_checked) + " objects)";
  }
  const std::int64_t analysis_errors = analysis_error_count();
  const std::int64_t error_violations = error_count();
  std::vector<std::string> parts;
  if (analysis_errors != 0) parts.push_back(counted(analysis_errors, "analysis error", true));
  if (error_violations != 0) parts.push_back(counted(error_violations, "error", true));
  if (std::int64_t warnings = warning_count(); warnings != 0) parts.push_back(counted(warnings, "warning", true));
  if (std::int64_t infos = info_count(); infos != 0) parts.push_back(counted(infos, "info", false));
  const char* status = analysis_errors != 0 || error_violations != 0 ? "Failed" : "Passed";
  return std::string(status) + " (" + core::join(parts, ", ") + ")";
}

Json BpaResult::to_dict() const {
  Json out = Json::object();
  out["valid"] = is_valid();
  out["summary"] = summary();
  out["analysis_error_count"] = analysis_error_count();
  out["error_count"] = error_count();
  out["warning_count"] = warning_count();
  out["info_count"] = info_count();
  out["total_count"] = total_count();
  out["rules_evaluated"] = rules_evaluated;
  out["objects_checked"] = objects_checked;
  Json list = Json::array();
  for (const BpaViolation& violation : violations) list.push_back(violation.to_dict());
  out["violations"] = std::move(list);
  out["errors"] = errors;
  return out;
}

}  // namespace ravok_object_model::bpa
