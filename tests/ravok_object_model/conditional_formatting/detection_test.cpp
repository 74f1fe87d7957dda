#include "ravok_object_model/conditional_formatting/detection.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/files/atomic.hpp"
#include "ravok_object_model/core/json/json_io.hpp"
#include "ravok_object_model/core/json/json_path.hpp"
#include "support/test_support.hpp"

namespace {

using ravok_object_model::Json;
namespace det = ravok_object_model::conditional_formatting::detection;
using det::DetectionOptions;

const char* const kGradient = R"({"solid": {"color": {"expr": {"FillRule": {"Input": {}, "FillRule": {}}}}}})";
const char* const kMeasure = R"({"solid": {"color": {"expr": {"Measure": {"Property": "M"}}}}})";
const char* const kPlain = R"({"expr": {"Literal": {"Value": "true"}}})";

Json entry(const std::string& properties, const std::string& selector = "") {
  Json e = Json::object();
  e["properties"] = Json::parse(properties);
  if (!selector.empty()) e["selector"] = Json::parse(selector);
  return e;
}

struct DetectCase {
  std::string name;
  Json entry;
  std::optional<std::string> prop;
  DetectionOptions options;
  bool expected;
};

TEST(ConditionalEntryDetection, Cases) {
  const std::string gradient_fill = std::string(R"({"fill": )") + kGradient + "}";
  const std::string measure_fill = std::string(R"({"fill": )") + kMeasure + "}";
  const std::vector<DetectCase> cases = {
      {"gradient without selector", entry(gradient_fill), std::nullopt, {}, true},
      {"gradient, unscoped allowed", entry(gradient_fill), std::nullopt, {.allow_unscoped_measure = true}, true},
      {"rules at value.expr", entry(R"({"x": {"value": {"expr": {"Conditional": {}}}}})"), std::nullopt, {}, true},
      {"rules at expr", entry(R"({"x": {"expr": {"Conditional": {}}}})"), std::nullopt, {}, true},
      {"unscoped measure", entry(measure_fill), std::nullopt, {}, false},
      {"unscoped measure allowed", entry(measure_fill), std::nullopt, {.allow_unscoped_measure = true}, true},
      {"measure scoped by id", entry(measure_fill, R"({"id": "default"})"), std::nullopt, {}, true},
      {"measure, empty selector", entry(measure_fill, "{}"), std::nullopt, {}, false},
      {"measure, selector not an object", entry(measure_fill, "[1]"), std::nullopt, {}, false},
      {"empty dataBars", entry(R"({"dataBars": {}})"), std::nullopt, {}, true},
      {"dataBars not an object", entry(R"({"dataBars": true})"), std::nullopt, {}, false},
      {"named property only", entry(R"({"fontColor": )" + std::string(kGradient) + "}"), "fill", {}, false},
      {"named property found", entry(R"({"show": {}, "fill": )" + std::string(kGradient) + "}"), "fill", {}, true},
      {"empty prop means any", entry(gradient_fill), "", {}, true},
      {"solid color without expr ends the search",
       entry(R"({"fill": {"solid": {"color": {}}, "value": {"expr": {"FillRule": {}}}}})"), std::nullopt, {}, false},
      {"solid without color goes on",
       entry(R"({"fill": {"solid": {}, "value": {"expr": {"FillRule": {}}}}})"), std::nullopt, {}, true},
      {"plain literal", entry(std::string(R"({"show": )") + kPlain + "}"), std::nullopt, {}, false},
      {"no properties", Json::parse(R"({"selector": {"id": "1"}})"), std::nullopt, {}, false},
      {"properties not an object", Json::parse(R"({"properties": []})"), std::nullopt, {}, false},
      {"empty properties", entry("{}"), std::nullopt, {}, false},
      {"not an object", Json::array(), std::nullopt, {}, false},
      {"field slot with target",
       entry(R"({"filter": {"expr": {"Conditional": {}}}})"), std::nullopt,
       {.visual_type = "listSlicer", .container = "general"}, false},
      {"field slot without target", entry(R"({"filter": {"expr": {"Conditional": {}}}})"), std::nullopt, {}, true},
      {"field slot, container only",
       entry(R"({"filter": {"expr": {"Conditional": {}}}})"), std::nullopt, {.container = "general"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> prop;
    if (c.prop) prop = *c.prop;
    EXPECT_EQ(det::is_conditional_format_entry(c.entry, prop, c.options), c.expected);
  }
}

TEST(PreserveConditionalFormatting, KeepsOnlyConditionalProperties) {
  const Json store = Json::parse(std::string(R"({"dataPoint": [{"properties": {"fill": )") + kGradient +
                                 R"(, "show": {"expr": {"Literal": {"Value": "true"}}}}, "selector": {"id": "x"}}]})");
  const Json before = store;
  auto result = det::preserve_cf_in_object_store(store, "columnChart");
  EXPECT_EQ(store, before);
  EXPECT_EQ(result.cleared, 1);
  EXPECT_EQ(result.preserved, 1);
  const Json expected = Json::parse(std::string(R"({"dataPoint": [{"properties": {"fill": )") + kGradient +
                                    R"(}, "selector": {"id": "x"}}]})");
  EXPECT_EQ(result.kept_store.dump(), expected.dump());
}

TEST(PreserveConditionalFormatting, CountsContainers) {
  const Json store = Json::parse(std::string(R"({
    "whole": [{"properties": {"fill": )") + kGradient + R"(}, "extra": 1}],
    "emptyList": [],
    "notList": {"properties": {}},
    "mixed": ["text", 3, {"properties": {"show": {"expr": {}}}}],
    "plainOnly": [{"properties": {"show": {"expr": {}}}}]
  })");
  auto result = det::preserve_cf_in_object_store(store, "columnChart");
  EXPECT_EQ(result.kept_store.dump(), Json::parse(std::string(R"({"whole": [{"properties": {"fill": )") +
                                                  kGradient + R"(}, "extra": 1}]})").dump());
  // whole is unchanged; emptyList equals its kept (empty) value; the other three lost something.
  EXPECT_EQ(result.cleared, 3);
  EXPECT_EQ(result.preserved, 1);
}

TEST(PreserveConditionalFormatting, CompanionsAndFieldSlotsSurvive) {
  const Json store = Json::parse(R"({
    "image": [
      {"properties": {"imageUrl": {"expr": {"Measure": {"Property": "Url"}}}, "imageType": {"expr": {}}},
       "selector": {"id": "default"}},
      {"properties": {"show": {"expr": {"Literal": {"Value": "true"}}}, "transparency": {"expr": {}}}}
    ],
    "referenceLabel": [{"properties": {"value": "not even an object", "fontSize": {"expr": {}}}}]
  })");
  auto result = det::preserve_cf_in_object_store(store, "cardVisual");
  const Json expected = Json::parse(R"({
    "image": [
      {"properties": {"imageUrl": {"expr": {"Measure": {"Property": "Url"}}}, "imageType": {"expr": {}}},
       "selector": {"id": "default"}},
      {"properties": {"show": {"expr": {"Literal": {"Value": "true"}}}}}
    ],
    "referenceLabel": [{"properties": {"value": "not even an object"}}]
  })");
  EXPECT_EQ(result.kept_store.dump(), expected.dump());
  EXPECT_EQ(result.preserved, 3);
  EXPECT_EQ(result.cleared, 2);
}

TEST(PreserveConditionalFormatting, UnscopedMeasureFollowsTheOption) {
  const Json store = Json::parse(std::string(R"({"title": [{"properties": {"text": )") + kMeasure + "}}]}");
  EXPECT_TRUE(det::preserve_cf_in_object_store(store, "tableEx").kept_store.empty());
  EXPECT_EQ(det::preserve_cf_in_object_store(store, "tableEx", true).kept_store, store);
}

// A hand-made visual: the stores are cut down, written back and read again,
// and every conditional format is still found where it was.
TEST(PreserveConditionalFormatting, SurvivesAStoreRewrite) {
  ravok_test::TempDir tmp;
  const auto fixture = ravok_test::source_dir() / "tests" / "ravok_object_model" / "fixtures" /
                       "conditional_formatting" / "tableEx_visual.json";
  const auto path = tmp / "visual.json";
  Json visual = ravok_object_model::core::read_json_file(fixture);
  const std::string visual_type = visual["visual"]["visualType"];

  auto objects = det::preserve_cf_in_object_store(visual["visual"]["objects"], visual_type);
  auto vco = det::preserve_cf_in_object_store(visual["visual"]["visualContainerObjects"], visual_type, true);
  EXPECT_EQ(objects.preserved, 3);
  EXPECT_EQ(objects.cleared, 2);  // values lost fontSize and an entry; grid went
  EXPECT_EQ(vco.preserved, 1);
  EXPECT_EQ(vco.cleared, 2);  // title lost show; background went
  visual["visual"]["objects"] = objects.kept_store;
  visual["visual"]["visualContainerObjects"] = vco.kept_store;
  ravok_object_model::core::atomic_write_json(path, visual);

  const Json reread = ravok_object_model::core::read_json_file(path);
  const Json& values = reread["visual"]["objects"]["values"];
  ASSERT_EQ(values.size(), 2U);
  EXPECT_TRUE(det::is_conditional_format_entry(values[0], "backColor"));
  EXPECT_FALSE(values[0]["properties"].contains("fontSize"));
  EXPECT_TRUE(det::is_conditional_format_entry(values[1], "fontColor"));
  EXPECT_TRUE(det::is_conditional_format_entry(reread["visual"]["objects"]["columnFormatting"][0], "dataBars"));
  EXPECT_FALSE(reread["visual"]["objects"].contains("grid"));
  const Json& title = reread["visual"]["visualContainerObjects"]["title"][0];
  EXPECT_TRUE(det::is_conditional_format_entry(title, "text", {.allow_unscoped_measure = true}));
  EXPECT_FALSE(reread["visual"]["visualContainerObjects"].contains("background"));
  // A second pass keeps everything and clears nothing.
  auto again = det::preserve_cf_in_object_store(reread["visual"]["objects"], visual_type);
  EXPECT_EQ(again.cleared, 0);
  EXPECT_EQ(again.kept_store, reread["visual"]["objects"]);
}

}  // namespace

