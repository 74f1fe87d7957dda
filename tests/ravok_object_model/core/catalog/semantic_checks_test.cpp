#include "ravok_object_model/core/catalog/semantic_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core_catalog_fixture.hpp"
#include "ravok_object_model/core/json/json_io.hpp"

namespace core = ravok_object_model::core;
namespace cvc = ravok_object_model::core::core_visual_catalog;
namespace fs = std::filesystem;
using ravok_object_model::Json;
using cvc::SemanticFinding;

namespace {

class SemanticChecks : public ravok_test::CoreCatalogTest {};

Json lit(const std::string& raw) { return Json{{"expr", {{"Literal", {{"Value", raw}}}}}}; }

Json entry(const Json& properties) { return Json{{"properties", properties}}; }

// A visual document of `type` with one entry per given properties map.
Json visual(const std::string& type, const Json& objects = Json::object(), const Json& containers = Json()) {
  Json doc = {{"visual", {{"visualType", type}, {"objects", objects}}}};
  if (!containers.is_null()) doc["visual"]["visualContainerObjects"] = containers;
  return doc;
}

std::vector<std::string> codes(const std::vector<SemanticFinding>& findings) {
  std::vector<std::string> out;
  for (const SemanticFinding& f : findings) out.push_back(f.code);
  return out;
}

std::vector<SemanticFinding> check(const Json& doc, const cvc::SemanticCheckOptions& options = {}) {
  return cvc::check_visual_semantics(doc, options);
}

// The findings of one property value on one format object of a line chart.
std::vector<SemanticFinding> check_line_value(const std::string& object, const std::string& prop, const Json& value) {
  return check(visual("lineChart", {{object, Json::array({entry({{prop, value}})})}}));
}

}  // namespace

// ---- the finding record and entry readers ----------------------------------------------

TEST(SemanticFinding, ToDictAddsOptionalKeysOnlyWhenPresent) {
  SemanticFinding bare{.code = "C", .severity = cvc::FindingSeverity::INFO, .kind = cvc::FindingKind::SELECTOR,
                       .message = "m"};
  EXPECT_EQ(bare.to_dict().dump(), R"({"code":"C","severity":"info","kind":"selector","message":"m"})");
  SemanticFinding named = bare;
  named.name = "n";
  named.suggestions = {"a", "b"};
  EXPECT_EQ(named.to_dict().dump(),
            R"({"code":"C","severity":"info","kind":"selector","message":"m","name":"n","suggestions":["a","b"]})");
  EXPECT_NE(bare, named);
}

TEST(SemanticFinding, EntryReaders) {
  const Json entries = Json::parse(R"([
    {"properties": {"b": 1, "a": 2}, "selector": {"id": "x"}},
    "not a map", {"properties": []}, {"nothing": {}},
    {"properties": {"b": 3}}
  ])");
  EXPECT_EQ(cvc::_entry_property_names(entries), (std::set<std::string>{"a", "b"}));
  const auto pairs = cvc::_entry_property_values(entries);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, "b");
  EXPECT_EQ(*pairs[0].second, 1);
  EXPECT_EQ(pairs[1].first, "a");
  EXPECT_EQ(pairs[2].first, "b");
  EXPECT_EQ(*pairs[2].second, 3);
  for (const Json& not_a_list : {Json(), Json::object(), Json("text")}) {
    EXPECT_TRUE(cvc::_entry_property_names(not_a_list).empty());
    EXPECT_TRUE(cvc::_entry_property_values(not_a_list).empty());
  }
}

// ---- document shape, visual type, objects --------------------------------------------------

