// Field references, field and measure collection, measure definitions, the
// sort clause, the chart query and the extraction driver.
#include "ravok_object_model/model/query_extractor.hpp"

#include <gtest/gtest.h>

#include "query_objects.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/errors.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
namespace core = ravok_object_model::core;
using model::FieldRef;
using model::LookupMap;
using model::QueryExtractor;
using model::QueryExtractorOptions;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;
using namespace query_objects;

namespace {

FieldRef ref(const std::string& entity, const std::string& property, const std::string& type = "Column") {
  return FieldRef{.entity = entity, .property = property, .field_type = type};
}

std::vector<std::string> names(const std::vector<Json>& entries) {
  std::vector<std::string> out;
  for (const Json& entry : entries) out.push_back(entry.at("name").get<std::string>());
  return out;
}

std::vector<std::string> refs(const std::vector<FieldRef>& fields) {
  std::vector<std::string> out;
  for (const FieldRef& field : fields) out.push_back(field.full_ref());
  return out;
}

}  // namespace

// ---- FieldRef ----------------------------------------------------------------------------

TEST(FieldRef, SafeAliasKeepsAsciiLettersAndDigits) {
  const struct {
    const char* entity;
    const char* property;
    const char* alias;
  } cases[] = {
      {"Sales", "Revenue", "Sales_Revenue"},
      {"Sales", "Revenue Colour", "Sales_Revenue_Colour"},
      {"_Measures", "% Growth", "Measures_Growth"},
      {"Umsätze", "Größe", "Ums_tze_Gr_e"},
      {"%", "%", ""},
      {"A B", "C", "A_B_C"},
  };
  for (const auto& c : cases) EXPECT_EQ(ref(c.entity, c.property).safe_alias(), c.alias) << c.entity;
}

TEST(FieldRef, FullRefEscapesQuotesAndBrackets) {
  EXPECT_EQ(ref("Sales", "Amount").full_ref(), "'Sales'[Amount]");
  EXPECT_EQ(ref("Sales'24", "Amount").full_ref(), "'Sales''24'[Amount]");
  EXPECT_EQ(ref("T", "Size [cm]").full_ref(), "'T'[Size [cm]]]");
  EXPECT_EQ(ref("", "Name").full_ref(), "''[Name]");
}

TEST(FieldRef, IsExtensionDependsOnTheSchemaAlone) {
  FieldRef column = ref("T", "C");
  column.schema = "extension";
  EXPECT_TRUE(column.is_extension());
  column.schema = "Extension";
  EXPECT_FALSE(column.is_extension());
}

TEST(FieldRef, FromProjectionReadsColumnsAndMeasures) {
  FieldRef c = FieldRef::from_projection(projection(column("Sales", "Region")));
  EXPECT_EQ(c, (FieldRef{.entity = "Sales", .property = "Region", .field_type = "Column", .query_ref = "ref"}));

  FieldRef m = FieldRef::from_projection({{"field", extension_measure("Sales", "Margin")}});
  EXPECT_EQ(m, (FieldRef{.entity = "Sales", .property = "Margin", .field_type = "Measure", .schema = "extension"}));

  FieldRef bare = FieldRef::from_projection({{"field", {{"Column", {{"Property", "Name"}}}}}});
  EXPECT_EQ(bare.full_ref(), "''[Name]");
}

TEST(FieldRef, FromProjectionResolvesHierarchyLevelsThroughTheFoldedMap) {
  const LookupMap map{{"calendar.date hierarchy.year", "Year"}};
  FieldRef mapped =
      FieldRef::from_projection(projection(hierarchy_level("Calendar", "Date Hierarchy", "YEAR")), &map);
  EXPECT_EQ(mapped.property, "Year");
  EXPECT_FALSE(mapped.unresolved_level);
  EXPECT_EQ(mapped.hierarchy, "Date Hierarchy");
  EXPECT_EQ(mapped.level, "YEAR");
  EXPECT_EQ(mapped.field_type, "Column");

  FieldRef unmapped = FieldRef::from_projection(projection(hierarchy_level("Calendar", "Fiscal", "Quarter")), &map);
  EXPECT_EQ(unmapped.property, "Quarter");
  EXPECT_TRUE(unmapped.unresolved_level);
  EXPECT_TRUE(FieldRef::from_projection(projection(hierarchy_level("Calendar", "Fiscal", "Quarter"))).unresolved_level);
}

