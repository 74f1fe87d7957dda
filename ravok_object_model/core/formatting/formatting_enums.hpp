#pragma once
// Closed sets of formatting values and their exact JSON values. Lookup by
// value is exact (case-sensitive) and has no aliases. The text-valued sets
// share the enumeration machinery of enums.hpp; display units are numbers.

#include <array>
#include <cstdint>
#include <string_view>

#include "ravok_object_model/core/json/json.hpp"
#include "ravok_object_model/enums.hpp"

namespace ravok_object_model::core {

enum class Alignment : std::uint8_t { LEFT, CENTER, RIGHT };
enum class VerticalAlignment : std::uint8_t { TOP, MIDDLE, BOTTOM };
enum class Heading : std::uint8_t { NORMAL, HEADING2, HEADING3, HEADING4, HEADING5, HEADING6 };
enum class ShadowPosition : std::uint8_t { OUTER, INNER };
enum class ShadowPreset : std::uint8_t {
  BOTTOM_RIGHT, BOTTOM, BOTTOM_LEFT, RIGHT, CENTER, LEFT, TOP_RIGHT, TOP, TOP_LEFT, CUSTOM
};
enum class LineStyle : std::uint8_t { SOLID, DASHED, DOTTED };
enum class DisplayUnits : std::uint8_t { AUTO, NONE, THOUSANDS, MILLIONS, BILLIONS, TRILLIONS };

template <class E, class V>
struct EnumMember {
  E member;
  std::string_view name;
  V value;
};

/// Display units in declaration order with their numbers.
inline constexpr std::array<EnumMember<DisplayUnits, double>, 6> kDisplayUnitsMembers{{
    {DisplayUnits::AUTO, "AUTO", 0.0},
    {DisplayUnits::NONE, "NONE", 1.0},
    {DisplayUnits::THOUSANDS, "THOUSANDS", 1e3},
    {DisplayUnits::MILLIONS, "MILLIONS", 1e6},
    {DisplayUnits::BILLIONS, "BILLIONS", 1e9},
    {DisplayUnits::TRILLIONS, "TRILLIONS", 1e12},
}};

}  // namespace ravok_object_model::core

namespace ravok_object_model {

namespace detail {
inline constexpr EnumEntry kFormattingAlignment[] = {{"LEFT", "left"}, {"CENTER", "center"}, {"RIGHT", "right"}};
inline constexpr EnumEntry kFormattingVerticalAlignment[] = {
    {"TOP", "top"}, {"MIDDLE", "middle"}, {"BOTTOM", "bottom"}};
inline constexpr EnumEntry kFormattingHeading[] = {
    {"NORMAL", "Normal"},     {"HEADING2", "Heading2"}, {"HEADING3", "Heading3"},
    {"HEADING4", "Heading4"}, {"HEADING5", "Heading5"}, {"HEADING6", "Heading6"}};
inline constexpr EnumEntry kFormattingShadowPosition[] = {{"OUTER", "Outer"}, {"INNER", "Inner"}};
inline constexpr EnumEntry kFormattingShadowPreset[] = {
    {"BOTTOM_RIGHT", "BottomRight"}, {"BOTTOM", "Bottom"}, {"BOTTOM_LEFT", "BottomLeft"},
    {"RIGHT", "Right"},              {"CENTER", "Center"}, {"LEFT", "Left"},
    {"TOP_RIGHT", "TopRight"},       {"TOP", "Top"},       {"TOP_LEFT", "TopLeft"},
    {"CUSTOM", "Custom"}};
inline constexpr EnumEntry kFormattingLineStyle[] = {{"SOLID", "Solid"}, {"DASHED", "Dashed"}, {"DOTTED", "Dotted"}};
}  // namespace detail

#define RAVOK_FORMATTING_ENUM_TRAITS(Type)                                              \
  template <>                                                                           \
  struct EnumTraits<core::Type> {                                                       \
    static constexpr detail::EnumTable table{#Type, detail::kFormatting##Type};         \
  }
RAVOK_FORMATTING_ENUM_TRAITS(Alignment);
RAVOK_FORMATTING_ENUM_TRAITS(VerticalAlignment);
RAVOK_FORMATTING_ENUM_TRAITS(Heading);
RAVOK_FORMATTING_ENUM_TRAITS(ShadowPosition);
RAVOK_FORMATTING_ENUM_TRAITS(ShadowPreset);
RAVOK_FORMATTING_ENUM_TRAITS(LineStyle);
#undef RAVOK_FORMATTING_ENUM_TRAITS

}  // namespace ravok_object_model

namespace ravok_object_model::core {

/// The JSON value of a member.
template <StringEnum E>
constexpr std::string_view to_value(E member) {
  return ravok_object_model::value(member);
}
double to_value(DisplayUnits member);

/// The member whose value equals `value` exactly. Any other value (another
/// letter case, another JSON type, a boolean for DisplayUnits) raises a value
/// error "<value literal> is not a valid <Enum>", e.g. "'Left' is not a valid
/// Alignment".
template <class E>
E from_value(const Json& value) {
  return ravok_object_model::from_value<E>(value);
}
template <>
DisplayUnits from_value<DisplayUnits>(const Json& value);

}  // namespace ravok_object_model::core
