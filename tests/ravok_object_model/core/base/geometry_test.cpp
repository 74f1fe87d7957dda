#include "ravok_object_model/core/base/geometry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  const char* label;
  core::GeometryValues values;
  const char* error;  // nullptr when the values pass
};

TEST(ValidateGeometry, TableOfCases) {
  const Case cases[] = {
      {"zero position", {{"x", 0}, {"y", 0.0}, {"width", 1}, {"height", 0.5}}, nullptr},
      {"all absent", {{"x", nullptr}, {"y", nullptr}, {"width", nullptr}, {"height", nullptr}}, nullptr},
      {"nothing", {}, nullptr},
      {"negative zero x", {{"x", -0.0}}, nullptr},
      {"zero width", {{"width", 0}}, "width must be greater than 0, got 0"},
      {"zero float height", {{"height", 0.0}}, "height must be greater than 0, got 0.0"},
      {"negative width", {{"width", -5}}, "width must be greater than 0, got -5"},
      {"negative x", {{"x", -1}}, "x must not be negative, got -1"},
      {"negative float x", {{"x", -0.5}}, "x must not be negative, got -0.5"},
      {"negative y", {{"y", -1e-05}}, "y must not be negative, got -1e-05"},
      {"bool width", {{"width", true}}, "width must be a number, got bool"},
      {"string x", {{"x", "10"}}, "x must be a number, got str"},
      {"list y", {{"y", Json::array({1})}}, "y must be a number, got list"},
      {"object height", {{"height", Json::object()}}, "height must be a number, got dict"},
      {"infinite width", {{"width", kInf}}, "width must be a finite number, got inf"},
      {"negative infinite x", {{"x", -kInf}}, "x must be a finite number, got -inf"},
      {"nan x", {{"x", kNaN}}, "x must be a finite number, got nan"},
      {"absent width beside negative x", {{"width", nullptr}, {"x", -3}}, "x must not be negative, got -3"},
      {"first failure wins", {{"x", -1}, {"width", 0}}, "x must not be negative, got -1"},
      {"first failure wins, reversed", {{"width", 0}, {"x", -1}}, "width must be greater than 0, got 0"},
      {"other names only need finiteness", {{"z", -4}}, nullptr},
      {"other names refuse non-numbers", {{"z", false}}, "z must be a number, got bool"},
      {"other names refuse nan", {{"z", kNaN}}, "z must be a finite number, got nan"},
      {"large float", {{"width", 1e16}}, nullptr},
      {"large negative float", {{"x", -1e16}}, "x must not be negative, got -1e+16"},
      {"whole float", {{"x", -2.0}}, "x must not be negative, got -2.0"},
      {"big unsigned", {{"width", Json(std::uint64_t{18446744073709551615u})}}, nullptr},
      {"most negative integer", {{"x", Json(std::numeric_limits<std::int64_t>::min())}},
       "x must not be negative, got -9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.error) {
      EXPECT_NO_THROW(core::validate_geometry(c.values));
      continue;
    }
    try {
      core::validate_geometry(c.values);
      ADD_FAILURE() << "no error";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