namespace {

// Every visual of the corpus: cutting a store down twice changes nothing the
// second time, and the one Desktop-authored icon rule is found and kept.
TEST(PreserveConditionalFormatting, CorpusVisualsAreStable) {
  RAVOK_REQUIRE_SHARED("corpus");
  namespace fs = std::filesystem;
  int visuals = 0;
  int icon_rules = 0;
  for (const auto& item : fs::recursive_directory_iterator(*ravok_test::shared_dir() / "corpus")) {
    if (!item.is_regular_file() || item.path().filename() != "visual.json") continue;
    SCOPED_TRACE(item.path().string());
    const Json document = ravok_object_model::core::read_json_file(item.path());
    const Json* visual = ravok_object_model::core::find(document, "visual");
    if (visual == nullptr) continue;
    ++visuals;
    const Json* type = ravok_object_model::core::find(*visual, "visualType");
    const std::string visual_type = type != nullptr && type->is_string() ? type->get<std::string>() : "";
    for (const char* store_name : {"objects", "visualContainerObjects"}) {
      const Json* store = ravok_object_model::core::find(*visual, store_name);
      if (store == nullptr) continue;
      const bool unscoped = std::string(store_name) == "visualContainerObjects";
      auto once = det::preserve_cf_in_object_store(*store, visual_type, unscoped);
      auto twice = det::preserve_cf_in_object_store(once.kept_store, visual_type, unscoped);
      EXPECT_EQ(twice.kept_store, once.kept_store);
      EXPECT_EQ(twice.cleared, 0);
      EXPECT_EQ(twice.preserved, once.preserved);
      if (visual_type == "pivotTable" && std::string(store_name) == "objects" && store->contains("values")) {
        for (const Json& entry : once.kept_store.value("values", Json::array())) {
          if (det::is_conditional_format_entry(entry, "icon")) ++icon_rules;
        }
      }
    }
  }
  EXPECT_GT(visuals, 0);
  EXPECT_GE(icon_rules, 1);
}

}  // namespace
