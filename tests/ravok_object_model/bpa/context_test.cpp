#include "ravok_object_model/bpa/context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ravok_object_model/_report/bookmarks.hpp"
#include "ravok_object_model/bookmark.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/filter.hpp"
#include "ravok_object_model/page.hpp"
#include "ravok_object_model/report.hpp"
#include "ravok_object_model/visual.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace bpa = ravok_object_model::bpa;
using ravok_object_model::Json;
using ravok_object_model::Visual;

std::string literal(const bpa::RuleValue& value) { return bpa::literal_form(value); }

std::vector<std::string> keys(const bpa::RuleMap& map) {
  std::vector<std::string> out;
  for (const auto& [key, _] : map) out.push_back(key);
  return out;
}

/// A bare visual whose stored "visual" member is `visual_member`.
std::shared_ptr<Visual> visual_with(const std::string& type, const Json& visual_member, const Json& top = {}) {
  auto visual = Visual::create("v", type);
  Json& data = visual->_data();
  data["visual"] = visual_member;
  data["visual"]["visualType"] = type;
  if (top.is_object()) {
    for (const auto& [key, value] : top.items()) data[key] = value;
  }
  return visual;
}

Json literal_props(const std::string& name, const Json& value) {
  return Json{{"properties", {{name, {{"expr", {{"Literal", {{"Value", value}}}}}}}}}};
}

Json column(const std::string& table, const std::string& property) {
  return Json{{"Column", {{"Expression", {{"SourceRef", {{"Entity", table}}}}}, {"Property", property}}}};
}

// ---- ignore annotations -----------------------------------------------------------