TEST_F(SemanticChecks, DocumentsWithoutAVisualMapOrTypeStopEarly) {
  EXPECT_TRUE(check(Json::object()).empty());
  EXPECT_TRUE(check(Json::parse(R"({"visual": [], "visualContainerObjects": {}})")).empty());
  EXPECT_TRUE(check(Json::array()).empty());
  for (const char* doc : {R"({"visualContainerObjects": 1, "visual": {}})",
                          R"({"visualContainerObjects": 1, "visual": {"visualType": ""}})",
                          R"({"visualContainerObjects": 1, "visual": {"visualType": 5}})"}) {
    const auto findings = check(Json::parse(doc));
    ASSERT_EQ(findings.size(), 1u) << doc;
    EXPECT_EQ(findings[0].to_dict().dump(),
              R"({"code":"VISUAL_VCO_AT_ROOT","severity":"warning","kind":"visualContainerObject","message":)"
              R"("visualContainerObjects must be nested under 'visual', not at the visual.json root (the overrides )"
              R"x(are ignored)"})x");
  }
}

TEST_F(SemanticChecks, UnknownTypesAreReportedUnlessTrustedAndTheirObjectsAreNotJudged) {
  const Json doc = visual("myVisual", {{"legnd", Json::array({entry({{"x", lit("1D")}})})}},
                          {{"titl", Json::array()}, {"title", Json::array({entry({{"show", lit("'1D'")}})})}});
  const auto findings = check(doc);
  ASSERT_EQ(codes(findings), (std::vector<std::string>{"UNKNOWN_VISUAL_TYPE", "UNKNOWN_VISUAL_CONTAINER_OBJECT",
                                                       "LITERAL_TYPE_MISMATCH"}));
  EXPECT_EQ(findings[0].to_dict().dump(),
            R"({"code":"UNKNOWN_VISUAL_TYPE","severity":"warning","kind":"visualType","message":"visualType )"
            R"('myVisual' is not a built-in visual in the core catalog (v0.1.1); if it is a custom visual this is )"
            R"(expected","name":"myVisual","suggestions":["cardVisual"]})");
  EXPECT_EQ(findings[1], (SemanticFinding{.code = "UNKNOWN_VISUAL_CONTAINER_OBJECT",
                                          .severity = cvc::FindingSeverity::WARNING,
                                          .kind = cvc::FindingKind::VISUAL_CONTAINER_OBJECT,
                                          .message = "visualContainerObjects.titl is not a valid container object name",
                                          .name = "titl",
                                          .suggestions = {"title"}}));

  EXPECT_EQ(codes(check(doc, {.known_extra_visual_types = std::set<std::string, std::less<>>{"myVisual"}})),
            (std::vector<std::string>{"UNKNOWN_VISUAL_CONTAINER_OBJECT", "LITERAL_TYPE_MISMATCH"}));
  EXPECT_EQ(codes(check(doc, {.known_extra_visual_types = std::set<std::string, std::less<>>{}})).front(),
            "UNKNOWN_VISUAL_TYPE");
}

TEST_F(SemanticChecks, UnknownObjectsAndUnlistedProperties) {
  const Json doc = visual("lineChart", {
      {"legnd", Json::array({entry({{"show", lit("'1D'")}})})},
      {"empty", Json::array({entry({{"anything", lit("'1D'")}})})},
      {"legend", Json::array({entry({{"alpha", lit("'x'")}, {"Zeta", lit("1D")}}), entry({{"alpha", lit("2D")}}),
                              entry({{"alpha", lit("3D")}})})},
  });
  const auto findings = check(doc);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0], (SemanticFinding{.code = "UNKNOWN_VISUAL_OBJECT",
                                          .severity = cvc::FindingSeverity::WARNING,
                                          .kind = cvc::FindingKind::OBJECT,
                                          .message = "objects.legnd is not a valid format object for 'lineChart' in "
                                                     "the core catalog (v0.1.1)",
                                          .name = "legnd",
                                          .suggestions = {"legend"}}));
  EXPECT_EQ(findings[1], (SemanticFinding{.code = "UNKNOWN_VISUAL_OBJECT_PROPERTY",
                                          .severity = cvc::FindingSeverity::INFO,
                                          .kind = cvc::FindingKind::PROPERTY,
                                          .message = "property 'Zeta' is not listed for object 'legend' on 'lineChart' "
                                                     "in the core catalog (v0.1.1); verify against the current product",
                                          .name = "Zeta",
                                          .container = "legend"}));
  EXPECT_EQ(findings[2].name, "alpha");

  const auto container = check(visual("lineChart", Json::object(), {{"title", Json::array({entry({{"txt", lit("1D")}})})}}));
  ASSERT_EQ(container.size(), 1u);
  EXPECT_EQ(container[0], (SemanticFinding{.code = "UNKNOWN_VISUAL_CONTAINER_PROPERTY",
                                           .severity = cvc::FindingSeverity::INFO,
                                           .kind = cvc::FindingKind::PROPERTY,
                                           .message = "property 'txt' is not listed for container object 'title' in "
                                                      "the core catalog (v0.1.1); verify against the current product",
                                           .name = "txt",
                                           .container = "title",
                                           .suggestions = {"text"}}));
}

