#include "ravok_object_model/core/formatting_enums.hpp"

#include "ravok_object_model/core/exceptions.hpp"
#include "ravok_object_model/core/json_path.hpp"
#include "ravok_object_model/core/py_format.hpp"

namespace ravok_object_model::core {

namespace {

template <class E, class V, std::size_t N>
V value_of(const std::array<EnumMember<E, V>, N>& members, E member) {
  for (const auto& m : members) {
    if (m.member == member) return m.value;
  }
  return members.front().value;  // unreachable for a valid member
}

[[noreturn]] void invalid(const Json& value, std::string_view enum_name) {
  throw ValueError(py_literal(value) + " is not a valid " + std::string(enum_name));
}

template <class E, std::size_t N>
E text_member(const std::array<EnumMember<E, std::string_view>, N>& members, const Json& value,
              std::string_view enum_name) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    for (const auto& m : members) {
      if (m.value == text) return m.member;
    }
  }
  invalid(value, enum_name);
}

}  // namespace

std::string_view to_value(Alignment m) { return value_of(kAlignmentMembers, m); }
std::string_view to_value(VerticalAlignment m) { return value_of(kVerticalAlignmentMembers, m); }
std::string_view to_value(Heading m) { return value_of(kHeadingMembers, m); }
std::string_view to_value(ShadowPosition m) { return value_of(kShadowPositionMembers, m); }
std::string_view to_value(ShadowPreset m) { return value_of(kShadowPresetMembers, m); }
double to_value(DisplayUnits m) { return value_of(kDisplayUnitsMembers, m); }
std::string_view to_value(LineStyle m) { return value_of(kLineStyleMembers, m); }

template <>
Alignment from_value<Alignment>(const Json& v) {
  return text_member(kAlignmentMembers, v, "Alignment");
}
template <>
VerticalAlignment from_value<VerticalAlignment>(const Json& v) {
  return text_member(kVerticalAlignmentMembers, v, "VerticalAlignment");
}
template <>
Heading from_value<Heading>(const Json& v) {
  return text_member(kHeadingMembers, v, "Heading");
}
template <>
ShadowPosition from_value<ShadowPosition>(const Json& v) {
  return text_member(kShadowPositionMembers, v, "ShadowPosition");
}
template <>
ShadowPreset from_value<ShadowPreset>(const Json& v) {
  return text_member(kShadowPresetMembers, v, "ShadowPreset");
}
template <>
LineStyle from_value<LineStyle>(const Json& v) {
  return text_member(kLineStyleMembers, v, "LineStyle");
}
template <>
DisplayUnits from_value<DisplayUnits>(const Json& v) {
  if (v.is_number()) {
    double number = as_double(v);
    for (const auto& m : kDisplayUnitsMembers) {
      if (m.value == number) return m.member;
    }
  }
  invalid(v, "DisplayUnits");
}

}  // namespace ravok_object_model::core