TEST(BpaIgnoreAnnotations, ValuesBecomeIgnoreSets) {
  struct Case {
    Json annotations;
    std::string expected;
  };
  auto ignore = [](const Json& value) { return Json{{"name", "bpa-ignore"}, {"value", value}}; };
  const std::vector<Case> cases = {
      {Json::array({ignore("RAVOK_DROP_SHADOW, RAVOK_HIDDEN_VISUAL")}), "{'RAVOK_DROP_SHADOW', 'RAVOK_HIDDEN_VISUAL'}"},
      {Json::array({ignore(" ,  Rule_A  ,, ")}), "{'Rule_A'}"},
      {Json::array({ignore("*")}), "{'*'}"},
      {Json::array({ignore("")}), "set()"},
      {Json::array({Json{{"name", "BPA-IGNORE"}, {"value", "A"}}, Json{{"name", " bpa-ignore"}, {"value", "B"}}}),
       "set()"},
      {Json::array({ignore(Json::array({"A"})), ignore(3), ignore(nullptr), Json{{"name", "bpa-ignore"}}}), "set()"},
      {Json::array({ignore("b"), Json{{"name", "other"}, {"value", "X"}}, ignore("A")}), "{'A', 'b'}"},
      {Json::array({"bpa-ignore", 4, ignore("Kept")}), "{'Kept'}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(literal(bpa::_get_bpa_ignore_rules(c.annotations)), c.expected) << c.annotations.dump();
  }
  const Json with_list = {{"annotations", Json::array({ignore("A")})}};
  EXPECT_EQ(&bpa::_extract_annotations(with_list), &with_list["annotations"]);
  EXPECT_TRUE(bpa::_extract_annotations(Json{{"annotations", {{"name", "bpa-ignore"}}}}).empty());
  EXPECT_TRUE(bpa::_extract_annotations(Json::object()).empty());
}

// ---- literals -------------------------------------------------------------------------------

TEST(BpaVisualContext, LiteralValues) {
  const std::vector<std::pair<Json, Json>> cases = {
      {Json(nullptr), Json(nullptr)}, {Json(3), Json(3)},         {Json("true"), Json(true)},
      {Json("false"), Json(false)},   {Json("True"), Json("True")}, {Json("12D"), Json(12)},
      {Json("1.5D"), Json(1.5)},      {Json("1.5e3D"), Json(1500.0)}, {Json("100L"), Json(100)},
      {Json("-3L"), Json(-3)},        {Json("1e3D"), Json("1e3D")}, {Json("abcD"), Json("abcD")},
      {Json("D"), Json("D")},         {Json("'Sales'"), Json("Sales")}, {Json("'"), Json("")},
      {Json("plain"), Json("plain")},
  };
  for (const auto& [input, expected] : cases) {
    const Json parsed = bpa::_parse_literal_value(input);
    EXPECT_EQ(parsed, expected) << input.dump();
    EXPECT_EQ(parsed.type(), expected.type()) << input.dump();
  }
}

// ---- formatting facts ---------------------------------------------------------------------

TEST(BpaFormattingFacts, HardCodedColours) {
  struct Case {
    std::string type;
    Json visual_member;
    bool expected;
  };
  const Json theme_colour = {{"solid", {{"color", {{"expr", {{"ThemeDataColor", {{"ColorId", 1}, {"Percent", 0}}}}}}}}}};
  const std::vector<Case> cases = {
      {"barChart", {{"objects", {{"dataPoint", Json::array({literal_props("fill", "'#118DFF'")})}}}}, true},
      {"textbox", {{"objects", {{"dataPoint", Json::array({literal_props("fill", "'#118DFF'")})}}}}, false},
      {"shape", {{"objects", {{"fill", Json::array({literal_props("fillColor", "'#118DFF'")})}}}}, false},
      {"barChart", {{"objects", {{"general", Json::array({literal_props("fontColor", "'#118DFF'")})}}}}, false},
      {"barChart", {{"objects", {{"labels", Json::array({literal_props("FiLL", "'#abc'")})}}}}, true},
      {"barChart", {{"objects", {{"labels", Json::array({literal_props("strokeColorish", "'#abcde'")})}}}}, true},
      {"barChart", {{"objects", {{"labels", Json::array({literal_props("color", "'#ab'")})}}}}, false},
      {"barChart", {{"objects", {{"labels", Json::array({Json{{"properties", {{"color", theme_colour}}}}})}}}}, false},
      {"barChart", {{"objects", {{"title", Json::array({literal_props("text", "'#118DFF'")})}}}}, false},
      {"barChart",
       {{"objects", Json::object()},
        {"visualContainerObjects", {{"border", Json::array({literal_props("color", "'#000000'")})}}}},
       true},
      {"barChart",
       {{"objects",
         {{"dataPoint",
           Json::array({Json{{"selector", {{"data", "#FF0000"}}}, {"properties", Json::object()}}})}}}},
       false},
      {"barChart",
       {{"objects",
         {{"values", Json::array({Json{{"properties", {{"dataBars", {{"positiveColor", "#FF0000"}}}}}}})}}}},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bpa::_has_hardcoded_colors(*visual_with(c.type, c.visual_member)), c.expected)
        << c.type << " " << c.visual_member.dump();
  }
  // A malformed store is a malformed document, not a clean visual.
  EXPECT_THROW(bpa::_has_hardcoded_colors(*visual_with("barChart", {{"objects", "oops"}})),
               ravok_object_model::core::TypeError);
}

TEST(BpaFormattingFacts, NonBuiltInFonts) {
  EXPECT_EQ(bpa::_non_builtin_font_families({"Zebra Sans", "acme", "ACME", "'Brand Font', Arial", "Segoe UI",
                                             "courier", "times", "segoe", "Segoe UI Custom", "", "Arial"}),
            (std::vector<std::string>{"acme", "Brand Font", "Segoe UI Custom", "Zebra Sans"}));

  const Json text_run = {{"textStyle", {{"fontFamily", "'Fancy Script', serif"}}}};
  auto textbox = visual_with(
      "textbox",
      {{"objects",
        {{"general", Json::array({Json{{"properties",
                                        {{"paragraphs", Json::array({Json{{"textRuns", Json::array({text_run})}}})}}}}})}}},
       {"visualContainerObjects",
        {{"title", Json::array({literal_props("fontFamily", "'Brand Font'")})}}}});
  EXPECT_EQ(bpa::_visual_non_builtin_fonts(*textbox), (std::vector<std::string>{"Brand Font", "Fancy Script"}));
  EXPECT_TRUE(bpa::_visual_non_builtin_fonts(*Visual::create("v", "card")).empty());
  EXPECT_TRUE(bpa::_theme_non_builtin_fonts(nullptr).empty());
}

TEST(BpaFormattingFacts, BespokeContainerOverrides) {
  struct Case {
    Json store;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {{{"title", Json::array()}, {"border", Json::array({Json{{"properties", Json::object()}}})}}, 1},
      {{{"general", Json::array({Json::object()})}, {"stylePreset", Json::array({Json::object()})}}, 0},
      {{{"title", Json::array({Json::object()})},
        {"subtitle", Json::array({Json::object()})},
        {"visualHeader", Json::array({Json::object()})},
        {"dropShadow", nullptr}},
       3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bpa::_count_bespoke_container_overrides(*visual_with("card", {{"visualContainerObjects", c.store}})),
              c.expected);
  }
  EXPECT_EQ(bpa::_count_bespoke_container_overrides(*Visual::create("v", "card")), 0);
}

// ---- visual readings -------------------------------------------------------------------------

TEST(BpaVisualContext, FieldNamesHiddenFieldsAndShowAll) {
  Json measure_without_table = {{"Measure", {{"Property", "Sales Amount"}}}};
  Json level = {{"HierarchyLevel",
                 {{"Expression",
                   {{"Hierarchy", {{"Expression", {{"SourceRef", {{"Entity", "Date"}}}}}, {"Hierarchy", "Date Hierarchy"}}}}},
                  {"Level", "Year"}}}};
  Json hierarchy = {{"Hierarchy", {{"Expression", {{"SourceRef", {{"Entity", "Date"}}}}}, {"Hierarchy", "Date Hierarchy"}}}};
  Json both = column("Sales", "Region");
  both["Measure"] = {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}}, {"Property", "Total"}};
  Json aggregation = {{"Aggregation", {{"Expression", column("Sales", "Qty")}, {"Function", 0}}}};
  const Json query_state = {
      {"Category",
       {{"projections", Json::array({Json{{"field", column("Sales", "Region")}}, Json{{"field", level}},
                                     Json{{"field", hierarchy}}})},
        {"showAll", true}}},
      {"Y",
       {{"projections",
         Json::array({Json{{"field", measure_without_table}}, Json{{"field", both}},
                      Json{{"field", aggregation}, {"hidden", true}}, Json{{"field", column("Sales", "Region")}}})}}},
  };
  auto visual = visual_with("barChart", {{"query", {{"queryState", query_state}}}});
  const bpa::FieldCount counted = bpa::_count_fields(*visual);
  EXPECT_EQ(counted.names, (std::vector<std::string>{"Sales.Region", "Date.Date Hierarchy.Year", "Date.Date Hierarchy",
                                                     ".Sales Amount", "Sales.Total", "Sales.Region"}));
  EXPECT_EQ(counted.field_count, 6);
  EXPECT_EQ(counted.hidden_field_count, 1);
  EXPECT_TRUE(bpa::_has_show_all_items(*visual));

  auto bare = Visual::create("v", "barChart");
  EXPECT_EQ(bpa::_count_fields(*bare).field_count, 0);
  EXPECT_FALSE(bpa::_has_show_all_items(*bare));

  // A role that is not a map is passed over by the show-all reading and fails the field count.
  auto odd = visual_with("barChart", {{"query", {{"queryState", {{"Values", Json::array()}}}}}});
  EXPECT_FALSE(bpa::_has_show_all_items(*odd));
  EXPECT_THROW(bpa::_count_fields(*odd), ravok_object_model::core::TypeError);
}

