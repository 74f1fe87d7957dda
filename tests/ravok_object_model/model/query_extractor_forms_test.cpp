// The table and matrix, slicer and scatter forms and the separate query of the
// title and subtitle measures.
#include <gtest/gtest.h>

#include "query_objects.hpp"
#include "ravok_object_model/model/query_extractor.hpp"
#include "support/test_support.hpp"

namespace model = ravok_object_model::model;
using model::FieldRef;
using model::LookupMap;
using model::QueryExtractor;
using model::QueryExtractorOptions;
using ravok_object_model::Json;
using ravok_test::expect_throw_msg;
using namespace query_objects;
using field_objects::aliased;

namespace {

using Lines = std::vector<std::string>;

Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct FormCase {
  const char* name;
  Json doc;
  QueryExtractorOptions options;
  Lines expected;
};

void expect_dax(const std::vector<FormCase>& cases) {
  for (const FormCase& c : cases) {
    EXPECT_EQ(QueryExtractor(c.doc, c.options).extract().dax, lines(c.expected)) << c.name;
  }
}

Json with_objects(Json doc, const Json& objects) {
  doc["visual"]["objects"] = objects;
  return doc;
}

Json with_sort(Json doc, const Json& field) {
  doc["visual"]["query"]["sortDefinition"] = {
      {"sort", Json::array({Json{{"field", field}, {"direction", "Descending"}}})}};
  return doc;
}

/// The report filter that keeps the regions East and West.
Json region_filters() {
  return Json::array(
      {filter_entry("g", "Geography", {in_condition(aliased("Column", "g", "Region"), {"'East'", "'West'"})})});
}

const std::string kRegionTable = "    VAR __DS0FilterTable = TREATAS({\"East\", \"West\"}, 'Geography'[Region])";

const LookupMap kMonthSort{{"Calendar.Month", "Calendar.MonthNumber"}};

/// Report-level measures: Flag uses Base; Title uses Label.
Json extensions() {
  auto entry = [](const char* name, const char* expression, const char* uses) {
    Json out = {{"name", name}, {"expression", expression}};
    if (uses != nullptr) {
      out["references"] = {
          {"measures", Json::array({Json{{"schema", "extension"}, {"entity", "Sales"}, {"name", uses}}})}};
    }
    return out;
  };
  return {{"entities",
           Json::array({Json{{"name", "Sales"},
                             {"measures", Json::array({entry("Flag", "[Base] > 0", "Base"), entry("Base", "1", nullptr),
                                                       entry("Title", "\"By \" & [Label]", "Label"),
                                                       entry("Label", "\"Region\"", nullptr)})}}})}};
}

Lines definition(const std::string& ref, const std::string& expression) {
  return {"    MEASURE " + ref + " =", "        (/* USER DAX BEGIN */", "        " + expression,
          "        /* USER DAX END */)", ""};
}

}  // namespace

// ---- tables and matrices ----------------------------------------------------------------------

