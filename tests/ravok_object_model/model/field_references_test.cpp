// Field objects of report JSON: extraction, canonical references, matching
// and the site enumerations of visuals and filter configurations.
#include "ravok_object_model/model/field_references.hpp"

#include <gtest/gtest.h>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "field_objects.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

using field_objects::column;
using field_objects::measure;
using field_objects::source;

Json aliased_column(const std::string& alias, const std::string& property) {
  return field_objects::aliased("Column", alias, property);
}
Json aggregation(const Json& inner_column, const Json& function) {
  Json agg{{"Aggregation", {{"Expression", {{"Column", inner_column.at("Column")}}}}}};
  if (!function.is_null()) agg["Aggregation"]["Function"] = function;
  return agg;
}
Json variation_source(const std::string& table) {
  return {{"PropertyVariationSource",
           {{"Expression", {{"SourceRef", {{"Entity", table}}}}}, {"Name", "Variation"}, {"Property", "Date"}}}};
}
Json hierarchy_level(const Json& table_source, const std::string& hierarchy, const std::string& level) {
  return {{"HierarchyLevel",
           {{"Expression", {{"Hierarchy", {{"Expression", table_source}, {"Hierarchy", hierarchy}}}}},
            {"Level", level}}}};
}
Json hierarchy(const Json& table_source, const std::string& name) {
  return {{"Hierarchy", {{"Expression", table_source}, {"Hierarchy", name}}}};
}

}  // namespace

TEST(FieldReferenceRecords, SiteCompletesItsReferenceAndComparesWithoutNodes) {
  const model::FieldReferenceSite named({.field = {"Sales", "Amount", "Column", "Values"},
                                         .scope = "visual", .path = "p", .source = "queryState"});
  EXPECT_EQ(named.field_ref, "Sales.Amount");
  const model::FieldReferenceSite calc({.field = {"", "Running total", "Visual Calculation", "Values"},
                                        .scope = "visual", .path = "p", .source = "queryState"});
  EXPECT_EQ(calc.field_ref, "Running total");
  const model::FieldReferenceSite given({.field = {"Sales", "Min(Order Date)", "Aggregation", "Values"},
                                         .scope = "visual", .path = "p", .source = "queryState",
                                         .field_ref = "Sales.Order Date"});
  EXPECT_EQ(given.field_ref, "Sales.Order Date");

  const Json a = Json::object(), b = Json::array();
  model::FieldReferenceSite one = named, two = named;
  one.field_dict = &a;
  two.container = &b;
  EXPECT_EQ(one, two);
  two.key = "metadata";
  EXPECT_NE(one, two);
  EXPECT_EQ(model::to_string(named).find("field_dict"), std::string::npos);

  model::FieldReplacementChange first{.scope = "page"}, second{.scope = "page"};
  first.locations.push_back("filterConfig");
  EXPECT_TRUE(second.locations.empty());
  const model::FieldRenaming renaming{"Overview/card1 (card)", "projection", "Sales.Amount", "Total"};
  EXPECT_EQ(renaming.role, "");
  EXPECT_EQ(renaming.filter_name, "");
}

