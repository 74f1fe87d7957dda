#pragma once
// Validation of report, semantic-model and theme documents against the
// Microsoft JSON schema each one declares in "$schema": which schema applies
// (exact, downloaded, built-in fallback or implicit baseline), the validation
// run itself, and the structured findings it returns.

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/schemas/json_schema/errors.hpp"
#include "ravok_object_model/schemas/policy.hpp"
#include "ravok_object_model/validation_mode.hpp"

namespace ravok_object_model {

namespace schemas {
class MicrosoftSchemaFetcher;
namespace json_schema {
class Registry;
class Validator;
}  // namespace json_schema
}  // namespace schemas

/// One finding: a schema error (a keyword the document violates) or, with
/// `is_validation_error` false, a note that the schema used is not the one the
/// document declares. Fields 8 to 26 repeat the resolution the run used.
struct SchemaValidationDetail {
  /// Instance location joined by "." ("(root)" for the document); "$schema"
  /// for a resolution note.
  std::string path;
  std::string message;
  /// The failing keyword; none for a resolution note.
  std::optional<std::string> validator;
  /// The keyword's value in the schema; none for a resolution note.
  std::optional<Json> validator_value;
  schemas::json_schema::Path instance_path;
  schemas::json_schema::Path schema_path;
  /// Messages of the failed alternatives the keyword gathered.
  std::vector<std::string> context_messages;
  std::optional<std::string> schema_url;
  std::optional<std::string> declared_schema_type;
  std::optional<std::string> declared_schema_version;
  std::optional<std::string> resolved_schema_type;
  std::optional<std::string> resolved_schema_version;
  std::string schema_source;
  std::string schema_status;
  bool is_authoritative = false;
  bool is_exact_match = false;
  std::optional<std::string> schema_family;
  std::optional<std::string> bundled_schema_version;
  std::optional<std::string> latest_known_schema_version;
  std::optional<std::string> policy_state = std::nullopt;
  std::optional<std::string> save_eligibility = std::nullopt;
  std::optional<std::string> recommended_action = std::nullopt;
  std::optional<std::string> source_label = std::nullopt;
  std::optional<std::string> processed_support = std::nullopt;
  std::optional<std::string> processed_support_message = std::nullopt;
  std::optional<std::string> fallback_reason = std::nullopt;
  bool is_validation_error = true;

  /// The 27 fields in order; `context_messages` under the key "context".
  Json to_dict() const;
  bool operator==(const SchemaValidationDetail&) const = default;
};

/// The result of validating one document.
struct StructuredSchemaValidationResult {
  /// The type the run was asked to validate the document as.
  std::string schema_type;
  schemas::SchemaResolutionResult resolution;
  std::vector<SchemaValidationDetail> details;

  /// "<path>: <message>" for every detail, notes included.
  std::vector<std::string> messages() const;
  /// The same for the schema errors only.
  std::vector<std::string> error_messages() const;
  /// `error_messages` joined by line feeds.
  std::string formatted_error_message() const;
  bool has_errors() const;
  bool operator==(const StructuredSchemaValidationResult&) const;
};

struct ValidateOptions {
  /// Throw SchemaValidationError when the result fails instead of answering it.
  bool raise_on_error = false;
  /// False ignores the document's "$schema" and uses the built-in schema of the type.
  bool use_declared_schema = true;
  /// "report", "semanticModel" or "theme"; none derives it from the type.
  std::optional<std::string> item_kind = std::nullopt;
};

/// One file of a report folder and what validating it found.
struct ReportFileValidation {
  /// Path below the report folder, "/"-separated.
  std::string relative_path;
  /// The type the file was validated as, the one its file-by-file entry
  /// point uses ("visual", "page", "bookmark", ...).
  std::string schema_type;
  /// The findings, as that entry point's structured run gives them, except
  /// that `resolution.resolved_schema` holds null where a schema was resolved:
  /// the schema document is not repeated for every file. None when the file
  /// could not be validated.
  std::optional<StructuredSchemaValidationResult> result;
  /// Why the file could not be read, parsed or validated: the error's message.
  std::optional<std::string> error;
  bool operator==(const ReportFileValidation&) const = default;
};

struct ValidateReportFilesOptions {
  /// Worker threads; 0 takes one per processor. The findings and their order
  /// do not depend on it.
  std::size_t threads = 0;
};

struct ResolveOptions {
  bool use_declared_schema = true;
  std::optional<std::string> item_kind = std::nullopt;
};

/// A schema document shared with the memo; never modified.
using SchemaDocument = std::shared_ptr<const Json>;

/// Validates documents against the schema they declare. Its memo of schema
/// documents, reference registries and compiled validators only grows.
/// Single-threaded; obtain the shared instances from `get_validator`.
class SchemaValidator {
public:
  using SchemaValidationDetail = ravok_object_model::SchemaValidationDetail;