TEST(FieldRef, FromProjectionRefusesAutomaticDateHierarchies) {
  // The map entry does not save such a level.
  const LookupMap map{{"sales.date hierarchy.year", "Year"}};
  expect_throw_msg<model::UnresolvableFieldError>(
      [&] {
        FieldRef::from_projection(projection(hierarchy_level("Sales", "Date Hierarchy", "Year", "OrderDate")), &map);
      },
      "'Sales'[OrderDate] uses an automatic date hierarchy ('Date Hierarchy.Year'), which has no queryable "
      "column; mark the model's date table instead");

  // A variation without a property is an ordinary level whose source names the table.
  Json level = hierarchy_level("Sales", "Date Hierarchy", "Year", "x");
  level["HierarchyLevel"]["Expression"]["Hierarchy"]["Expression"]["PropertyVariationSource"].erase("Property");
  FieldRef plain = FieldRef::from_projection({{"field", level}}, &map);
  EXPECT_EQ(plain.full_ref(), "'Sales'[Year]");
}

TEST(FieldRef, FromProjectionRefusesOtherKinds) {
  Json aggregation = {{"Aggregation", {{"Expression", column("Sales", "Qty")}, {"Function", 0}}}};
  try {
    FieldRef::from_projection({{"field", aggregation}});
    ADD_FAILURE() << "expected a ValueError";
  } catch (const core::ValueError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unknown field type in projection: {\"Aggregation\"", 0), 0u) << e.what();
  }
  EXPECT_THROW(FieldRef::from_projection(Json::object()), core::ValueError);
}

static_assert(std::is_base_of_v<model::UnsupportedVisualError, model::UnresolvableFieldError>);
static_assert(std::is_base_of_v<core::Exception, model::UnsupportedVisualError>);
static_assert(!std::is_base_of_v<ravok_object_model::RavokError, model::UnsupportedVisualError>);
static_assert(!std::is_base_of_v<core::ValueError, model::UnsupportedVisualError>);

// ---- aliases and sort-by columns ------------------------------------------------------------

TEST(QueryExtractorAliases, UniqueAliasCountsFromTwo) {
  EXPECT_EQ(QueryExtractor::_get_unique_alias("X", {"X", "X_2"}), "X_3");
  EXPECT_EQ(QueryExtractor::_get_unique_alias("X", {"X_2"}), "X");
  EXPECT_EQ(QueryExtractor::_get_unique_alias("", {""}), "_2");
}

TEST(QueryExtractorAliases, SortColumnComesFromTheExactModelKey) {
  QueryExtractor extractor(Json::object(),
                           {.sort_column_map = LookupMap{{"Calendar.Month", "Calendar.MonthNumber"},
                                                         {"Sales.Revenue", "Sales.Other"},
                                                         {"0. Dates.Month", "0. Dates.Month No"},
                                                         {"T.Empty", ""}}});
  EXPECT_EQ(extractor._get_sort_column(ref("Calendar", "Month"))->full_ref(), "'Calendar'[MonthNumber]");
  EXPECT_FALSE(extractor._get_sort_column(ref("calendar", "month")));
  EXPECT_FALSE(extractor._get_sort_column(ref("Sales", "Revenue", "Measure")));
  EXPECT_FALSE(extractor._get_sort_column(ref("T", "Empty")));
  // A table name with dots is not cut at its first dot.
  EXPECT_EQ(extractor._get_sort_column(ref("0. Dates", "Month"))->full_ref(), "'0. Dates'[Month No]");
}

// ---- field and measure collection ----------------------------------------------------------

