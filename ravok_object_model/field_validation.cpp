#include "ravok_object_model/field_validation.hpp"

#include "ravok_object_model/errors.hpp"

namespace ravok_object_model {

namespace {

/// A text between single quotes, with backslashes, single quotes and
/// unprintable ASCII escaped, so the debug text reads back unambiguously.
std::string single_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += "'";
  return out;
}

}  // namespace

ValidationResult ValidationResult::success(std::optional<model::FieldInfo> field_info, std::string message) {
  return ValidationResult{.valid = true,
                          .code = ValidationCode::VALID,
                          .message = std::move(message),
                          .field_info = std::move(field_info)};
}

ValidationResult ValidationResult::error(ValidationCode code, std::string message,
                                         std::vector<std::string> suggestions,
                                         std::vector<Json> rename_candidates) {
  ValidationResult result{.valid = false, .code = code, .message = std::move(message)};
  if (!suggestions.empty()) result.suggested_fix = suggestions.front();
  result.suggestions = std::move(suggestions);
  result.rename_candidates = std::move(rename_candidates);
  return result;
}

ValidationResult ValidationResult::model_not_loaded(const std::optional<std::string>& reason) {
  std::string message = "Semantic model not loaded";
  if (reason && !reason->empty()) message += ": " + *reason;
  return error(ValidationCode::MODEL_NOT_LOADED, std::move(message));
}

ValidationResult ValidationResult::model_load_failed(std::string_view error_text) {
  return error(ValidationCode::MODEL_LOAD_FAILED, "Failed to load semantic model: " + std::string(error_text));
}

void ValidationResult::raise_for_status() const {
  if (valid) return;
  throw FieldValidationError(message, std::string(value(code)), suggestions);
}

Json ValidationResult::to_dict() const {
  Json out = Json::object();
  out["valid"] = valid;
  out["code"] = std::string(value(code));
  out["message"] = message;
  if (!suggestions.empty()) out["suggestions"] = suggestions;
  if (suggested_fix && !suggested_fix->empty()) out["suggested_fix"] = *suggested_fix;
  if (!rename_candidates.empty()) out["rename_candidates"] = Json(rename_candidates);
  if (field_info) out["field"] = field_info->to_dict();
  return out;
}

std::string ValidationResult::to_string() const {
  if (valid) {
    return "ValidationResult(valid=True, field=" + (field_info ? field_info->qualified_name() : std::string("?")) +
           ")";
  }
  return "ValidationResult(valid=False, code=" + std::string(value(code)) + ", message=" + single_quoted(message) +
         ")";
}

}  // namespace ravok_object_model