TEST(TableQuery, WorkedExampleAndEdgeCases) {
  const Lines tail = {"        )",
                      "",
                      "    VAR __DS0PrimaryWindowed =",
                      "        TOPN(502, __DS0Core, [IsGrandTotalRowTotal], 0)",
                      "",
                      "EVALUATE __DS0PrimaryWindowed",
                      "ORDER BY [IsGrandTotalRowTotal] DESC"};
  const Lines head = {"DEFINE", "    VAR __DS0Core =", "        SUMMARIZECOLUMNS("};

  Json matrix = visual_doc("pivotTable", {{"Rows", bucket({column("T", "A")}, true)},
                                          {"Columns", bucket({column("O'Hare", "Gate]1"), column("t", "a")})}});
  Json repeats = visual_doc("tableEx", {{"Values", bucket({measure("S", "M"), column("T", "A"), measure("S", "M")})}});
  repeats = with_objects(repeats, {{"x", colour_rule(measure("S", "M"))}, {"y", colour_rule(measure("S", "C"))}});
  Json filtered = visual_doc("tableEx", {{"Values", bucket({column("T", "A"), measure("S", "M")})}});
  filtered["filterConfig"] = {{"filters", region_filters()}};

  expect_dax({
      {"worked example",
       visual_doc("tableEx", {{"Values", bucket({column("Product", "Category"), column("Product", "Colour"),
                                                 measure("Sales", "Revenue")})}}),
       {},
       concat(concat(head, {"            ROLLUPADDISSUBTOTAL('Product'[Category], \"IsGrandTotalRowTotal\"),",
                            "            ROLLUPADDISSUBTOTAL('Product'[Colour], \"IsGrandTotalRowTotal\"),",
                            "            \"Sales_Revenue\", 'Sales'[Revenue]"}),
              tail)},
      {"measures only", visual_doc("tableEx", {{"Values", bucket({measure("S", "M")})}}), {},
       concat(concat(head, {"            \"S_M\", 'S'[M]"}), tail)},
      // Sort definition, sort-by column and show-all change nothing; every
      // bucket's columns are grouped, each folded pair once.
      {"columns only", with_sort(matrix, column("T", "A")), {.sort_column_map = LookupMap{{"T.A", "T.AKey"}}},
       concat(concat(head, {"            ROLLUPADDISSUBTOTAL('T'[A], \"IsGrandTotalRowTotal\"),",
                            "            ROLLUPADDISSUBTOTAL('O''Hare'[Gate]]1], \"IsGrandTotalRowTotal\")"}),
              tail)},
      {"repeated and formatting measures", repeats, {},
       concat(concat(head, {"            ROLLUPADDISSUBTOTAL('T'[A], \"IsGrandTotalRowTotal\"),",
                            "            \"S_M\", 'S'[M],", "            \"S_M_2\", 'S'[M],",
                            "            \"S_C\", IGNORE('S'[C])"}),
              tail)},
      {"filters", filtered, {},
       concat({"DEFINE", kRegionTable, "", "    VAR __DS0Core =", "        SUMMARIZECOLUMNS(",
               "            ROLLUPADDISSUBTOTAL('T'[A], \"IsGrandTotalRowTotal\"),", "            __DS0FilterTable,",
               "            \"S_M\", 'S'[M]"},
              tail)},
  });
}

TEST(TableQuery, ExtensionMeasuresAreDefined) {
  const Json doc = visual_doc("tableEx", {{"Values", bucket({extension_measure("Sales", "Flag")})}});
  const auto result = QueryExtractor(doc, {.report_extensions = extensions()}).extract();
  EXPECT_EQ(result.row_limit, 502);
  EXPECT_EQ(result.dax.substr(0, result.dax.find("    VAR __DS0Core =")),
            lines(concat(concat({"DEFINE"}, definition("'Sales'[Base]", "1")),
                         definition("'Sales'[Flag]", "[Base] > 0"))) +
                "\n");
}

// ---- slicers ------------------------------------------------------------------------------------