TEST(QueryExtractorCollection, ActiveFlagsShowAllAndFormatStrings) {
  Json category = bucket({}, true);
  category["projections"] = Json::array({projection(column("Geo", "Country"), true),
                                         projection(column("Geo", "City"), false),
                                         projection(hierarchy_level("Calendar", "H", "Year")),
                                         projection(measure("Sales", "Revenue"))});
  Json values = bucket({measure("Sales", "Revenue"), measure("sales", "revenue"),
                        {{"Aggregation", {{"Expression", column("Sales", "Qty")}}}}, measure("Sales", "Cost")});
  Json off = Json{{"projections", Json::array({projection(column("X", "A"), false)})}};
  QueryExtractor extractor(visual_doc("barChart", {{"Category", category}, {"Y", values}, {"Off", off}}),
                           {.format_string_map = LookupMap{{"Sales.Revenue", "#,0"}}});

  for (int round = 0; round < 2; ++round) {  // a second collection does not double the show-all list
    const auto fields = extractor._collect_fields();
    EXPECT_EQ(refs(fields), (std::vector<std::string>{"'Geo'[Country]", "'Calendar'[Year]", "'Sales'[Revenue]",
                                                      "'Sales'[Revenue]", "'sales'[revenue]", "'Sales'[Cost]"}));
    EXPECT_EQ(fields[0].bucket, "Category");
    EXPECT_EQ(fields[3].bucket, "Y");
    EXPECT_EQ(fields[2].format_string, "#,0");
    EXPECT_EQ(fields[4].format_string, std::nullopt);
    EXPECT_EQ(refs(extractor.show_all_columns), (std::vector<std::string>{"'Geo'[Country]", "'Calendar'[Year]"}));
  }
}

TEST(QueryExtractorCollection, ExtensionMeasuresComeAfterTheirReferences) {
  auto definition = [](const std::string& name, const std::vector<std::pair<std::string, std::string>>& refs_to) {
    Json references = Json::array();
    for (const auto& [schema, target] : refs_to) {
      Json r = {{"entity", "Sales"}, {"name", target}};
      if (!schema.empty()) r["schema"] = schema;
      references.push_back(r);
    }
    return Json{{"name", name}, {"dataType", "Double"}, {"expression", "[" + name + "]"},
                {"references", {{"measures", references}}}};
  };
  Json measures = Json::array({definition("A", {{"extension", "B"}, {"extension", "C"}}),
                               definition("B", {{"extension", "C"}}), definition("C", {{"", "B"}}),
                               definition("X", {{"extension", "Y"}}), definition("Y", {{"extension", "X"}})});
  Json extensions = {{"entities", Json::array({Json{{"name", "Sales"}, {"measures", measures}}})}};
  QueryExtractor extractor(Json::object(), {.report_extensions = extensions});
  auto ext = [](const std::string& entity, const std::string& name) {
    FieldRef r = ref(entity, name, "Measure");
    r.schema = "extension";
    return r;
  };

  EXPECT_EQ(names(extractor._collect_extension_measures({ext("Sales", "A")})),
            (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(names(extractor._collect_extension_measures({ext("Sales", "X")})), (std::vector<std::string>{"Y", "X"}));
  EXPECT_TRUE(extractor._collect_extension_measures({ext("Sales", "Missing"), ref("Sales", "A", "Measure")}).empty());

  // Found across letter case, the entry keeps the bound spelling.
  const auto entries = extractor._collect_extension_measures({ext("SALES", "c")});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].dump(),
            R"({"entity":"SALES","name":"c","expression":"[C]","dataType":"Double","formatString":null})");
}

TEST(QueryExtractorCollection, ConditionalFormatMeasuresOncePerPair) {
  Json nested = measure("Sales", "Outer");
  nested["Measure"]["Inner"] = measure("Sales", "Hidden");
  Json doc = visual_doc("barChart");
  doc["visual"]["objects"] = {{"a", colour_rule(measure("Sales", "Colour"))},
                              {"b", Json::array({colour_rule(measure("Sales", "Colour")), nested})},
                              {"c", colour_rule(measure("sales", "colour"))}};
  doc["visual"]["visualContainerObjects"] = {{"title", colour_rule(measure("Sales", "Title"))}};
  QueryExtractor extractor(doc);
  EXPECT_EQ(refs(extractor._collect_conditional_format_measures()),
            (std::vector<std::string>{"'Sales'[Colour]", "'Sales'[Outer]", "'sales'[colour]"}));
  EXPECT_EQ(refs(extractor._collect_visual_container_measures()), (std::vector<std::string>{"'Sales'[Title]"}));
  EXPECT_TRUE(QueryExtractor(Json::object())._collect_conditional_format_measures().empty());
}

// ---- measure definitions, grouping columns, sort clause --------------------------------------

