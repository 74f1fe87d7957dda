#pragma once
// The non-raising answer to a check of a field reference, of a field bound to
// a visual's data role, or of the relationships between tables. A check
// returns a `ValidationResult` instead of raising; callers that prefer an
// exception call `raise_for_status`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"
#include "ravok_object_model/model/catalog.hpp"

namespace ravok_object_model {

namespace detail {
inline constexpr EnumEntry kValidationCode[] = {
    {"VALID", "VALID"},
    {"TABLE_NOT_FOUND", "TABLE_NOT_FOUND"},
    {"FIELD_NOT_FOUND", "FIELD_NOT_FOUND"},
    {"AMBIGUOUS_MATCH", "AMBIGUOUS_MATCH"},
    {"INVALID_FORMAT", "INVALID_FORMAT"},
    {"FIELD_TYPE_MISMATCH", "FIELD_TYPE_MISMATCH"},
    {"ROLE_NOT_SUPPORTED", "ROLE_NOT_SUPPORTED"},
    {"ROLE_TYPE_MISMATCH", "ROLE_TYPE_MISMATCH"},
    {"MODEL_NOT_LOADED", "MODEL_NOT_LOADED"},
    {"MODEL_LOAD_FAILED", "MODEL_LOAD_FAILED"},
    {"NO_RELATIONSHIP_PATH", "NO_RELATIONSHIP_PATH"},
    {"INACTIVE_RELATIONSHIP", "INACTIVE_RELATIONSHIP"},
};
}  // namespace detail

/// Outcome codes; each value text equals the member name. Groups in order:
/// success; reference resolution; binding; model availability; relationships.
enum class ValidationCode : std::uint8_t {
  VALID,
  TABLE_NOT_FOUND,
  FIELD_NOT_FOUND,
  AMBIGUOUS_MATCH,
  INVALID_FORMAT,
  FIELD_TYPE_MISMATCH,
  ROLE_NOT_SUPPORTED,
  ROLE_TYPE_MISMATCH,
  MODEL_NOT_LOADED,
  MODEL_LOAD_FAILED,
  NO_RELATIONSHIP_PATH,
  INACTIVE_RELATIONSHIP,
};
template <>
struct EnumTraits<ValidationCode> {
  static constexpr detail::EnumTable table{"ValidationCode", detail::kValidationCode};
};

struct ValidationResult {
  bool valid;
  ValidationCode code;
  std::string message;
  std::vector<std::string> suggestions{};
  /// The best suggestion: the first of `suggestions` when a factory fills it.
  std::optional<std::string> suggested_fix{};
  /// The resolved field of a passed check.
  std::optional<model::FieldInfo> field_info{};
  /// Fields that may be a missing field under a new name, as
  /// {"field_ref", "field_type", "confidence", "reasons"}.
  std::vector<Json> rename_candidates{};

  explicit operator bool() const noexcept { return valid; }
  bool operator==(const ValidationResult&) const = default;

  static ValidationResult success(std::optional<model::FieldInfo> field_info = std::nullopt,
                                  std::string message = "Valid");
  /// `suggested_fix` is the first suggestion, when there is one.
  static ValidationResult error(ValidationCode code, std::string message, std::vector<std::string> suggestions = {},
                                std::vector<Json> rename_candidates = {});
  /// MODEL_NOT_LOADED "Semantic model not loaded[: <reason>]" (no suffix for
  /// an absent or empty reason).
  static ValidationResult model_not_loaded(const std::optional<std::string>& reason = std::nullopt);
  /// MODEL_LOAD_FAILED "Failed to load semantic model: <error>".
  static ValidationResult model_load_failed(std::string_view error);

  /// Raises FieldValidationError (message, code value text, suggestions) when
  /// not valid.
  void raise_for_status() const;

  /// {"valid", "code", "message"}, then "suggestions", "suggested_fix",
  /// "rename_candidates" when non-empty and "field" (the field's `to_dict`)
  /// when present.
  Json to_dict() const;

  /// "ValidationResult(valid=True, field=Sales.Revenue)" or
  /// "ValidationResult(valid=False, code=FIELD_NOT_FOUND, message='...')".
  std::string to_string() const;
};

}  // namespace ravok_object_model