TEST(FieldExtraction, EveryKindOfFieldObject) {
  struct Case {
    Json field;
    std::string table, name, type, field_ref;
    std::optional<std::string> actual_kind;
    bool is_extension = false;
  };
  Json ext = measure("Sales", "Margin");
  ext["Measure"]["Expression"]["SourceRef"]["Schema"] = "extension";
  Json other_case = measure("Sales", "Margin");
  other_case["Measure"]["Expression"]["SourceRef"]["Schema"] = "Extension";
  Json both = column("Sales", "Amount");
  both["Measure"] = measure("Other", "X").at("Measure");
  Json level_and_hierarchy = hierarchy_level(variation_source("Calendar"), "Date Hierarchy", "Year");
  level_and_hierarchy["Hierarchy"] = hierarchy(source("Other"), "H").at("Hierarchy");
  const Case cases[] = {
      {column("Sales", "Amount"), "Sales", "Amount", "Column", "Sales.Amount", "Column"},
      {ext, "Sales", "Margin", "Extension Measure", "Sales.Margin", "Measure", true},
      {other_case, "Sales", "Margin", "Measure", "Sales.Margin", "Measure"},
      {aggregation(column("Sales", "Order Date"), 4), "Sales", "Max(Order Date)", "Aggregation",
       "Sales.Order Date", "Aggregation"},
      {aggregation(column("Sales", "Order Date"), 3), "Sales", "Min(Order Date)", "Aggregation",
       "Sales.Order Date", "Aggregation"},
      {aggregation(column("Sales", "Order Date"), 5), "Sales", "CountNonNull(Order Date)", "Aggregation",
       "Sales.Order Date", "Aggregation"},
      {aggregation(column("Sales", "Order Date"), 4.0), "Sales", "Max(Order Date)", "Aggregation",
       "Sales.Order Date", "Aggregation"},
      {aggregation(column("Sales", "Order Date"), nullptr), "Sales", "Sum(Order Date)", "Aggregation",
       "Sales.Order Date", "Aggregation"},
      {aggregation(column("Sales", "Order Date"), 9), "Sales", "Agg9(Order Date)", "Aggregation",
       "Sales.Order Date", "Aggregation"},
      {aggregation(aliased_column("s", "Amount"), 0), "", "Sum(Amount)", "Aggregation", "Sum(Amount)",
       "Aggregation"},
      {hierarchy_level(variation_source("Calendar"), "Date Hierarchy", "Year"), "Calendar", "Date Hierarchy.Year",
       "Hierarchy", "Calendar.Date Hierarchy.Year.Hierarchy", "HierarchyLevel"},
      {hierarchy(variation_source("Calendar"), "Date Hierarchy"), "Calendar", "Date Hierarchy", "Hierarchy",
       "Calendar.Date Hierarchy.Hierarchy", "Hierarchy"},
      {Json{{"NativeVisualCalculation", {{"Language", "dax"}, {"Name", "Running total"}}}}, "", "Running total",
       "Visual Calculation", "Running total", std::nullopt},
      {both, "Sales", "Amount", "Column", "Sales.Amount", "Column"},
      {level_and_hierarchy, "Calendar", "Date Hierarchy.Year", "Hierarchy", "Calendar.Date Hierarchy.Year.Hierarchy",
       "Hierarchy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.dump());
    auto site = model::_field_site_from_dict(c.field, {.location = "Values", .scope = "visual", .source = "s",
                                                       .path = "p"});
    ASSERT_TRUE(site);
    EXPECT_EQ(site->field.table, c.table);
    EXPECT_EQ(site->field.name, c.name);
    EXPECT_EQ(site->field.field_type, c.type);
    EXPECT_EQ(site->field.is_extension, c.is_extension);
    EXPECT_EQ(site->field_ref, c.field_ref);
    EXPECT_EQ(site->actual_kind, c.actual_kind);
    EXPECT_EQ(site->field_dict, &c.field);
  }
  EXPECT_FALSE(model::_extract_field_from_dict(Json{{"Literal", {{"Value", "1L"}}}}, "x"));
  EXPECT_FALSE(model::_extract_field_from_dict(Json("Sales"), "x"));
}

TEST(FieldExtraction, AliasesAndMalformedObjects) {
  const Json aliased = aliased_column("s", "Region");
  EXPECT_EQ(model::_extract_field_from_dict(aliased, "x")->table, "");
  EXPECT_EQ(model::_extract_field_from_dict(aliased, "x", {{"s", "Sales"}})->table, "Sales");
  EXPECT_EQ(model::_extract_field_from_dict(aliased, "x", {{"t", "Sales"}})->table, "");

  const Json bad_level{{"HierarchyLevel", "Year"}};
  const auto field = model::_extract_field_from_dict(bad_level, "x");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->table, "");
  EXPECT_EQ(field->name, ".");
  ravok_test::expect_throw_msg<core::TypeError>(
      [&] { model::_field_site_from_dict(bad_level, {.location = "x", .scope = "v", .source = "s", .path = "p"}); },
      "Field object member 'HierarchyLevel' must be an object, not str");
  ravok_test::expect_throw_msg<core::TypeError>(
      [&] { model::_extract_field_from_dict(Json{{"Column", {{"Expression", Json::array()}}}}, "x"); },
      "Field object member 'Expression' must be an object, not list");
  ravok_test::expect_throw_msg<core::TypeError>(
      [&] { model::_extract_field_from_dict(Json{{"Measure", {{"Expression", {{"SourceRef", nullptr}}}}}}, "x"); },
      "Field object member 'SourceRef' must be an object, not NoneType");
  EXPECT_THROW(model::_extract_field_from_dict(aggregation(column("S", "A"), Json::array()), "x"), core::TypeError);
  EXPECT_THROW(model::_source_ref_entity(Json("x")), core::TypeError);
}

