// The value records a visual hands out and its entry points onto
// conditional-format detection.

#include "ravok_object_model/visual_records.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "ravok_object_model/conditional_formatting/builders/common.hpp"
#include "ravok_object_model/visual.hpp"

namespace {

using ravok_object_model::ConditionalFormatEntry;
using ravok_object_model::Json;
using ravok_object_model::VisualBinding;
using ravok_object_model::VisualSort;
namespace builders = ravok_object_model::conditional_formatting::builders;

TEST(VisualBindingRecord, DisplayTypeByKind) {
  struct Case {
    std::optional<std::string> field_type;
    bool is_extension;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, ""},
      {"", false, ""},
      {"Measure", false, "Measure"},
      {"Measure", true, "Extension Measure"},
      {"HierarchyLevel", false, "Hierarchy level"},
      {"HierarchyLevel", true, "Hierarchy level"},
      {"Column", true, "Column"},
      {"Aggregation", false, "Aggregation"},
      {"Unknown", false, "Unknown"},
  };
  for (const auto& c : cases) {
    VisualBinding binding{"Values", "T.F", c.field_type, "F", c.is_extension};
    EXPECT_EQ(binding.display_type(), c.shown) << c.field_type.value_or("<none>") << " " << c.is_extension;
  }
}

TEST(VisualSortRecord, SerialisesTheFieldPartByKind) {
  const std::vector<std::pair<VisualSort, std::string>> cases = {
      {{"Descending", "Column", "Sales", "Revenue"},
       R"({"direction":"Descending","field":{"type":"Column","entity":"Sales","property":"Revenue"}})"},
      {{"Ascending", "Unknown", std::nullopt, std::nullopt, R"({"b": 1, "a": [true]})"},
       R"({"direction":"Ascending","field":{"type":"Unknown","raw":{"b":1,"a":[true]}}})"},
      {{"Ascending", "Unknown", std::nullopt, std::nullopt},
       R"({"direction":"Ascending","field":{"type":"Unknown","entity":null,"property":null}})"},
      {{"Ascending", "Measure", "Sales", "Total", R"({"ignored":1})"},
       R"({"direction":"Ascending","field":{"type":"Measure","entity":"Sales","property":"Total"}})"},
  };
  for (const auto& [sort, expected] : cases) EXPECT_EQ(sort.to_dict().dump(), expected) << expected;
  VisualSort broken{"Ascending", "Unknown", std::nullopt, std::nullopt, "{not json"};
  EXPECT_THROW(broken.to_dict(), Json::parse_error);
}

TEST(ValueRecords, EqualFieldsAreOneHashedKey) {
  std::unordered_set<VisualSort> sorts{{"Ascending", "Column", "T", "C"}, {"Ascending", "Column", "T", "C"},
                                       {"Descending", "Column", "T", "C"}};
  EXPECT_EQ(sorts.size(), 2U);
  std::unordered_set<VisualBinding> bindings{{"Values", "T.C", "Column", "C", false},
                                             {"Values", "T.C", "Column", "C", false},
                                             {"Values", "T.C", "Column", "C", true}};
  EXPECT_EQ(bindings.size(), 2U);
  std::unordered_set<ConditionalFormatEntry> entries{{"dataPoint", "fill", "{}"}, {"dataPoint", "fill", "{}"},
                                                     {"dataPoint", "fill", "{\"a\": 1}"}};
  EXPECT_EQ(entries.size(), 2U);
  EXPECT_EQ((ConditionalFormatEntry{"a", "b", "{}"}), (ConditionalFormatEntry{"a", "b", "{}"}));
  EXPECT_NE((VisualBinding{"Values", std::nullopt, std::nullopt}), (VisualBinding{"Values", "", std::nullopt}));
}

TEST(ConditionalFormatEntryRecord, ValueIsDetachedFromTheRecord) {
  ConditionalFormatEntry entry{"dataPoint", "fill", R"({"solid": {"color": "#FF0000"}})"};
  Json value = entry.value();
  value["solid"]["color"] = "#000000";
  EXPECT_EQ(entry.value().dump(), R"({"solid":{"color":"#FF0000"}})");
}

TEST(ConditionalFormatEntryPoints, CfEntryShapeAndDetection) {
  const Json props = Json::parse(R"({"fill": 1})");
  EXPECT_EQ(builders::_cf_entry(props, nullptr).dump(), R"({"properties":{"fill":1}})");
  EXPECT_EQ(builders::_cf_entry(props, Json::object()).dump(), R"({"properties":{"fill":1}})");
  EXPECT_EQ(builders::_cf_entry(props, Json::parse(R"({"id":"default"})")).dump(),
            R"({"properties":{"fill":1},"selector":{"id":"default"}})");

  const Json measure = Json::parse(
      R"({"properties":{"fill":{"solid":{"color":{"expr":{"Measure":{"Expression":{"SourceRef":{"Entity":"T"}},"Property":"M"}}}}}}})");
  const Json scoped_rule = Json::parse(
      R"({"properties":{"fill":{"solid":{"color":{"expr":{"FillRule":{}}}}},"show":true},"selector":{"data":[1]}})");
  struct Case {
    Json entry;
    std::optional<std::string_view> prop;
    bool unscoped;
    bool expected;
  };
  const std::vector<Case> cases = {
      {Json::parse(R"({"selector":{"data":[1]}})"), std::nullopt, false, false},
      {measure, std::nullopt, false, false},
      {measure, std::nullopt, true, true},
      {scoped_rule, std::nullopt, false, true},
      {scoped_rule, "show", false, false},
      {Json::parse(R"({"properties":{"dataBars":{"x":1}}})"), std::nullopt, false, true},
      {Json::parse(R"({"properties":[1,2]})"), std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ravok_object_model::is_conditional_format_entry(c.entry, c.prop, {.allow_unscoped_measure = c.unscoped}),
              c.expected)
        << c.entry.dump();
  }
  auto [kept, cleared, preserved] = ravok_object_model::preserve_cf_in_object_store(Json::object(), "card");
  EXPECT_EQ(kept, Json::object());
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(preserved, 0);
}

TEST(ConditionalFormatEntryPoints, TheVisualListsItsEntriesAsRecords) {
  auto visual = ravok_object_model::Visual::create("v1", "tableEx");
  EXPECT_TRUE(visual->iter_conditional_formats().empty());
  visual->_data()["visual"]["objects"]["values"] = Json::parse(
      R"([{"properties":{"backColor":{"solid":{"color":{"expr":{"FillRule":{"b":1,"a":2}}}}}},"selector":{"data":[1]}}])");
  auto entries = visual->iter_conditional_formats();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].container, "values");
  EXPECT_EQ(entries[0].property, "backColor");
  EXPECT_EQ(entries[0].value_json, R"({"solid": {"color": {"expr": {"FillRule": {"a": 2, "b": 1}}}}})");
}

}  // namespace