TEST(BpaVisualContext, AltTextDropShadowAndSort) {
  auto alt = [](const Json& value) { return Json{{"properties", {{"altText", value}}}}; };
  const Json literal_alt = {{"expr", {{"Literal", {{"Value", "'Container'"}}}}}};
  const Json measure_alt = {
      {"expr", {{"Measure", {{"Expression", {{"SourceRef", {{"Entity", "Sales"}}}}}, {"Property", "Alt Text"}}}}}};
  Json extension_alt = measure_alt;
  extension_alt["expr"]["Measure"]["Expression"]["SourceRef"]["Schema"] = "extension";
  struct Case {
    Json visual_member;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{{"visualContainerObjects", {{"general", Json::array({alt(literal_alt)})}}},
        {"objects", {{"general", Json::array({alt({{"expr", {{"Literal", {{"Value", "'Objects'"}}}}}})})}}}},
       "Container"},
      {{{"objects", {{"general", Json::array({alt(measure_alt)})}}}}, "[Sales.Alt Text]"},
      {{{"objects", {{"general", Json::array({alt(extension_alt)})}}}}, "[extension:Sales.Alt Text]"},
      {{{"objects", {{"general", Json::array({alt(nullptr), alt({{"other", 1}}), alt(literal_alt)})}}}}, "Container"},
      {{{"objects", {{"general", "not a list"}}}}, std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bpa::_get_alt_text_value(*visual_with("barChart", c.visual_member)), c.expected) << c.visual_member.dump();
  }

  // A type without a dropShadow container: the stored entries decide, the first with "show" wins.
  struct ShadowCase {
    Json entries;
    bool expected;
  };
  const std::vector<ShadowCase> shadows = {
      {Json::array({literal_props("show", "true")}), true},
      {Json::array({literal_props("show", "false")}), false},
      {Json::array({literal_props("show", "0D")}), false},
      {Json::array({Json{{"properties", {{"show", {{"expr", Json::object()}}}}}}}), false},
      {Json::array({literal_props("color", "x"), literal_props("show", "true"), literal_props("show", "false")}), true},
  };
  for (const ShadowCase& c : shadows) {
    auto visual = visual_with("noSuchVisualType", {{"visualContainerObjects", {{"dropShadow", c.entries}}}});
    EXPECT_EQ(literal(bpa::RuleValue(bpa::_get_drop_shadow_info(*visual))),
              c.expected ? "{'show': True}" : "{'show': False}")
        << c.entries.dump();
  }
  auto untyped = Visual::create("v", "noSuchVisualType");
  EXPECT_EQ(literal(bpa::RuleValue(bpa::_get_title_info(*untyped))),
            "{'show': False, 'text': None, 'font_size': None}");

  struct SortCase {
    Json query;
    bool expected;
  };
  for (const SortCase& c : std::vector<SortCase>{
           {{{"sortDefinition", {{"sort", Json::array()}}}}, false},
           {{{"Sorts", Json::array({1})}}, true},
           {{{"sortDefinition", {{"sort", Json::array({1})}}}, {"Sorts", Json::array()}}, true},
           {Json::object(), false}}) {
    auto visual = visual_with("noSuchVisualType", {{"query", c.query}});
    EXPECT_EQ(bpa::build_visual_context(*visual).find("has_sort")->as_bool(), c.expected) << c.query.dump();
  }
}

