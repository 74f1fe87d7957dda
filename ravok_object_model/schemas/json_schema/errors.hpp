#pragma once
// What a draft-7 validation reports: one record per failed keyword, and the
// failure kinds of schemas that cannot be used or references that cannot be
// followed.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::schemas::json_schema {

/// One step of a location: a member name or an array position.
using PathElement = std::variant<std::string, std::size_t>;
/// A location from the root of a document or schema.
using Path = std::vector<PathElement>;

/// One keyword of the schema that the instance violates.
struct ValidationError {
  /// The message, in the wording of the widely used dynamic-language
  /// validator ("'name' is a required property").
  std::string message;
  /// The failing keyword ("required"); empty for the `false` schema, which has
  /// no keyword.
  std::optional<std::string> keyword;
  /// The value of that keyword in the schema; null when there is no keyword.
  Json keyword_value;
  /// Location of the failing value from the root of the validated document.
  Path instance_path;
  /// Location of the failing keyword from the root schema. A `$ref` and an
  /// `if` are walked through without a step of their own; `then`, `else`,
  /// combinators and their indices are steps.
  Path schema_path;
  /// The failures of each alternative of a failed `anyOf` or `oneOf`, in
  /// order. Their paths are from the roots as well, not relative.
  std::vector<ValidationError> context;

  bool operator==(const ValidationError&) const = default;
};

/// The path as a JSON array of member names and indices.
Json path_to_json(const Path& path);

/// Elements written as text (indices in decimal) joined with "." without
/// escaping; "(root)" for the empty path.
std::string dotted_path(const Path& path);

/// Root of the failures of this module.
class JsonSchemaError : public core::Exception {
public:
  using Exception::Exception;
  const char* type_name() const noexcept override { return "JsonSchemaError"; }
};

/// The schema cannot be used: a keyword value of the wrong shape, a pattern
/// that is no regular expression, or recursion that never reaches the
/// instance.
RAVOK_DECLARE_EXCEPTION(SchemaError, JsonSchemaError);

/// The instance is nested deeper than validation can follow safely: the
/// document cannot be checked, which is no fault of the schema.
RAVOK_DECLARE_EXCEPTION(InstanceTooDeepError, JsonSchemaError);

/// A `$ref` could not be followed. `ref()` is the reference as written and
/// `uri()` the absolute address it resolved to.
class RefResolutionError : public JsonSchemaError {
public:
  RefResolutionError(std::string message, std::string ref, std::string uri)
      : JsonSchemaError(std::move(message)), ref_(std::move(ref)), uri_(std::move(uri)) {}
  const char* type_name() const noexcept override { return "RefResolutionError"; }
  const std::string& ref() const noexcept { return ref_; }
  const std::string& uri() const noexcept { return uri_; }

private:
  std::string ref_;
  std::string uri_;
};

/// The reference names a document the registry holds, or no document at all
/// when nothing can retrieve one, but nothing at the fragment it names.
class UnresolvableReference : public RefResolutionError {
public:
  using RefResolutionError::RefResolutionError;
  const char* type_name() const noexcept override { return "UnresolvableReference"; }
};

/// The document the reference names was asked of the retrieval callback and
/// could not be had. The callback's failure is the cause.
class UnretrievableReference : public RefResolutionError {
public:
  using RefResolutionError::RefResolutionError;
  const char* type_name() const noexcept override { return "UnretrievableReference"; }
};

}  // namespace ravok_object_model::schemas::json_schema
