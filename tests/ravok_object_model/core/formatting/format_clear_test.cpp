#include "ravok_object_model/core/formatting/format_clear.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "support/test_support.hpp"

namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

const std::string kValid = "['family', 'size', 'weight', 'style', 'display-units', 'decimals', 'format']";

void expect_unknown(const std::vector<std::string>& names, const std::string& message) {
  try {
    core::predicate_for_categories(names);
    ADD_FAILURE() << "expected a refusal";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

std::vector<std::string> locations(const std::vector<Json>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.at("location").get<std::string>() + " <- " + r.at("from").get<std::string>());
  return out;
}

Json store() {
  return Json::parse(R"({
    "title": [
      {"properties": {"text": {"expr": {"Literal": {"Value": "'Sales'"}}},
                      "fontSize": {"expr": {"Literal": {"Value": "14D"}}},
                      "fontFamily": {"expr": {"Literal": {"Value": "'Segoe UI'"}}},
                      "bold": {"expr": {"Literal": {"Value": "true"}}}}},
      {"properties": {"fontSize": {"expr": {"Literal": {"Value": "16D"}}}}, "selector": {"id": "hover"}}
    ],
    "labels": [
      {"properties": {"labelDisplayUnits": {"expr": {"Literal": {"Value": "1000D"}}},
                      "labelPrecision": {"expr": {"Literal": {"Value": "2L"}}},
                      "show": {"expr": {"Literal": {"Value": "true"}}}},
       "selector": {"data": [{"dataViewWildcard": {"matchingOption": 1}}]}}
    ],
    "general": [
      {"properties": {"paragraphs": [
        {"textRuns": [{"value": "A", "textStyle": {"fontFamily": "Segoe UI", "fontSize": "42pt"}},
                      {"value": "B", "textStyle": {"fontWeight": "bold", "fontSize": "12pt"}}]}]}}
    ],
    "notAnArray": {"properties": {"fontSize": 1}},
    "odd": [5, {"properties": [1]}, {"noProperties": true}]
  })");
}

}  // namespace

TEST(FormatClear, NumberFormatPredicates) {
  struct Case {
    const char* key;
    bool units, decimals, format;
  } cases[] = {
      {"displayUnits", true, false, false},       {"valueDisplayUnits", true, false, false},
      {"DisplayUnits", true, false, false},       {"displayunits", false, false, false},
      {"DisplayUnitsX", false, false, false},     {"precision", false, true, false},
      {"indicatorPrecision", false, true, false}, {"precisionMode", false, false, false},
      {"formatString", false, false, true},       {"customFormatString", false, false, true},
      {"FormatStrings", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::is_display_units_key(c.key), c.units) << c.key;
    EXPECT_EQ(core::is_decimal_places_key(c.key), c.decimals) << c.key;
    EXPECT_EQ(core::is_data_format_key(c.key), c.format) << c.key;
  }
}

TEST(FormatClear, CombinedMatcher) {
  auto m = core::predicate_for_categories({"size", "display-units"});
  EXPECT_TRUE(m("fontSize"));
  EXPECT_TRUE(m("valueDisplayUnits"));
  EXPECT_FALSE(m("fontFamily"));
  auto none = core::predicate_for_categories({});
  EXPECT_FALSE(none("fontSize"));
  auto all = core::predicate_for_categories(std::vector<std::string>(core::CLEAR_CATEGORIES.begin(),
                                                                     core::CLEAR_CATEGORIES.end()));
  for (const char* key : {"fontFace", "textSize", "bold", "italic", "displayUnits", "precision", "formatString"}) {
    EXPECT_TRUE(all(key)) << key;
  }
}

TEST(FormatClear, UnknownCategoriesAreReportedTogether) {
  expect_unknown({"colour"}, "Unknown clear categories: ['colour']. Valid: " + kValid);
  expect_unknown({"x", "size", "Size", "x"}, "Unknown clear categories: ['x', 'Size', 'x']. Valid: " + kValid);
  expect_unknown({"it's"}, "Unknown clear categories: [\"it's\"]. Valid: " + kValid);
}

TEST(FormatClear, Readable) {
  auto lit = [](Json v) { return Json{{"expr", {{"Literal", {{"Value", std::move(v)}}}}}}; };
  EXPECT_EQ(core::_readable(lit("14D")), "14");
  EXPECT_EQ(core::_readable(lit("2L")), "2");
  EXPECT_EQ(core::_readable(lit("'Segoe UI'")), "Segoe UI");
  EXPECT_EQ(core::_readable(lit("'O''Brien'")), "O'Brien");
  EXPECT_EQ(core::_readable(lit("true")), "true");
  EXPECT_EQ(core::_readable(lit(true)), "true");
  EXPECT_EQ(core::_readable(lit(nullptr)), "null");
  EXPECT_EQ(core::_readable(Json("42pt")), "42pt");
  EXPECT_EQ(core::_readable(Json(12)), "12");
  EXPECT_EQ(core::_readable(Json{{"expr", {{"ThemeDataColor", {{"ColorId", 1}}}}}}),
            R"({"expr":{"ThemeDataColor":{"ColorId":1}}})");
}