TEST(BpaVisualContext, IgnoreAnnotationsOfBothListsAndNoWrites) {
  const Json top = {{"annotations", Json::array({Json{{"name", "bpa-ignore"}, {"value", "TOP"}}})},
                    {"isHidden", true},
                    {"visualGroup", {{"displayName", "G"}}}};
  auto visual = visual_with(
      "noSuchVisualType", {{"annotations", Json::array({Json{{"name", "bpa-ignore"}, {"value", "NESTED, *"}}})}}, top);
  const Json before = visual->_data();
  const bpa::RuleMap first = bpa::build_visual_context(*visual);
  const bpa::RuleMap second = bpa::build_visual_context(*visual);
  EXPECT_EQ(visual->_data(), before);
  EXPECT_EQ(literal(bpa::RuleValue(first)), literal(bpa::RuleValue(second)));
  EXPECT_EQ(literal(*first.find("bpa_ignore")), "{'*', 'NESTED', 'TOP'}");
  EXPECT_TRUE(first.find("is_hidden")->as_bool());
  EXPECT_TRUE(first.find("is_group")->as_bool());
  EXPECT_EQ(first.size(), 31u);
  EXPECT_EQ(literal(*first.find("title")), "{'show': False, 'text': None, 'font_size': None}");
  EXPECT_FALSE(first.find("has_recommended_size_guidance")->as_bool());
  EXPECT_TRUE(first.find("recommended_min_width")->is_null());
  EXPECT_EQ(first.find("width")->as_int(), 200);
}

