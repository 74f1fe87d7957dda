#pragma once
// ${path} references inside batch values: resolving them against a context,
// and listing the step ids they name. Pure functions; no state.

#include <set>
#include <string>
#include <string_view>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json.hpp"

namespace ravok_object_model::batch {

/// A reference whose path names nothing in the context. A key error, not a
/// `BatchValidationError`; `path()` is the path exactly as written between
/// the braces.
class UnresolvedInterpolationError : public core::KeyError {
public:
  explicit UnresolvedInterpolationError(std::string path);
  const char* type_name() const noexcept override { return "UnresolvedInterpolationError"; }
  const std::string& path() const noexcept { return path_; }

private:
  std::string path_;
};

/// The step ids that ${steps.<id>...} references anywhere inside `value`
/// name (strings inside lists and object values; keys are not searched).
std::set<std::string> referenced_step_ids(const Json& value);

/// A copy of `value` with every reference in its strings resolved against
/// `context`. Object keys are never interpolated. The first reference that
/// names nothing ends the call with `UnresolvedInterpolationError`.
Json interpolate_value(const Json& value, const Json& context);

/// The references of one string resolved: a string that is one whole
/// reference yields the value itself, of any type; otherwise each reference
/// is replaced by the text form of its value.
Json interpolate_string(std::string_view value, const Json& context);

/// The value that a dotted path names, through objects only (lists are not
/// indexed). Raises `UnresolvedInterpolationError` naming the whole path.
const Json& _lookup_path(const Json& context, std::string_view path);

}  // namespace ravok_object_model::batch
