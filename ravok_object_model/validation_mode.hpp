#pragma once
// The save-time schema validation policy shared by every writer that validates
// a document before putting it on disk.

#include <map>
#include <optional>
#include "ravok_object_model/core/base/source_location.hpp"
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/schemas/json_schema/errors.hpp"

namespace ravok_object_model {

namespace schemas {
struct SchemaResolutionResult;
}
struct SchemaValidationDetail;
struct StructuredSchemaValidationResult;

/// STRICT refuses to write a document with schema errors, LENIENT warns with
/// `ValidationWarning` and writes, DISABLED does not validate.
enum class ValidationMode { STRICT, LENIENT, DISABLED };

/// Emitted when a LENIENT save writes a document that failed validation.
extern const core::WarningCategory ValidationWarning;

/// "strict", "lenient" or "disabled".
std::string_view validation_mode_value(ValidationMode mode) noexcept;

/// The member whose value equals `value` exactly (case-sensitive). Any other
/// text raises ValueError "'<value>' is not a valid ValidationMode".
ValidationMode validation_mode_from_value(std::string_view value);

/// A mode as callers may give it: a member or its text value.
using ValidationModeInput = std::variant<ValidationMode, std::string>;

/// Settles the mode of one save. A given `validate` wins: it warns that the
/// switch is deprecated (attributed to `where`) and means STRICT when true,
/// DISABLED when false. Otherwise no mode means STRICT, and a text must equal
/// a member's value exactly, else ValueError "Invalid validation_mode: '<text>'.
/// Must be one of: strict, lenient, disabled".
ValidationMode resolve_validation_mode(const std::optional<ValidationModeInput>& validation_mode,
                                       std::optional<bool> validate,
                                       core::source_location where = core::source_location::current());

/// What a save does with a validated document: refuse it, write it with a
/// warning, write it silently, or write it without validating.
enum class ValidationPolicyAction { RAISE, WARN, ALLOW, SKIP };

/// "raise", "warn", "allow" or "skip".
std::string_view validation_policy_action_value(ValidationPolicyAction action) noexcept;

/// The save policy's decision and the messages that go with it.
struct SaveValidationOutcome {
  ValidationPolicyAction action;
  std::vector<std::string> messages;
  bool operator==(const SaveValidationOutcome&) const = default;
};

/// When two schema errors are the same error: keyword, instance location,
/// schema location and message.
using ValidationErrorIdentity = std::tuple<std::optional<std::string>, schemas::json_schema::Path,
                                           schemas::json_schema::Path, std::string>;

/// Decides a save from the candidate's result and, optionally, the result of
/// the document now on disk at the same destination (validated as the same
/// schema type, else ignored). Only "additionalProperties" errors that the
/// baseline already had are excused, as a multiset. A strict save is refused
/// on new errors and on any resolution that is neither supported nor a version
/// fallback; a lenient save only warns; a disabled one is skipped unread.
SaveValidationOutcome evaluate_save_validation(std::string_view entity_type, ValidationMode validation_mode,
                                               const StructuredSchemaValidationResult& result,
                                               const StructuredSchemaValidationResult* baseline_result = nullptr);

ValidationErrorIdentity _validation_error_identity(const SchemaValidationDetail& detail);

/// "<path>: <message>" per detail, joined by line feeds.
std::string _format_validation_details(const std::vector<SchemaValidationDetail>& details);

/// A declared version that is missing locally, validated against the
/// built-in schema of another version.
bool _is_version_fallback_resolution(const schemas::SchemaResolutionResult& resolution);

/// Whether a raising validation entry point fails on `result`: any schema
/// error, or only resolution notes that are not a version fallback.
bool _should_raise_on_structured_result(const StructuredSchemaValidationResult& result);

}  // namespace ravok_object_model
