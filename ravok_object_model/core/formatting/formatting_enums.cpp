#include "ravok_object_model/core/formatting/formatting_enums.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "ravok_object_model/core/base/py_format.hpp"

namespace ravok_object_model::core {

double to_value(DisplayUnits member) { return kDisplayUnitsMembers[static_cast<std::size_t>(member)].value; }

template <>
DisplayUnits from_value<DisplayUnits>(const Json& v) {
  if (v.is_number()) {
    double number = as_double(v);
    for (const auto& m : kDisplayUnitsMembers) {
      if (m.value == number) return m.member;
    }
  }
  throw ValueError(py_literal(v) + " is not a valid DisplayUnits");
}

}  // namespace ravok_object_model::core