TEST(SlicerQuery, WorkedExampleAndEdgeCases) {
  Json month = visual_doc("advancedSlicerVisual", {{"Values", bucket({column("Calendar", "Month")})}});
  Json formatted = with_objects(month, colour_rule(measure("Sales", "Has Sales")));
  Json hierarchy = visual_doc("advancedSlicerVisual",
                              {{"Values", bucket({measure("S", "M"), column("Calendar", "Month"),
                                                  column("Calendar", "Year"), extension_measure("Sales", "Flag")})}});
  hierarchy = with_sort(hierarchy, column("Calendar", "Month"));
  Json same_alias = visual_doc("advancedSlicerVisual", {{"Values", bucket({column("O'Hare", "Gate")})}});
  same_alias = with_objects(same_alias, {{"x", colour_rule(measure("A B", "C"))}, {"y", colour_rule(measure("A", "B C"))}});

  const Lines window = {"",
                        "    VAR __DS0PrimaryWindowed =",
                        "        TOPN(101, __DS0Core, 'Calendar'[MonthNumber], 1, 'Calendar'[Month], 1)",
                        "",
                        "EVALUATE __DS0PrimaryWindowed",
                        "ORDER BY 'Calendar'[MonthNumber], 'Calendar'[Month]"};
  expect_dax({
      {"worked example", formatted, {.report_filters = region_filters(), .sort_column_map = kMonthSort},
       concat({"DEFINE",
               kRegionTable,
               "",
               "    VAR __DS0Core =",
               "        CALCULATETABLE(",
               "            ADDCOLUMNS(",
               "                KEEPFILTERS(",
               "                    SUMMARIZE(",
               "                        VALUES('Calendar'),",
               "                        'Calendar'[Month],",
               "                        'Calendar'[MonthNumber]",
               "                    )",
               "                ),",
               "                \"Sales_Has_Sales\", 'Sales'[Has Sales]",
               "            ),",
               "            KEEPFILTERS(__DS0FilterTable)",
               "        )"},
              window)},
      {"values only", month, {.sort_column_map = kMonthSort},
       concat({"DEFINE", "    VAR __DS0Core =", "        CALCULATETABLE(", "            SUMMARIZE(",
               "                VALUES('Calendar'),", "                'Calendar'[Month],",
               "                'Calendar'[MonthNumber]", "            )", "        )"},
              window)},
      {"no column", visual_doc("advancedSlicerVisual", {{"Values", bucket({measure("S", "M")})}}),
       {.report_filters = region_filters()},
       {"-- No columns found for slicer"}},
      // Only the first column counts; bound measures, the sort definition and
      // a report-level measure outside the formatting leave no trace.
      {"several columns", hierarchy, {.report_extensions = extensions()},
       {"DEFINE", "    VAR __DS0Core =", "        CALCULATETABLE(", "            SUMMARIZE(",
        "                VALUES('Calendar'),", "                'Calendar'[Month]", "            )", "        )", "",
        "    VAR __DS0PrimaryWindowed =", "        TOPN(101, __DS0Core, 'Calendar'[Month], 1)", "",
        "EVALUATE __DS0PrimaryWindowed", "ORDER BY 'Calendar'[Month]"}},
      {"formatting measures of one alias", same_alias, {},
       {"DEFINE", "    VAR __DS0Core =", "        CALCULATETABLE(", "            ADDCOLUMNS(",
        "                KEEPFILTERS(", "                    SUMMARIZE(", "                        VALUES('O''Hare'),",
        "                        'O''Hare'[Gate]", "                    )", "                ),",
        "                \"A_B_C\", 'A B'[C],", "                \"A_B_C\", 'A'[B C]", "            )", "        )", "",
        "    VAR __DS0PrimaryWindowed =", "        TOPN(101, __DS0Core, 'O''Hare'[Gate], 1)", "",
        "EVALUATE __DS0PrimaryWindowed", "ORDER BY 'O''Hare'[Gate]"}},
  });
}

TEST(SlicerQuery, ReportLevelFormattingMeasuresAreDefinedFirst) {
  const Json doc = with_objects(visual_doc("advancedSlicerVisual", {{"Values", bucket({column("Calendar", "Month")})}}),
                                colour_rule(extension_measure("Sales", "Flag")));
  const auto result =
      QueryExtractor(doc, {.report_extensions = extensions(), .report_filters = region_filters()}).extract();
  EXPECT_EQ(result.dax,
            lines(concat(concat(concat({"DEFINE"}, definition("'Sales'[Base]", "1")),
                                definition("'Sales'[Flag]", "[Base] > 0")),
                         {kRegionTable, "", "    VAR __DS0Core =", "        CALCULATETABLE(", "            ADDCOLUMNS(",
                          "                KEEPFILTERS(", "                    SUMMARIZE(",
                          "                        VALUES('Calendar'),", "                        'Calendar'[Month]",
                          "                    )", "                ),", "                \"Sales_Flag\", 'Sales'[Flag]",
                          "            ),", "            KEEPFILTERS(__DS0FilterTable)", "        )", "",
                          "    VAR __DS0PrimaryWindowed =", "        TOPN(101, __DS0Core, 'Calendar'[Month], 1)", "",
                          "EVALUATE __DS0PrimaryWindowed", "ORDER BY 'Calendar'[Month]"})));
}