TEST(FieldMatching, SourceRefsTablesAndFields) {
  Json date_level = hierarchy_level(Json{{"PropertyVariationSource", {{"Expression", variation_source("Date")}}}},
                                    "Calendar", "Year");
  const Json* ref = model::_field_source_ref(date_level);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->at("Entity"), "Date");
  EXPECT_EQ(model::field_table(date_level), "Date");
  EXPECT_TRUE(model::table_matches(date_level, "DATE"));
  EXPECT_TRUE(model::field_matches(date_level, "DATE", "year"));
  EXPECT_TRUE(model::field_matches(date_level, "date", "calendar"));
  const Json whole = hierarchy(source("Date"), "Calendar");
  EXPECT_TRUE(model::field_matches(whole, "Date", "calendar"));
  EXPECT_FALSE(model::field_matches(whole, "Date", "Year"));

  Json writable = column("Sales", "Amount");
  model::_field_source_ref(writable)->operator[]("Entity") = "Orders";
  EXPECT_EQ(model::field_table(writable), "Orders");

  const Json aliased = aliased_column("s", "Amount");
  EXPECT_NE(model::_field_source_ref(aliased), nullptr);
  EXPECT_FALSE(model::field_table(aliased));
  EXPECT_FALSE(model::table_matches(aliased, ""));
  EXPECT_TRUE(model::field_matches(aliased, "", "amount"));
  EXPECT_FALSE(model::field_matches(aliased, "Sales", "Amount"));

  Json column_and_measure = column("Sales", "Amount");
  column_and_measure["Measure"] = measure("Other", "Amount").at("Measure");
  EXPECT_EQ(model::field_table(column_and_measure), "Sales");
  Json hierarchy_and_column = hierarchy(source("Date"), "Calendar");
  hierarchy_and_column["Column"] = column("Sales", "Amount").at("Column");
  EXPECT_EQ(model::field_table(hierarchy_and_column), "Date");

  EXPECT_EQ(model::_field_source_ref(Json{{"Column", {{"Expression", {{"SourceRef", "Sales"}}}}}}), nullptr);
  EXPECT_EQ(model::_field_source_ref(Json{{"Column", {{"Expression", Json::array()}}}}), nullptr);
  EXPECT_EQ(model::_field_source_ref(Json(3)), nullptr);

  EXPECT_TRUE(model::field_matches(aggregation(column("Sales", "Amount"), 1), "sales", "AMOUNT"));
  EXPECT_TRUE(model::field_matches(measure("Sales", "Straße"), "Sales", "STRASSE") == false);
}

TEST(FieldMatching, ProjectionsByQueryRefOrCanonicalReference) {
  const Json projection{{"field", aggregation(column("Sales", "Order Date"), 3)},
                        {"queryRef", "Min(Sales.Order Date)"}};
  EXPECT_TRUE(model::projection_matches_field_ref(projection, "min(sales.order date)"));
  EXPECT_TRUE(model::projection_matches_field_ref(projection, "SALES.ORDER DATE"));
  EXPECT_FALSE(model::projection_matches_field_ref(projection, "Sales.Ship Date"));
  const Json strasse{{"field", column("Sales", "Straße")}, {"queryRef", 5}};
  EXPECT_TRUE(model::projection_matches_field_ref(strasse, "SALES.STRASSE"));
  EXPECT_FALSE(model::projection_matches_field_ref(Json{{"queryRef", "Sales.X"}}, "Sales.Y"));
}

TEST(FieldSites, ExpressionWalkOrderPathsAndAliases) {
  const Json filter = {
      {"Version", 2},
      {"From", {{{"Name", "s"}, {"Entity", "Sales"}}, {{"Name", ""}, {"Entity", "X"}}, 5}},
      {"Where",
       {{{"Condition",
          {{"Comparison", {{"Left", aliased_column("s", "Region")}, {"Right", {{"Literal", {{"Value", "'N'"}}}}}}}}}},
        {{"Condition",
          {{"Nested",
            {{"From", {{{"Name", "s"}, {"Entity", "Products"}}}}, {"Left", aliased_column("s", "Colour")}}}}}},
        {{"Sibling", aliased_column("t", "Z")}}}}};
  const auto sites = model::_enumerate_expression_sites(
      filter, {.location = "Filter expression", .scope = "page", .source = "filterConfig.expression", .path = "P",
               .filter_name = "F1"});
  ASSERT_EQ(sites.size(), 3u);
  EXPECT_EQ(sites[0].path, "P.Where[0].Condition.Comparison.Left");
  EXPECT_EQ(sites[0].field_ref, "Sales.Region");
  EXPECT_EQ(sites[0].filter_name, "F1");
  EXPECT_EQ(sites[1].path, "P.Where[1].Condition.Nested.Left");
  EXPECT_EQ(sites[1].field.table, "Products");
  EXPECT_EQ(sites[2].field.table, "");
  EXPECT_EQ(sites[2].field_ref, "Z");

  const auto nested = model::_enumerate_expression_sites(
      Json{{"fill", {{"expr", aggregation(column("Sales", "Amount"), 0)}}}},
      {.location = "Format (dataPoint)", .scope = "visual", .source = "objects", .path = "Q"});
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0].path, "Q.fill.expr");
  EXPECT_EQ(nested[0].actual_kind, "Aggregation");
  EXPECT_EQ(nested[1].path, "Q.fill.expr.Aggregation.Expression");
  EXPECT_EQ(nested[1].actual_kind, "Column");
}