// ---- literal encodings ---------------------------------------------------------------------

TEST_F(SemanticChecks, LiteralKindMismatches) {
  struct Case {
    const char* object;
    const char* prop;
    Json value;
    std::optional<std::string> message;
  };
  auto quoted = [](const std::string& where, const std::string& raw, const std::string& type) {
    return "property '" + where + "' is a quoted text literal (\"" + raw + "\") but its catalog type is " + type +
           "; numeric/boolean formatting values must be a bare literal (e.g. " + raw.substr(1, raw.size() - 2) +
           ") without surrounding quotes";
  };
  auto bare = [](const std::string& where, const std::string& raw) {
    return "property '" + where + "' is a bare numeric/boolean literal ('" + raw +
           "') but its catalog type is text; text formatting values must be quoted (e.g. '" + raw + "')";
  };
  const std::vector<Case> cases = {
      {"legend", "fontSize", lit("'14D'"), quoted("legend.fontSize", "'14D'", "numeric")},
      {"lineStyles", "strokeWidth", lit("'-3.5L'"), quoted("lineStyles.strokeWidth", "'-3.5L'", "numeric")},
      {"lineStyles", "strokeWidth", lit("'true'"), quoted("lineStyles.strokeWidth", "'true'", "numeric")},
      {"lineStyles", "strokeWidth", lit("'TRUE'"), quoted("lineStyles.strokeWidth", "'TRUE'", "numeric")},
      {"lineStyles", "strokeWidth", Json{{"Literal", {{"Value", "'14D'"}}}},
       quoted("lineStyles.strokeWidth", "'14D'", "numeric")},
      {"legend", "show", lit("'1D'"), quoted("legend.show", "'1D'", "boolean")},
      {"lineStyles", "strokeWidth", lit("'abc'"), std::nullopt},
      {"lineStyles", "strokeWidth", lit("'14d'"), std::nullopt},
      {"lineStyles", "strokeWidth", lit("'1.D'"), std::nullopt},
      {"lineStyles", "strokeWidth", lit("14D"), std::nullopt},
      {"lineStyles", "strokeWidth", lit("'"), std::nullopt},
      {"legend", "titleText", lit("14D"), bare("legend.titleText", "14D")},
      {"legend", "titleText", lit("-2L"), bare("legend.titleText", "-2L")},
      {"legend", "titleText", lit("False"), bare("legend.titleText", "False")},
      {"legend", "fontFamily", lit("14D"), bare("legend.fontFamily", "14D")},
      {"legend", "titleText", lit("'14D'"), std::nullopt},
      {"legend", "titleText", lit("abc"), std::nullopt},
      {"legend", "titleText", lit("BOLD"), std::nullopt},
      {"dataPoint", "fill", lit("'14D'"), std::nullopt},
      {"legend", "titleText", Json{{"expr", {{"Measure", {{"Property", "M"}}}}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto findings = check_line_value(c.object, c.prop, c.value);
    if (!c.message) {
      EXPECT_TRUE(findings.empty()) << c.value.dump() << " " << findings.front().message;
      continue;
    }
    ASSERT_EQ(findings.size(), 1u) << c.value.dump();
    EXPECT_EQ(findings[0], (SemanticFinding{.code = "LITERAL_TYPE_MISMATCH",
                                            .severity = cvc::FindingSeverity::WARNING,
                                            .kind = cvc::FindingKind::PROPERTY,
                                            .message = *c.message,
                                            .name = c.prop,
                                            .container = c.object}));
  }
}

TEST_F(SemanticChecks, LiteralKindOfPropertyTypes) {
  struct Case {
    const char* def;
    std::optional<std::string> kind;
  };
  const std::vector<Case> cases = {
      {R"({"type": {"numeric": true, "text": true}})", "numeric"},
      {R"({"type": {"text": true, "bool": true}})", "bool"},
      {R"({"type": {"formatting": {"fontSize": true}}})", "numeric"},
      {R"({"type": {"formatting": {"altText": true}}})", "text"},
      {R"({"type": {"formatting": {"stylePreset": true}}})", "text"},
      {R"({"type": {"formatting": {"alignment": true}}})", std::nullopt},
      {R"({"type": {"formatting": true}})", std::nullopt},
      {R"({"type": {"enumeration": {}}})", std::nullopt},
      {R"({"type": {"fillRule": {}}})", std::nullopt},
      {R"({"type": {}})", std::nullopt},
  };
  for (const Case& c : cases) {
    const Json def = Json::parse(c.def);
    EXPECT_EQ(cvc::_property_literal_kind(&def), c.kind) << c.def;
  }
  EXPECT_EQ(cvc::_property_literal_kind(nullptr), std::nullopt);
}

// ---- enumerations ------------------------------------------------------------------------------

TEST_F(SemanticChecks, EnumerationValues) {
  const std::string position_message =
      "property 'legend.position' = 'top' is not an allowed value in the core catalog (v0.1.1); allowed: Top, "
      "Bottom, Left, Right, TopCenter. The pinned catalog is preview and may lag the product, so verify against the "
      "current product";
  const auto top = check_line_value("legend", "position", lit("'top'"));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0], (SemanticFinding{.code = "INVALID_ENUM_VALUE",
                                     .severity = cvc::FindingSeverity::WARNING,
                                     .kind = cvc::FindingKind::PROPERTY,
                                     .message = position_message,
                                     .name = "position",
                                     .container = "legend",
                                     .suggestions = {"Top"}}));

  struct Case {
    const char* object;
    const char* prop;
    Json value;
    bool finding;
  };
  const Json measure = Json::parse(R"({"expr": {"Measure": {"Expression": {"SourceRef": {"Entity": "T"}}, "Property": "M"}}})");
  const std::vector<Case> cases = {
      {"legend", "position", lit("'Top'"), false},
      {"legend", "position", lit("Top"), false},
      {"legend", "position", lit("true"), false},
      {"legend", "position", measure, false},
      {"legend", "position", Json{{"Literal", {{"Value", "'top'"}}}}, false},
      {"lineStyles", "lineStyle", lit("2D"), false},
      {"lineStyles", "lineStyle", lit("2.0D"), false},
      {"lineStyles", "lineStyle", lit("'2'"), false},
      {"lineStyles", "lineStyle", lit("'dotted'"), false},
      {"lineStyles", "lineStyle", lit("BOLD"), false},  // ends in D but is no number
      {"lineStyles", "lineStyle", lit("3D"), true},
      {"lineStyles", "lineStyle", lit("2.5D"), true},
      {"legend", "style", lit("7L"), false},  // a flags enumeration has no members here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_line_value(c.object, c.prop, c.value).size(), c.finding ? 1u : 0u) << c.value.dump();
  }
  EXPECT_EQ(check_line_value("lineStyles", "lineStyle", lit("3D"))[0].message,
            "property 'lineStyles.lineStyle' = 3 is not an allowed value in the core catalog (v0.1.1); allowed: 1, 2, "
            "dotted. The pinned catalog is preview and may lag the product, so verify against the current product");
  EXPECT_EQ(check_line_value("lineStyles", "shape", lit("'s12'"))[0].message,
            "property 'lineStyles.shape' = 's12' is not an allowed value in the core catalog (v0.1.1); allowed: s1, "
            "s2, s3, s4, s5, s6, s7, s8, s9, s10, (+1 more). The pinned catalog is preview and may lag the product, so "
            "verify against the current product");
  const std::string ten = check_line_value("lineStyles", "cap", lit("'x'"))[0].message;
  EXPECT_NE(ten.find("allowed: c1, c2, c3, c4, c5, c6, c7, c8, c9, c10. The pinned"), std::string::npos) << ten;

  // A quote doubled inside a text literal is compared, and shown, undoubled.
  EXPECT_EQ(cvc::_literal_scalar(lit("'Bob''s'")), Json("Bob's"));
  EXPECT_EQ(cvc::_literal_scalar(lit("plain")), Json("plain"));
  EXPECT_EQ(cvc::_literal_scalar(lit("1.5D")), Json(1.5));
  EXPECT_EQ(cvc::_literal_scalar(lit("false")), std::nullopt);
  EXPECT_EQ(cvc::_literal_scalar(lit("1x5D")), std::nullopt);
  EXPECT_EQ(cvc::_literal_scalar(Json(5)), std::nullopt);
  EXPECT_NE(check_line_value("legend", "position", lit("'It''s'"))[0].message.find(
                "'legend.position' = \"It's\" is not an allowed value"),
            std::string::npos);

  // The card's layout alignment accepts the added member; container objects get no additions.
  EXPECT_TRUE(check(visual("cardVisual", {{"layout", Json::array({entry({{"alignment", lit("'top'")}})})}})).empty());
  EXPECT_EQ(codes(check(visual("cardVisual", Json::object(),
                               {{"title", Json::array({entry({{"alignment", lit("'top'")}})})}}))),
            std::vector<std::string>{"INVALID_ENUM_VALUE"});
}

TEST_F(SemanticChecks, RepeatedWrongValuesAreReportedOncePerContainer) {
  const Json series = Json::array({entry({{"position", lit("'top'")}}), entry({{"position", lit("'top'")}})});
  EXPECT_EQ(check(visual("lineChart", {{"legend", series}})).size(), 1u);
  const Json different = Json::array({entry({{"position", lit("'top'")}}), entry({{"position", lit("'up'")}})});
  EXPECT_EQ(check(visual("lineChart", {{"legend", different}})).size(), 2u);
  // The same wrong value under the container object and the format object of one name counts twice.
  const Json show = Json::array({entry({{"show", lit("'1D'")}})});
  const auto both = check(visual("lineChart", {{"legend", show}}, {{"legend", show}}));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].message, both[1].message);
}