  /// `schemas_dir` is the built-in schema folder (default: "schemas" in the
  /// packaged data folder). Reads no file and creates no folder.
  explicit SchemaValidator(std::optional<std::filesystem::path> schemas_dir = std::nullopt,
                           bool warn_outdated = false, bool allow_download = false);
  ~SchemaValidator();
  SchemaValidator(const SchemaValidator&) = delete;
  SchemaValidator& operator=(const SchemaValidator&) = delete;

  /// Friendly type -> Microsoft schema type, in table order. A type that is
  /// not a key stands for itself.
  static const std::vector<std::pair<std::string, std::string>>& SCHEMA_TYPE_MAP();
  /// Friendly type -> built-in schema path relative to the schema folder.
  static const std::vector<std::pair<std::string, std::string>>& SCHEMAS();
  /// Builds SCHEMAS; RuntimeError "Bundled theme schema version metadata is
  /// missing." without a built-in theme version.
  static std::vector<std::pair<std::string, std::string>> _build_bundled_schema_paths();
  /// The Microsoft type of a friendly type.
  static std::string map_schema_type(std::string_view schema_type);

  // ---- entry points ----
  /// "<path>: <message>" per finding; empty for a document valid against the
  /// built-in fallback of another version.
  std::vector<std::string> validate(const Json& data, std::string_view schema_type,
                                    const ValidateOptions& options = {});
  std::vector<SchemaValidationDetail> validate_detailed(const Json& data, std::string_view schema_type,
                                                        const ValidateOptions& options = {});
  std::vector<std::string> validate_report(const Json& data, bool raise_on_error = false);
  std::vector<SchemaValidationDetail> validate_report_detailed(const Json& data, bool raise_on_error = false);
  std::vector<std::string> validate_page(const Json& data, bool raise_on_error = false);
  std::vector<SchemaValidationDetail> validate_page_detailed(const Json& data, bool raise_on_error = false);
  std::vector<std::string> validate_visual(const Json& data, bool raise_on_error = false);
  std::vector<SchemaValidationDetail> validate_visual_detailed(const Json& data, bool raise_on_error = false);
  std::vector<std::string> validate_semantic_model(const Json& data, std::string_view schema_type,
                                                   bool raise_on_error = false);
  std::vector<SchemaValidationDetail> validate_semantic_model_detailed(const Json& data,
                                                                       std::string_view schema_type,
                                                                       bool raise_on_error = false);
  std::vector<std::string> validate_theme(const Json& data, bool raise_on_error = false);
  /// Whether the built-in schema of a friendly type can be loaded.
  bool is_available(std::string_view schema_type);

  // ---- the run ----
  StructuredSchemaValidationResult validate_structured(const Json& data, std::string_view schema_type,
                                                       const ValidateOptions& options = {});

