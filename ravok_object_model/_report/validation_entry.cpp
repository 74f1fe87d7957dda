// The report's validation entry and the records it hands back.

#include "ravok_object_model/_report/validation_entry.hpp"

#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model {

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

ReportValidationResult missing_validator(Report&, const ReportValidateOptions&) {
  throw core::NotImplementedError("Report validation is not available: no report validator is installed");
}

ReportValidatorFunction& installed_validator() {
  static ReportValidatorFunction validator = missing_validator;
  return validator;
}

}  // namespace

Json SchemaFileValidation::to_dict() const {
  Json out = Json::object();
  out["location"] = location;
  out["schema_url"] = text_or_null(schema_url);
  out["declared_schema_type"] = text_or_null(declared_schema_type);
  out["declared_schema_version"] = text_or_null(declared_schema_version);
  out["resolved_schema_type"] = text_or_null(resolved_schema_type);
  out["resolved_schema_version"] = text_or_null(resolved_schema_version);
  out["schema_source"] = schema_source;
  out["schema_status"] = schema_status;
  out["is_authoritative"] = is_authoritative;
  out["is_exact_match"] = is_exact_match;
  out["schema_family"] = text_or_null(schema_family);
  out["bundled_schema_version"] = text_or_null(bundled_schema_version);
  out["latest_known_schema_version"] = text_or_null(latest_known_schema_version);
  out["policy_state"] = text_or_null(policy_state);
  out["save_eligibility"] = text_or_null(save_eligibility);
  out["recommended_action"] = text_or_null(recommended_action);
  out["source_label"] = text_or_null(source_label);
  out["processed_support"] = text_or_null(processed_support);
  out["processed_support_message"] = text_or_null(processed_support_message);
  out["message"] = text_or_null(message);
  out["fallback_reason"] = text_or_null(fallback_reason);
  out["issue_count"] = issue_count;
  if (display_location) out["display_location"] = *display_location;
  return out;
}

namespace {

// How many files carry each value of one text field, in first-seen order.
Json count_files_by(const std::vector<SchemaFileValidation>& files, std::string SchemaFileValidation::*field) {
  Json counts = Json::object();
  for (const SchemaFileValidation& file : files) _report::tally(counts, file.*field);
  return counts;
}

}  // namespace

Json ReportValidationResult::schema_status_counts() const {
  return count_files_by(schema_files, &SchemaFileValidation::schema_status);
}

Json ReportValidationResult::schema_source_counts() const {
  return count_files_by(schema_files, &SchemaFileValidation::schema_source);
}

ReportValidatorFunction set_report_validator(ReportValidatorFunction validator) {
  ReportValidatorFunction previous = std::move(installed_validator());
  installed_validator() = validator ? std::move(validator) : ReportValidatorFunction(missing_validator);
  return previous;
}

void _report::tally(Json& counts, const std::string& key) {
  if (Json* count = core::find(counts, key)) {
    *count = count->get<std::int64_t>() + 1;
  } else {
    counts[key] = 1;
  }
}

ReportValidationResult _report::validate(Report& report, const ReportValidateOptions& options) {
  // A copy, so a validator that installs another one while it runs is safe.
  const ReportValidatorFunction validator = installed_validator();
  return validator(report, options);
}

}  // namespace ravok_object_model