// ---- filters and bookmarks ---------------------------------------------------------------

TEST(BpaFilterBookmarkContexts, KeysTypesAndFreshIgnoreSets) {
  struct Case {
    Json filter;
    std::string expected;
  };
  const Json field = column("Sales", "Region");
  const std::vector<Case> cases = {
      {{{"name", "f1"}, {"field", field}, {"type", "Basic"}},
       "{'name': 'f1', 'display_name': None, 'is_hidden': False, 'type': 'Categorical', 'bpa_ignore': set()}"},
      {{{"name", "f2"}, {"field", field}, {"type", "TopN"}, {"displayName", "Top"}, {"isHiddenInViewMode", true}},
       "{'name': 'f2', 'display_name': 'Top', 'is_hidden': True, 'type': 'TopN', 'bpa_ignore': set()}"},
      {{{"name", "f3"}, {"field", field}, {"type", "Mystery"}},
       "{'name': 'f3', 'display_name': None, 'is_hidden': False, 'type': 'Categorical', 'bpa_ignore': set()}"},
  };
  for (const Case& c : cases) {
    auto filter_obj = ravok_object_model::Filter::create_detached(c.filter, fs::path("x"));
    const bpa::RuleMap context = bpa::build_filter_context(*filter_obj);
    EXPECT_EQ(literal(bpa::RuleValue(context)), c.expected);
    EXPECT_EQ(bpa::_filter_type_name(*filter_obj), context.find("type")->as_string());
  }

  ravok_test::TempDir tmp;
  ravok_test::ReportSpec spec;
  spec.pages = {{"p1", "p1", "Overview", false, {}}};
  spec.bookmarks = {{"b1", "Bookmark1", "First"}};
  ravok_test::write_report(tmp / "R.Report", spec);
  auto report = ravok_object_model::Report::load_from_dir(tmp / "R.Report");
  auto bookmarks = ravok_object_model::_report::bookmarks(*report);
  ASSERT_EQ(bookmarks.size(), 1u);
  EXPECT_EQ(literal(bpa::RuleValue(bpa::build_bookmark_context(*bookmarks[0]))),
            "{'name': 'Bookmark1', 'display_name': 'First', 'bpa_ignore': set()}");
}

// ---- corpus visuals ---------------------------------------------------------------------------