TEST(QueryExtractorPieces, ExtensionMeasureDefinitions) {
  QueryExtractor extractor(Json::object());
  const std::vector<Json> records = {
      {{"entity", "Sales"}, {"name", "Margin"}, {"expression", "  DIVIDE([Profit], [Revenue]) \n"}},
      {{"entity", "Sales"}, {"name", "Margin Pct"}, {"expression", "[Margin] * 100"}},
  };
  EXPECT_EQ(extractor._generate_extension_measure_defines(records),
            lines({"    MEASURE 'Sales'[Margin] =", "        (/* USER DAX BEGIN */",
                   "        DIVIDE([Profit], [Revenue])", "        /* USER DAX END */)", "",
                   "    MEASURE 'Sales'[Margin Pct] =", "        (/* USER DAX BEGIN */", "        [Margin] * 100",
                   "        /* USER DAX END */)", ""}));
  EXPECT_EQ(extractor._generate_extension_measure_defines({}), "");

  const std::vector<Json> odd = {
      {{"entity", "It's"}, {"name", "A]"}, {"expression", " \t "}},
      {{"entity", "T"}, {"name", "M"}, {"expression", "VAR x = 1\n    RETURN x"}},
      {{"entity", "T"}, {"name", "N"}, {"expression", nullptr}},
  };
  EXPECT_EQ(extractor._generate_extension_measure_defines(odd),
            lines({"    MEASURE 'It''s'[A]]] =", "        (/* USER DAX BEGIN */", "        ",
                   "        /* USER DAX END */)", "", "    MEASURE 'T'[M] =", "        (/* USER DAX BEGIN */",
                   "        VAR x = 1", "    RETURN x", "        /* USER DAX END */)", "", "    MEASURE 'T'[N] =",
                   "        (/* USER DAX BEGIN */", "        ", "        /* USER DAX END */)", ""}));
}

TEST(QueryExtractorPieces, GroupColumnsFoldCaseAndMeasuresKeepRepeats) {
  QueryExtractor extractor(Json::object());
  const std::vector<FieldRef> fields = {ref("Date", "Year"), ref("M", "X", "Measure"), ref("date", "YEAR"),
                                        ref("M", "X", "Measure"), ref("Date", "Month")};
  EXPECT_EQ(refs(extractor._get_group_by_columns(fields)),
            (std::vector<std::string>{"'Date'[Year]", "'Date'[Month]"}));
  EXPECT_EQ(refs(extractor._get_measures(fields)), (std::vector<std::string>{"'M'[X]", "'M'[X]"}));
}

TEST(QueryExtractorPieces, SortClause) {
  auto with_sort = [](const Json& sort) {
    Json doc = visual_doc("barChart");
    doc["visual"]["query"]["sortDefinition"] = {{"sort", sort}};
    return QueryExtractor(doc, {.hierarchy_level_column_map = LookupMap{{"calendar.h.year", "Year No"}}});
  };
  EXPECT_EQ(with_sort(Json::array({Json{{"field", measure("Sales", "Revenue")}, {"direction", "Descending"}},
                                   Json{{"field", column("Calendar", "Month")}},
                                   Json{{"field", hierarchy_level("Calendar", "H", "Year")},
                                        {"direction", "ascending"}}}))
                ._get_sort_order_by(),
            "ORDER BY 'Sales'[Revenue] DESC, 'Calendar'[Month], 'Calendar'[Year No] DESC");
  EXPECT_EQ(with_sort(Json::array({Json{{"field", measure("Sales", "Revenue")}, {"direction", "Descending"}},
                                   Json{{"field", column("Calendar", "Month")}}}))
                ._get_sort_order_by(),
            "ORDER BY 'Sales'[Revenue] DESC, 'Calendar'[Month]");
  EXPECT_EQ(with_sort(Json::array())._get_sort_order_by(), std::nullopt);
  EXPECT_EQ(QueryExtractor(visual_doc("barChart"))._get_sort_order_by(), std::nullopt);
  EXPECT_EQ(with_sort(Json::array({Json{{"field", {{"Aggregation", Json::object()}}}}}))._get_sort_order_by(),
            std::nullopt);
  EXPECT_THROW(with_sort(Json::array({Json{{"field", hierarchy_level("S", "D", "Year", "OrderDate")}}}))
                   ._get_sort_order_by(),
               model::UnresolvableFieldError);
}