// ---- order and the callout fit check ---------------------------------------------------------------

TEST_F(SemanticChecks, FindingsComeInDocumentOrderWithTheCalloutLast) {
  Json doc = visual("cardVisual",
                    {{"nope", Json::array()},
                     {"value", Json::array({entry({{"fontSize", lit("'12D'")}})})}},
                    {{"titl", Json::array()},
                     {"title", Json::array({entry({{"zzz", lit("1D")}, {"alignment", lit("'mid'")}})})}});
  doc["visualContainerObjects"] = Json::object();
  doc["position"] = {{"width", 100}};
  doc["visual"]["query"] = Json::parse(R"({"queryState": {"Data": {"projections": [{}]}}})");
  EXPECT_EQ(codes(check(doc)),
            (std::vector<std::string>{"VISUAL_VCO_AT_ROOT", "UNKNOWN_VISUAL_CONTAINER_OBJECT",
                                      "UNKNOWN_VISUAL_CONTAINER_PROPERTY", "INVALID_ENUM_VALUE", "UNKNOWN_VISUAL_OBJECT",
                                      "LITERAL_TYPE_MISMATCH", "CALLOUT_TOO_NARROW"}));
}

namespace {

// A card `width` wide with `values` value fields and the given layout,
// value and image properties.
Json card(const Json& width, int values, const Json& layout = Json::object(), const Json& value = Json::object(),
          const Json& image = Json::object()) {
  Json doc = visual("cardVisual");
  Json& objects = doc["visual"]["objects"];
  if (!layout.empty()) objects["layout"] = Json::array({entry(layout)});
  if (!value.empty()) objects["value"] = Json::array({entry(value)});
  if (!image.empty()) objects["image"] = Json::array({entry(image)});
  Json projections = Json::array();
  for (int i = 0; i < values; ++i) projections.push_back(Json{{"field", i}});
  doc["visual"]["query"] = {{"queryState", {{"Data", {{"projections", projections}}}}}};
  if (!width.is_null()) doc["position"] = {{"width", width}};
  return doc;
}

std::optional<std::string> callout(const Json& doc, std::optional<double> theme = std::nullopt) {
  const auto findings = cvc::_check_callout_fits(doc, "cardVisual", theme);
  if (findings.empty()) return std::nullopt;
  EXPECT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].to_dict().dump().substr(0, 75),
            R"({"code":"CALLOUT_TOO_NARROW","severity":"warning","kind":"property","messag)");
  EXPECT_EQ(findings[0].name, "width");
  return findings[0].message;
}

}  // namespace

