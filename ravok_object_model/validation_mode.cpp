#include "ravok_object_model/validation_mode.hpp"

#include <array>
#include <utility>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/schemas/policy.hpp"
#include "ravok_object_model/validation.hpp"

namespace ravok_object_model {

const core::WarningCategory ValidationWarning{"ValidationWarning", &core::UserWarning};

namespace {

constexpr std::array<std::pair<ValidationMode, std::string_view>, 3> kModes{{
    {ValidationMode::STRICT, "strict"},
    {ValidationMode::LENIENT, "lenient"},
    {ValidationMode::DISABLED, "disabled"},
}};

}  // namespace

std::string_view validation_mode_value(ValidationMode mode) noexcept {
  for (const auto& [member, value] : kModes) {
    if (member == mode) return value;
  }
  return "strict";
}

ValidationMode validation_mode_from_value(std::string_view value) {
  for (const auto& [member, text] : kModes) {
    if (text == value) return member;
  }
  throw core::ValueError(core::py_repr(value) + " is not a valid ValidationMode");
}

ValidationMode resolve_validation_mode(const std::optional<ValidationModeInput>& validation_mode,
                                       std::optional<bool> validate, core::source_location where) {
  if (validate.has_value()) {
    core::warn(core::DeprecationWarning,
               "validate parameter is deprecated, use validation_mode instead", where);
    return *validate ? ValidationMode::STRICT : ValidationMode::DISABLED;
  }
  if (!validation_mode.has_value()) return ValidationMode::STRICT;
  if (const auto* mode = std::get_if<ValidationMode>(&*validation_mode)) return *mode;
  const std::string& text = std::get<std::string>(*validation_mode);
  try {
    return validation_mode_from_value(text);
  } catch (const core::ValueError&) {
    std::string allowed;
    for (const auto& [member, value] : kModes) {
      if (!allowed.empty()) allowed += ", ";
      allowed += value;
    }
    throw core::ValueError("Invalid validation_mode: " + core::py_repr(text) +
                           ". Must be one of: " + allowed);
  }
}

namespace {

std::string policy_state_text(const schemas::SchemaResolutionResult& resolution) {
  return resolution.policy_state ? std::string(value(*resolution.policy_state)) : std::string();
}

std::string processed_support_text(const schemas::SchemaResolutionResult& resolution) {
  return resolution.processed_support ? std::string(value(*resolution.processed_support)) : std::string();
}

}  // namespace

std::string_view validation_policy_action_value(ValidationPolicyAction action) noexcept {
  switch (action) {
    case ValidationPolicyAction::RAISE: return "raise";
    case ValidationPolicyAction::WARN: return "warn";
    case ValidationPolicyAction::ALLOW: return "allow";
    case ValidationPolicyAction::SKIP: return "skip";
  }
  return "raise";
}

ValidationErrorIdentity _validation_error_identity(const SchemaValidationDetail& detail) {
  return {detail.validator, detail.instance_path, detail.schema_path, detail.message};
}

std::string _format_validation_details(const std::vector<SchemaValidationDetail>& details) {
  std::string out;
  for (const SchemaValidationDetail& detail : details) {
    if (!out.empty()) out += '\n';
    out += detail.path + ": " + detail.message;
  }
  return out;
}

bool _is_version_fallback_resolution(const schemas::SchemaResolutionResult& resolution) {
  if (policy_state_text(resolution) != "degraded") return false;
  if (resolution.fallback_reason != "declared_schema_unavailable") return false;
  const auto& declared = resolution.declared_schema_version;
  const auto& bundled = resolution.bundled_schema_version;
  if (!declared || declared->empty() || !bundled || bundled->empty()) return false;
  return *declared != *bundled;
}

bool _should_raise_on_structured_result(const StructuredSchemaValidationResult& result) {
  if (result.has_errors()) return true;
  if (result.details.empty()) return false;
  return !_is_version_fallback_resolution(result.resolution);
}

namespace {

// "pagesMetadata" -> "Pagesmetadata": the first character upper-cased, every
// other one lower-cased. Entity types are ASCII names of our own.
std::string entity_label(std::string_view entity_type) {
  std::string label = core::ascii_lower(entity_type);
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

}  // namespace

SaveValidationOutcome evaluate_save_validation(std::string_view entity_type, ValidationMode validation_mode,
                                               const StructuredSchemaValidationResult& result,
                                               const StructuredSchemaValidationResult* baseline_result) {
  if (validation_mode == ValidationMode::DISABLED) return {ValidationPolicyAction::SKIP, {}};
  const schemas::SchemaResolutionResult& resolution = result.resolution;
  std::vector<std::string> messages;

  // A baseline validated as another schema type says nothing about this one.
  const StructuredSchemaValidationResult* comparable =
      baseline_result && baseline_result->schema_type == result.schema_type ? baseline_result : nullptr;
  std::map<ValidationErrorIdentity, std::size_t> baseline_errors;
  if (comparable) {
    for (const SchemaValidationDetail& detail : comparable->details) {
      if (detail.is_validation_error) ++baseline_errors[_validation_error_identity(detail)];
    }
  }

  std::vector<SchemaValidationDetail> new_errors;
  std::vector<SchemaValidationDetail> preexisting_errors;
  for (const SchemaValidationDetail& detail : result.details) {
    if (!detail.is_validation_error) continue;
    if (detail.validator == "additionalProperties") {
      auto it = baseline_errors.find(_validation_error_identity(detail));
      // Each error on disk excuses one equal error of the candidate, no more.
      if (it != baseline_errors.end() && it->second > 0) {
        --it->second;
        preexisting_errors.push_back(detail);
        continue;
      }
    }
    new_errors.push_back(detail);
  }

  const std::string policy_state = policy_state_text(resolution);
  if (policy_state != "supported" && resolution.message && !resolution.message->empty()) {
    messages.push_back(*resolution.message);
  }
  if (processed_support_text(resolution) == "unsupported" && resolution.processed_support_message &&
      !resolution.processed_support_message->empty()) {
    messages.push_back(*resolution.processed_support_message);
  }
  const std::string label = entity_label(entity_type);
  if (!new_errors.empty()) {
    messages.push_back(label + " schema validation failed:\n" + _format_validation_details(new_errors));
  }
  if (!preexisting_errors.empty()) {
    messages.push_back(label + " save preserved pre-existing schema validation diagnostics:\n" +
                       _format_validation_details(preexisting_errors));
  }

  if (validation_mode == ValidationMode::STRICT) {
    if (!new_errors.empty()) return {ValidationPolicyAction::RAISE, std::move(messages)};
    if (policy_state == "supported") {
      if (!messages.empty()) return {ValidationPolicyAction::WARN, std::move(messages)};
      return {ValidationPolicyAction::ALLOW, {}};
    }
    if (_is_version_fallback_resolution(resolution)) return {ValidationPolicyAction::WARN, std::move(messages)};
    return {ValidationPolicyAction::RAISE, std::move(messages)};
  }
  if (!messages.empty()) return {ValidationPolicyAction::WARN, std::move(messages)};
  return {ValidationPolicyAction::ALLOW, {}};
}

}  // namespace ravok_object_model
