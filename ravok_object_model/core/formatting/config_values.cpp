#include "ravok_object_model/core/formatting/config_values.hpp"

#include <cmath>
#include <limits>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/py_format.hpp"
#include "ravok_object_model/core/formatting/text_literal.hpp"
#include "ravok_object_model/core/json/json_path.hpp"

namespace ravok_object_model::core {

bool config_truth(const Json& value) noexcept { return py_truthy(value); }

std::int64_t config_integer(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw ValueError("integer out of range: " + py_literal(value));
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(number)) throw ValueError("cannot convert float infinity to integer");
    const double whole = std::trunc(number);
    if (whole < -9.2233720368547758e18 || whole >= 9.2233720368547758e18) {
      throw ValueError("integer out of range: " + py_literal(value));
    }
    return static_cast<std::int64_t>(whole);
  }
  if (value.is_string()) return parse_int_literal(value.get_ref<const std::string&>());
  throw TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                  py_type_name(value) + "'");
}

std::string config_text(const Json& value) { return value.is_string() ? value.get<std::string>() : py_str(value); }

}  // namespace ravok_object_model::core