TEST(SlicerQuery, FiltersAreCheckedBeforeTheColumns) {
  Json doc = visual_doc("advancedSlicerVisual");
  const Json filters = Json::array(
      {filter_entry("s", "Sales", {in_condition(hierarchy_level("Sales", "Date Hierarchy", "Year", "OrderDate"),
                                                {"2024L"})})});
  const QueryExtractor extractor(doc);
  expect_throw_msg<model::UnresolvableFieldError>(
      [&] { (void)extractor._generate_slicer_query({}, {}, {}, filters.get<std::vector<Json>>()); },
      "'Sales'[OrderDate] uses an automatic date hierarchy ('Date Hierarchy.Year'), which has no queryable "
      "column; mark the model's date table instead");
}

// ---- scatter charts -----------------------------------------------------------------------------

TEST(ScatterQuery, WorkedExampleAndEdgeCases) {
  auto scatter = [](const Json& query_state) { return visual_doc("scatterChart", query_state); };
  auto core = [](const Lines& arguments) {
    return concat(concat({"DEFINE", "    VAR __DS0Core =", "        SUMMARIZECOLUMNS("}, arguments),
                  {"        )", "", "    VAR __DS0IntersectionCount = CALCULATE(COUNTROWS(__DS0Core))"});
  };
  auto sampled = [](const std::string& x, const std::string& y) {
    return Lines{"    VAR __DS0BodyOverlappingPointsSample =",
                 "        SAMPLECARTESIANPOINTSBYCOVER(3500, __DS0Core, [" + x + "], [" + y + "])"};
  };
  const Lines unsampled = {"    VAR __DS0BodyOverlappingPointsSample = __DS0Core"};
  const Lines evaluate = {"", "EVALUATE ROW(\"DS0IntersectionCount\", __DS0IntersectionCount)",
                          "EVALUATE __DS0BodyOverlappingPointsSample"};
  auto query = [&](const Lines& arguments, const Lines& sample, const Lines& order) {
    return concat(concat(concat(core(arguments), sample), evaluate), order);
  };

  Json bound_twice = with_objects(scatter({{"Y", bucket({measure("S", "M")})}}), colour_rule(measure("S", "M")));
  expect_dax({
      {"worked example",
       scatter({{"Category", bucket({column("Geography", "Country")})},
                {"X", bucket({measure("Sales", "Revenue")})},
                {"Y", bucket({measure("Sales", "Margin")})},
                {"Size", bucket({measure("Sales", "Units")})},
                {"Tooltips", bucket({measure("Sales", "Orders")})}}),
       {},
       query({"            'Geography'[Country],", "            \"Sales_Revenue\", 'Sales'[Revenue],",
              "            \"Sales_Margin\", 'Sales'[Margin],", "            \"Sales_Units\", 'Sales'[Units],",
              "            \"Sales_Orders\", IGNORE('Sales'[Orders])"},
             sampled("Sales_Revenue", "Sales_Margin"), {"ORDER BY 'Geography'[Country]"})},
      {"one measure", scatter({{"Size", bucket({measure("S", "A")})}}), {},
       query({"            \"S_A\", 'S'[A]"}, unsampled, {})},
      {"only a Y measure", scatter({{"Y", bucket({measure("S", "M")})}, {"Size", bucket({measure("S", "N")})}}), {},
       query({"            \"S_M\", 'S'[M],", "            \"S_N\", 'S'[N]"}, sampled("S_M", "S_M"), {})},
      {"two X measures",
       scatter({{"X", bucket({measure("S", "A"), measure("S", "B")})}, {"Y", bucket({measure("S", "C")})}}), {},
       query({"            \"S_A\", 'S'[A],", "            \"S_B\", 'S'[B],", "            \"S_C\", 'S'[C]"},
             sampled("S_B", "S_C"), {})},
      {"tooltip measure as X", scatter({{"Tooltips", bucket({measure("S", "T")})}, {"Y", bucket({measure("S", "Y")})}}),
       {}, query({"            \"S_T\", IGNORE('S'[T]),", "            \"S_Y\", 'S'[Y]"}, sampled("S_T", "S_Y"), {})},
      {"formatting measure also bound", bound_twice, {},
       query({"            \"S_M\", 'S'[M],", "            \"S_M\", IGNORE('S'[M])"}, sampled("S_M", "S_M"), {})},
      {"measures of one alias and several columns",
       scatter({{"Details", bucket({column("T", "B"), column("T", "A"), column("t", "b")})},
                {"X", bucket({measure("A B", "C")})},
                {"Y", bucket({measure("A", "B C")})}}),
       {.sort_column_map = LookupMap{{"T.B", "T.Key"}}},
       query({"            'T'[B],", "            'T'[A],", "            \"A_B_C\", 'A B'[C],",
              "            \"A_B_C\", 'A'[B C]"},
             sampled("A_B_C", "A_B_C"), {"ORDER BY 'T'[B]"})},
  });
}

