#pragma once
// The save-time schema validation policy shared by every writer that validates
// a document before putting it on disk.

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>

#include "ravok_object_model/core/warnings.hpp"

namespace ravok_object_model {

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
                                       std::source_location where = std::source_location::current());

}  // namespace ravok_object_model