  /// Validates every JSON file of a report folder (and `definition.pbir`)
  /// that declares a "$schema", or that is one of the report's own files, as
  /// its file-by-file entry point would (`validate_structured` with the type
  /// of its name); `mobile.json` too against the schema it declares. Files are
  /// read, parsed and validated on a pool of threads; the results come in
  /// path order. A file that fails is reported in its entry, never thrown.
  std::vector<ReportFileValidation> validate_report_files(const std::filesystem::path& report_folder,
                                                          const ValidateReportFilesOptions& options = {});

  // ---- resolution ----
  /// Which schema applies to `data`; never fails for a missing, unusable or
  /// mismatching schema (those are outcomes).
  schemas::SchemaResolutionResult resolve_schema(const Json& data, std::string_view fallback_type,
                                                 const ResolveOptions& options = {});

  struct ResolutionFields {
    std::string fallback_type;
    std::optional<std::string> declared_schema_url;
    std::optional<std::string> declared_schema_type;
    std::optional<std::string> declared_schema_version;
    std::optional<Json> resolved_schema;
    std::optional<std::string> resolved_schema_type;
    std::optional<std::string> resolved_schema_version;
    std::string source;
    std::string status;
    bool is_authoritative = false;
    bool is_exact_match = false;
    std::optional<std::string> schema_family;
    std::optional<std::string> bundled_schema_version;
    std::optional<std::string> latest_known_schema_version;
    bool should_report_issue = false;
    std::optional<std::string> message = std::nullopt;
    std::optional<std::string> fallback_reason = std::nullopt;
    std::optional<schemas::SchemaFetchDiagnostic> fetch_diagnostic = std::nullopt;
  };
  /// The record with its policy fields derived.
  static schemas::SchemaResolutionResult _build_resolution_result(const ResolutionFields& fields);
  /// (built-in schema or null, built-in version or none).
  std::pair<SchemaDocument, std::optional<std::string>> _get_bundled_schema_for_validation(
      std::string_view fallback_type, std::string_view item_kind);
  /// The resolution as a finding at "$schema".
  static SchemaValidationDetail _build_resolution_detail(const schemas::SchemaResolutionResult& resolution,
                                                         const std::optional<std::string>& message = std::nullopt);
  /// Warns (UserWarning) when `version` is below the latest known one.
  void _check_and_warn_outdated(std::string_view schema_type, std::string_view version,
                                std::string_view item_kind = "report");

  // ---- schema memo ----
  std::optional<std::string> _get_bundled_schema_version(std::string_view schema_type);
  /// The built-in schema of a friendly type, remembered (absence included).
  SchemaDocument _get_schema(std::string_view schema_type);
  /// (schema, "cached" or "bundled") of one exact version; (null, none) when
  /// it is missing locally, which is never remembered.
  std::pair<SchemaDocument, std::optional<std::string>> _get_schema_by_version(
      std::string_view schema_type, std::string_view version, std::string_view item_kind = "report");

  // ---- run machinery ----
  /// The resolved schema, or a copy whose "$schema" property also admits the
  /// declared address when validation fell back to another version.
  SchemaDocument _build_runtime_validation_schema(const schemas::SchemaResolutionResult& resolution);
  std::shared_ptr<schemas::json_schema::Registry> _build_registry(const std::string& schema_url);
  std::shared_ptr<schemas::json_schema::Registry> _build_offline_registry(
      const std::optional<std::string>& seed_url, const SchemaDocument& seed_schema);

  const std::filesystem::path& _schemas_dir() const noexcept { return schemas_dir_; }
  const std::filesystem::path& _cached_schemas_dir() const noexcept { return cached_schemas_dir_; }
  bool _warn_outdated() const noexcept { return warn_outdated_; }
  bool _allow_download() const noexcept { return allow_download_; }
  /// Number of entries of the three memos (schemas, registries, validators).
  std::size_t _schema_cache_size() const noexcept { return schema_cache_.size() + source_cache_.size(); }
  std::size_t _registry_cache_size() const noexcept { return registry_cache_.size(); }
  std::size_t _validator_cache_size() const noexcept { return validator_cache_.size(); }
  bool _schema_cache_contains(std::string_view key) const;
  bool _registry_cache_contains(std::string_view key) const;

