#include "ravok_object_model/core/formatting/formatting_enums.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

template <class E, std::size_t N, class V>
void expect_round_trip(const std::array<core::EnumMember<E, V>, N>& members) {
  for (const auto& m : members) {
    EXPECT_EQ(core::to_value(m.member), m.value) << m.name;
    EXPECT_EQ(core::from_value<E>(Json(m.value)), m.member) << m.name;
  }
}

// The text-valued sets, walked through the shared enumeration tables.
template <class E>
void expect_round_trip() {
  for (E member : ravok_object_model::members<E>()) {
    const std::string_view value = ravok_object_model::value(member);
    EXPECT_EQ(core::to_value(member), value) << ravok_object_model::name(member);
    EXPECT_EQ(core::from_value<E>(Json(value)), member) << ravok_object_model::name(member);
  }
}

template <class E>
void expect_invalid(const Json& value, const std::string& message) {
  try {
    core::from_value<E>(value);
    ADD_FAILURE() << "expected a refusal for " << value.dump();
  } catch (const core::ValueError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace

TEST(FormattingEnums, EveryMemberRoundTripsThroughItsValue) {
  expect_round_trip<core::Alignment>();
  expect_round_trip<core::VerticalAlignment>();
  expect_round_trip<core::Heading>();
  expect_round_trip<core::ShadowPosition>();
  expect_round_trip<core::ShadowPreset>();
  expect_round_trip(core::kDisplayUnitsMembers);
  expect_round_trip<core::LineStyle>();
  // Member order and values as written into report JSON.
  EXPECT_EQ(ravok_object_model::members<core::ShadowPreset>().size(), 10u);
  EXPECT_EQ(core::to_value(core::Heading::HEADING6), "Heading6");
  EXPECT_EQ(core::to_value(core::VerticalAlignment::MIDDLE), "middle");
}

TEST(FormattingEnums, LookupIsExact) {
  EXPECT_EQ(core::from_value<core::Alignment>("left"), core::Alignment::LEFT);
  expect_invalid<core::Alignment>("Left", "'Left' is not a valid Alignment");
  EXPECT_EQ(core::from_value<core::ShadowPreset>("Left"), core::ShadowPreset::LEFT);
  expect_invalid<core::Heading>("Heading1", "'Heading1' is not a valid Heading");
  expect_invalid<core::VerticalAlignment>("Top", "'Top' is not a valid VerticalAlignment");
  expect_invalid<core::LineStyle>(1, "1 is not a valid LineStyle");
}

TEST(FormattingEnums, DisplayUnitsByNumber) {
  EXPECT_EQ(core::from_value<core::DisplayUnits>(1000), core::DisplayUnits::THOUSANDS);
  EXPECT_EQ(core::from_value<core::DisplayUnits>(0), core::DisplayUnits::AUTO);
  EXPECT_EQ(core::from_value<core::DisplayUnits>(1e12), core::DisplayUnits::TRILLIONS);
  EXPECT_EQ(core::to_value(core::DisplayUnits::MILLIONS), 1e6);
  expect_invalid<core::DisplayUnits>(1234, "1234 is not a valid DisplayUnits");
  expect_invalid<core::DisplayUnits>("1000", "'1000' is not a valid DisplayUnits");
  expect_invalid<core::DisplayUnits>(true, "True is not a valid DisplayUnits");
}