// ---- the chart query --------------------------------------------------------------------------

namespace {

Json month_chart(bool show_all = false) {
  Json doc = visual_doc("clusteredColumnChart", {{"Category", bucket({column("Calendar", "Month")}, show_all)},
                                                 {"Y", bucket({measure("Sales", "Revenue")})}});
  doc["visual"]["objects"] = colour_rule(measure("Sales", "Revenue Colour"));
  return doc;
}

const LookupMap kMonthSort{{"Calendar.Month", "Calendar.MonthNumber"}};

const std::vector<std::string> kChartBody = {
    "    VAR __DS0Core =",
    "        SUMMARIZECOLUMNS(",
    "            'Calendar'[Month],",
    "            'Calendar'[MonthNumber],",
    "            \"Sales_Revenue\", 'Sales'[Revenue],",
    "            \"Sales_Revenue_Colour\", IGNORE('Sales'[Revenue Colour])",
    "        )",
    "",
    "    VAR __DS0PrimaryWindowed =",
    "        TOPN(1001, __DS0Core, 'Calendar'[MonthNumber], 1, 'Calendar'[Month], 1)",
    "",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(ChartQuery, WorkedExample) {
  const auto result = QueryExtractor(month_chart(), {.sort_column_map = kMonthSort}).extract();
  EXPECT_EQ(result.dax, lines(concat(concat({"DEFINE"}, kChartBody),
                                     {"EVALUATE __DS0PrimaryWindowed",
                                      "ORDER BY 'Calendar'[MonthNumber], 'Calendar'[Month]"})));
  EXPECT_EQ(result.row_limit, 1001);
  EXPECT_EQ(result.container_dax, std::nullopt);
}

TEST(ChartQuery, ShowAllAddsTheMissingItems) {
  const auto result = QueryExtractor(month_chart(true), {.sort_column_map = kMonthSort}).extract();
  EXPECT_EQ(result.dax,
            lines(concat(concat({"DEFINE"}, kChartBody),
                         {"    VAR __DS0WithMissingItems =",
                          "        ADDMISSINGITEMS('Calendar'[Month], __DS0PrimaryWindowed, 'Calendar'[Month])", "",
                          "EVALUATE __DS0WithMissingItems", "ORDER BY 'Calendar'[MonthNumber], 'Calendar'[Month]"})));
}

TEST(ChartQuery, ExtensionMeasureAndFiltersStandBeforeTheCore) {
  Json doc = month_chart();
  doc["visual"]["query"]["queryState"]["Tooltips"] = bucket({extension_measure("Sales", "Margin")});
  doc["filterConfig"] = {
      {"filters", Json::array({filter_entry("g", "Geography",
                                            {in_condition(field_objects::aliased("Column", "g", "Region"),
                                                          {"'East'"})})})}};
  Json extensions = {{"entities", Json::array({Json{
                                      {"name", "Sales"},
                                      {"measures", Json::array({Json{{"name", "Margin"}, {"expression", "1"}}})}}})}};
  const auto result =
      QueryExtractor(doc, {.report_extensions = extensions, .sort_column_map = kMonthSort}).extract();
  std::vector<std::string> body = kChartBody;
  body.insert(body.begin() + 4, "            __DS0FilterTable,");
  // The tooltip measure follows the bucketed one; the IGNORE line stays last.
  body.insert(body.begin() + 6, "            \"Sales_Margin\", 'Sales'[Margin],");
  EXPECT_EQ(result.dax,
            lines(concat(concat({"DEFINE", "    MEASURE 'Sales'[Margin] =", "        (/* USER DAX BEGIN */", "        1",
                                 "        /* USER DAX END */)", "",
                                 "    VAR __DS0FilterTable = TREATAS({\"East\"}, 'Geography'[Region])", ""},
                                body),
                         {"EVALUATE __DS0PrimaryWindowed", "ORDER BY 'Calendar'[MonthNumber], 'Calendar'[Month]"})));
  EXPECT_EQ(names(result.extension_measures), (std::vector<std::string>{"Margin"}));
  ASSERT_EQ(result.filters.size(), 1u);
}

TEST(ChartQuery, EmptyVisualsAndCards) {
  EXPECT_EQ(QueryExtractor(visual_doc("pieChart")).extract().dax,
            lines({"DEFINE", "    VAR __DS0Core =", "        SUMMARIZECOLUMNS(", "        )", "",
                   "    VAR __DS0PrimaryWindowed =", "        TOPN(1001, __DS0Core)", "",
                   "EVALUATE __DS0PrimaryWindowed"}));
  const auto card = QueryExtractor(visual_doc("card", {{"Values", bucket({measure("S", "M"), measure("S", "M")})}}))
                        .extract();
  EXPECT_EQ(card.row_limit, 1);
  EXPECT_EQ(card.dax, lines({"DEFINE", "    VAR __DS0Core =", "        SUMMARIZECOLUMNS(",
                             "            \"S_M\", 'S'[M],", "            \"S_M_2\", 'S'[M]", "        )", "",
                             "    VAR __DS0PrimaryWindowed =", "        TOPN(1, __DS0Core)", "",
                             "EVALUATE __DS0PrimaryWindowed"}));
}

TEST(ChartQuery, SortByColumnsAreWrittenOnceButOrderedAtEachOccurrence) {
  Json doc = visual_doc("lineChart", {{"Category", bucket({column("T", "Key"), column("T", "Name"), column("t", "name")})},
                                      {"Y", bucket({measure("A B", "C"), measure("A", "B C")})}});
  doc["visual"]["objects"] = {{"x", colour_rule(measure("a b", "c"))}, {"y", colour_rule(measure("A B", "C"))}};
  const auto dax = QueryExtractor(doc, {.sort_column_map = LookupMap{{"T.Name", "T.Key"}}}).extract().dax;
  EXPECT_EQ(dax, lines({"DEFINE", "    VAR __DS0Core =", "        SUMMARIZECOLUMNS(", "            'T'[Key],",
                        "            'T'[Name],", "            \"A_B_C\", 'A B'[C],", "            \"A_B_C_2\", 'A'[B C],",
                        "            \"a_b_c\", IGNORE('a b'[c])", "        )", "", "    VAR __DS0PrimaryWindowed =",
                        "        TOPN(1001, __DS0Core, 'T'[Key], 1, 'T'[Name], 1)", "",
                        "EVALUATE __DS0PrimaryWindowed", "ORDER BY 'T'[Key], 'T'[Key], 'T'[Name]"}));
}

TEST(ChartQuery, SortDefinitionWinsOverTheDefaultOrder) {
  Json doc = month_chart();
  doc["visual"]["query"]["sortDefinition"] = {
      {"sort", Json::array({Json{{"field", measure("Sales", "Revenue")}, {"direction", "Descending"}}})}};
  const auto dax = QueryExtractor(doc, {.sort_column_map = kMonthSort}).extract().dax;
  EXPECT_EQ(dax.substr(dax.rfind('\n') + 1), "ORDER BY 'Sales'[Revenue] DESC");

  doc["visual"]["query"]["sortDefinition"]["sort"][0]["field"] = {{"Aggregation", Json::object()}};
  const auto fallback = QueryExtractor(doc, {.sort_column_map = kMonthSort}).extract().dax;
  EXPECT_EQ(fallback.substr(fallback.rfind('\n') + 1), "ORDER BY 'Calendar'[MonthNumber], 'Calendar'[Month]");
}

TEST(ChartQuery, OnlyFilterTablesLoseTheTrailingComma) {
  Json doc = visual_doc("card");
  doc["filterConfig"] = {{"filters", Json::array({filter_entry("g", "G", {in_condition(column("G", "R"), {"1L"})})})}};
  const auto dax = QueryExtractor(doc).extract().dax;
  EXPECT_NE(dax.find("        SUMMARIZECOLUMNS(\n            __DS0FilterTable\n        )"), std::string::npos) << dax;
}

// ---- the driver ---------------------------------------------------------------------------

TEST(QueryExtraction, RefusedTypes) {
  expect_throw_msg<model::UnsupportedVisualError>(
      [] { QueryExtractor(visual_doc("textbox", {{"Values", bucket({measure("S", "M")})}})).extract(); },
      "Visual type 'textbox' does not support DAX query extraction");
  // A group container names no visual type.
  expect_throw_msg<model::UnsupportedVisualError>(
      [] { QueryExtractor(Json{{"name", "g"}, {"visualGroup", {{"displayName", "G"}}}}).extract(); },
      "Visual type 'group' does not support DAX query extraction");
  EXPECT_EQ(QueryExtractor::UNSUPPORTED_VISUALS.size(), 28u);
  EXPECT_NO_THROW(QueryExtractor(visual_doc("TextBox")).extract());
}

TEST(QueryExtraction, VisualTypesAndRowLimits) {
  const struct {
    Json doc;
    const char* type;
    int limit;
  } cases[] = {
      {Json::object(), "unknown", 1001},
      {Json{{"visual", Json::object()}}, "unknown", 1001},
      {visual_doc("slicer"), "slicer", 1001},
      {visual_doc("kpi"), "kpi", 1002},
      {visual_doc("multiRowCard"), "multiRowCard", 502},
      {visual_doc("donutChart"), "donutChart", 1001},
      {visual_doc("tableEx"), "tableEx", 502},
      {visual_doc("pivotTable"), "pivotTable", 502},
      {visual_doc("scatterChart"), "scatterChart", 3500},
  };
  for (const auto& c : cases) {
    const auto result = QueryExtractor(c.doc).extract();
    EXPECT_EQ(result.visual_type, c.type);
    EXPECT_EQ(result.row_limit, c.limit) << c.type;
    EXPECT_EQ(result.dax.rfind("DEFINE\n    VAR __DS0Core =", 0), 0u);
  }
  const auto slicer = QueryExtractor(visual_doc("advancedSlicerVisual")).extract();
  EXPECT_EQ(slicer.row_limit, 101);
  EXPECT_EQ(slicer.dax, "-- No columns found for slicer");
}

TEST(QueryExtraction, NotesForUnresolvedLevelsAndRepeatableResults) {
  QueryExtractor extractor(visual_doc("barChart", {{"Category", bucket({hierarchy_level("Calendar", "H", "Year"),
                                                                        column("Calendar", "Day"),
                                                                        hierarchy_level("Calendar", "H", "Month")})}}));
  const auto first = extractor.extract();
  EXPECT_EQ(first.notes,
            (std::vector<std::string>{
                "Could not resolve hierarchy level 'H.Year' on 'Calendar' to a model column; ''Calendar'[Year]' is "
                "a guess and the query may not run",
                "Could not resolve hierarchy level 'H.Month' on 'Calendar' to a model column; ''Calendar'[Month]' is "
                "a guess and the query may not run"}));
  EXPECT_EQ(extractor.extract(), first);
}

TEST(QueryExtraction, ExtensionMeasuresMergeByExactPair) {
  Json extensions = {
      {"entities", Json::array({Json{{"name", "Sales"},
                                     {"measures", Json::array({Json{{"name", "A"}, {"expression", "1"}},
                                                              Json{{"name", "B"}, {"expression", "2"}}})}}})}};
  auto listed = [&](const Json& objects) {
    Json doc = visual_doc("barChart", {{"Y", bucket({extension_measure("Sales", "A")})}});
    doc["visual"]["objects"] = objects;
    std::vector<std::string> pairs;
    for (const Json& entry : QueryExtractor(doc, {.report_extensions = extensions}).extract().extension_measures) {
      pairs.push_back(entry.at("entity").get<std::string>() + "." + entry.at("name").get<std::string>());
    }
    return pairs;
  };
  EXPECT_EQ(listed({{"x", colour_rule(extension_measure("Sales", "A"))},
                    {"y", colour_rule(extension_measure("Sales", "B"))}}),
            (std::vector<std::string>{"Sales.A", "Sales.B"}));
  // The merge compares exact text, so another spelling is listed again.
  EXPECT_EQ(listed({{"z", colour_rule(extension_measure("SALES", "a"))}}),
            (std::vector<std::string>{"Sales.A", "SALES.a"}));
}

TEST(QueryExtraction, InputsStayUnchanged) {
  Json doc = month_chart(true);
  doc["filterConfig"] = {{"filters", Json::array({filter_entry("g", "G", {in_condition(column("G", "R"), {"'a'"})})})}};
  const Json before = doc;
  QueryExtractor extractor(doc);
  (void)extractor.extract();
  EXPECT_EQ(extractor.visual, before);
}