TEST(ScatterQuery, ExtensionMeasuresAndFiltersStandBeforeTheCore) {
  Json doc = visual_doc("scatterChart", {{"X", bucket({extension_measure("Sales", "Flag")})}});
  const auto result =
      QueryExtractor(doc, {.report_extensions = extensions(), .report_filters = region_filters()}).extract();
  EXPECT_EQ(result.row_limit, 3500);
  EXPECT_EQ(result.dax,
            lines(concat(concat(concat({"DEFINE"}, definition("'Sales'[Base]", "1")),
                                definition("'Sales'[Flag]", "[Base] > 0")),
                         {kRegionTable, "", "    VAR __DS0Core =", "        SUMMARIZECOLUMNS(",
                          "            __DS0FilterTable,", "            \"Sales_Flag\", 'Sales'[Flag]", "        )", "",
                          "    VAR __DS0IntersectionCount = CALCULATE(COUNTROWS(__DS0Core))",
                          "    VAR __DS0BodyOverlappingPointsSample = __DS0Core", "",
                          "EVALUATE ROW(\"DS0IntersectionCount\", __DS0IntersectionCount)",
                          "EVALUATE __DS0BodyOverlappingPointsSample"})));
}

// ---- title and subtitle measures ----------------------------------------------------------------

namespace {

/// A text property bound to a measure, as the container objects hold it.
Json bound_text(const Json& measure_field) {
  return Json::array({Json{{"properties", {{"text", {{"expr", measure_field}}}}}}});
}

Json titled_card(const Json& container_objects) {
  Json doc = visual_doc("card", {{"Values", bucket({measure("Sales", "Revenue")})}});
  doc["visual"]["visualContainerObjects"] = container_objects;
  return doc;
}

const Json kTitled = {{"title", bound_text(measure("Sales", "Title Text"))},
                      {"subTitle", bound_text(measure("Sales", "Subtitle Text"))}};

}  // namespace

TEST(ContainerQuery, WorkedExample) {
  const Lines body = {"EVALUATE", "    SUMMARIZECOLUMNS(", "        __DS0FilterTable,",
                      "        \"Sales_Title_Text\", IGNORE('Sales'[Title Text]),",
                      "        \"Sales_Subtitle_Text\", IGNORE('Sales'[Subtitle Text])", "    )"};
  const auto filtered = QueryExtractor(titled_card(kTitled), {.report_filters = region_filters()}).extract();
  EXPECT_EQ(filtered.container_dax, lines(concat({"DEFINE", kRegionTable}, body)));
  EXPECT_EQ(filtered.dax.find("Title"), std::string::npos) << filtered.dax;
  EXPECT_TRUE(filtered.extension_measures.empty());

  Lines plain = body;
  plain.erase(plain.begin() + 2);
  EXPECT_EQ(QueryExtractor(titled_card(kTitled)).extract().container_dax, lines(plain));
}

