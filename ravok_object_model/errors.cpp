#include "ravok_object_model/errors.hpp"

#include <algorithm>
#include <utility>

#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/base/text.hpp"

namespace ravok_object_model {

namespace {

// Joins the first `limit` items; the rest are left to the caller's count text.
std::string join_first(const std::vector<std::string>& items, std::size_t limit, std::string_view sep) {
  std::string out;
  const std::size_t n = std::min(limit, items.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string report_not_found_message(const std::string& report_name,
                                     const std::optional<std::string>& search_path) {
  std::string out = "Report '" + report_name + "' not found";
  if (search_path && !search_path->empty()) out += " in '" + *search_path + "'";
  return out;
}

std::string not_found_message(std::string_view what, const std::string& name, std::string_view where,
                              const std::string& container, std::string_view list_label,
                              const std::vector<std::string>& available) {
  std::string out = std::string(what) + " '" + name + "' not found " + std::string(where) + " '" +
                    container + "'";
  if (!available.empty()) out += ". Available " + std::string(list_label) + ": " + core::join(available, ", ");
  return out;
}

std::string invalid_property_message(const std::string& property_name, const Json& value,
                                     const std::vector<Json>& valid_values) {
  std::string out = "Invalid " + property_name + ": '" + core::py_str(value) + "'. Must be one of: ";
  for (std::size_t i = 0; i < valid_values.size(); ++i) {
    if (i) out += ", ";
    out += core::py_str(valid_values[i]);
  }
  return out;
}

std::string invalid_visual_property_message(const std::string& property_name, const Json& value,
                                            const std::optional<std::vector<std::string>>& valid_values) {
  std::string out = "Invalid " + property_name + ": '" + core::py_str(value) + "'";
  if (valid_values && !valid_values->empty()) out += ". Must be one of: " + core::join(*valid_values, ", ");
  return out;
}

std::string schema_validation_message(const std::string& schema_type, const std::vector<std::string>& errors) {
  std::string out = "Schema validation failed for '" + schema_type + "': " + join_first(errors, 3, "; ");
  if (errors.size() > 3) out += " ... and " + std::to_string(errors.size() - 3) + " more";
  return out;
}

std::string field_validation_message(const std::string& message, const std::vector<std::string>& suggestions) {
  if (suggestions.empty()) return message;
  std::string listed = join_first(suggestions, 3, ", ");
  if (suggestions.size() > 3) listed += " ... (+" + std::to_string(suggestions.size() - 3) + " more)";
  return message + ". Did you mean: " + listed + "?";
}

std::string image_message(const std::string& path, const std::string& reason) {
  return "Image error for '" + path + "': " + reason;
}

std::string unsupported_format_reason(const std::string& extension, const std::vector<std::string>& supported) {
  return "Unsupported format '" + extension + "'. Supported: " + core::join(supported, ", ");
}

std::string interaction_message(const std::string& reason,
                                const std::optional<std::vector<std::string>>& valid_types) {
  if (valid_types && !valid_types->empty()) return reason + ". Valid types: " + core::join(*valid_types, ", ");
  return reason;
}

std::string invalid_filter_type_reason(const std::string& filter_type, const std::vector<std::string>& valid_types) {
  return "Invalid filter type: '" + filter_type + "'. Must be one of: " + core::join(valid_types, ", ");
}

std::string invalid_font_reason(const std::string& font_name,
                                const std::optional<std::vector<std::string>>& available_fonts) {
  std::string out = "Font '" + font_name + "' is not supported";
  if (available_fonts && !available_fonts->empty()) {
    out += ". Available fonts: " + join_first(*available_fonts, 10, ", ");
    if (available_fonts->size() > 10) out += "...";
  }
  return out;
}

}  // namespace

ReportNotFoundError::ReportNotFoundError(std::string report_name, std::optional<std::string> search_path)
    : RavokError(report_not_found_message(report_name, search_path)),
      report_name(std::move(report_name)),
      search_path(std::move(search_path)) {}

ReportLoadError::ReportLoadError(std::string report_name, std::string reason)
    : RavokError("Failed to load report '" + report_name + "': " + reason),
      report_name(std::move(report_name)),
      reason(std::move(reason)) {}

PageNotFoundError::PageNotFoundError(std::string page_name, std::string report_name,
                                     std::vector<std::string> available)
    : RavokError(not_found_message("Page", page_name, "in report", report_name, "pages", available)),
      page_name(std::move(page_name)),
      report_name(std::move(report_name)),
      available(std::move(available)) {}

InvalidPropertyError::InvalidPropertyError(std::string property_name, Json value,
                                           std::vector<Json> valid_values)
    : RavokError(invalid_property_message(property_name, value, valid_values)),
      property_name(std::move(property_name)),
      value(std::move(value)),
      valid_values(std::move(valid_values)) {}

VisualNotFoundError::VisualNotFoundError(std::string visual_ref, std::string page_name,
                                         std::vector<std::string> available)
    : RavokError(not_found_message("Visual", visual_ref, "on page", page_name, "visuals", available)),
      visual_ref(std::move(visual_ref)),
      page_name(std::move(page_name)),
      available(std::move(available)) {}

InvalidVisualPropertyError::InvalidVisualPropertyError(std::string property_name, Json value,
                                                       std::optional<std::vector<std::string>> valid_values)
    : RavokError(invalid_visual_property_message(property_name, value, valid_values)),
      property_name(std::move(property_name)),
      value(std::move(value)),
      valid_values(std::move(valid_values)) {}

SchemaValidationError::SchemaValidationError(std::string schema_type, std::vector<std::string> errors)
    : RavokError(schema_validation_message(schema_type, errors)),
      schema_type(std::move(schema_type)),
      errors(std::move(errors)) {}

InvalidFieldReferenceError::InvalidFieldReferenceError(std::string field_ref, std::string expected_format)
    : RavokError("Invalid field reference: '" + field_ref + "'. Expected format: '" + expected_format + "'"),
      field_ref(std::move(field_ref)),
      expected_format(std::move(expected_format)) {}

// The base has to be built before the fields exist, so the constructor uses
// the same formatting as `format_message` on its arguments.
FieldValidationError::FieldValidationError(std::string message, std::optional<std::string> code,
                                           std::vector<std::string> suggestions)
    : RavokError(field_validation_message(message, suggestions)),
      message(std::move(message)),
      code(std::move(code)),
      suggestions(std::move(suggestions)) {}

std::string FieldValidationError::format_message() const {
  return field_validation_message(message, suggestions);
}

InvalidPathError::InvalidPathError(std::string path, std::string reason)
    : RavokError("Invalid path '" + path + "': " + reason), path(std::move(path)), reason(std::move(reason)) {}

InvalidPathTypeError::InvalidPathTypeError(std::string path_type, std::vector<std::string> expected_types)
    : RavokError("Invalid path type '" + path_type + "'. Expected one of: " + core::join(expected_types, ", ")),
      path_type(std::move(path_type)),
      expected_types(std::move(expected_types)) {}

ImageError::ImageError(std::string path, std::string reason)
    : RavokError(image_message(path, reason)), path(std::move(path)), reason(std::move(reason)) {}

UnsupportedImageFormatError::UnsupportedImageFormatError(std::string path, std::string extension,
                                                         std::vector<std::string> supported)
    : ImageError(std::move(path), unsupported_format_reason(extension, supported)),
      extension(std::move(extension)),
      supported(std::move(supported)) {}

InvalidInteractionError::InvalidInteractionError(std::string reason,
                                                 std::optional<std::vector<std::string>> valid_types)
    : RavokError(interaction_message(reason, valid_types)),
      reason(std::move(reason)),
      valid_types(std::move(valid_types)) {}

DrillthroughError::DrillthroughError(std::string reason)
    : RavokError("Drillthrough error: " + reason), reason(std::move(reason)) {}

FilterError::FilterError(std::string reason) : RavokError("Filter error: " + reason), reason(std::move(reason)) {}

InvalidFilterTypeError::InvalidFilterTypeError(std::string filter_type, std::vector<std::string> valid_types)
    : FilterError(invalid_filter_type_reason(filter_type, valid_types)),
      filter_type(std::move(filter_type)),
      valid_types(std::move(valid_types)) {}

ThemeError::ThemeError(std::string reason) : RavokError("Theme error: " + reason), reason(std::move(reason)) {}

InvalidFontError::InvalidFontError(std::string font_name, std::optional<std::vector<std::string>> available_fonts)
    : ThemeError(invalid_font_reason(font_name, available_fonts)),
      font_name(std::move(font_name)),
      available_fonts(std::move(available_fonts)) {}

ColorFormatError::ColorFormatError(std::string color, std::string expected_format)
    : ThemeError("Invalid color '" + color + "'. Expected format: " + expected_format),
      color(std::move(color)),
      expected_format(std::move(expected_format)) {}

}  // namespace ravok_object_model
