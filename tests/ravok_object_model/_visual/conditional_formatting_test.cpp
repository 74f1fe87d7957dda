#include "ravok_object_model/_visual/conditional_formatting.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/warnings.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

using ravok_object_model::Json;
using ravok_object_model::Visual;
using ravok_object_model::core::ScopedWarningCapture;

TEST(VisualConditionalFormatting, MetadataOnlyWhereTheRuleWantsIt) {
  auto table = Visual::create("v1", "tableEx");
  table->_data()["visual"]["query"] = Json{{"queryState", Json::parse(R"({
    "values": {"projections": [{"queryRef": "Sales.Amount"}]},
    "Y": {"projections": [{"queryRef": "Sales.Other"}]}})")}};
  // Column-scoped: only the Values role counts (in any letter case).
  EXPECT_EQ(table->_resolve_cf_metadata("values", std::nullopt, std::nullopt), "Sales.Amount");
  EXPECT_EQ(table->_resolve_cf_metadata("values", std::string("Sales.Amount"), std::nullopt), "Sales.Amount");
  // The container-level rule of a title wants no query ref.
  EXPECT_EQ(table->_resolve_cf_metadata("title", std::string("Sales.Nope"), std::nullopt), std::nullopt);
  // The card rule is metadata-addressed: a named field is looked up, none is not inferred.
  auto card = Visual::create("v2", "cardVisual");
  card->_data()["visual"]["query"] = Json{{"queryState", Json::parse(R"({
    "Data": {"projections": [{"queryRef": "Sales.Total"}]}})")}};
  EXPECT_EQ(card->_resolve_cf_metadata("value", std::string("Sales.Total"), std::nullopt), "Sales.Total");
  EXPECT_EQ(card->_resolve_cf_metadata("value", std::nullopt, std::nullopt), std::nullopt);
}

TEST(VisualConditionalFormatting, WarnsForUnverifiedTargets) {
  auto table = Visual::create("v1", "tableEx");
  {
    ScopedWarningCapture capture;
    table->_warn_if_not_cf_capable("values", "fontColor");
    EXPECT_TRUE(capture.messages().empty());
  }
  {
    ScopedWarningCapture capture;
    table->_warn_if_not_cf_capable("values", "fontSize");
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"'tableEx.values.fontSize' is not verified to accept a conditional formatting "
                                       "value. Capable in 'values': backColor, fontColor, icon"});
  }
  {
    ScopedWarningCapture capture;
    table->_warn_if_not_cf_capable("grid", "gridColor");
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{
                  "'tableEx.grid.gridColor' is not verified to accept a conditional formatting value."});
  }
}

}  // namespace