TEST(FieldSites, SelectorMetadata) {
  const Json selector{{"metadata", "a.b.c"}};
  const auto sites = model::_enumerate_selector_metadata_site(selector, "visual", "objects.selector", "P", "Pg", "V",
                                                              "card");
  ASSERT_EQ(sites.size(), 1u);
  EXPECT_EQ(sites[0].field, (model::VisualField{"a.b", "c", "Selector Metadata", "Selector", "a.b.c"}));
  EXPECT_EQ(sites[0].field_ref, "a.b.c");
  EXPECT_EQ(sites[0].actual_kind, "Metadata");
  EXPECT_EQ(sites[0].container, &selector);
  EXPECT_EQ(sites[0].key, "metadata");
  for (const Json& bad : {Json{{"metadata", "Sales"}}, Json{{"metadata", ".Sales"}}, Json{{"metadata", "Sales."}},
                          Json{{"metadata", 5}}, Json::object()}) {
    EXPECT_TRUE(model::_enumerate_selector_metadata_site(bad, "v", "s", "p", "", "", "").empty()) << bad.dump();
  }
}

TEST(FieldSites, VisualDocumentInOrderWithPaths) {
  const Json filters{{"filters",
                      {{{"name", "Filter1"}, {"field", column("Sales", "Region")}},
                       {{"name", 7}, {"filter", {{"From", {{{"Name", "s"}, {"Entity", "Sales"}}}},
                                                 {"Where", {{{"Condition", aliased_column("s", "Region")}}}}}}}}}};
  const Json visual{
      {"name", "v1"},
      {"visual",
       {{"visualType", "card"},
        {"query",
         {{"queryState",
           {{"Values",
             {{"projections",
               {"text", {{"field", measure("Sales", "Total")}, {"queryRef", "Sales.Total"}},
                {{"field", column("Sales", "Amount")}, {"queryRef", 3}}}}}},
            {"Broken", Json::array()}}},
          {"sortDefinition", {{"sort", {{{"field", column("Sales", "Amount")}, {"direction", "Descending"}}}}}}}},
        {"objects",
         {{"dataPoint",
           {{{"properties", {{"fill", {{"solid", {{"color", {{"expr", measure("Sales", "Colour")}}}}}}}}}},
            {{"properties", Json::object()},
             {"selector",
              {{"data", {{{"scopeId", {{"Comparison", {{"Left", column("Sales", "Region")}}}}}}}},
               {"metadata", "Sales.Amount"}}}}}}}},
        {"visualContainerObjects", {{"title", {{{"properties", {{"text", {{"expr", measure("Sales", "T")}}}}}}}}}},
        {"filterConfig", filters}}},
      {"filterConfig", filters}};
  const auto sites = model::enumerate_visual_field_reference_sites(
      visual, {.page_name = "Overview", .visual_name = "v1", .visual_type = "card",
               .path_prefix = "definition/pages/a1b2/visuals/v1/visual.json"});
  std::vector<std::string> paths;
  for (const auto& site : sites) {
    paths.push_back(site.path);
    EXPECT_EQ(site.page_name, "Overview");
    EXPECT_EQ(site.scope, "visual");
  }
  const std::string p = "definition/pages/a1b2/visuals/v1/visual.json/";
  EXPECT_EQ(paths, (std::vector<std::string>{
                       p + "visual.query.queryState.Values.projections[1].field",
                       p + "visual.query.queryState.Values.projections[2].field",
                       p + "visual.query.sortDefinition.sort[0].field",
                       p + "visual.objects.dataPoint[0].properties.fill.solid.color.expr",
                       p + "visual.objects.dataPoint[1].selector.data[0].scopeId.Comparison.Left",
                       p + "visual.objects.dataPoint[1].selector.metadata",
                       p + "visual.visualContainerObjects.title[0].properties.text.expr",
                       p + "filterConfig.filters[0].field",
                       p + "filterConfig.filters[1].filter.Where[0].Condition",
                       p + "visual.filterConfig.filters[0].field",
                       p + "visual.filterConfig.filters[1].filter.Where[0].Condition",
                   }));
  EXPECT_EQ(sites[0].query_ref, "Sales.Total");
  EXPECT_EQ(sites[0].role, "Values");
  EXPECT_EQ(sites[0].field.location, "Values");
  EXPECT_FALSE(sites[1].query_ref);
  EXPECT_EQ(sites[2].field.location, "Sort");
  EXPECT_EQ(sites[3].field.location, "Format (dataPoint)");
  EXPECT_EQ(sites[4].source, "objects.selector");
  EXPECT_EQ(sites[4].field.location, "Selector (dataPoint)");
  EXPECT_EQ(sites[6].source, "visualContainerObjects");
  EXPECT_EQ(sites[7].filter_name, "Filter1");
  EXPECT_FALSE(sites[8].filter_name);
  EXPECT_EQ(sites[8].field_ref, "Sales.Region");

  const auto fields = model::extract_fields_from_visual_data(visual);
  std::size_t amount = 0;
  for (const auto& f : fields) amount += f.table == "Sales" && f.name == "Amount" && f.field_type == "Column";
  EXPECT_EQ(amount, 2u);  // under Values and under Sort

  EXPECT_TRUE(model::enumerate_visual_field_reference_sites(Json::object()).empty());
  EXPECT_TRUE(model::enumerate_visual_field_reference_sites(Json{{"visual", {{"visualType", "card"}}}}).empty());
  ravok_test::expect_throw_msg<core::TypeError>(
      [] {
        model::enumerate_visual_field_reference_sites(
            Json{{"visual", {{"query", {{"queryState", {{"Values", {{"projections", 3}}}}}}}}}});
      },
      "'int' object is not iterable");
  EXPECT_THROW(model::enumerate_visual_field_reference_sites(Json{{"visual", "x"}}), core::TypeError);
  EXPECT_THROW(model::enumerate_visual_field_reference_sites(Json::array()), core::TypeError);
}