TEST_F(SemanticChecks, CalloutMinimumWidth) {
  EXPECT_DOUBLE_EQ(cvc::callout_min_width(45.0), 221.0);
  EXPECT_NEAR(cvc::callout_min_width(12.0), 84.6, 1e-9);
  EXPECT_DOUBLE_EQ(cvc::callout_min_width(45.0, 0), 35.0);
}

TEST_F(SemanticChecks, CalloutFitCases) {
  const std::string three =
      "3 value field(s) share the width, leaving 100px each, below the 221px a 45pt callout needs; values will "
      "truncate. Widen to 663px, reduce the callout font size, or arrange the values vertically";
  EXPECT_EQ(callout(card(300, 3)), three);
  EXPECT_EQ(check(card(300, 3)).back().message, three);
  EXPECT_EQ(callout(card(300, 4)), std::nullopt);

  const Json vertical = {{"orientation", lit("1L")}};
  EXPECT_EQ(callout(card(300, 3, vertical)), std::nullopt);
  EXPECT_EQ(callout(card(220, 3, vertical)),
            "1 value field(s) share the width, leaving 220px each, below the 221px a 45pt callout needs; values will "
            "truncate. Widen to 221px, reduce the callout font size, or arrange the values vertically");
  EXPECT_EQ(callout(card(221, 3, vertical)), std::nullopt);

  EXPECT_EQ(callout(card(300, 2, {{"orientation", lit("0L")}})), std::nullopt);
  EXPECT_NE(callout(card(300, 2, {{"orientation", lit("0L")}, {"columnCount", lit("2L")}})), std::nullopt);
  EXPECT_EQ(cvc::_tiles_per_row(card(300, 2, {{"orientation", lit("0L")}, {"columnCount", lit("2L")}})["visual"], 2), 2);
  EXPECT_EQ(cvc::_tiles_per_row(card(1, 5, {{"orientation", lit("2L")}, {"maxTiles", lit("2L")}})["visual"], 5), 2);
  EXPECT_EQ(cvc::_tiles_per_row(card(1, 5, {{"orientation", lit("2L")}, {"maxTiles", lit("0L")}})["visual"], 5), 5);
  EXPECT_EQ(cvc::_tiles_per_row(card(1, 5, {{"orientation", lit("2L")}})["visual"], 5), 5);
  EXPECT_EQ(cvc::_tiles_per_row(card(1, 2, {{"columnCount", lit("4L")}})["visual"], 2), 2);
  EXPECT_EQ(cvc::_tiles_per_row(card(1, 2, {{"orientation", lit("1.9D")}})["visual"], 2), 1);  // truncated
  EXPECT_EQ(cvc::_tiles_per_row(card(1, 2, {{"orientation", lit("BOLD")}})["visual"], 2), 2);  // unreadable: unset

  EXPECT_EQ(callout(card(300, 3, Json::object(), {{"fontSize", lit("12D")}})), std::nullopt);
  EXPECT_EQ(callout(card(160, 3, Json::object(), {{"fontSize", lit("12D")}})),
            "3 value field(s) share the width, leaving 53px each, below the 85px a 12pt callout needs; values will "
            "truncate. Widen to 254px, reduce the callout font size, or arrange the values vertically");
  EXPECT_EQ(callout(card(300, 3), 0.0), three);
  EXPECT_EQ(callout(card(300, 3), 12.0), std::nullopt);
  EXPECT_EQ(callout(card(300, 3, Json::object(), {{"fontSize", lit("45D")}}), 12.0), three);
  EXPECT_EQ(callout(card(300, 3, Json::object(), {{"fontSize", lit("'12D'")}}), std::nullopt), three);

  EXPECT_EQ(callout(card(300, 3, Json::object(), Json::object(), {{"show", lit("true")}})), std::nullopt);
  EXPECT_EQ(callout(card(300, 3, Json::object(), Json::object(), {{"show", lit("false")}})), three);

  for (const Json& width : {Json(0), Json(-5), Json("300"), Json(true), Json()}) {
    EXPECT_EQ(callout(card(width, 3)), std::nullopt) << width.dump();
  }
  EXPECT_EQ(callout(card(300, 0)), std::nullopt);
  EXPECT_TRUE(cvc::_check_callout_fits(card(300, 3), "lineChart").empty());
  // Ties round to even in the message: 2.5 -> 2.
  EXPECT_EQ(callout(card(5, 2, Json::object(), {{"fontSize", lit("1D")}})),
            "2 value field(s) share the width, leaving 2px each, below the 39px a 1pt callout needs; values will "
            "truncate. Widen to 78px, reduce the callout font size, or arrange the values vertically");
}

