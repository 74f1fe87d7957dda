#include "ravok_object_model/core/base/geometry.hpp"

#include <cmath>
#include <cstdint>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::core {

namespace {

std::string number_text(const Json& value) {
  if (value.is_number_float()) return py_float_repr(value.get<double>());
  return value.dump();
}

// Integers are compared as integers so that large values keep their sign
// exactly.
int sign_of(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 0 ? 0 : 1;
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    return (v > 0) - (v < 0);
  }
  double v = value.get<double>();
  return (v > 0) - (v < 0);
}

}  // namespace

void validate_geometry(const GeometryValues& values) {
  for (const auto& [name, value] : values) {
    if (value.is_null()) continue;
    if (!value.is_number()) {
      throw ValueError(name + " must be a number, got " + py_type_name(value));
    }
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
      throw ValueError(name + " must be a finite number, got " + number_text(value));
    }
    if ((name == "width" || name == "height") && sign_of(value) <= 0) {
      throw ValueError(name + " must be greater than 0, got " + number_text(value));
    }
    if ((name == "x" || name == "y") && sign_of(value) < 0) {
      throw ValueError(name + " must not be negative, got " + number_text(value));
    }
  }
}

}  // namespace ravok_object_model::core