TEST(FieldSites, FilterConfigEdgeShapes) {
  const model::FilterConfigSiteOptions options{.scope = "report", .path_prefix = "F"};
  EXPECT_TRUE(model::enumerate_filter_config_field_reference_sites(Json{{"filters", Json::object()}}, options).empty());
  EXPECT_TRUE(model::enumerate_filter_config_field_reference_sites(Json::array(), options).empty());
  const auto own_field = model::enumerate_filter_config_field_reference_sites(
      Json{{"filters", {{{"field", aliased_column("s", "Region")}}}}}, options);
  ASSERT_EQ(own_field.size(), 1u);
  EXPECT_EQ(own_field[0].field.table, "");
  EXPECT_EQ(own_field[0].field_ref, "Region");
  EXPECT_EQ(own_field[0].field.location, "Filter");
}

TEST(FieldSites, FieldRefOfFilterEntries) {
  const struct {
    Json item;
    std::string expected;
  } cases[] = {
      {Json{{"field", column("Sales", "Amount")}}, "Sales.Amount"},
      {Json{{"field", measure("Sales", "Amount")}}, "Sales.Amount"},
      {Json{{"field", aliased_column("s", "Amount")}}, ".Amount"},
      {Json{{"field", {{"Column", {{"Expression", source("Sales")}}}}}}, "Sales."},
      {Json{{"field", hierarchy_level(source("Date"), "Calendar", "Year")}}, "Date.Calendar.Year"},
      {Json{{"field", hierarchy_level(Json::object(), "Calendar", "Year")}}, "Calendar.Year"},
      {Json{{"field", {{"HierarchyLevel", Json::object()}}}}, "Unknown"},
      {Json{{"field", hierarchy(variation_source("Date"), "Calendar")}}, "Date.Calendar"},
      {Json{{"field", aggregation(column("Sales", "Amount"), 0)}}, "Unknown"},
      {Json::object(), "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(model::get_field_ref_from_filter(c.item), c.expected) << c.item.dump();
}