TEST(ContainerQuery, CollectionKeepsExactPairsInFirstOrder) {
  Json nested = measure("Sales", "Outer");
  nested["Measure"]["Inner"] = measure("Sales", "Hidden");
  const struct {
    const char* name;
    Json objects;
    Lines measure_lines;
  } cases[] = {
      {"text and font colour",
       {{"title", bound_text(measure("Sales", "T"))}, {"font", colour_rule(measure("Sales", "T"))}},
       {"        \"Sales_T\", IGNORE('Sales'[T])"}},
      {"letter case", {{"title", bound_text(measure("Sales", "Title"))}, {"x", bound_text(measure("sales", "Title"))}},
       {"        \"Sales_Title\", IGNORE('Sales'[Title]),", "        \"sales_Title\", IGNORE('sales'[Title])"}},
      {"one safe alias", {{"title", bound_text(measure("A B", "C"))}, {"subTitle", bound_text(measure("A", "B C"))}},
       {"        \"A_B_C\", IGNORE('A B'[C]),", "        \"A_B_C_2\", IGNORE('A'[B C])"}},
      {"nested measure", {{"title", bound_text(nested)}}, {"        \"Sales_Outer\", IGNORE('Sales'[Outer])"}},
      {"escaped names", {{"title", bound_text(measure("O'Hare", "Gate]1"))}},
       {"        \"O_Hare_Gate_1\", IGNORE('O''Hare'[Gate]]1])"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryExtractor(titled_card(c.objects)).extract().container_dax,
              lines(concat(concat({"EVALUATE", "    SUMMARIZECOLUMNS("}, c.measure_lines), {"    )"})))
        << c.name;
  }
  EXPECT_EQ(QueryExtractor(titled_card({{"title", bound_text(Json{{"Literal", {{"Value", "'x'"}}}})}}))
                .extract()
                .container_dax,
            std::nullopt);
  EXPECT_EQ(QueryExtractor(titled_card(Json::array({1, "two"}))).extract().container_dax, std::nullopt);
}

TEST(ContainerQuery, ThreeFiltersAndOneMeasure) {
  Json doc = titled_card({{"title", bound_text(measure("Sales", "T"))}});
  doc["filterConfig"] = {
      {"filters", Json::array({filter_entry("a", "A", {in_condition(aliased("Column", "a", "X"), {"1L"})}),
                               filter_entry("b", "B", {in_condition(aliased("Column", "b", "Y"), {"2L"})})})}};
  const auto result = QueryExtractor(doc, {.report_filters = region_filters()}).extract();
  EXPECT_EQ(result.container_dax,
            lines({"DEFINE", kRegionTable, "    VAR __DS0FilterTable2 = TREATAS({1L}, 'A'[X])",
                   "    VAR __DS0FilterTable3 = TREATAS({2L}, 'B'[Y])", "EVALUATE", "    SUMMARIZECOLUMNS(",
                   "        __DS0FilterTable,", "        __DS0FilterTable2,", "        __DS0FilterTable3,",
                   "        \"Sales_T\", IGNORE('Sales'[T])", "    )"}));

  // The bare block over the names an enclosing query defines.
  const QueryExtractor extractor(doc);
  EXPECT_EQ(extractor._generate_container_query(extractor._collect_visual_container_measures(),
                                                {"__DS0FilterTable", "__DS0FilterTable2", "__DS0FilterTable3"}),
            lines({"EVALUATE", "    SUMMARIZECOLUMNS(", "        __DS0FilterTable,", "        __DS0FilterTable2,",
                   "        __DS0FilterTable3,", "        \"Sales_T\", IGNORE('Sales'[T])", "    )"}));
  EXPECT_EQ(extractor._generate_container_query({}, {"__DS0FilterTable"}),
            lines({"EVALUATE", "    SUMMARIZECOLUMNS(", "        __DS0FilterTable", "    )"}));
}

TEST(ContainerQuery, ReportLevelTitleMeasuresAreDefinedInDependencyOrder) {
  const Json doc = titled_card({{"title", bound_text(extension_measure("Sales", "Title"))}});
  const auto result = QueryExtractor(doc, {.report_extensions = extensions()}).extract();
  EXPECT_EQ(result.container_dax,
            lines(concat(concat(concat({"DEFINE"}, definition("'Sales'[Label]", "\"Region\"")),
                                definition("'Sales'[Title]", "\"By \" & [Label]")),
                         {"EVALUATE", "    SUMMARIZECOLUMNS(", "        \"Sales_Title\", IGNORE('Sales'[Title])",
                          "    )"})));
  std::vector<std::string> listed;
  for (const Json& entry : result.extension_measures) listed.push_back(entry.at("name").get<std::string>());
  EXPECT_EQ(listed, (std::vector<std::string>{"Label", "Title"}));

  const auto filtered =
      QueryExtractor(doc, {.report_extensions = extensions(), .report_filters = region_filters()}).extract();
  EXPECT_NE(filtered.container_dax->find("/* USER DAX END */)\n\n" + kRegionTable + "\nEVALUATE\n"),
            std::string::npos)
      << *filtered.container_dax;
}
