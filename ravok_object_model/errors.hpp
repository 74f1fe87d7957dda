#pragma once
// The object model's own failures. `RavokError` is a branch of its own under
// `core::Exception`: it is no ValueError or LookupError, so handlers for those
// kinds never swallow it.
//
// Every class keeps its constructor arguments as public fields and builds its
// one message in the constructor; changing a field later leaves the message as
// it was. A non-text `value` (and each non-text valid value of
// `InvalidPropertyError`) is shown in its Python-literal form through
// `core::py_str`: text as itself, None, True, 12, 1.5, [1, 2], {'k': 'v'}.

#include <optional>
#include <string>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model {

/// Base of every object-model error; carries the message it is given.
/// Subclasses without fields of their own are declared with
/// `RAVOK_DECLARE_EXCEPTION(Name, RavokError)`.
class RavokError : public core::Exception {
public:
  explicit RavokError(std::string message) : core::Exception(std::move(message)) {}
  const char* type_name() const noexcept override { return "RavokError"; }
};

class ReportNotFoundError : public RavokError {
public:
  /// An empty `search_path` adds nothing to the message, like an absent one.
  explicit ReportNotFoundError(std::string report_name,
                               std::optional<std::string> search_path = std::nullopt);
  const char* type_name() const noexcept override { return "ReportNotFoundError"; }

  std::string report_name;
  std::optional<std::string> search_path;
};

class ReportLoadError : public RavokError {
public:
  ReportLoadError(std::string report_name, std::string reason);
  const char* type_name() const noexcept override { return "ReportLoadError"; }

  std::string report_name;
  std::string reason;
};

class PageNotFoundError : public RavokError {
public:
  /// Lists `available` after the report name when it is not empty.
  PageNotFoundError(std::string page_name, std::string report_name,
                    std::vector<std::string> available = {});
  const char* type_name() const noexcept override { return "PageNotFoundError"; }

  std::string page_name;
  std::string report_name;
  std::vector<std::string> available;
};

/// Also reachable as `InvalidPagePropertyError`. The valid values may be of any
/// JSON kind; the "Must be one of: " lead-in is written even for an empty list.
class InvalidPropertyError : public RavokError {
public:
  InvalidPropertyError(std::string property_name, Json value, std::vector<Json> valid_values);
  const char* type_name() const noexcept override { return "InvalidPropertyError"; }

  std::string property_name;
  Json value;
  std::vector<Json> valid_values;
};

/// The page entity raises `InvalidPropertyError` under this name; it is the
/// same class, so a handler for either name catches both.
using InvalidPagePropertyError = InvalidPropertyError;

class VisualNotFoundError : public RavokError {
public:
  VisualNotFoundError(std::string visual_ref, std::string page_name,
                      std::vector<std::string> available = {});
  const char* type_name() const noexcept override { return "VisualNotFoundError"; }

  std::string visual_ref;
  std::string page_name;
  std::vector<std::string> available;
};

class InvalidVisualPropertyError : public RavokError {
public:
  /// `valid_values` stays absent when not given; an empty list adds nothing.
  InvalidVisualPropertyError(std::string property_name, Json value,
                             std::optional<std::vector<std::string>> valid_values = std::nullopt);
  const char* type_name() const noexcept override { return "InvalidVisualPropertyError"; }

  std::string property_name;
  Json value;
  std::optional<std::vector<std::string>> valid_values;
};

class SchemaValidationError : public RavokError {
public:
  /// The message shows the first three errors and counts the rest.
  SchemaValidationError(std::string schema_type, std::vector<std::string> errors);
  const char* type_name() const noexcept override { return "SchemaValidationError"; }

  std::string schema_type;
  std::vector<std::string> errors;
};

class InvalidFieldReferenceError : public RavokError {
public:
  explicit InvalidFieldReferenceError(std::string field_ref,
                                      std::string expected_format = "Entity.Property");
  const char* type_name() const noexcept override { return "InvalidFieldReferenceError"; }

  std::string field_ref;
  std::string expected_format;
};

/// The field `message` is the caller's plain text; the error's own text
/// (`what()`, `RavokError::message()`) adds the suggestions to it.
class FieldValidationError : public RavokError {
public:
  /// `code` is the value text of a validation code.
  explicit FieldValidationError(std::string message, std::optional<std::string> code = std::nullopt,
                                std::vector<std::string> suggestions = {});
  const char* type_name() const noexcept override { return "FieldValidationError"; }

  /// The error's text from the current `message` and `suggestions`.
  std::string format_message() const;

  std::string message;
  std::optional<std::string> code;
  std::vector<std::string> suggestions;
};

class InvalidPathError : public RavokError {
public:
  InvalidPathError(std::string path, std::string reason);
  const char* type_name() const noexcept override { return "InvalidPathError"; }

  std::string path;
  std::string reason;
};

class InvalidPathTypeError : public RavokError {
public:
  InvalidPathTypeError(std::string path_type, std::vector<std::string> expected_types);
  const char* type_name() const noexcept override { return "InvalidPathTypeError"; }

  std::string path_type;
  std::vector<std::string> expected_types;
};

class ImageError : public RavokError {
public:
  ImageError(std::string path, std::string reason);
  const char* type_name() const noexcept override { return "ImageError"; }

  std::string path;
  /// The reason without the "Image error for ..." prefix.
  std::string reason;
};

class UnsupportedImageFormatError : public ImageError {
public:
  UnsupportedImageFormatError(std::string path, std::string extension,
                              std::vector<std::string> supported);
  const char* type_name() const noexcept override { return "UnsupportedImageFormatError"; }

  std::string extension;
  std::vector<std::string> supported;
};

class InvalidInteractionError : public RavokError {
public:
  /// The message is `reason` itself, plus the valid types when given.
  explicit InvalidInteractionError(std::string reason,
                                   std::optional<std::vector<std::string>> valid_types = std::nullopt);
  const char* type_name() const noexcept override { return "InvalidInteractionError"; }

  std::string reason;
  std::optional<std::vector<std::string>> valid_types;
};

class DrillthroughError : public RavokError {
public:
  explicit DrillthroughError(std::string reason);
  const char* type_name() const noexcept override { return "DrillthroughError"; }

  std::string reason;
};

class FilterError : public RavokError {
public:
  explicit FilterError(std::string reason);
  const char* type_name() const noexcept override { return "FilterError"; }

  /// The reason without the "Filter error: " prefix.
  std::string reason;
};

class InvalidFilterTypeError : public FilterError {
public:
  InvalidFilterTypeError(std::string filter_type, std::vector<std::string> valid_types);
  const char* type_name() const noexcept override { return "InvalidFilterTypeError"; }

  std::string filter_type;
  std::vector<std::string> valid_types;
};

class ThemeError : public RavokError {
public:
  explicit ThemeError(std::string reason);
  const char* type_name() const noexcept override { return "ThemeError"; }

  /// The reason without the "Theme error: " prefix.
  std::string reason;
};

class InvalidFontError : public ThemeError {
public:
  /// The message lists at most ten fonts, with "..." when there are more.
  explicit InvalidFontError(std::string font_name,
                            std::optional<std::vector<std::string>> available_fonts = std::nullopt);
  const char* type_name() const noexcept override { return "InvalidFontError"; }

  std::string font_name;
  std::optional<std::vector<std::string>> available_fonts;
};

class ColorFormatError : public ThemeError {
public:
  explicit ColorFormatError(std::string color, std::string expected_format = "#RRGGBB");
  const char* type_name() const noexcept override { return "ColorFormatError"; }

  std::string color;
  std::string expected_format;
};

}  // namespace ravok_object_model
