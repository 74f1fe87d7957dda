#pragma once
// Closed sets of formatting values and their exact JSON values. Lookup by
// value is exact (case-sensitive) and has no aliases.

#include <array>
#include <string_view>

#include "ravok_object_model/core/json.hpp"

namespace ravok_object_model::core {

template <class E, class V>
struct EnumMember {
  E member;
  std::string_view name;
  V value;
};

enum class Alignment { LEFT, CENTER, RIGHT };
enum class VerticalAlignment { TOP, MIDDLE, BOTTOM };
enum class Heading { NORMAL, HEADING2, HEADING3, HEADING4, HEADING5, HEADING6 };
enum class ShadowPosition { OUTER, INNER };
enum class ShadowPreset { BOTTOM_RIGHT, BOTTOM, BOTTOM_LEFT, RIGHT, CENTER, LEFT, TOP_RIGHT, TOP, TOP_LEFT, CUSTOM };
enum class DisplayUnits { AUTO, NONE, THOUSANDS, MILLIONS, BILLIONS, TRILLIONS };
enum class LineStyle { SOLID, DASHED, DOTTED };

/// Members in declaration order, with their names and JSON values.
inline constexpr std::array<EnumMember<Alignment, std::string_view>, 3> kAlignmentMembers{{
    {Alignment::LEFT, "LEFT", "left"},
    {Alignment::CENTER, "CENTER", "center"},
    {Alignment::RIGHT, "RIGHT", "right"},
}};
inline constexpr std::array<EnumMember<VerticalAlignment, std::string_view>, 3> kVerticalAlignmentMembers{{
    {VerticalAlignment::TOP, "TOP", "top"},
    {VerticalAlignment::MIDDLE, "MIDDLE", "middle"},
    {VerticalAlignment::BOTTOM, "BOTTOM", "bottom"},
}};
inline constexpr std::array<EnumMember<Heading, std::string_view>, 6> kHeadingMembers{{
    {Heading::NORMAL, "NORMAL", "Normal"},
    {Heading::HEADING2, "HEADING2", "Heading2"},
    {Heading::HEADING3, "HEADING3", "Heading3"},
    {Heading::HEADING4, "HEADING4", "Heading4"},
    {Heading::HEADING5, "HEADING5", "Heading5"},
    {Heading::HEADING6, "HEADING6", "Heading6"},
}};
inline constexpr std::array<EnumMember<ShadowPosition, std::string_view>, 2> kShadowPositionMembers{{
    {ShadowPosition::OUTER, "OUTER", "Outer"},
    {ShadowPosition::INNER, "INNER", "Inner"},
}};
inline constexpr std::array<EnumMember<ShadowPreset, std::string_view>, 10> kShadowPresetMembers{{
    {ShadowPreset::BOTTOM_RIGHT, "BOTTOM_RIGHT", "BottomRight"},
    {ShadowPreset::BOTTOM, "BOTTOM", "Bottom"},
    {ShadowPreset::BOTTOM_LEFT, "BOTTOM_LEFT", "BottomLeft"},
    {ShadowPreset::RIGHT, "RIGHT", "Right"},
    {ShadowPreset::CENTER, "CENTER", "Center"},
    {ShadowPreset::LEFT, "LEFT", "Left"},
    {ShadowPreset::TOP_RIGHT, "TOP_RIGHT", "TopRight"},
    {ShadowPreset::TOP, "TOP", "Top"},
    {ShadowPreset::TOP_LEFT, "TOP_LEFT", "TopLeft"},
    {ShadowPreset::CUSTOM, "CUSTOM", "Custom"},
}};
inline constexpr std::array<EnumMember<DisplayUnits, double>, 6> kDisplayUnitsMembers{{
    {DisplayUnits::AUTO, "AUTO", 0.0},
    {DisplayUnits::NONE, "NONE", 1.0},
    {DisplayUnits::THOUSANDS, "THOUSANDS", 1e3},
    {DisplayUnits::MILLIONS, "MILLIONS", 1e6},
    {DisplayUnits::BILLIONS, "BILLIONS", 1e9},
    {DisplayUnits::TRILLIONS, "TRILLIONS", 1e12},
}};
inline constexpr std::array<EnumMember<LineStyle, std::string_view>, 3> kLineStyleMembers{{
    {LineStyle::SOLID, "SOLID", "Solid"},
    {LineStyle::DASHED, "DASHED", "Dashed"},
    {LineStyle::DOTTED, "DOTTED", "Dotted"},
}};

/// The JSON value of a member.
std::string_view to_value(Alignment);
std::string_view to_value(VerticalAlignment);
std::string_view to_value(Heading);
std::string_view to_value(ShadowPosition);
std::string_view to_value(ShadowPreset);
double to_value(DisplayUnits);
std::string_view to_value(LineStyle);

/// The member whose value equals `value` exactly. Any other value (another
/// letter case, another JSON type, a boolean for DisplayUnits) raises a value
/// error "<value literal> is not a valid <Enum>", e.g. "'Left' is not a valid
/// Alignment".
template <class E>
E from_value(const Json& value);

template <> Alignment from_value<Alignment>(const Json&);
template <> VerticalAlignment from_value<VerticalAlignment>(const Json&);
template <> Heading from_value<Heading>(const Json&);
template <> ShadowPosition from_value<ShadowPosition>(const Json&);
template <> ShadowPreset from_value<ShadowPreset>(const Json&);
template <> DisplayUnits from_value<DisplayUnits>(const Json&);
template <> LineStyle from_value<LineStyle>(const Json&);

}  // namespace ravok_object_model::core