TEST(FormatClear, ClearsEveryEntryAndNestedRuns) {
  Json objects = store();
  auto records = core::clear_keys_in_objects(objects, core::predicate_for_categories({"family", "size", "weight"}),
                                             "objects", {.page_name = "P1", .visual_name = "V1"});
  std::vector<std::string> expected{
      "title.fontSize <- 14",
      "title.fontFamily <- Segoe UI",
      "title.bold <- true",
      "title.fontSize <- 16",
      "general.paragraphs[0].textRuns[0].textStyle.fontFamily <- Segoe UI",
      "general.paragraphs[0].textRuns[0].textStyle.fontSize <- 42pt",
      "general.paragraphs[0].textRuns[1].textStyle.fontWeight <- bold",
      "general.paragraphs[0].textRuns[1].textStyle.fontSize <- 12pt",
  };
  EXPECT_EQ(locations(records), expected);
  EXPECT_EQ(records[0].dump(),
            R"({"location":"title.fontSize","from":"14","to":"default","scope":"objects","page_name":"P1","visual_name":"V1"})");
  Json want = store();
  want["title"][0]["properties"] = Json{{"text", want["title"][0]["properties"]["text"]}};
  want["title"][1]["properties"] = Json::object();
  want["general"][0]["properties"]["paragraphs"][0]["textRuns"][0]["textStyle"] = Json::object();
  want["general"][0]["properties"]["paragraphs"][0]["textRuns"][1]["textStyle"] = Json::object();
  EXPECT_EQ(objects, want);
}

TEST(FormatClear, MatchedKeysAreNotLookedInto) {
  Json objects = Json::parse(R"({"t": [{"properties": {"outerDisplayUnits": {"fontSize": 1}, "x": {"fontSize": 2}}}]})");
  auto records = core::clear_keys_in_objects(objects, core::predicate_for_categories({"display-units", "size"}), "s");
  EXPECT_EQ(locations(records), (std::vector<std::string>{"t.outerDisplayUnits <- {\"fontSize\":1}", "t.x.fontSize <- 2"}));
  EXPECT_EQ(records[0]["page_name"], nullptr);
  EXPECT_EQ(objects.dump(), R"({"t":[{"properties":{"x":{}}}]})");
}

TEST(FormatClear, NumberFormatsAndSelectorsUntouched) {
  Json objects = store();
  auto records =
      core::clear_keys_in_objects(objects, core::predicate_for_categories({"display-units", "decimals"}), "vcObjects");
  EXPECT_EQ(locations(records),
            (std::vector<std::string>{"labels.labelDisplayUnits <- 1000", "labels.labelPrecision <- 2"}));
  EXPECT_EQ(objects["labels"][0]["selector"], store()["labels"][0]["selector"]);
  EXPECT_EQ(objects["labels"][0]["properties"].dump(), R"({"show":{"expr":{"Literal":{"Value":"true"}}}})");
  EXPECT_EQ(objects["notAnArray"], store()["notAnArray"]);
  EXPECT_EQ(objects["odd"], store()["odd"]);
}

TEST(FormatClear, DryRunReportsTheSameAndWritesNothing) {
  Json objects = store();
  auto matcher = core::predicate_for_categories({"family", "size", "weight", "style", "display-units"});
  auto dry = core::clear_keys_in_objects(objects, matcher, "s", {.dry_run = true});
  EXPECT_EQ(objects, store());
  auto real = core::clear_keys_in_objects(objects, matcher, "s");
  EXPECT_EQ(dry, real);
  EXPECT_NE(objects, store());
}

TEST(FormatClear, NothingToClear) {
  Json objects = store();
  EXPECT_TRUE(core::clear_keys_in_objects(objects, core::predicate_for_categories({}), "s").empty());
  EXPECT_EQ(objects, store());
  for (Json other : {Json(nullptr), Json::array(), Json("x")}) {
    EXPECT_TRUE(core::clear_keys_in_objects(other, core::predicate_for_categories({"size"}), "s").empty());
  }
}

TEST(FormatClear, FailingMatcherLeavesTheStoreWhole) {
  Json objects = store();
  int calls = 0;
  core::KeyMatcher flaky = [&](std::string_view key) {
    if (++calls > 6) throw core::RuntimeError("matcher broke");
    return key == "fontSize";
  };
  EXPECT_THROW(core::clear_keys_in_objects(objects, flaky, "s"), core::RuntimeError);
  EXPECT_EQ(objects, store());
}
