#include "ravok_object_model/conditional_formatting_helpers.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/conditional_formatting/validators.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/conditional_formatting/cf_fixture.hpp"
#include "support/test_support.hpp"

namespace {

namespace h = ravok_object_model::conditional_formatting_helpers;
namespace val = ravok_object_model::conditional_formatting::validators;
using ravok_object_model::Json;
using ravok_object_model::NullColoringStrategy;
using ravok_object_model::core::KeyError;
using ravok_object_model::core::ValueError;

using CfHelpers = ravok_test::ShippedCfData;

TEST_F(CfHelpers, FillsAndSelectorsHaveTheirExactShapes) {
  EXPECT_EQ(h::create_measure_based_fill("Colour").dump(),
            R"({"solid":{"color":{"expr":{"Measure":{"Expression":{"SourceRef":{"Schema":"extension","Entity":"_Formatting"}},"Property":"Colour"}}}}})");
  EXPECT_EQ(h::create_literal_fill("#FF0000").dump(), R"({"solid":{"color":{"expr":{"Literal":{"Value":"'#FF0000'"}}}}})");
  // One text-literal writer: an inner quote is doubled, an encoded text stays as it is.
  EXPECT_EQ(h::create_literal_fill("O'Brien")["solid"]["color"]["expr"]["Literal"]["Value"], "'O''Brien'");
  EXPECT_EQ(h::create_literal_fill("'#FF0000'")["solid"]["color"]["expr"]["Literal"]["Value"], "'#FF0000'");
  EXPECT_EQ(h::create_theme_color_fill(3).dump(),
            R"({"solid":{"color":{"expr":{"ThemeDataColor":{"ColorId":3,"Percent":0}}}}})");
  EXPECT_EQ(h::create_dataview_wildcard_selector().dump(), R"({"data":[{"dataViewWildcard":{"matchingOption":1}}]})");
  EXPECT_EQ(h::create_metadata_selector("Sales.Region").dump(), R"({"metadata":"Sales.Region"})");
  EXPECT_EQ(h::create_field_comparison_selector("Sales", "Tier", "High").dump(),
            R"({"data":[{"scopeId":{"Comparison":{"ComparisonKind":0,"Left":{"Column":{"Expression":{"SourceRef":)"
            R"({"Entity":"Sales"}},"Property":"Tier"}},"Right":{"Literal":{"Value":"'High'"}}}}}]})");
  EXPECT_EQ(h::create_field_comparison_selector("Sales", "Tier", 5, 1)["data"][0]["scopeId"]["Comparison"]["Right"],
            Json::parse(R"({"Literal": {"Value": "5"}})"));
}

TEST_F(CfHelpers, GradientFill) {
  const Json two = h::create_gradient_fill("Margin", "Sales", {.mid_value = Json(50)});
  EXPECT_EQ(two.dump(),
            R"({"solid":{"color":{"expr":{"FillRule":{"Input":{"Measure":{"Expression":{"SourceRef":{"Entity":"Sales"}},)"
            R"("Property":"Margin"}},"FillRule":{"linearGradient2":{"min":{"color":{"Literal":{"Value":"'minColor'"}}},)"
            R"("max":{"color":{"Literal":{"Value":"'maxColor'"}}},"nullColoringStrategy":{"strategy":{"Literal":)"
            R"({"Value":"'asZero'"}}}}}}}}}})");
  const Json three = h::create_gradient_fill(
      "Margin", "_Fmt",
      {.min_color = "#FF0000", .mid_color = "#FFFFFF", .mid_value = Json(50), .schema = "extension",
       .null_strategy = std::string(" No-Color ")});
  const Json& expr = three["solid"]["color"]["expr"]["FillRule"];
  EXPECT_EQ(expr["Input"]["Measure"]["Expression"]["SourceRef"].dump(), R"({"Entity":"_Fmt","Schema":"extension"})");
  EXPECT_EQ(expr["FillRule"]["linearGradient3"]["mid"].dump(),
            R"({"color":{"Literal":{"Value":"'#FFFFFF'"}},"value":{"Literal":{"Value":"50D"}}})");
  EXPECT_EQ(expr["FillRule"]["linearGradient3"]["nullColoringStrategy"]["strategy"]["Literal"]["Value"], "'noColor'");
  for (const char* alias : {"as_zero", "AS-ZERO", "  As Zero "}) {
    EXPECT_EQ(h::create_gradient_fill("M", "T", {.null_strategy = std::string(alias)}),
              h::create_gradient_fill("M", "T", {.null_strategy = NullColoringStrategy::AS_ZERO}))
        << alias;
  }

  struct Case {
    h::GradientFillArgs args;
    std::string message;
  };
  const auto bad = val::validate_color("nonsense");
  const std::vector<Case> cases = {
      {{.null_strategy = std::string("none")},
       "Invalid null_strategy 'none'. Valid: asZero, asMinimum, asMaximum, specificColor, noColor. Also accepts "
       "underscore/hyphen variants (e.g., 'no_color')."},
      {{.null_strategy = NullColoringStrategy::SPECIFIC_COLOR},
       "color is required when using NullColoringStrategy.SPECIFIC_COLOR"},
      {{.max_color = "nonsense"}, bad.second.value_or("")},
  };
  for (const auto& c : cases) {
    try {
      h::create_gradient_fill("M", "T", c.args);
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(CfHelpers, RulesFill) {
  const Json condition = Json::parse(R"({"ComparisonKind": 1, "Left": {}, "Right": {"Literal": {"Value": "1D"}}})");
  EXPECT_EQ(h::create_conditional_rules_fill({Json{{"condition", condition}, {"color", "#00FF00"}}}, Json("#000000"))
                .dump(),
            R"({"solid":{"color":{"expr":{"Conditional":{"Cases":[{"Condition":{"Comparison":)" + condition.dump() +
                R"(},"Value":{"Literal":{"Value":"'#00FF00'"}}}],"Else":{"Literal":{"Value":"'#000000'"}}}}}}})");
  EXPECT_EQ(h::create_conditional_rules_fill({}, Json("")).dump(), R"({"solid":{"color":{"expr":{"Conditional":{"Cases":[]}}}}})");
  try {
    h::create_conditional_rules_fill({Json{{"condition", condition}}});
    ADD_FAILURE() << "no error";
  } catch (const KeyError& e) {
    EXPECT_STREQ(e.what(), "'color'");
  }
}

}  // namespace
