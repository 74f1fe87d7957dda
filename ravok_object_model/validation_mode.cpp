#include "ravok_object_model/validation_mode.hpp"

#include <array>
#include <utility>

#include "ravok_object_model/core/exceptions.hpp"
#include "ravok_object_model/core/py_format.hpp"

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
                                       std::optional<bool> validate, std::source_location where) {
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

}  // namespace ravok_object_model