TEST(BpaVisualContext, CorpusVisualsArePinned) {
  RAVOK_REQUIRE_SHARED("corpus");
  const fs::path source = *ravok_test::shared_dir() / "corpus" / "RuiRomano__fabric-cli-powerbi-cicd-sample" /
                          "src" / "RP_Report01.Report";
  ravok_test::TempDir tmp;
  fs::copy(source, tmp / "R.Report", fs::copy_options::recursive);
  auto report = ravok_object_model::Report::load_from_dir(tmp / "R.Report");
  const std::vector<std::string> expected_keys = {
      "name", "visual_type", "x", "y", "width", "height", "z", "is_hidden", "is_group", "filters", "filter_count",
      "fields", "field_count", "hidden_field_count", "title", "drop_shadow", "has_title", "alt_text",
      "has_alt_text", "tab_order", "has_sort", "has_show_all_items", "has_hardcoded_colors", "non_builtin_fonts",
      "non_builtin_font_count", "bespoke_override_count", "has_recommended_size_guidance", "recommended_min_width",
      "recommended_min_height", "visual_size_guidance_source", "bpa_ignore", "page_width", "page_height"};
  const std::string source_text = "'ravok layout defaults: registry size; minimum keeps titles, labels and axes readable'";
  // Selected facts by visual name: type, geometry, fields, title, sizes, fonts, overrides.
  const std::map<std::string, std::string> pinned = {
      {"3641d5ce63678e76a370",
       "card 981,4 299x70 filters=1 fields=[] title={'show': False, 'text': None, 'font_size': 6} sort=False "
       "min=120x60 fonts='' overrides=0"},
      {"59c8c6375c6a2e3c31b0",
       "cardVisual 31,74 896x119 filters=0 fields=['Sales.Sales Amount', 'Sales.Margin %', 'Sales.Sales Amount Avg per "
       "Day', 'Sales.# Customers (w/ Sales)'] title={'show': False, 'text': None, 'font_size': 6} sort=True "
       "min=120x60 fonts='' overrides=2"},
      {"4b18758374093c2e23fb",
       "scatterChart 835,210 428x273 filters=0 fields=['Store.Store', 'Sales.# Customers (w/ Sales)', 'Calendar.Month "
       "Name', 'Sales.Sales Amount'] title={'show': False, 'text': 'Sales Amount vs # Customers', 'font_size': 6} "
       "sort=True min=200x150 fonts='' overrides=1"},
      {"eb5c360e357e8b54eb88",
       "textbox 106,8 585x62 filters=0 fields=[] title={'show': False, 'text': None, 'font_size': 6} sort=False "
       "min=60x30 fonts='Segoe (Bold)' overrides=0"},
      {"e04b35ccb498a1d0a1ba",
       "FilterByList507A2DBEC31244C8AAABDE9BA541F723 20,489 216x213 filters=0 fields=['Product.ProductCode'] "
       "title={'show': False, 'text': None, 'font_size': None} sort=False min=NonexNone fonts='' overrides=0"},
  };
  std::size_t seen = 0;
  for (const auto& page : report->pages()) {
    for (const auto& visual : page->visuals()) {
      const Json before = visual->_data();
      const bpa::RuleMap context = bpa::build_visual_context(*visual, page.get(), report.get());
      EXPECT_EQ(keys(context), expected_keys);
      EXPECT_EQ(visual->_data(), before);
      EXPECT_EQ(context.find("page_width")->as_int(), 1280);
      EXPECT_FALSE(context.find("has_title")->as_bool());
      EXPECT_FALSE(context.find("drop_shadow")->as_map().find("show")->as_bool());
      EXPECT_TRUE(context.find("alt_text")->is_null());
      auto it = pinned.find(visual->name());
      if (it == pinned.end()) continue;
      ++seen;
      auto fact = [&](const char* key) { return literal(*context.find(key)); };
      const std::string summary =
          context.find("visual_type")->as_string() + " " + fact("x") + "," + fact("y") + " " + fact("width") + "x" +
          fact("height") + " filters=" + fact("filter_count") + " fields=" + fact("fields") + " title=" +
          fact("title") + " sort=" + fact("has_sort") + " min=" + fact("recommended_min_width") + "x" +
          fact("recommended_min_height") + " fonts=" + fact("non_builtin_fonts") + " overrides=" +
          fact("bespoke_override_count");
      EXPECT_EQ(summary, it->second);
      EXPECT_EQ(fact("visual_size_guidance_source"),
                context.find("has_recommended_size_guidance")->as_bool() ? source_text : "None");
    }
  }
  EXPECT_EQ(seen, pinned.size());
}

}  // namespace