// ---- the real catalog over the corpus ---------------------------------------------------------------

TEST(SemanticChecksCorpus, EveryCorpusVisualIsChecked) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path catalog = ravok_test::data_dir() / "schemas" / "core_visual_catalog" / "capabilities.json";
  if (!fs::exists(catalog)) GTEST_SKIP() << "the core visual catalog package is not installed";
  ravok_test::ScopedEnv env;
  env.set("RAVOK_DATA_DIR", ravok_test::data_dir().string());
  cvc::clear_cache();
  int visuals = 0;
  std::map<std::string, int> by_code;
  for (const auto& entry : fs::recursive_directory_iterator(*ravok_test::shared_dir() / "corpus")) {
    if (!entry.is_regular_file() || entry.path().filename() != "visual.json") continue;
    const Json doc = core::read_json_file(entry.path());
    std::vector<SemanticFinding> findings;
    EXPECT_NO_THROW(findings = cvc::check_visual_semantics(doc, {.theme_callout_font_size = 32.0})) << entry.path();
    ++visuals;
    for (const SemanticFinding& f : findings) {
      ++by_code[f.code];
      EXPECT_FALSE(f.message.empty());
      EXPECT_NE(f.code, "UNKNOWN_VISUAL_CONTAINER_OBJECT") << entry.path() << ": " << f.message;
    }
  }
  EXPECT_GT(visuals, 0);
  for (const auto& [code, count] : by_code) std::cout << code << ": " << count << "\n";
  cvc::clear_cache();
}