  /// The memo-bound half of a structured run: the resolution and the shared
  /// compiled validator. Not thread-safe.
  struct PreparedValidation {
    std::string schema_type;
    bool library_available = false;
    schemas::SchemaResolutionResult resolution;
    std::shared_ptr<schemas::json_schema::Validator> validator = nullptr;
    std::exception_ptr failure = nullptr;
  };
  PreparedValidation _prepare_validation(const Json& data, std::string_view schema_type,
                                         const ValidateOptions& options);
  /// The other half, which touches no memo and may run on any thread.
  static StructuredSchemaValidationResult _run_validation(PreparedValidation prepared, const Json& data,
                                                          const ValidateOptions& options);

private:
  using ValidatorKey =
      std::tuple<std::optional<std::string>, std::optional<std::string>, std::string, std::string,
                 std::optional<std::string>, std::string, std::optional<std::string>, bool, bool, bool>;

  std::filesystem::path schemas_dir_;
  std::filesystem::path cached_schemas_dir_;
  std::unique_ptr<schemas::MicrosoftSchemaFetcher> schema_fetcher_;
  /// Friendly type -> built-in schema (null remembers absence);
  /// "<kind>:<type>@<version>" -> that exact schema.
  std::map<std::string, SchemaDocument, std::less<>> schema_cache_;
  /// "<kind>:<type>@<version>:source" -> "cached" or "bundled".
  std::map<std::string, std::string, std::less<>> source_cache_;
  std::map<std::string, std::shared_ptr<schemas::json_schema::Registry>, std::less<>> registry_cache_;
  std::map<ValidatorKey, std::shared_ptr<schemas::json_schema::Validator>> validator_cache_;
  bool warn_outdated_ = false;
  bool allow_download_ = false;
};

/// The process-wide validator for one value of `allow_download`, created on
/// first use and kept for the life of the process.
std::shared_ptr<SchemaValidator> get_validator(bool allow_download = false);
/// Drops the shared validators (for tests).
void _reset_validators();

/// Whether the validator library can be used; tried once per process.
bool _ensure_jsonschema();
/// Forces the library's availability (nullopt forgets it), for tests.
void _set_jsonschema_available(std::optional<bool> available);

/// The cause chain of an error: the error, its cause, that one's cause...
std::vector<std::exception_ptr> _exception_chain(const std::exception_ptr& error);
/// The schema fetch failure a reference failure carries through nothing but
/// the validator library's own wrapping, if any.
std::optional<schemas::SchemaFetchDiagnostic> _expected_registry_fetch_error(const std::exception_ptr& error);

// ---- one function per file kind, over the shared validator that does not download ----
std::vector<std::string> validate_report(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_page(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_visual(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_report_extension(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_pages_metadata(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_bookmarks_metadata(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_bookmark(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_definition_properties(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_semantic_model_definition_properties(const Json& data,
                                                                       bool raise_on_error = false);
std::vector<std::string> validate_semantic_model_editor_settings(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_semantic_model_local_settings(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_semantic_model_unapplied_changes(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_semantic_model_reference(const Json& data, bool raise_on_error = false);
/// Always against the built-in "visualContainerMobileState" schema.
std::vector<std::string> validate_visual_mobile_state(const Json& data, bool raise_on_error = false);
std::vector<std::string> validate_theme(const Json& data, bool raise_on_error = false);
/// `SchemaValidator::validate_report_files` over the shared validator that
/// does not download.
std::vector<ReportFileValidation> validate_report_files(const std::filesystem::path& report_folder,
                                                        const ValidateReportFilesOptions& options = {});

}  // namespace ravok_object_model
