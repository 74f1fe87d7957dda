#pragma once
// The report's single entry into report validation, and the records of a
// validation result that the report's own schema operations read. The
// validator itself stands behind a replaceable function: the report hands it
// the report and the caller's options and returns its result unchanged.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {

class Report;

/// The schema provenance of one validated JSON file of a report.
struct SchemaFileValidation {
  std::string location;
  std::optional<std::string> schema_url;
  std::optional<std::string> declared_schema_type;
  std::optional<std::string> declared_schema_version;
  std::optional<std::string> resolved_schema_type;
  std::optional<std::string> resolved_schema_version;
  std::string schema_source;
  std::string schema_status;
  bool is_authoritative = false;
  bool is_exact_match = false;
  std::optional<std::string> schema_family{};
  std::optional<std::string> bundled_schema_version{};
  /// The registry's latest known version of the declared type.
  std::optional<std::string> latest_known_schema_version{};
  /// "supported", "degraded", "unsupported" or "unresolved".
  std::optional<std::string> policy_state{};
  std::optional<std::string> save_eligibility{};
  std::optional<std::string> recommended_action{};
  std::optional<std::string> source_label{};
  std::optional<std::string> processed_support{};
  std::optional<std::string> processed_support_message{};
  std::optional<std::string> message{};
  std::optional<std::string> fallback_reason{};
  std::int64_t issue_count = 0;
  std::optional<std::string> display_location{};

  /// The 22 keys in field order, none as null, then "display_location" only
  /// when it is set.
  Json to_dict() const;
  bool operator==(const SchemaFileValidation&) const = default;
};

/// What one validation run found, as far as the report's schema operations
/// read it.
struct ReportValidationResult {
  /// One record per schema-checked file, in the order first recorded.
  std::vector<SchemaFileValidation> schema_files{};
  std::int64_t error_count = 0;
  std::int64_t warning_count = 0;
  std::int64_t info_count = 0;

  /// `schema_status` text to the number of files carrying it, first-seen order.
  Json schema_status_counts() const;
  /// `schema_source` text to the number of files carrying it, first-seen order.
  Json schema_source_counts() const;
};

/// Named arguments of `Report::validate`: which checks run, their scope and
/// their strictness.
struct ReportValidateOptions {
  bool structure = true;
  bool schema = true;
  bool fields = true;
  bool qa = true;
  bool semantic = false;
  /// Quality thresholds overriding the defaults (an object), or none.
  std::optional<Json> qa_thresholds{};
  bool strict_fields = false;
  bool strict_qa = false;
  bool strict_semantic = false;
  std::optional<std::string> page_name{};
  /// Needs `page_name`; a missing one is a finding of the result, not a failure.
  std::optional<std::string> visual_name{};
  /// (current item, total items, item name), per item checked.
  std::function<void(std::int64_t, std::int64_t, const std::string&)> on_progress{};
  bool allow_download = false;
  bool skip_schema_version = false;
};

/// The report validator: validates `report` with `options`.
using ReportValidatorFunction = std::function<ReportValidationResult(Report&, const ReportValidateOptions&)>;

/// Installs the validator `Report::validate` calls and returns the previous
/// one; an empty function puts back the default, which raises
/// NotImplementedError. Not synchronised: install it before reports are
/// validated on other threads.
ReportValidatorFunction set_report_validator(ReportValidatorFunction validator);

namespace _report {

/// Counts `key` once more in the object `counts`; a new key goes last.
void tally(Json& counts, const std::string& key);

/// A new run of the installed validator; its result unchanged.
ReportValidationResult validate(Report& report, const ReportValidateOptions& options = {});

}  // namespace _report

}  // namespace ravok_object_model
